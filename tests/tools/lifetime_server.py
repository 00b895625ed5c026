"""The routes of the games that restart the script engine while a request is in flight:
/lifetime counts the game's lifetimes; /slow answers once the second lifetime has begun (and
`ms` more have passed); /wait?id=ID answers once that answer is out."""
import http_test_server as hts


def lifetime(request):
    hts.update(lambda s: s.__setitem__("lifetimes", s.get("lifetimes", 0) + 1))
    with hts.state_lock:
        request.reply(200, str(hts.state["lifetimes"]))


def slow_after_restart(request):
    hts.wait_for(lambda: hts.state.get("lifetimes", 0) >= 2, timeout=20)
    hts.slow(request)


def main():
    hts.main({"/lifetime": lifetime, "/slow": slow_after_restart, "/wait": hts.wait})
