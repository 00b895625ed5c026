# Bodies of 64 KiB for the refused-sounds game: /body?n=N gives the bytes (i * 7 + N) % 256.
import http_test_server as hts


def body(request):
    n = int(request.arg("n", "0"))
    request.reply(200, bytes((i * 7 + n) % 256 for i in range(65536)),
                  [("Content-Type", "application/octet-stream")])


hts.main({"/body": body})
