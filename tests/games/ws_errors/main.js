// Every refused use of WebSocket logs its lines and gives undefined; nothing throws. Sockets
// that do connect are awaited one at a time, so their events keep one order.
require("port.js");
require("net_test.js");
require("ws_test.js");

var closedUrl = "ws://127.0.0.1:" + SERVER_PORTS.closed + "/";
var kept = [];
function tryIt(label, fn) {
  try {
    log(label + " -> " + String(fn()));
  } catch (e) {
    log(label + " threw " + e);
  }
}
function describe(ws) { return "native " + (ws.readyState !== undefined) + ", url " + ws.url; }
function make() {
  var ws = new (Function.prototype.bind.apply(WebSocket, [null].concat([].slice.call(arguments))))();
  kept.push(ws);
  return ws;
}
var huge = new Array(1024 * 1024 + 1).join("a");

net.run([
  ["argument counts of the constructor", function (done) {
    tryIt("new WebSocket()", function () { return describe(make()); });
    tryIt("four arguments", function () { return describe(make(closedUrl, [], "", 4)); });
    done();
  }],
  ["URLs that cannot be used (one argument: line 370)", function (done) {
    ["http://127.0.0.1/", "ws://", "ws://:80/", "ws://127.0.0.1:0/", "ws://127.0.0.1:65536/",
     "ws://user@127.0.0.1/", "ws://127.0.0.1/#part", "ws://127.0.0.1/a b", "ws://127.0.0.1/\r\nX: 1",
     "ws://[::1/", "ws://" + huge.substring(0, 300) + "/", 12345, null, {}, NaN]
        .forEach(function (url) {
          tryIt(typeof url + " " + String(url).substring(0, 60).replace(/\r\n/, "\\r\\n"),
                function () { return describe(make(url)); });
        });
    tryIt("a 1 MiB URL", function () { return describe(make("ws://" + huge)); });
    done();
  }],
  ["URLs and sub-protocols that cannot be used (two arguments: line 352)", function (done) {
    tryIt("ftp URL", function () { return describe(make("ftp://127.0.0.1/", [])); });
    [["a b"], ["chat", "chat"], "x,y", [""], ["ok\r\nX-Injected: 1"]].forEach(function (p) {
      tryIt("protocols " + JSON.stringify(p), function () { return describe(make(closedUrl, p)); });
    });
    var long = make(closedUrl, [huge.substring(0, 1000)]);
    log("a 1000-character token is a token: " + describe(long));
    long.onclose = function () { done(); };
  }],
  ["a refused port", function (done) {
    var ws = make(closedUrl, ["chat"], "");
    log(describe(ws) + ", readyState " + ws.readyState);
    wsTest.trace(ws, "refused", { close: function () { done(); } });
  }],
  ["members of an object without a socket", function (done) {
    var bad = make();
    tryIt("send", function () { return bad.send("x"); });
    tryIt("close", function () { return bad.close(); });
    tryIt("readyState", function () { return bad.readyState; });
    done();
  }],
  ["wrong receivers", function (done) {
    var proto = WebSocket.prototype;
    tryIt("send on a plain object", function () { return proto.send.call({}, "x"); });
    tryIt("close on undefined", function () { return proto.close.call(undefined); });
    tryIt("readyState of the prototype", function () { return proto.readyState; });
    var xhr = new XMLHttpRequest();
    kept.push(xhr);
    tryIt("send on an XMLHttpRequest", function () { return proto.send.call(xhr, "x"); });
    var ws = make(closedUrl);
    tryIt("send on a Proxy of a socket", function () { return proto.send.call(new Proxy(ws, {}), "x"); });
    ws.onclose = function () { done(); };
  }],
  ["send on an open socket: counts and hostile values", function (done) {
    var ws = make(wsTest.url("/echo"));
    var sends = [
      ["send()", function () { return ws.send(); }],
      ["send('a', 'b')", function () { return ws.send("a", "b"); }],
      ["send(a Proxy)", function () { return ws.send(new Proxy({}, {})); }],
      ["send(a Proxy of a Uint8Array)", function () { return ws.send(new Proxy(new Uint8Array(3), {})); }],
      ["send(NaN)", function () { return ws.send(NaN); }],
      ["send(a Symbol)", function () { return ws.send(Symbol("s")); }],
      ["send(a function)", function () { return ws.send(function () {}); }],
      ["send(1 MiB of text)", function () { return ws.send(huge); }],
    ];
    ws.onopen = function () {
      sends.forEach(function (s) { tryIt(s[0], s[1]); });
      ws.send("last");
    };
    ws.onmessage = function (event) {
      var text = typeof event.data === "string" && event.data.length > 100 ?
                 "string of " + event.data.length + " characters" : wsTest.show(event.data);
      log("echo " + text);
      if (event.data === "last") ws.close();
    };
    ws.onclose = function () { done(); };
  }],
  ["handlers that are not functions, or throw", function (done) {
    var ws = make(wsTest.url("/echo"));
    ws.onopen = 42;
    ws.onerror = "nope";
    net.afterFrames(20, function () {
      ws.onmessage = function () { throw new Error("thrown by onmessage"); };
      ws.onclose = function () { log("close still comes"); done(); };
      ws.send("one");
      ws.send("close-me");
    });
  }],
  ["construction forms", function (done) {
    tryIt("constants", function () {
      return [WebSocket.CONNECTING, WebSocket.OPEN, WebSocket.CLOSING, WebSocket.CLOSED].join(",");
    });
    tryIt("WebSocket() without new", function () { return typeof WebSocket(closedUrl); });
    tryIt("the global object after it", function () {
      return typeof globalThis.url + " " + typeof globalThis.readyState;
    });
    class Sub extends WebSocket {
      constructor(url) { super(url); this.extra = 1; }
    }
    var sub = new Sub(closedUrl);
    kept.push(sub);
    tryIt("a subclass", function () {
      return sub.readyState + " " + sub.extra + " " + (sub instanceof WebSocket) + " " + sub.url;
    });
    sub.onclose = function () { log("the subclass's close"); done(); };
  }],
  ["answers naming an extension that was not offered, or a malformed one", function (done) {
    var peers = ["extension", "badExtension"];
    var i = 0;
    (function next() {
      if (i === peers.length) return done();
      var name = peers[i++];
      wsTest.trace(make("ws://127.0.0.1:" + SERVER_PORTS[name] + "/"), name, { close: next });
    })();
  }],
]);
