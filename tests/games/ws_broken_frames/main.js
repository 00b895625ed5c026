// A frame that breaks the protocol fails the socket at once (onerror while the peer still holds
// the connection); onclose follows when the peer ends the TCP connection.
require("port.js");
require("net_test.js");
require("ws_test.js");

// Open before the steps, so that asking the peers to let go costs one message.
var control = new WebSocket(wsTest.url("/echo"));
var onReleased = null;
control.onmessage = function (event) { onReleased(event.data); };
control.onclose = function () {};

function step(name) {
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
    onReleased = function (count) {
      held = count;
      finishWhenBoth();
    };
    var ws = new WebSocket("ws://127.0.0.1:" + SERVER_PORTS[name] + "/");
    ws.onopen = function () { log(name + ": open"); };
    ws.onmessage = function (event) { log(name + ": message " + wsTest.show(event.data)); };
    ws.onerror = function () {
      log(name + ": error, readyState " + this.readyState);
      control.send("release");
    };
    ws.onclose = function () {
      closed = "close, readyState " + this.readyState;
      finishWhenBoth();
    };
  }];
}

control.onopen = function () {
  var steps = ["badOpcode", "badCloseCode", "longPing", "fragmentedPing"].map(step);
  steps.push(["the control socket closes", function (done) {
    control.onclose = function () { done(); };
    control.close();
  }]);
  net.run(steps);
};
