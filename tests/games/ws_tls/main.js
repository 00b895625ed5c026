// wss: the server's certificate comes from a throwaway CA for 127.0.0.1 only. Without that CA
// the connection is refused; given as the socket's CA file ("ca.pem", found through the search
// paths) it opens, but not for the host name "localhost", which the certificate does not name.
// A CA file that does not exist fails the connection.
require("port.js");
require("net_test.js");
require("ws_test.js");

var kept = [];
function attempt(label, host, caFile, done) {
  var url = wsTest.url("/echo", true, host);
  var ws = caFile === undefined ? new WebSocket(url) : new WebSocket(url, [], caFile);
  kept.push(ws);
  wsTest.trace(ws, label, {
    open: function () { this.send("secure hello"); },
    message: function () { this.close(); },
    close: function () { done(); }
  });
}

net.run([
  ["the system's certificates only", function (done) {
    attempt("no CA file", "127.0.0.1", undefined, done);
  }],
  ["the test CA", function (done) { attempt("test CA", "127.0.0.1", "ca.pem", done); }],
  ["the test CA, a host name the certificate does not name", function (done) {
    attempt("localhost", "localhost", "ca.pem", done);
  }],
  ["a CA file that does not exist", function (done) {
    attempt("missing CA file", "127.0.0.1", "missing.pem", done);
  }],
  ["a CA file that holds no certificate", function (done) {
    attempt("not a certificate", "127.0.0.1", "main.js", done);
  }],
]);
