# Routes for the browser rules of XMLHttpRequest:
#   /echo        "METHOD body[N] BODY | content-type: ..." of what arrived
#   /redirect?code=N&to=PATH  answers N with Location PATH (a loop when PATH is /redirect itself)
#   /headers     the framing headers as the server received them, one per line
#   /loop        answers 301 with Location /loop, for ever
#   /smuggled    counts its requests; /smuggled-count tells how many came
#   /path        the request target exactly as it arrived
#   /host        the Host header as it arrived
#   /text?bytes=HEX&type=CONTENT-TYPE  answers those bytes with that Content-Type
import urllib.parse

import http_test_server as hts

FRAMING = ["host", "connection", "content-length", "transfer-encoding", "expect", "keep-alive",
           "te", "trailer", "upgrade", "x-ok"]


def header(request, name):
    values = [value for key, value in request.headers if key.lower() == name]
    return ",".join(values) if values else None


def echo(request):
    text = "%s body[%d] %s | content-type: %s" % (request.method, len(request.body),
                                                  request.body.decode("latin-1"),
                                                  header(request, "content-type"))
    request.reply(200, text)


def redirect(request):
    request.reply(int(request.arg("code")), b"", [("Location", request.arg("to"))])


def headers(request):
    lines = []
    for name in FRAMING:
        value = header(request, name)
        if value is not None:
            lines.append("%s: %s" % (name, value))
    request.reply(200, "\n".join(lines))


def smuggled(request):
    hts.update(lambda s: s.__setitem__("smuggled", s.get("smuggled", 0) + 1))
    request.reply(200, "smuggled")


def smuggled_count(request):
    with hts.state_lock:
        request.reply(200, str(hts.state.get("smuggled", 0)))


def path(request):
    request.reply(200, request._handler.path)


def host(request):
    request.reply(200, header(request, "host"))


def text(request):
    request.reply(200, bytes.fromhex(request.arg("bytes", "")),
                  [("Content-Type", urllib.parse.unquote(request.arg("type", "text/plain")))])


class Routes(dict):
    """Every path below /path/ goes to /path."""

    def get(self, key, default=None):
        return super().get("/path" if key.startswith("/path/") else key, default)


hts.main(Routes({"/echo": echo, "/redirect": redirect,
          "/loop": lambda r: r.reply(301, b"", [("Location", "/loop")]), "/slow": hts.slow, "/headers": headers, "/smuggled": smuggled,
          "/smuggled-count": smuggled_count, "/path": path, "/host": host, "/text": text}))
