# Answers for the GET game: plain text with chosen headers, JSON, bytes, a 404, a redirect chain.
import http_test_server as hts


def hello(request):
    request.reply(200, "hello world", [("Content-Type", "text/plain"), ("X-Custom", "a  b"),
                                       ("X-Spaced", "  two leading blanks"), ("X-Empty", "")])


ROUTES = {
    "/hello": hello,
    "/json": lambda r: r.reply(200, '{"a": 1, "list": [1, "two"]}',
                               [("Content-Type", "application/json")]),
    "/not-json": lambda r: r.reply(200, "{not json"),
    "/bytes": lambda r: r.reply(200, bytes([0, 1, 127, 128, 254, 255])),
    "/missing": lambda r: r.reply(404, "nothing here", [("X-Why", "gone")]),
    "/server-error": lambda r: r.reply(500, "broken", reason="Internal Server Error"),
    "/redirect": lambda r: r.reply(302, "", [("Location", "/moved"), ("X-Hop", "first")]),
    "/moved": lambda r: r.reply(301, "", [("Location", "/hello"), ("X-Hop", "second")],
                                reason="Moved Permanently"),
}

hts.main(ROUTES)
