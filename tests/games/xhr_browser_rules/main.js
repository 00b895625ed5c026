// The browser rules of XMLHttpRequest: the method and body along redirects, the headers only the
// transfer sets, timeout 0, URLs sent percent-encoded, and the charset of text answers.
require("port.js");
require("net_test.js");

// Every object stays reachable, so no collection (and no finalizer line) shows up mid-test.
var kept = [];

// One request; `setup` (optional) runs after open; `then` gets the finished object.
function request(method, url, body, setup, then) {
  var xhr = new XMLHttpRequest();
  kept.push(xhr);
  xhr.open(method, url.indexOf("://") < 0 ? net.url(url) : url);
  if (setup) setup(xhr);
  xhr.onload = function () { then(xhr); };
  xhr.onerror = function () { log("  error, status " + xhr.status); then(xhr); };
  xhr.ontimeout = function () { log("  timeout"); then(xhr); };
  xhr.send(body);
}

// Runs `items` one after another through `each(item, next)`, then `done`.
function inTurn(items, each, done) {
  var i = 0;
  (function next() {
    if (i === items.length) return done();
    each(items[i++], next);
  })();
}

// A text with every character outside printable ASCII as \u{hex}.
function shown(text) {
  return String(text).replace(/[^\x20-\x7e]/g, function (c) {
    return "\\u{" + c.charCodeAt(0).toString(16) + "}";
  });
}

net.run([
  ["methods and bodies along redirects", function (done) {
    var cases = [];
    ["GET", "POST", "PUT", "DELETE"].forEach(function (method) {
      [301, 302, 303, 307, 308].forEach(function (code) { cases.push([method, code]); });
    });
    inTurn(cases, function (c, next) {
      request(c[0], "/redirect?code=" + c[1] + "&to=/echo", "hello", null, function (xhr) {
        log(c[0] + " " + c[1] + " -> " + xhr.status + " " + xhr.responseText);
        next();
      });
    }, done);
  }],
  ["a redirect loop of PUTs ends", function (done) {
    request("PUT", "/loop", "again", null, function (xhr) {
      log("loop: status " + xhr.status + ", readyState " + xhr.readyState);
      done();
    });
  }],
  ["a Content-Length of the script cannot cut the body", function (done) {
    var body = "abcGET /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    request("POST", "/echo", body, function (xhr) {
      xhr.setRequestHeader("Content-Length", "3");
    }, function (xhr) {
      log("echo: " + shown(xhr.responseText));
      request("GET", "/smuggled-count", null, null, function (count) {
        log("requests that reached /smuggled: " + count.responseText);
        done();
      });
    });
  }],
  ["Content-Length as garbage, twice, huge", function (done) {
    inTurn([["abc"], ["5", "5"], ["99999999999999999999999"]], function (values, next) {
      request("POST", "/echo", "hello", function (xhr) {
        values.forEach(function (v) { xhr.setRequestHeader("Content-Length", v); });
      }, function (xhr) {
        log(JSON.stringify(values) + " -> " + xhr.responseText);
        next();
      });
    }, done);
  }],
  ["headers that frame the message, and names that are not tokens", function (done) {
    request("POST", "/headers", "x", function (xhr) {
      [["Host", "evil.example"], ["Connection", "close"], ["Transfer-Encoding", "chunked"],
       ["Expect", "100-continue"], ["Keep-Alive", "timeout=1"], ["TE", "trailers"],
       ["Trailer", "X-Late"], ["Upgrade", "h2c"], ["Bad Name", "1"], ["na\u00efve", "1"],
       ["", "1"], ["X-Ok", "yes"]].forEach(function (h) {
        log("setRequestHeader(" + shown(h[0]) + ") -> " + xhr.setRequestHeader(h[0], h[1]));
      });
    }, function (xhr) {
      log("the server saw:\n" + xhr.responseText);
      done();
    });
  }],
  ["timeout 0 sets no limit of its own", function (done) {
    request("GET", "/slow?ms=2500&id=zero", null, function (xhr) {
      xhr.timeout = 0;
      log("timeout reads " + xhr.timeout);
    }, function (xhr) {
      log("slow: status " + xhr.status + ", " + xhr.responseText);
      done();
    });
  }],
  ["URLs are sent percent-encoded", function (done) {
    var host = "http://b\u00fccher.localhost:" + SERVER_PORT + "/host";
    inTurn(["/path/a b/\u00e9\u4e16?q=a b&r=\u00fc\"<>'",
            "/path/already%20encoded%C3%A9?q=%41%20",
            "  /path/around\t\n  ", "/path/x#fragment", host], function (url, next) {
      var full = url.indexOf("://") < 0 ? "http://127.0.0.1:" + SERVER_PORT + url.trim() : url;
      if (url.charAt(0) === " ") full = "  " + full + "\t ";
      request("GET", full, null, null, function (xhr) {
        log(shown(url) + " -> " + xhr.status + " " + shown(xhr.responseText));
        next();
      });
    }, done);
  }],
  ["byte-order marks and charsets", function (done) {
    var cases = [
      ["efbbbf7b2261223a317d", "application/json", "json"],
      ["efbbbf636166c3a9", "text/plain", "text"],
      ["636166e9", "text/plain; charset=iso-8859-1", "text"],
      ["636166e9", "text/plain;charset=\"ISO-8859-1\"", "text"],
      ["8063", "text/plain; charset=us-ascii", "text"],
      ["cff0e8e2e5f2", "text/plain; charset=windows-1251", "text"],
      ["cdc9d2", "text/plain; charset=KOI8-R", "text"],
      ["fffe630061006600e900", "text/plain", "text"],
      ["00630061006600e9", "text/plain; charset=utf-16be", "text"],
      ["630061006600e900", "text/plain; charset=utf-16", "text"],
      ["efbbbf636166c3a9", "text/plain; charset=iso-8859-1", "text"],
      ["636166e9", "text/plain; charset=x-no-such-set", "text"],
      ["636166e9", "text/plain; charset=\u00ff\u00fe", "text"],
      ["efbbbf7b2261223a317d", "application/json", "arraybuffer"],
    ];
    inTurn(cases, function (c, next) {
      var url = "/text?bytes=" + c[0] + "&type=" + encodeURIComponent(c[1]);
      request("GET", url, null, function (xhr) { xhr.responseType = c[2]; }, function (xhr) {
        var value = c[2] === "json" ? JSON.stringify(xhr.response)
                  : c[2] === "arraybuffer" ? xhr.response.byteLength + " bytes"
                  : shown(xhr.response);
        log(c[0] + " as " + shown(c[1]) + " (" + c[2] + ") -> " + value);
        next();
      });
    }, done);
  }],
]);
