// Every refused call of XMLHttpRequest logs its line and gives undefined; nothing throws. No
// request leaves: every object here is opened on an address nobody is asked for.
var xhr = new XMLHttpRequest();
function tryIt(label, fn) {
  try {
    log(label + " -> " + String(fn()));
  } catch (e) {
    log(label + " threw " + e);
  }
}

log("-- argument counts");
tryIt("open()", function () { return xhr.open(); });
tryIt("open('GET')", function () { return xhr.open("GET"); });
tryIt("setRequestHeader('a')", function () { return xhr.setRequestHeader("a"); });
tryIt("getResponseHeader()", function () { return xhr.getResponseHeader(); });
tryIt("abort(1, 2)", function () { return xhr.abort(1, 2); });
tryIt("getAllResponseHeaders(1)", function () { return JSON.stringify(xhr.getAllResponseHeaders(1)); });

log("-- send with data of a kind it does not take (the object is not opened either)");
tryIt("send(true)", function () { return xhr.send(true); });
tryIt("send(1.5)", function () { return xhr.send(1.5); });
tryIt("send({})", function () { return xhr.send({}); });
tryIt("send([1, 2])", function () { return xhr.send([1, 2]); });
tryIt("send(new DataView)", function () { return xhr.send(new DataView(new ArrayBuffer(2))); });
tryIt("send(a Proxy of a typed array)", function () { return xhr.send(new Proxy(new Uint8Array(2), {})); });
tryIt("send() before open", function () { return xhr.send(); });
log("readyState " + xhr.readyState);

log("-- timeout");
tryIt("timeout = '100'", function () { return (xhr.timeout = "100"); });
log("timeout reads " + xhr.timeout);
tryIt("timeout = NaN", function () { return (xhr.timeout = NaN); });
log("timeout reads " + xhr.timeout);
tryIt("timeout = -1", function () { return (xhr.timeout = -1); });
log("timeout reads " + xhr.timeout);
tryIt("timeout = {}", function () { return (xhr.timeout = {}); });
log("timeout reads " + xhr.timeout);

log("-- responseType");
tryIt("responseType = 'blob'", function () { return (xhr.responseType = "blob"); });
tryIt("responseType = 'JSON'", function () { return (xhr.responseType = "JSON"); });
log("responseType reads " + xhr.responseType);
tryIt("responseType = 'json'", function () { return (xhr.responseType = "json"); });
log("responseType reads " + xhr.responseType + ", response " + xhr.response);
tryIt("responseType = 4", function () { return (xhr.responseType = 4); });
log("responseType reads " + xhr.responseType);

log("-- members that do nothing");
tryIt("overrideMimeType('text/plain')", function () { return xhr.overrideMimeType("text/plain"); });
log("");
tryIt("withCredentials", function () { return xhr.withCredentials; });
log("");
tryIt("responseXML", function () { return xhr.responseXML; });

log("-- receivers that are not XMLHttpRequest objects");
var proto = XMLHttpRequest.prototype;
tryIt("open on a plain object", function () { return proto.open.call({}, "GET", "http://x/"); });
tryIt("send on a Proxy", function () { return proto.send.call(new Proxy(xhr, {})); });
tryIt("setRequestHeader on null", function () { return proto.setRequestHeader.call(null, "a", "b"); });
tryIt("getResponseHeader on a number", function () { return proto.getResponseHeader.call(5, "a"); });
tryIt("abort on a plain object", function () { return proto.abort.call({}); });
tryIt("readyState of the prototype", function () { return proto.readyState; });
tryIt("response of the prototype", function () { return proto.response; });
tryIt("timeout set on the prototype", function () { return (proto.timeout = 5); });
var desc = Object.getOwnPropertyDescriptor(proto, "status") ||
           Object.getOwnPropertyDescriptor(xhr, "status");
log("status accessor found: " + !!desc);

log("-- hostile texts");
var huge = new Array(1 << 20).join("x");
var other = new XMLHttpRequest();
tryIt("open with a 1 MiB method", function () { return other.open(huge, "http://127.0.0.1:9/"); });
var third = new XMLHttpRequest();
tryIt("open with a 1 MiB URL", function () { return third.open("GET", "http://127.0.0.1:9/" + huge); });
tryIt("setRequestHeader with 1 MiB texts", function () { return third.setRequestHeader(huge, huge); });
tryIt("open with objects", function () {
  return new XMLHttpRequest().open({ toString: function () { return "GET"; } }, 12);
});
tryIt("open with a Proxy method", function () { return new XMLHttpRequest().open(new Proxy({}, {}), "x"); });
tryIt("setRequestHeader with symbols-like values", function () { return third.setRequestHeader(undefined, null); });
tryIt("getResponseHeader(NaN)", function () { return JSON.stringify(third.getResponseHeader(NaN)); });
tryIt("extra arguments to open", function () {
  return new XMLHttpRequest().open("GET", "http://127.0.0.1:9/", true, "user", "password", 5);
});

log("-- construction");
tryIt("XMLHttpRequest() without new", function () { return typeof XMLHttpRequest(); });
tryIt("new XMLHttpRequest(1, 2, 3)", function () { return new XMLHttpRequest(1, 2, 3).readyState; });
class Sub extends XMLHttpRequest {
  constructor() { super(); this.extra = 1; }
}
tryIt("a subclass", function () { var s = new Sub(); return s.readyState + " " + s.extra + " " + (s instanceof XMLHttpRequest); });
// The objects made above and not kept are finalized here, while the huge texts would otherwise
// have the collector run whenever the heap fills during the last frames.
huge = null;
forceGC();
close();
