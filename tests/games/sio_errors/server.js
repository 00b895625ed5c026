// A Socket.IO 2 server (see tests/tools/sio_peer.js), a WebSocket peer whose answer names an
// extension nobody offered (tests/tools/ws_peer.js) and a port that refuses connections.
const http = require("http");
const nts = require("node_test_server");
const { sioPeer } = require("sio_peer");
const { rawPeer } = require("ws_peer");

nts.main((ctx) => {
  ctx.closedPort();
  return { sio: sioPeer(http.createServer()), extension: rawPeer("extension") };
});
