// GET requests: the event order, status and status text, response headers, the three response
// types, an HTTP error status, a redirect chain, and the timeout property.
require("port.js");
require("net_test.js");

var kept = [];  // every object stays reachable: no collection shows up mid-test
function make() {
  var xhr = new XMLHttpRequest();
  kept.push(xhr);
  return xhr;
}
function show(value) { return JSON.stringify(value); }
function bytesOf(buffer) { return Array.prototype.slice.call(new Uint8Array(buffer)).join(","); }
function sortedHeaders(xhr) {
  return xhr.getAllResponseHeaders().split("\n").filter(Boolean).sort().map(show).join(" ");
}

net.run([
  ["a fresh object", function (done) {
    var xhr = make();
    log("readyState " + xhr.readyState + ", status " + xhr.status + ", statusText " +
        show(xhr.statusText) + ", responseType " + xhr.responseType + ", response " +
        show(xhr.response) + ", responseXML " + xhr.responseXML + ", timeout " + xhr.timeout);
    log("getResponseHeader before any response: " + show(xhr.getResponseHeader("x")) +
        ", all: " + show(xhr.getAllResponseHeaders()));
    done();
  }],
  ["GET: the event order", function (done) {
    var xhr = net.trace(make(), "hello", function (x) {
      log("status " + x.status + ", statusText " + show(x.statusText));
      log("responseText " + show(x.responseText) + ", response " + show(x.response));
      log("content-type " + show(x.getResponseHeader("content-type")) + ", CONTENT-TYPE " +
          show(x.getResponseHeader("CONTENT-TYPE")) + ", X-Custom " +
          show(x.getResponseHeader("X-Custom")) + ", x-spaced " +
          show(x.getResponseHeader("x-spaced")) + ", x-empty " +
          show(x.getResponseHeader("x-empty")) + ", absent " +
          show(x.getResponseHeader("x-absent")));
      log("all headers: " + sortedHeaders(x));
      log("open again after the end: " + x.open("GET", net.url("/hello")) + ", readyState " +
          x.readyState);
      done();
    });
    log("open: " + xhr.open("GET", net.url("/hello")));
    log("open while opened: " + xhr.open("GET", net.url("/other")));
    xhr.send();
    log("send returned, readyState " + xhr.readyState);
  }],
  ["json", function (done) {
    var xhr = make();
    xhr.responseType = "json";
    xhr.open("GET", net.url("/json"));
    log("responseType " + xhr.responseType + ", response before the answer: " + xhr.response);
    xhr.onload = function () {
      var first = this.response, second = this.response;
      log("response " + show(first) + ", a new object on every read: " + (first !== second) +
          ", responseText " + show(this.responseText));
      done();
    };
    xhr.send();
  }],
  ["json that does not parse", function (done) {
    var xhr = make();
    xhr.responseType = "json";
    xhr.open("GET", net.url("/not-json"));
    xhr.onload = function () {
      log("response " + this.response + ", responseText " + show(this.responseText));
      done();
    };
    xhr.send();
  }],
  ["arraybuffer", function (done) {
    var xhr = make();
    xhr.responseType = "arraybuffer";
    xhr.open("GET", net.url("/bytes"));
    log("response before the answer: " + xhr.response);
    xhr.onload = function () {
      var first = this.response;
      log("bytes " + bytesOf(first) + ", ArrayBuffer " + (first instanceof ArrayBuffer) +
          ", a new object on every read: " + (first !== this.response) + ", responseText " +
          show(this.responseText));
      done();
    };
    xhr.send();
  }],
  ["text response type reads the text in any state", function (done) {
    var xhr = make();
    xhr.responseType = "arraybuffer";
    xhr.responseType = "text";
    xhr.open("GET", net.url("/hello"));
    log("response " + show(xhr.response));
    xhr.onload = function () { log("response " + show(this.response)); done(); };
    xhr.send();
  }],
  ["an HTTP error status completes normally", function (done) {
    net.trace(make(), "missing", function (x) {
      log("status " + x.status + ", statusText " + show(x.statusText) + ", body " +
          show(x.responseText) + ", x-why " + show(x.getResponseHeader("x-why")));
      done();
    }).open("GET", net.url("/missing"));
    kept[kept.length - 1].send();
  }],
  ["500", function (done) {
    var xhr = make();
    xhr.onload = function () {
      log("status " + this.status + ", statusText " + show(this.statusText));
      done();
    };
    xhr.open("GET", net.url("/server-error"));
    xhr.send();
  }],
  ["a redirect chain", function (done) {
    var xhr = make();
    xhr.onload = function () {
      log("status " + this.status + ", statusText " + show(this.statusText) + ", body " +
          show(this.responseText));
      log("headers of every response stay: location " + show(this.getResponseHeader("location")) +
          ", x-hop " + show(this.getResponseHeader("x-hop")));
      done();
    };
    xhr.open("GET", net.url("/redirect"));
    xhr.send();
  }],
  ["handlers that throw or are not functions", function (done) {
    var xhr = make();
    xhr.onreadystatechange = 5;
    xhr.onload = function () { throw new Error("thrown by onload"); };
    xhr.onloadend = function () { log("onloadend still runs, status " + this.status); done(); };
    xhr.open("GET", net.url("/hello"));
    xhr.send();
  }],
  ["the timeout property", function (done) {
    var xhr = make();
    // Two small values in a row: each warning is a line of its own.
    [5000, 500, 10, 1, 0, 50].forEach(function (ms) {
      xhr.timeout = ms;
      log("timeout = " + ms + " reads " + xhr.timeout);
    });
    done();
  }],
]);
