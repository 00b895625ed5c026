# Echoes what arrives: the method, the body's bytes and the request headers whose names start
# with "x" (sorted, names as sent); /count tells how many requests reached /echo.
# Response headers sent back: see /login, /protected and /resource.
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


def header(request, name):
    return next((value for key, value in request.headers if key.lower() == name), None)


# /login hands out a token that /protected wants back as "Bearer" authorization; /resource
# answers 304 when If-None-Match names its ETag.
def protected(request):
    seen = header(request, "authorization")
    if seen == "Bearer tok123":
        request.reply(200, "welcome")
    else:
        request.reply(401, "no valid token, saw %r" % seen)


def resource(request):
    etag = '"v1"'
    if header(request, "if-none-match") == etag:
        request.reply(304, b"", [("ETag", etag)], reason="Not Modified")
    else:
        request.reply(200, "the resource", [("ETag", etag)])


hts.main({"/echo": echo, "/count": count,
          "/login": lambda r: r.reply(200, "logged in", [("X-Auth-Token", "tok123")]),
          "/protected": protected, "/resource": resource})
