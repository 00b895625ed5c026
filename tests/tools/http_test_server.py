"""A small HTTP test server on 127.0.0.1 (Python standard library only).

A server script lists its routes and calls main():

    import http_test_server as hts

    def hello(request):
        request.reply(200, b"hello", [("Content-Type", "text/plain")])

    hts.main({"/hello": hello})

main() listens on free loopback ports and prints one JSON line naming them before it serves:
    {"http": 40001}                                   always
    {"https": 40002}                                  with https=True (self-signed certificate)
    {"closed": 40003}                                 with closed_port=True: bound, never listening,
                                                      so every connection is refused
It serves until it is terminated (SIGTERM) or its standard input closes.

Routes receive a Request: method, path, query (dict of lists), headers (list of (name, value) as
received), body (bytes), and the server-wide `state` (a dict guarded by `state_lock`, with
wait_for/update for waiting on one another). Replies are written byte for byte: reply() writes the
status line, the given header lines and Content-Length; raw() writes whatever it is given. The
routes slow and wait serve late answers and let a game wait until one is out.
"""
import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import server_stop

state = {"requests": 0}
state_lock = threading.Condition()

REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 303: "See Other",
           307: "Temporary Redirect", 404: "Not Found", 500: "Internal Server Error"}


def wait_for(predicate, timeout=30.0):
    """Blocks until predicate() (called with state_lock held) is true; False on timeout (a guard
    against a hang, far above any wait on a loaded machine)."""
    with state_lock:
        return state_lock.wait_for(predicate, timeout)


def update(change):
    """Runs change(state) with the lock held and wakes every waiter."""
    with state_lock:
        change(state)
        state_lock.notify_all()


class Request:
    def __init__(self, handler, body):
        self._handler = handler
        url = urllib.parse.urlsplit(handler.path)
        self.method = handler.command
        self.path = url.path
        self.query = urllib.parse.parse_qs(url.query)
        self.headers = list(handler.headers.items())
        self.body = body

    def arg(self, name, default=None):
        values = self.query.get(name)
        return values[0] if values else default

    def reply(self, status, body=b"", headers=(), reason=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        reason = REASONS.get(status, "Status") if reason is None else reason
        lines = [f"HTTP/1.1 {status} {reason}"]
        lines += [f"{name}: {value}" for name, value in headers]
        lines.append(f"Content-Length: {len(body)}")
        self.raw(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)

    def raw(self, data):
        self._handler.wfile.write(data)
        self._handler.wfile.flush()

    def close_connection(self):
        self._handler.close_connection = True


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes = {}

    def log_message(self, format, *args):  # quiet: the tests compare the game's output only
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        request = Request(self, body)
        update(lambda s: s.__setitem__("requests", s["requests"] + 1))
        route = self.routes.get(request.path)
        if route is None:
            request.reply(404, b"no such route")
            return
        try:
            route(request)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any


def slow(request):
    """/slow?id=ID&ms=N: answers "late ID" after N ms, then records that the answer is out."""
    ident = request.arg("id", "")
    time.sleep(int(request.arg("ms", "500")) / 1000.0)
    request.reply(200, "late " + ident)
    update(lambda s: s.setdefault("sent", set()).add(ident))


def wait(request):
    """/wait?id=ID: answers once the slow answer ID is out."""
    ident = request.arg("id")
    wait_for(lambda: ident in state.get("sent", set()))
    request.reply(200, "ok")


def self_signed_context(folder):
    key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def start(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


def main(routes, https=False, closed_port=False):
    server_stop.catch_stop()
    Handler.routes = routes
    ThreadingHTTPServer.daemon_threads = True
    ThreadingHTTPServer.request_queue_size = 128  # many connections may arrive at once
    ports = {}
    servers = []
    folder = None
    try:
        servers.append(start(ThreadingHTTPServer(("127.0.0.1", 0), Handler)))
        ports["http"] = servers[0].server_address[1]
        folder = tempfile.mkdtemp(prefix="http-test-server-")
        if https:
            secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
            context = self_signed_context(folder)
            secure.socket = context.wrap_socket(secure.socket, server_side=True)
            servers.append(start(secure))
            ports["https"] = secure.server_address[1]
        refusing = None
        if closed_port:
            refusing = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            refusing.bind(("127.0.0.1", 0))
            ports["closed"] = refusing.getsockname()[1]
        print(json.dumps(ports), flush=True)

        server_stop.wait_until_stopped()
    except server_stop.Stopped:
        pass  # stopped before it waited
    finally:
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
    for server in servers:
        server.server_close()


def serve_every_path(route, port, **options):
    """main() with `route` for every path; port["http"] is set once the plain server listens, for
    routes that write their own URLs."""
    class EveryPath(dict):
        def get(self, path, default=None):
            return route

    original = ThreadingHTTPServer.server_bind

    def bind(server):
        original(server)
        port.setdefault("http", server.server_address[1])

    ThreadingHTTPServer.server_bind = bind
    main(EveryPath(), **options)
