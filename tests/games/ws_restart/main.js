// Sockets open (and one still connecting) when the script engine restarts: the cleanup closes
// them, nothing of theirs reaches the new lifetime, and the server sees the closing handshake.
require("port.js");
require("net_test.js");
require("ws_test.js");

var kept = [];
function first() {
  var tracked = wsTest.trace(new WebSocket(wsTest.url("/tracked")), "tracked", {
    open: function () {
      // Still connecting at the restart: the server never answers the upgrade.
      var connecting = wsTest.trace(new WebSocket("ws://127.0.0.1:" + SERVER_PORTS.mute + "/"),
                                    "connecting");
      var echo = wsTest.trace(new WebSocket(wsTest.url("/echo")), "echo", {
        open: function () {
          log("restarting with two sockets open and one connecting");
          __restartVM();
        }
      });
      kept.push(connecting, echo);
    }
  });
  kept.push(tracked);
}

function second() {
  // Held by script: a socket nothing references may be collected before it opens.
  kept.push(wsTest.trace(new WebSocket(wsTest.url("/watch")), "watch", {
    message: function () {
      var watch = this;
      net.afterFrames(10, function () {
        log("nothing of the first lifetime came");
        watch.onclose = function () { close(); };
        watch.close();
      });
    }
  }));
}

var counter = new WebSocket(wsTest.url("/count"));
counter.onopen = counter.onclose = function () {};
counter.onmessage = function (event) {
  log("lifetime " + event.data);
  this.close();
  if (event.data === "1") first(); else second();
};
