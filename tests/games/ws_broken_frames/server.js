// Raw peers that send one frame breaking the protocol and hold the connection until the echo
// peer's /release (see tests/tools/ws_peer.js).
const http = require("http");
const nts = require("node_test_server");
const { peer, rawPeer } = require("ws_peer");

nts.main(() => ({
  ws: peer(http.createServer()),
  badOpcode: rawPeer("bad-opcode"),
  badCloseCode: rawPeer("bad-close-code"),
  longPing: rawPeer("long-ping"),
  fragmentedPing: rawPeer("fragmented-ping"),
}));
