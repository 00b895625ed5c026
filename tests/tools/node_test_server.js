// Loopback test servers on Node.js for the network tests (the npm packages of
// tests/servers/package.json are on NODE_PATH). A server script builds its servers and calls
// main():
//
//   const nts = require("node_test_server");
//   nts.main((ctx) => ({ ws: http.createServer(), wss: https.createServer(ctx.tls()) }));
//
// main() listens with every server on a free 127.0.0.1 port and prints one JSON line naming
// the ports ({"ws": 40001, "wss": 40002}) before it serves; ctx.closedPort() adds a port that
// refuses every connection ("closed"), held bound while the server runs. It serves until it is terminated (SIGTERM) or its standard input
// closes.
//
// ctx.tls() gives key and certificate options for https servers: a throwaway CA signs a
// certificate for 127.0.0.1 (only: a host name is refused), made with the openssl command in
// $SERVER_DIR (a fresh folder from the harness), where the CA is left as "ca.pem" for the
// client side to trust.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

function openssl(args, cwd) {
  childProcess.execFileSync("openssl", args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
}

let certificates = null;
function tls() {
  if (certificates) return certificates;
  const dir = process.env.SERVER_DIR || fs.mkdtempSync(path.join(os.tmpdir(), "node-server-"));
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  openssl(["req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
           "-subj", "/CN=Velquist Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
           "-addext", "keyUsage=critical,keyCertSign,cRLSign"], dir);
  openssl(["req", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"],
          dir);
  fs.writeFileSync(path.join(dir, "server.ext"),
                   "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n" +
                   "extendedKeyUsage=serverAuth\n");
  openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
           "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"], dir);
  certificates = {
    key: fs.readFileSync(path.join(dir, "server.key")),
    cert: fs.readFileSync(path.join(dir, "server.pem")),
    caFile: path.join(dir, "ca.pem"),
  };
  return certificates;
}

// A port that refuses every connection: a socket bound and never listening, held for as long as
// this server runs, so no other program can take the port meanwhile. Node.js cannot bind without
// listening, so a child process holds it; it ends when its input closes, that is with this
// process however it ends.
const HOLD_CLOSED_PORT =
    "import socket, sys\n" +
    "s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)\n" +
    "s.bind(('127.0.0.1', 0))\n" +
    "print(s.getsockname()[1], flush=True)\n" +
    "sys.stdin.read()\n";
function closedPort() {
  return new Promise((resolve, reject) => {
    const holder = childProcess.spawn("/usr/bin/python3", ["-c", HOLD_CLOSED_PORT],
                                      { stdio: ["pipe", "pipe", "inherit"] });
    let text = "";
    holder.on("error", reject);
    holder.stdout.on("data", (chunk) => {
      text += chunk;
      if (!text.includes("\n")) return;
      const port = parseInt(text, 10);
      if (port > 0) resolve(port);
      else reject(new Error("the closed port's holder named no port"));
    });
    holder.on("exit", () => reject(new Error("the closed port's holder ended")));
  });
}

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server.address().port));
  });
}

async function main(setup) {
  const wanted = { closed: false };
  const ctx = { tls, closedPort: () => { wanted.closed = true; } };
  const servers = await setup(ctx);
  const ports = {};
  for (const [name, server] of Object.entries(servers)) ports[name] = await listen(server);
  if (wanted.closed) ports.closed = await closedPort();
  process.stdout.write(JSON.stringify(ports) + "\n");
  process.stdin.on("end", () => process.exit(0));
  process.stdin.on("error", () => process.exit(0));
  process.stdin.resume();
  process.on("SIGTERM", () => process.exit(0));
}

module.exports = { main, tls };
