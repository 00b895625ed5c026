// One instance's hot update (job.js, written by the driver: JOB = {storage, channel, name,
// retries, and optionally concurrency and blockVerify}; the storage below the writable folder, or
// absolute).
// It updates the storage path from version 1, retries a failed update every 15 frames (another
// instance may hold the storage; JOB.retries times, 400 when it names none), saves the search paths as games do once an update finished,
// and prints the event that ended its update, or that none came.
// JOB.concurrency sets the downloads under way at once. With JOB.blockVerify, the verify callback's
// first call holds the main thread that many seconds, between the files NAME.verify-began and
// NAME.verify-ended of the writable folder.
require("port.js");
require("job.js");

var fu = ge.FileUtils.getInstance();
var W = fu.getWritablePath();
var scheduler = ge.Director.getInstance().getScheduler();
var base = "http://127.0.0.1:" + SERVER_PORT + "/" + JOB.channel + "/";
var local = W + JOB.name + "-local.manifest";
fu.writeStringToFile(JSON.stringify({packageUrl: base + "pkg/", remoteManifestUrl: base + "project.manifest",
                                     remoteVersionUrl: base + "version.manifest", version: "1",
                                     assets: {}, searchPaths: []}), local);
var am = new ge.AssetsManager(local, JOB.storage.charAt(0) === "/" ? JOB.storage : W + JOB.storage);
if (JOB.concurrency) am.setMaxConcurrentTask(JOB.concurrency);
if (JOB.blockVerify) {
  var blocked = false;
  am.setVerifyCallback(function () {
    if (blocked) return true;
    blocked = true;
    fu.writeStringToFile("", W + JOB.name + ".verify-began");
    var until = Date.now() + JOB.blockVerify * 1000;
    while (Date.now() < until) {}
    fu.writeStringToFile("", W + JOB.name + ".verify-ended");
    return true;
  });
}
var frames = 0;
var retries = 0;
var ended = false;
function end(text) {
  if (ended) return;
  ended = true;
  log("| ended: " + text);
  close();
}
function later(n, fn) {
  var waiter = {left: n, update: function () {
    if (--this.left > 0) return;
    scheduler.unscheduleUpdate(this);
    fn();
  }};
  scheduler.scheduleUpdate(waiter, 0, false);
}
var listener = ge.EventListenerAssetsManager.create(am, function (e) {
  var code = e.getEventCode();
  if (code === 6 && !fu.isFileExist(W + JOB.name + ".downloading"))
    fu.writeStringToFile("", W + JOB.name + ".downloading");
  if (code === 8) {
    sys.localStorage.setItem("searchPaths", JSON.stringify(fu.getSearchPaths()));
    end("finished, version " + am.getLocalManifest().getVersion());
  } else if (code === 4) {
    end("up to date, version " + am.getLocalManifest().getVersion());
  } else if (code === 9) {
    if (++retries > (JOB.retries === undefined ? 400 : JOB.retries)) end("failed: " + e.getMessage());
    else later(15, function () { am.downloadFailedAssets(); });
  } else if (code === 0 || code === 1 || code === 2) {
    end("failed to check: " + e.getMessage());
  }
});
ge.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
am.update();
scheduler.scheduleUpdate({update: function () {
  if (++frames === 1500) end("no event ended the update");
}}, 0, false);
