// A client that script does not keep in a variable lives while it has `on` handlers, until its
// "disconnect" has run; then it is collected. A connection that never opens ends with "error"
// and "disconnect" after the opening limit.
require("port.js");
require("net_test.js");
require("sio_test.js");

function boundObjects() {
  forceGC();
  forceGC();
  return __jsc__.getJSBindingObjectCount();
}

var baseline = 0;

net.run([
  ["a client kept by nobody, collected for right after connect", function (done) {
    baseline = boundObjects();
    // Outside the function that holds the client, so that the wait does not hold it either.
    function checkAfterDisconnect() {
      net.afterFrames(2, function () {
        log("bound objects back after the disconnect: " + (boundObjects() === baseline));
        done();
      });
    }
    (function () {
      var client = SocketIO.connect(sioTest.url("/"));
      sioTest.trace(client, "unkept", ["connect", "echo", "error", "disconnect"], {
        connect: function () { client.emit("echo", "hello"); },
        echo: function () { client.disconnect(); },
        disconnect: checkAfterDisconnect,
      });
    })();
    forceGC();
    forceGC();
    log("still bound after the collection: " + (__jsc__.getJSBindingObjectCount() > baseline));
  }],
  ["a client without handlers is collected", function (done) {
    (function () { SocketIO.connect(sioTest.url("/")); })();
    log("collected at once: " + (boundObjects() === baseline));
    done();
  }],
  ["a server that never opens Engine.IO: error and disconnect after the opening limit", function (done) {
    (function () {
      sioTest.trace(SocketIO.connect(sioTest.url("/", SERVER_PORTS.mute)), "mute",
                    ["connect", "error", "disconnect"], {
        disconnect: function () { net.afterFrames(2, done); },
      });
    })();
    forceGC();
  }],
]);
