// An echo peer, peers whose answers name extensions (see tests/tools/ws_peer.js) and a port
// that refuses connections.
const http = require("http");
const nts = require("node_test_server");
const { peer, rawPeer } = require("ws_peer");

nts.main((ctx) => {
  ctx.closedPort();
  return {
    ws: peer(http.createServer()),
    extension: rawPeer("extension"),
    badExtension: rawPeer("bad-extension"),
  };
});
