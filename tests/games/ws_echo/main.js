// WebSocket against an echo peer: text and binary sends of every kind, text with zero bytes,
// readyState through a close by script and by the server, sub-protocol negotiation, sends at
// the wrong time, a missing onmessage and a socket collected while open.
require("port.js");
require("net_test.js");
require("ws_test.js");

var kept = [];  // every socket but the collected one stays reachable
function open(path, label, on, protocols) {
  var ws = protocols === undefined ? new WebSocket(wsTest.url(path))
                                   : new WebSocket(wsTest.url(path), protocols);
  kept.push(ws);
  return wsTest.trace(ws, label, on);
}

// Sends each of `sends` in turn; every echo (or, for sends that send nothing, the next one's)
// arrives before the next send goes out. `done` runs after the echo of the last.
function echoAll(ws, sends, done) {
  var i = 0;
  function next() {
    if (i === sends.length) return done();
    var item = sends[i++];
    log("send " + item[0] + " -> " + ws.send(item[1]));
    if (item[2] === "nothing") next();
  }
  ws.onmessage = function (event) {
    log("echo " + wsTest.show(event.data));
    next();
  };
  next();
}

net.run([
  ["a new socket", function (done) {
    var ws = open("/echo", "first", {
      open: function () {
        echoAll(this, [["a text", "hello"], ["non-ASCII text", "h\u00e9llo \u4e16\u754c"]], done);
      }
    });
    log("readyState " + ws.readyState + ", url " + ws.url + ", URL " + ws.URL + ", protocol " +
        JSON.stringify(ws.protocol) + ", CONNECTING " + WebSocket.CONNECTING + ", OPEN " +
        WebSocket.OPEN + ", CLOSING " + WebSocket.CLOSING + ", CLOSED " + WebSocket.CLOSED);
    log("constants on the instance: " + ws.OPEN + ", on the prototype: " + WebSocket.prototype.OPEN);
  }],
  ["binary sends", function (done) {
    var ws = kept[0];
    var buffer = new ArrayBuffer(6);
    new Uint8Array(buffer).set([10, 11, 12, 13, 14, 15]);
    echoAll(ws, [
      ["a Uint8Array", new Uint8Array([0, 1, 2, 255])],
      ["an ArrayBuffer", buffer],
      ["a view into the middle of a buffer", new Uint8Array(buffer, 2, 3)],
      ["a Float32Array", new Float32Array([1.5])],
      ["a DataView", new DataView(buffer, 1, 2)],
      ["a plain object", {a: 1}],
      ["a number", 5, "nothing"],
      ["a boolean", true, "nothing"],
      ["null", null, "nothing"],
      ["undefined", undefined, "nothing"],
      ["a text after them", "after"],
    ], done);
  }],
  ["text with zero bytes, and an empty text", function (done) {
    var ws = kept[0];
    echoAll(ws, [["zero-first", "zero-first"], ["zero-middle", "zero-middle"], ["empty", "empty"],
                 ["a text after the empty one", "still open"]], function () {
      log("readyState " + ws.readyState);
      done();
    });
  }],
  ["close by script", function (done) {
    var ws = kept[0];
    ws.onclose = function (event) {
      log("close, readyState " + this.readyState + ", type " + event.type);
      log("send after the close -> " + this.send("too late"));
      log("close again -> " + this.close());
      done();
    };
    log("close -> " + ws.close() + ", readyState " + ws.readyState);
    log("send while closing -> " + ws.send("too late"));
  }],
  ["a send before the socket opened", function (done) {
    var ws = open("/echo", "early", {
      open: function () { this.close(); },
      close: function () { done(); }
    });
    ws.send("too early");
  }],
  ["sub-protocols", function (done) {
    var cases = [["x-unknown", "superchat"], "chat", ["x-unknown"], [], 42, ["chat", "superchat"]];
    var i = 0;
    (function next() {
      if (i === cases.length) return done();
      var offered = cases[i++];
      open("/echo", "offered " + JSON.stringify(offered), {
        open: function () { this.close(); },
        close: next
      }, offered);
    })();
  }],
  ["the server closes", function (done) {
    open("/echo", "closed by the server", {
      open: function () { this.send("close-me"); },
      close: function () { done(); }
    });
  }],
  ["no onmessage handler", function (done) {
    var ws = new WebSocket(wsTest.url("/echo"));
    kept.push(ws);
    ws.onopen = function () {
      log("open; three messages come, then the server closes");
      this.send("push 3");
      this.send("close-me");
    };
    ws.onclose = function () {
      log("close");
      done();
    };
  }],
  ["a socket collected while open, once its one handler is gone", function (done) {
    open("/watch", "watch", {
      open: function () {
        var watch = this;
        var tracked = new WebSocket(wsTest.url("/tracked"));
        tracked.onopen = function () {
          // A socket with a handler would stay alive until its close.
          this.onopen = null;
          log("tracked: open; nothing refers to it any more, and it has no handler");
          net.afterFrames(2, function () { forceGC(); });
        };
        watch.onmessage = function (event) {
          log("watch: " + event.data);
          watch.onclose = function () { done(); };
          watch.close();
        };
      }
    });
  }],
]);
