// Every refused use of SocketIO logs its lines and gives undefined; nothing throws. A refused
// port raises "error", then "disconnect".
require("port.js");
require("net_test.js");
require("sio_test.js");

var kept = [];
var huge = new Array(1024 * 1024 + 1).join("b");
var large = huge.substring(0, 512 * 1024);  // the server takes messages up to 1 MB
function tryIt(label, fn) {
  try {
    log(label + " -> " + String(fn()));
  } catch (e) {
    log(label + " threw " + e);
  }
}
function connect() {
  var c = SocketIO.connect.apply(SocketIO, arguments);
  if (c) kept.push(c);
  return c;
}

net.run([
  ["connect: counts and URLs it cannot use", function (done) {
    tryIt("connect()", function () { return connect(); });
    tryIt("four arguments", function () { return connect(sioTest.url(), "", "", 4); });
    ["ftp://127.0.0.1/", "not a URL", "http://", "http://127.0.0.1:99999/", "ws://u@h/",
     "http://h/\r\n", 12345, null, NaN, "http://" + huge].forEach(function (url) {
      tryIt("connect(" + typeof url + " " + String(url).substring(0, 40).replace(/\r\n/, "\\r\\n") + ")",
            function () { return connect(url); });
    });
    tryIt("connect(a Proxy)", function () { return connect(new Proxy({}, {})); });
    done();
  }],
  ["SocketIO.close", function (done) {
    tryIt("close()", function () { return SocketIO.close(); });
    tryIt("close(1)", function () { return SocketIO.close(1); });
    done();
  }],
  ["a refused port", function (done) {
    var c = connect(sioTest.url("/", SERVER_PORTS.closed));
    log("a client: " + (c instanceof SocketIO));
    sioTest.trace(c, "refused", ["connect", "error", "disconnect"], { disconnect: function () { done(); } });
  }],
  ["counts of a connected client's members", function (done) {
    var c = connect(sioTest.url(), {reconnection: false});
    c.on("connect", function () {
      tryIt("send()", function () { return c.send(); });
      tryIt("send(1, 2)", function () { return c.send(1, 2); });
      tryIt("emit()", function () { return c.emit(); });
      tryIt("disconnect(1)", function () { return c.disconnect(1); });
      tryIt("on('x')", function () { return c.on("x"); });
      tryIt("on(1, 2, 3)", function () { return c.on(1, 2, 3); });
      done();
    });
  }],
  ["hostile values", function (done) {
    var c = kept[kept.length - 1];
    c.on("count", function (data) { log("count " + sioTest.show(data)); });
    c.on("echo", function (data) {
      log("echo of " + (data === null ? "null" : data.length + " characters"));
      if (data !== null && data.length > 1000) done();
    });
    tryIt("emit(a Proxy, a Proxy)", function () { return c.emit(new Proxy({}, {}), new Proxy({}, {})); });
    tryIt("on('count', a Proxy of a function)", function () {
      return c.on("count", new Proxy(function () {}, {}));
    });
    tryIt("on('count', 5)", function () { return c.on("count", 5); });
    tryIt("emit('count', NaN)", function () { return c.emit("count", NaN); });
    tryIt("tag = a Proxy", function () { c.tag = new Proxy({}, {}); return sioTest.show(c.tag); });
    tryIt("tag = undefined", function () { c.tag = undefined; return sioTest.show(c.tag); });
    tryIt("emit('echo', 512 KiB)", function () { return c.emit("echo", large); });
  }],
  ["a handler that throws", function (done) {
    var c = kept[kept.length - 1];
    c.on("echo", function () { throw new Error("thrown by a handler"); });
    c.on("none", function () { log("the next event still comes"); done(); });
    c.emit("echo", "x");
    c.emit("none");
  }],
  ["members of an object without a client", function (done) {
    var bare = new SocketIO();
    tryIt("send", function () { return bare.send("x"); });
    tryIt("emit", function () { return bare.emit("x"); });
    tryIt("disconnect", function () { return bare.disconnect(); });
    tryIt("on", function () { return bare.on("x", function () {}); });
    tryIt("tag", function () { return bare.tag; });
    tryIt("set tag", function () { bare.tag = "t"; return "set"; });
    var proto = SocketIO.prototype;
    tryIt("send on a plain object", function () { return proto.send.call({}, "x"); });
    tryIt("emit on a Proxy of a client", function () { return proto.emit.call(new Proxy(kept[kept.length - 1], {}), "x"); });
    tryIt("on on undefined", function () { return proto.on.call(undefined, "x", function () {}); });
    tryIt("connect on a client", function () { return typeof SocketIO.connect.call(kept[0], "not a URL"); });
    done();
  }],
  ["disconnect", function (done) {
    var c = kept[kept.length - 1];
    c.on("disconnect", function (data) { log("disconnect " + sioTest.show(data)); done(); });
    c.disconnect();
  }],
  ["a server whose WebSocket answer names an extension that was not offered", function (done) {
    var c = connect(sioTest.url("/", SERVER_PORTS.extension));
    sioTest.trace(c, "extension", ["connect", "error", "disconnect"],
                  { disconnect: function () { done(); } });
  }],
]);
