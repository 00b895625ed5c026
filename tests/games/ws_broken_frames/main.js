// A frame that breaks the protocol fails the socket at once (onerror while the peer still holds
// the connection); onclose follows when the peer ends the TCP connection.
require("port.js");
require("net_test.js");
require("ws_test.js");

net.run(["badOpcode", "badCloseCode", "longPing", "fragmentedPing"].map(function (name) {
  return [name, function (done) {
    var held = null;
    var closed = null;
    // The release's answer and the close come on two connections, in either order.
    function finishWhenBoth() {
      if (held === null || closed === null) return;
      log(name + ": connections the peer still held when asked to end them: " + held);
      log(name + ": " + closed);
      done();
    }
    var ws = new WebSocket("ws://127.0.0.1:" + SERVER_PORTS[name] + "/");
    ws.onopen = function () { log(name + ": open"); };
    ws.onmessage = function (event) { log(name + ": message " + wsTest.show(event.data)); };
    ws.onerror = function () {
      log(name + ": error, readyState " + this.readyState);
      var release = new WebSocket(wsTest.url("/release"));
      release.onopen = release.onclose = function () {};
      release.onmessage = function (event) {
        held = event.data;
        this.close();
        finishWhenBoth();
      };
    };
    ws.onclose = function () {
      closed = "close, readyState " + this.readyState;
      finishWhenBoth();
    };
  }];
}));
