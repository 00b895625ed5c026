// An echo peer (see tests/tools/ws_peer.js) and a port that refuses connections.
const http = require("http");
const nts = require("node_test_server");
const { peer } = require("ws_peer");

nts.main((ctx) => {
  ctx.closedPort();
  return { ws: peer(http.createServer()) };
});
