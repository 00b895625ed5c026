// Request bodies and headers: what each method sends from a string, a typed array and an
// ArrayBuffer, which methods send none, methods that are not sent at all, joined and refused
// request headers, and response headers (a token, an ETag) sent back as request headers.
require("port.js");
require("net_test.js");

var kept = [];
// Sends `body` with `method` to /echo and logs what the server saw.
function echo(method, body, setup) {
  return function (done) {
    var xhr = new XMLHttpRequest();
    kept.push(xhr);
    log("open " + JSON.stringify(method) + ": " + xhr.open(method, net.url("/echo")));
    if (setup) setup(xhr);
    xhr.onloadend = function () {
      log("status " + this.status + ", readyState " + this.readyState + ", server saw: " +
          JSON.stringify(this.responseText));
      done();
    };
    xhr.onerror = function () { log("error, readyState " + this.readyState); };
    if (body === undefined) xhr.send(); else xhr.send(body);
  };
}
// A setup for echo that sets the request headers `pairs` ([name, value] each) in order.
function withHeaders(pairs) {
  return function (xhr) {
    pairs.forEach(function (pair) { xhr.setRequestHeader(pair[0], pair[1]); });
  };
}
// A GET of `path` with the request headers `pairs`; `then` gets the finished request.
function getWithHeaders(path, pairs, then) {
  var xhr = new XMLHttpRequest();
  kept.push(xhr);
  xhr.open("GET", net.url(path));
  withHeaders(pairs)(xhr);
  xhr.onloadend = function () { then(this); };
  xhr.send();
}
function countAtServer(done) {
  net.get("/count", function (text) { log("requests at /echo so far: " + text); done(); });
}

var bytes = new Uint8Array([9, 8, 7, 6, 5]);
net.run([
  ["POST a string: its UTF-8 bytes", echo("POST", "h\u00e9llo \u20ac")],
  ["post in lower case", echo("post", "abc")],
  ["PUT a typed array view: only the view's bytes", echo("PUT", bytes.subarray(1, 4))],
  ["put a Float32Array", echo("put", new Float32Array([1.5]))],
  ["POST an ArrayBuffer", echo("POST", new Uint8Array([0, 255, 16]).buffer)],
  ["POST with bytes 0 inside", echo("POST", "a\u0000b")],
  ["POST nothing", echo("POST")],
  ["POST null", echo("POST", null)],
  ["GET drops a body", echo("GET", "dropped")],
  ["DELETE drops a body", echo("DELETE", new Uint8Array([1]))],
  ["count before the unsent methods", countAtServer],
  ["Get (mixed case) is not sent", echo("Get", "x")],
  ["patch is not sent", echo("patch", "x")],
  ["nothing reached the server", countAtServer],
  ["request headers: repeated names join, names keep their case", echo("GET", undefined,
    withHeaders([["X", "1"], ["X", "2"], ["x", "3"], ["X-Spaces", " a b "], ["X-Empty-Then", ""],
                 ["X-Empty-Then", "v"]]))],
  ["headers with line breaks or NUL are refused", echo("GET", undefined, function (xhr) {
    log("result " + xhr.setRequestHeader("X-Bad\r\nX-Injected", "1"));
    xhr.setRequestHeader("X-Value", "1\r\nX-Injected: 2");
    xhr.setRequestHeader("X-Nul", "a\u0000b");
    xhr.setRequestHeader("X-Lf", "a\nb");
    xhr.setRequestHeader("X-Good", "kept");
  })],
  ["values lose the whitespace around them; one left inside is refused", echo("GET", undefined,
    withHeaders([["X-Trailing-Cr", "tok123\r"], ["X-Around", "\t v \r\n"], ["X-Blank", " \t\r\n "],
                 ["X-Empty", ""], ["X-Inner-Break", "  a\r\nX-Injected: b  "],
                 ["X-Inner-Nul", "\ta\u0000b\r"]]))],
  ["a token read from a response header goes back", function (done) {
    getWithHeaders("/login", [], function (login) {
      var token = login.getResponseHeader("X-Auth-Token");
      log("token as read " + JSON.stringify(token));
      getWithHeaders("/protected", [["Authorization", "Bearer " + token]], function (answer) {
        log("status " + answer.status + ", " + JSON.stringify(answer.responseText));
        done();
      });
    });
  }],
  ["an ETag sent back as If-None-Match", function (done) {
    getWithHeaders("/resource", [], function (first) {
      var etag = first.getResponseHeader("ETag");
      log("status " + first.status + ", etag as read " + JSON.stringify(etag));
      getWithHeaders("/resource", [["If-None-Match", etag]], function (again) {
        log("status " + again.status + ", body " + JSON.stringify(again.responseText));
        done();
      });
    });
  }],
]);
