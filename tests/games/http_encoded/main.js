// Answers the server compressed: XMLHttpRequest and jsb.Downloader hand over the decoded body
// (text, json, arraybuffer, files), keep the headers as sent, fail a body that does not decode
// or is cut short, keep a body of an unknown coding as sent, and stop a compression bomb.
require("port.js");
require("net_test.js");

var fu = ge.FileUtils.getInstance();
var W = fu.getWritablePath() + "encoded/";
if (fu.isDirectoryExist(W)) fu.removeDirectory(W);
var kept = [];
function show(v) { return JSON.stringify(v); }

// One GET; logs its ending and hands the request to `then`.
function get(path, type, then) {
  var xhr = new XMLHttpRequest();
  kept.push(xhr);
  if (type) xhr.responseType = type;
  xhr.open("GET", net.url(path));
  xhr.onerror = function () { log(path + ": error, status " + this.status); };
  xhr.onload = function () {
    log(path + ": load, status " + this.status + ", Content-Encoding " +
        show(this.getResponseHeader("Content-Encoding")));
  };
  xhr.onloadend = function () { then(this); };
  xhr.send();
}

// Byte i of the server's file is (i * 7 + 3) % 256.
function fileCheck(bytes, size) {
  if (bytes.length !== size) return "size " + bytes.length;
  for (var i = 0; i < size; ++i) if (bytes[i] !== (i * 7 + 3) % 256) return "byte " + i + " differs";
  return "content ok";
}

function download(label, path, then) {
  var d = new jsb.Downloader();
  kept.push(d);
  d.setOnFileTaskSuccess(function (task) {
    var data = fu.getDataFromFile(task.storagePath);
    log(label + ": success, " + fileCheck(new Uint8Array(data), 300000));
    then();
  });
  d.setOnTaskError(function (task, code, internal, text) {
    log(label + ": error " + code + " " + internal + ": " + text + "; file left: " +
        fu.isFileExist(task.storagePath) + ", temporary file left: " +
        fu.isFileExist(task.storagePath + ".tmp"));
    then();
  });
  d.createDownloadFileTask(net.url(path), W + label);
}

net.run([
  ["gzip JSON as text and as json", function (done) {
    get("/levels.json", "", function (x) {
      log("responseText " + x.responseText + ", parses: " + !!JSON.parse(x.responseText));
      get("/levels.json", "json", function (y) {
        log("response " + show(y.response));
        log("headers as sent: " + show(y.getAllResponseHeaders().split("\n").filter(function (l) {
          return /^content-(encoding|length)/.test(l);
        }).sort()));
        done();
      });
    });
  }],
  ["deflate, zlib-wrapped and raw", function (done) {
    get("/text-zlib", "", function (x) {
      log("text of " + x.responseText.length + " characters, starts " +
          show(x.responseText.substring(0, 9)));
      get("/text-raw", "arraybuffer", function (y) {
        log("arraybuffer of " + y.response.byteLength + " bytes (the UTF-8 of 1800 characters)");
        done();
      });
    });
  }],
  ["two codings stacked, two gzip members, identity", function (done) {
    get("/stacked", "json", function (x) {
      log("response " + show(x.response));
      get("/two-members", "", function (y) {
        log("responseText " + show(y.responseText));
        get("/identity", "", function (z) {
          log("responseText " + show(z.responseText));
          done();
        });
      });
    });
  }],
  ["a redirect to a gzip file", function (done) {
    get("/redirect", "json", function (x) {
      log("response " + show(x.response));
      done();
    });
  }],
  ["bodies that do not decode fail", function (done) {
    get("/not-gzip", "", function (x) {
      log("responseText " + show(x.responseText));
      get("/cut-short", "", function (y) {
        log("responseText " + show(y.responseText));
        done();
      });
    });
  }],
  ["an unknown coding is kept as sent", function (done) {
    get("/unknown", "", function (x) {
      log("responseText " + show(x.responseText));
      done();
    });
  }],
  ["a compression bomb stops at the bound", function (done) {
    get("/bomb", "arraybuffer", function (x) {
      log("response " + x.response);
      done();
    });
  }],
  ["downloads", function (done) {
    download("file.bin", "/file.bin", function () {
      download("not-gzip.bin", "/not-gzip", function () {
        download("bomb.bin", "/bomb", done);
      });
    });
  }],
]);
