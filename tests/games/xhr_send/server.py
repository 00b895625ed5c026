# Echoes what arrives: the method, the body's bytes and the request headers whose names start
# with "x" (sorted, names as sent); /count tells how many requests reached /echo.
import http_test_server as hts


def echo(request):
    hts.update(lambda s: s.__setitem__("echoed", s.get("echoed", 0) + 1))
    headers = sorted(f"{name}: {value}" for name, value in request.headers
                     if name.lower().startswith("x"))
    text = "%s body[%d] %s | %s" % (request.method, len(request.body), request.body.hex(" "),
                                    "; ".join(headers))
    request.reply(200, text)


def count(request):
    with hts.state_lock:
        request.reply(200, str(hts.state.get("echoed", 0)))


hts.main({"/echo": echo, "/count": count})
