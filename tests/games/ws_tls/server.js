// An echo peer over ws and wss (see tests/tools/ws_peer.js).
const http = require("http");
const https = require("https");
const nts = require("node_test_server");
const { peer } = require("ws_peer");

nts.main((ctx) => ({ ws: peer(http.createServer()), wss: peer(https.createServer(ctx.tls())) }));
