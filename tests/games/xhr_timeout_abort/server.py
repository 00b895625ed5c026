# Slow answers the game can wait for: /slow?id=ID&ms=N answers "late ID" after N ms;
# /wait?id=ID answers once that answer has been written.
import time

import http_test_server as hts


def slow(request):
    ident = request.arg("id")
    time.sleep(int(request.arg("ms", "500")) / 1000.0)
    request.reply(200, "late " + ident)
    hts.update(lambda s: s.setdefault("sent", set()).add(ident))


def wait(request):
    ident = request.arg("id")
    hts.wait_for(lambda: ident in hts.state.get("sent", set()))
    request.reply(200, "ok")


hts.main({"/slow": slow, "/wait": wait, "/hello": lambda r: r.reply(200, "hello")})
