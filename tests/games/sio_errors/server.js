// A Socket.IO 2 server (see tests/tools/sio_peer.js) and a port that refuses connections.
const http = require("http");
const nts = require("node_test_server");
const { sioPeer } = require("sio_peer");

nts.main((ctx) => {
  ctx.closedPort();
  return { sio: sioPeer(http.createServer()) };
});
