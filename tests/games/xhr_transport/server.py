# Servers that fail the client: a closed port, HTTPS with a self-signed certificate, a body cut
# short, a reply that is not HTTP, a connection closed without a reply; and a large body.
import http_test_server as hts

HUGE = b"0123456789abcdef" * (20 * 1024 * 1024 // 16)


def close_early(request):
    request.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
    request.close_connection()


def garbage(request):
    request.raw(b"NOT HTTP AT ALL\r\n\r\n")
    request.close_connection()


hts.main({
    "/hello": lambda r: r.reply(200, "hello"),
    "/close-early": close_early,
    "/garbage": garbage,
    "/drop": lambda r: r.close_connection(),
    "/huge": lambda r: r.reply(200, HUGE),
}, https=True, closed_port=True)
