// The peers of engine_websocket_tests: the WebSocket peer and the misbehaving raw peers of
// tests/tools/ws_peer.js, a Socket.IO server and the hand-made Engine.IO servers of
// tests/tools/sio_peer.js. Prints its ports as one JSON line (see node_test_server.js).
const http = require("http");
const https = require("https");
const nts = require("node_test_server");
const { peer, rawPeer } = require("ws_peer");
const { sioPeer, fakeEngine } = require("sio_peer");

nts.main((ctx) => {
  ctx.closedPort();
  return {
    ws: peer(http.createServer()),
    wss: peer(https.createServer(ctx.tls())),
    silent: rawPeer("silent"),
    mute: rawPeer("mute"),
    garbage: rawPeer("garbage"),
    goodbye: rawPeer("goodbye"),
    protocol: rawPeer("protocol"),
    extension: rawPeer("extension"),
    badExtension: rawPeer("bad-extension"),
    sio: sioPeer(http.createServer()),
    sioSilent: fakeEngine("silent"),
    sioGarbage: fakeEngine("garbage"),
  };
});
