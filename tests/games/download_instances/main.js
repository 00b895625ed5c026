// One of several instances of the game on one writable folder (tests/tools/game_instances.py):
// each downloads the same four names at once, each with bytes of its own, and checks every file
// its success callback finds: whole, one instance's bytes from the first to the last. A task
// that cannot have its temporary file to itself fails with the file error. Twice the same name
// in one instance: the second task waits for nothing and fails the same way.
require("instance.js");
require("port.js");

var fu = ge.FileUtils.getInstance();
var W = fu.getWritablePath() + "shared/";
var SIZE = 4 << 20;
var NAMES = ["f0.bin", "f1.bin", "f2.bin", "f3.bin"];

function url(path) { return "http://127.0.0.1:" + SERVER_PORT + path; }

// Which instance wrote the whole file at `path`, or what is wrong with it.
function whose(path) {
  var data = fu.getDataFromFile(path);
  if (!data || data.byteLength !== SIZE) return "size " + (data ? data.byteLength : "none");
  var b = new Uint8Array(data);
  for (var seed = 0; seed < INSTANCES; ++seed) {
    if (b[0] !== (3 + seed * 101) % 256) continue;
    for (var i = 0; i < SIZE; ++i) {
      if (b[i] !== ((i % 251) * 7 + 3 + seed * 101) % 256) return "byte " + i + " is not instance " + seed + "'s";
    }
    return seed;
  }
  return "first byte " + b[0] + " is no instance's";
}

var downloader = new jsb.Downloader();
var ended = 0, expectedEnds = NAMES.length + 1;
function end() {
  if (++ended < expectedEnds) return;
  log("instance done");
  close();
}
downloader.setOnFileTaskSuccess(function (task) {
  var found = whose(task.storagePath);
  if (typeof found !== "number") log("BAD " + task.identifier + ": " + found);
  else log(task.identifier + ": whole");
  end();
});
downloader.setOnTaskError(function (task, code, internal, text) {
  if (code !== -2 || text.indexOf("it is being written by another task") < 0)
    log("BAD " + task.identifier + ": error " + code + " " + internal + " " + text);
  else log(task.identifier + ": refused while another task writes it");
  end();
});

var gate = new XMLHttpRequest();
gate.open("GET", url("/arrive?of=" + INSTANCES));
gate.onload = function () {
  NAMES.forEach(function (name) {
    downloader.createDownloadFileTask(url("/file?instance=" + INSTANCE), W + name, name);
  });
  // The same name again in this instance, while the first task holds it.
  downloader.createDownloadFileTask(url("/file?instance=" + INSTANCE), W + NAMES[0], "again");
};
gate.onerror = function () { log("BAD the gate failed"); close(); };
gate.send();
