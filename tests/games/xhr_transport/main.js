// Transport failures end a request with onerror and onloadend, readyState 1 and status 0; a
// large body arrives whole.
require("port.js");
require("net_test.js");

var kept = [];
function failing(target) {
  return function (done) {
    var xhr = net.trace(new XMLHttpRequest(), "request", function (x) {
      log("statusText " + JSON.stringify(x.statusText) + ", responseText " +
          JSON.stringify(x.responseText) + ", headers " + JSON.stringify(x.getAllResponseHeaders()));
      done();
    });
    kept.push(xhr);
    xhr.open("GET", target);
    xhr.send();
  };
}

net.run([
  ["a closed port", failing(net.url("/", SERVER_PORTS.closed))],
  ["HTTPS with a self-signed certificate", failing("https://127.0.0.1:" + SERVER_PORTS.https +
                                                   "/hello")],
  ["a body cut short", failing(net.url("/close-early"))],
  ["a reply that is not HTTP", failing(net.url("/garbage"))],
  ["a connection closed without a reply", failing(net.url("/drop"))],
  ["a URL that is not http or https", failing("file:///etc/hostname")],
  ["a URL without a host", failing("http://")],
  ["20 MiB of text and of bytes", function (done) {
    var text = new XMLHttpRequest(), bytes = new XMLHttpRequest();
    kept.push(text, bytes);
    bytes.responseType = "arraybuffer";
    text.onload = function () {
      log("text: " + this.responseText.length + " characters, ends with " +
          JSON.stringify(this.responseText.slice(-4)));
      bytes.open("GET", net.url("/huge"));
      bytes.send();
    };
    bytes.onload = function () {
      var buffer = this.response;
      log("bytes: " + buffer.byteLength + ", last " + new Uint8Array(buffer, buffer.byteLength - 1)[0]);
      done();
    };
    text.open("GET", net.url("/huge"));
    text.send();
  }],
]);
