// Socket.IO servers (see tests/tools/sio_peer.js): plain, over TLS, one that wants a ping every
// 200 ms and ends a connection after 1 s more without one (limits a busy machine keeps), and the
// hand-made Engine.IO servers that stop answering pings or send garbage.
const http = require("http");
const https = require("https");
const nts = require("node_test_server");
const { sioPeer, fakeEngine } = require("sio_peer");

nts.main((ctx) => ({
  sio: sioPeer(http.createServer()),
  tls: sioPeer(https.createServer(ctx.tls())),
  fast: sioPeer(http.createServer(), { pingInterval: 200, pingTimeout: 1000 }),
  silent: fakeEngine("silent"),
  garbage: fakeEngine("garbage"),
}));
