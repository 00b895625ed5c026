// Socket.IO transport matters: the certificate file argument over TLS, pings that keep a
// connection alive, a server that stops answering pings, garbage from the server, a client
// collected while connected (once it has no handler left), and clients connected when the script engine restarts.
require("port.js");
require("net_test.js");
require("sio_test.js");

var kept = [];
function connect() {
  var c = SocketIO.connect.apply(SocketIO, arguments);
  if (c) kept.push(c);
  return c;
}
// Connects with `args`, echoes once when connected, then disconnects; done at "disconnect".
function echoOnce(label, args, done) {
  sioTest.trace(connect.apply(null, args), label, ["connect", "echo", "error", "disconnect"], {
    connect: function () { this.emit("echo", label); },
    echo: function () { this.disconnect(); },
    disconnect: function () { done(); },
  });
}
var https = "https://127.0.0.1:" + SERVER_PORTS.tls + "/";

function first() {
  net.run([
    ["TLS: the certificate file is the second argument when it is a string", function (done) {
      echoOnce("string", [https, "ca.pem"], done);
    }],
    ["TLS: an options object is no certificate file", function (done) {
      echoOnce("options", [https, {forceNew: true}], done);
    }],
    ["TLS: with three arguments the third is the file", function (done) {
      echoOnce("third", [https, {forceNew: true}, "ca.pem"], done);
    }],
    ["TLS: ... and only the third", function (done) {
      echoOnce("not the second", [https, "ca.pem", 5], done);
    }],
    // The server ends a connection that sends no ping for its interval and timeout (1.2 s); the
    // eighth ping comes at least seven intervals (1.4 s) after the first.
    ["pings keep a connection alive", function (done) {
      sioTest.trace(connect(sioTest.url("/", SERVER_PORTS.fast)), "pinged", ["connect", "pings", "echo", "error", "disconnect"], {
        connect: function () { this.emit("pings", 8); },
        pings: function () { this.emit("echo", "still connected after 8 pings"); },
        echo: function () { this.disconnect(); },
        disconnect: function () { done(); },
      });
    }],
    ["a server that stops answering pings", function (done) {
      sioTest.trace(connect(sioTest.url("/", SERVER_PORTS.silent)), "silent", ["connect", "error", "disconnect"],
                    { disconnect: function () { done(); } });
    }],
    ["garbage from the server", function (done) {
      sioTest.trace(connect(sioTest.url("/", SERVER_PORTS.garbage)), "garbage", ["connect", "after", "error", "disconnect"], {
        after: function () { this.disconnect(); },
        disconnect: function () { done(); },
      });
    }],
    ["a client collected while connected, once its one handler is gone", function (done) {
      var c = SocketIO.connect(sioTest.url());
      c.on("connect", function () {
        // A client with a handler would stay alive until its disconnect.
        this.on("connect", null);
        log("connected; nothing refers to the client any more, and it has no handler");
        net.afterFrames(2, function () {
          forceGC();
          var probe = connect(sioTest.url());
          probe.on("connect", function () { probe.emit("log"); });
          probe.on("log", function (reasons) {
            log("the server saw: " + reasons.split(", ").sort().join(", "));
            probe.disconnect();
          });
          probe.on("disconnect", function () { done(); });
        });
      });
    }],
    ["a restart with two clients connected", function () {
      // Restarts once both are connected, so no event of theirs is still on its way in.
      var connected = 0;
      function restartWhenBoth() {
        if (++connected < 2) return;
        log("restarting");
        __restartVM();
      }
      connect(sioTest.url("/chat")).on("connect", restartWhenBoth);
      connect(sioTest.url()).on("connect", restartWhenBoth);
    }],
  ]);
}

function second() {
  net.afterFrames(30, function () {
    var probe = connect(sioTest.url());
    probe.on("connect", function () { probe.emit("log"); });
    probe.on("log", function (reasons) {
      log("the server saw: " + reasons.split(", ").sort().join(", "));
      probe.on("disconnect", function () { close(); });
      probe.disconnect();
    });
  });
}

var counter = connect(sioTest.url());
counter.on("connect", function () { counter.emit("lifetime"); });
counter.on("lifetime", function (n) {
  log("lifetime " + n);
  counter.on("disconnect", function () {
    if (n === "1") first(); else second();
  });
  counter.disconnect();
});
