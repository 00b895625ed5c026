# /lifetime counts the game's lifetimes; /slow answers once the second lifetime has begun (and
# `ms` more have passed); /wait?id=ID answers once that answer has been written.
import time

import http_test_server as hts


def lifetime(request):
    hts.update(lambda s: s.__setitem__("lifetimes", s.get("lifetimes", 0) + 1))
    with hts.state_lock:
        request.reply(200, str(hts.state["lifetimes"]))


def slow(request):
    ident = request.arg("id")
    hts.wait_for(lambda: hts.state.get("lifetimes", 0) >= 2, timeout=20)
    time.sleep(int(request.arg("ms", "500")) / 1000.0)
    request.reply(200, "late " + ident)
    hts.update(lambda s: s.setdefault("sent", set()).add(ident))


def wait(request):
    ident = request.arg("id")
    hts.wait_for(lambda: ident in hts.state.get("sent", set()))
    request.reply(200, "ok")


hts.main({"/lifetime": lifetime, "/slow": slow, "/wait": wait})
