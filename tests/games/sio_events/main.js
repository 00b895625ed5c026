// Socket.IO against a socket.io 2 server: connect, JSON event round trips, send, emit with one
// argument, several and no arguments, on replacing a handler, tag, a namespace, an error packet,
// binary events and acknowledgements, and disconnects from either side.
require("port.js");
require("net_test.js");
require("sio_test.js");

var client;
var kept = [];  // every client stays reachable: a collected one would disconnect
function connect(path) {
  var c = SocketIO.connect(sioTest.url(path));
  kept.push(c);
  return c;
}
// Emits each [name, payload...] in turn, each after the previous answer (one handler per name).
function roundTrips(names, emits, done) {
  var i = 0;
  function next() {
    if (i === emits.length) return done();
    var e = emits[i++];
    log("emit " + e.map(function (a) { return sioTest.show(a); }).join(", "));
    client.emit.apply(client, e);
  }
  names.forEach(function (name) {
    client.on(name, function (data) {
      log("  " + name + " " + sioTest.show(data));
      next();
    });
  });
  next();
}

net.run([
  ["connect", function (done) {
    client = connect();
    log("connect gives a SocketIO: " + (client instanceof SocketIO) + ", tag " + client.tag);
    sioTest.trace(client, "client", ["connect"], { connect: function () { done(); } });
  }],
  ["JSON round trips", function (done) {
    roundTrips(["echo"], [
      ["echo", '{"a":1,"b":[true,null]}'], ["echo", "hello"], ["echo", "42"], ["echo", '"quoted"'],
      ["echo", 'with "quotes", \\ and a\nline break'], ["echo", "[1, 2]"], ["echo", "\u00e9\u4e16"],
      ["echo", ""], ["echo", null], ["echo", undefined], ["echo", {a: 1}], ["echo", 5],
      ["echo", true], ["echo", "x", "ignored"],
    ], done);
  }],
  ["what the server receives", function (done) {
    roundTrips(["count"], [["count"], ["count", "x"], ["count", "1"], ["count", "{}"], ["count", "null"]],
               done);
  }],
  ["several arguments and none", function (done) {
    roundTrips(["multi", "none"], [["multi"], ["none"]], done);
  }],
  ["send", function (done) {
    client.on("message", function (data) {
      log("message " + sioTest.show(data));
      done();
    });
    log("send -> " + client.send("hi"));
  }],
  ["on replaces the handler of a name", function (done) {
    client.on("echo", function () { log("the first handler ran"); });
    client.on("echo", function (data) {
      log("the second handler ran with " + sioTest.show(data));
      done();
    });
    client.emit("echo", "once");
  }],
  ["tag", function (done) {
    log("tag " + client.tag);
    client.tag = "room-1";
    log("tag " + client.tag);
    client.tag = 42;
    log("tag " + sioTest.show(client.tag));
    done();
  }],
  ["a namespace", function (done) {
    var chat = sioTest.trace(connect("/chat"), "chat", ["connect", "echo"], {
      connect: function () { this.emit("echo", "hi"); },
      echo: function () { this.disconnect(); },
    });
    chat.on("disconnect", function () { log("chat: disconnect"); done(); });
  }],
  ["a namespace that refuses", function (done) {
    sioTest.trace(connect("/private"), "private", ["connect", "error", "disconnect"], {
      error: function () { this.disconnect(); },
      disconnect: function () { done(); },
    });
  }],
  ["a binary event and an acknowledgement", function (done) {
    client.on("echo", function (data) {
      log("echo " + sioTest.show(data));
      client.emit("ack");
    });
    sioTest.trace(client, "client", ["binary", "ack-me", "after-ack"], {"after-ack": function () { done(); }});
    client.emit("binary");
    client.emit("echo", "after the binary event");
  }],
  ["the client disconnects", function (done) {
    client.on("disconnect", function (data) {
      log("disconnect " + sioTest.show(data) + ", tag " + client.tag);
      log("emit after the end -> " + client.emit("late"));
      log("disconnect again -> " + client.disconnect());
      var probe = connect();
      probe.on("connect", function () { probe.emit("log"); });
      probe.on("log", function (reasons) {
        log("the server saw: " + reasons);
        probe.disconnect();
      });
      probe.on("disconnect", function () { done(); });
    });
    client.disconnect();
  }],
  ["the server disconnects", function (done) {
    sioTest.trace(connect(), "kicked", ["connect", "disconnect", "error"], {
      connect: function () { this.emit("kick"); },
      disconnect: function () { done(); },
    });
  }],
]);
