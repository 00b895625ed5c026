# The HTTP client tests' server (see tests/tools/http_test_server.py).
import http_test_server as hts


def loop(request):
    n = int(request.arg("n", "0"))
    request.reply(302, "", [("Location", f"/loop?n={n + 1}")])


def echo(request):
    headers = sorted(f"{name}: {value}" for name, value in request.headers
                     if name.lower().startswith(("x", "expect")))
    request.reply(200, "%s %s | %s" % (request.method, request.body.hex(), "; ".join(headers)))


def credentials(request):
    seen = sorted(f"{name}: {value}" for name, value in request.headers
                  if name.lower() in ("authorization", "cookie", "x-keep", "content-type"))
    request.reply(200, "%s %s | %s" % (request.method, request.body.hex(), "; ".join(seen)))


def barrier(request):
    # Answers "together" once n requests of the group wait here at the same time (30 s is a
    # guard: the client starts them all at once).
    group, n = request.arg("id"), int(request.arg("n"))
    hts.update(lambda s: s.__setitem__(group, s.get(group, 0) + 1))
    together = hts.wait_for(lambda: hts.state.get(group, 0) >= n, timeout=30)
    request.reply(200 if together else 500, "together" if together else "alone")


def count(request):
    with hts.state_lock:
        request.reply(200, str(hts.state["requests"] - 1))


hts.main({
    "/hello": lambda r: r.reply(200, "hello", [("X-A", "1")]),
    "/r3": lambda r: r.reply(302, "", [("Location", "/r2")]),
    "/r2": lambda r: r.reply(301, "", [("Location", "/r1")]),
    "/r1": lambda r: r.reply(307, "", [("Location", "/final")]),
    "/final": lambda r: r.reply(200, "end"),
    "/loop": loop,
    "/to-file": lambda r: r.reply(302, "", [("Location", "file:///etc/hostname")]),
    "/status": lambda r: r.reply(int(r.arg("code")), "status body"),
    "/slow": hts.slow,
    "/big": lambda r: r.reply(200, b"b" * int(r.arg("n"))),
    "/echo": echo,
    "/go": lambda r: r.reply(int(r.arg("code")), "", [("Location", r.arg("to"))]),
    "/credentials": credentials,
    "/barrier": barrier,
    "/count": count,
}, closed_port=True)
