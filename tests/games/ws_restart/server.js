// The peer of tests/tools/ws_peer.js, and a server that never answers the upgrade.
const http = require("http");
const nts = require("node_test_server");
const { peer, rawPeer } = require("ws_peer");

nts.main(() => ({ ws: peer(http.createServer()), mute: rawPeer("mute") }));
