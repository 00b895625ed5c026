// jsb.Downloader against the test server: hints and their errors, file tasks and their task
// objects, progress, every error code, the temporary file, the stall timeout, the limit on
// transfers at once, and a downloader collected while it downloads.
require("port.js");
require("net_test.js");

var fu = ge.FileUtils.getInstance();
var W = fu.getWritablePath() + "downloads/";
if (fu.isDirectoryExist(W)) fu.removeDirectory(W);  // what an earlier run left
var kept = [];
function show(v) { return JSON.stringify(v); }
function rel(path) { return path.indexOf(W) === 0 ? "W/" + path.substring(W.length) : path; }
function taskText(t) {
  return "{identifier " + show(t.identifier) + ", url " + show(t.requestURL.replace(net.url(""), "")) +
         ", storage " + show(rel(t.storagePath)) + "}";
}
function bytesOk(path, size) {
  var d = fu.getDataFromFile(path);
  if (!d || d.byteLength !== size) return "size " + (d ? d.byteLength : "none");
  var b = new Uint8Array(d);
  for (var i = 0; i < size; ++i) if (b[i] !== (i * 7 + 3) % 256) return "byte " + i + " differs";
  return "content ok";
}
// A downloader whose callbacks log; `ended(task)` runs after the task's success or error.
function traced(label, hints, ended) {
  var d = hints === undefined ? new jsb.Downloader() : new jsb.Downloader(hints);
  kept.push(d);
  d.progressCalls = 0;
  d.setOnFileTaskSuccess(function (task) {
    log(label + ": success " + taskText(task) + ", this is the downloader: " + (this === d));
    if (ended) ended(task);
  });
  d.setOnTaskError(function (task, code, internal, text) {
    log(label + ": error " + code + " " + internal + " for " + show(task.identifier) +
        (text ? ", with a text" : ", without text"));
    if (ended) ended(task, code);
  });
  d.setOnTaskProgress(function (task, received, total, expected) {
    if (++d.progressCalls === 1 && d.onFirstProgress) d.onFirstProgress();
    d.lastProgress = [received, total, expected];
    d.receivedSum = (d.receivedSum || 0) + received;
  });
  return d;
}

net.run([
  ["construction", function (done) {
    log("no hints: " + (new jsb.Downloader() instanceof jsb.Downloader));
    log("all hints: " + (new jsb.Downloader({countOfMaxProcessingTasks: 2, timeoutInSeconds: 3,
                                             tempFileNameSuffix: ".part"}) instanceof jsb.Downloader));
    var lacking = new jsb.Downloader({countOfMaxProcessingTasks: 2, timeoutInSeconds: 3});
    log("hints lacking a key, then a call on it: " + lacking.createDownloadFileTask("a", "b"));
    new jsb.Downloader({}, 2);
    new jsb.Downloader("hints");
    var d = new jsb.Downloader();
    log("one argument to createDownloadFileTask: " + d.createDownloadFileTask("x"));
    log("four: " + d.createDownloadFileTask("x", "y", "z", "w"));
    log("a Proxy as url (refused, nothing requested): " +
        d.createDownloadFileTask(new Proxy({}, {}), W + "proxy.bin"));
    log("setOnTaskError without argument: " + d.setOnTaskError());
    done();
  }],
  ["a file, with and without identifier", function (done) {
    var left = 2;
    // One transfer at a time: the two results keep their order.
    var d = traced("file", {countOfMaxProcessingTasks: 1, timeoutInSeconds: 45, tempFileNameSuffix: ".tmp"},
                   function (task) {
      log(rel(task.storagePath) + ": " + bytesOk(task.storagePath, 150000) + ", temporary file left: " +
          fu.isFileExist(task.storagePath + ".tmp"));
      if (--left === 0) {
        log("progress: " + (d.progressCalls > 0) + ", deltas add up: " +
            (d.receivedSum === 2 * 150000));
        done();
      }
    });
    log("task: " + taskText(d.createDownloadFileTask(net.url("/file?size=150000"), W + "a/b/one.bin",
                                                     "first")));
    log("task: " + taskText(d.createDownloadFileTask(net.url("/file?size=150000"), W + "two.bin")));
    log("callbacks come later: " + fu.isFileExist(W + "two.bin"));
  }],
  ["progress of a slow file, and its temporary file", function (done) {
    var frames = 0;
    var d = traced("slow", {countOfMaxProcessingTasks: 6, timeoutInSeconds: 10,
                            tempFileNameSuffix: ".part"}, function (task) {
      log("frames with a partial file: " + (frames > 0) + ", final file: " +
          bytesOk(task.storagePath, 8 * 65536) + ", .part left: " + fu.isFileExist(W + "slow.bin.part"));
      log("progress calls: " + (d.progressCalls >= 2) + ", last " + show(d.lastProgress.slice(1)) +
          ", deltas add up: " + (d.receivedSum === 8 * 65536));
      done();
    });
    // The server holds the rest of the file until the game has seen progress: a second progress
    // call follows however the chunks and the frames fall.
    d.onFirstProgress = function () { net.get("/seen", function () {}); };
    d.createDownloadFileTask(net.url("/watched?n=8&ms=60"), W + "slow.bin", "slow");
    var watcher = {
      update: function () {
        if (fu.isFileExist(W + "slow.bin.part") && !fu.isFileExist(W + "slow.bin")) frames++;
      }
    };
    kept.push(watcher);
    ge.Director.getInstance().getScheduler().scheduleUpdate(watcher, 0, false);
  }],
  ["errors", function (done) {
    fu.writeStringToFile("a file", W + "plain");
    // The errors arrive in any order: their lines are sorted.
    var lines = [];
    var d = new jsb.Downloader();
    kept.push(d);
    d.setOnFileTaskSuccess(function (task) { log("errors: success came for " + task.identifier); });
    d.setOnTaskError(function (task, code, internal, text) {
      lines.push(task.identifier + ": " + code + " " + internal + (text ? ", with a text" : ", without text") +
                 "; " + rel(task.storagePath) + " exists: " + fu.isFileExist(task.storagePath) + ", its .tmp: " +
                 fu.isFileExist(task.storagePath + ".tmp"));
      if (lines.length < 6) return;
      lines.sort().forEach(function (line) { log("  " + line); });
      done();
    });
    d.createDownloadFileTask(net.url("/missing"), W + "missing.bin", "status 404");
    d.createDownloadFileTask(net.url("/broken"), W + "broken.bin", "status 500");
    d.createDownloadFileTask(net.url("/file", SERVER_PORTS.closed), W + "refused.bin", "refused");
    d.createDownloadFileTask(net.url("/file"), W + "plain/under-a-file.bin", "unwritable");
    d.createDownloadFileTask("", W + "no-url.bin", "empty url");
    d.createDownloadFileTask("ftp://127.0.0.1/x", W + "ftp.bin", "not http");
  }],
  ["a stalled transfer times out", function (done) {
    var started = Date.now();
    traced("stall", {countOfMaxProcessingTasks: 1, timeoutInSeconds: 1, tempFileNameSuffix: ".tmp"},
           function (task, code) {
             // The 1 s limit, not the 45 s default nor the stall's minute: the bound sits far from
             // both, with room for a loaded machine.
             var took = Date.now() - started;
             log("after about the timeout: " + (took >= 500 && took < 20000) + ", file: " +
                 fu.isFileExist(task.storagePath) + ", .tmp: " + fu.isFileExist(task.storagePath + ".tmp"));
             done();
           }).createDownloadFileTask(net.url("/stall"), W + "stall.bin", "stalled");
  }],
  ["two at once", function (done) {
    var left = 5;
    var d = new jsb.Downloader({countOfMaxProcessingTasks: 2, timeoutInSeconds: 10, tempFileNameSuffix: ".tmp"});
    kept.push(d);
    d.setOnTaskError(function (task) { log("limited: error for " + task.identifier); });
    d.setOnFileTaskSuccess(function () {
      if (--left > 0) return;
      log("limited: five files");
      net.get("/most", function (text) {
        log("most transfers at once: " + text);
        done();
      });
    });
    for (var i = 0; i < 5; ++i)
      d.createDownloadFileTask(net.url("/chunks?n=3&ms=40"), W + "limited" + i + ".bin", "limited " + i);
  }],
  ["a downloader collected while it downloads", function (done) {
    // The downloader's one reference, dropped once its transfer is under way, so no collection
    // before then can take it.
    var holder = {downloader: new jsb.Downloader()};
    holder.downloader.setOnFileTaskSuccess(function () { log("collected: success came!"); });
    holder.downloader.setOnTaskError(function () { log("collected: error came!"); });
    // The server sends the first chunk and holds the rest until /release: the transfer is in
    // flight for as long as this case needs, however slowly frames run.
    holder.downloader.createDownloadFileTask(net.url("/held"), W + "collected.bin", "collected");
    var frames = 0;
    var watcher = {
      update: function () {
        // The guard only ends a transfer that never writes its partial file.
        var partial = fu.isFileExist(W + "collected.bin.tmp");
        if (!partial && ++frames < 1800) return;
        ge.Director.getInstance().getScheduler().unscheduleUpdate(watcher);
        log("partial file while it runs: " + partial);
        holder.downloader = null;
        forceGC();
        // The rest goes out (or the closed connection ends it) only now; the answer comes once
        // the server's side of the transfer has ended, so a downloader that lived on would have
        // its data by then and report within the frames below.
        net.get("/release", function () {
          net.afterFrames(60, function () {
            log("after collection: file " + fu.isFileExist(W + "collected.bin") + ", .tmp " +
                fu.isFileExist(W + "collected.bin.tmp"));
            done();
          });
        });
      }
    };
    kept.push(watcher);
    ge.Director.getInstance().getScheduler().scheduleUpdate(watcher, 0, false);
  }],
]);
