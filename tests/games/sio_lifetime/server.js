// A Socket.IO 2 server and a WebSocket peer at /socket.io/ that never opens Engine.IO (see
// tests/tools/sio_peer.js).
const http = require("http");
const nts = require("node_test_server");
const { sioPeer, fakeEngine } = require("sio_peer");

nts.main(() => ({ sio: sioPeer(http.createServer()), mute: fakeEngine("mute") }));
