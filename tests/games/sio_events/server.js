// A Socket.IO 2 server (see tests/tools/sio_peer.js).
const http = require("http");
const nts = require("node_test_server");
const { sioPeer } = require("sio_peer");

nts.main(() => ({ sio: sioPeer(http.createServer()) }));
