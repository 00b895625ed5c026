// First updates of 250 small files at 60 frames a second, where each file costs the main thread
// 20 ms: once in the game's verify callback, once in its asset-updated listener. The downloads
// run ahead on the network thread, so results pile up waiting for the main thread; it must check
// them in slices that leave the frames their turn, not all in one stretch. At each frame the game
// counts the checks made since the frame before and keeps the most; one check overruns a frame's
// interval, so a handful at most fit between two frames. The game gives up after GIVE_UP frames,
// saying so. Then every file is in the storage with its text, each reported by one progression
// and one asset-updated event, and checked by one verify call where there is a callback.
require("port.js");
require("net_test.js");

var UPDATE_PROGRESSION = 5, ASSET_UPDATED = 6, ERROR_UPDATING = 7, UPDATE_FINISHED = 8,
    UPDATE_FAILED = 9;
var COST_MS = 20;
var CHECK_BOUND = 3;  // checked in one stretch, nearly all 250 files land between two frames
var GIVE_UP = 1200;   // about four times the frames a sliced update takes

var CASES = [
  {name: "each file checked by a verify callback of 20 ms", folder: "verify", slowVerify: true},
  {name: "each file announced to a listener of 20 ms", folder: "listener", slowListener: true},
];

var fu = ge.FileUtils.getInstance();
var director = ge.Director.getInstance();
var scheduler = director.getScheduler();
var served = {};  // path -> text, as the server has them
var kept = [];

director.setAnimationInterval(1 / 60);
log("animation interval " + director.getAnimationInterval().toFixed(3));

// Holds the main thread for ms; bounded in iterations too, should the clock step back.
function busy(ms) {
  var until = Date.now() + ms;
  for (var i = 0; i < 50000000 && Date.now() < until; i++) {}
}

// The case under way: its checks since the last frame, the most seen, its frames.
var running = null;
var frames = {
  update: function () {
    var c = running;
    if (!c) return;
    c.most = Math.max(c.most, c.since);
    c.since = 0;
    if (++c.frames >= GIVE_UP) c.end("given up after " + c.frames + " frames");
  }
};
scheduler.scheduleUpdate(frames, 0, false);

function runCase(spec, done) {
  var W = net.freshFolder("slices_" + spec.folder);
  var store = W + "store/";
  var am = new ge.AssetsManager(net.versionOneManifest(W), store);
  am.setMaxConcurrentTask(4);
  kept.push(am);
  var c = {since: 0, most: 0, frames: 0, verified: 0, counts: {}, ended: false};
  c.end = function (how) {
    if (c.ended) return;
    c.ended = true;
    running = null;
    c.most = Math.max(c.most, c.since);
    log("  " + how + ", state " + am.getState());
    log("  most checks between two frames within bound: " + (c.most <= CHECK_BOUND ? "true" :
        "false (" + c.most + " checks between two frames, at most " + CHECK_BOUND + " expected)"));
    log("  verify calls " + c.verified + ", progression events " +
        (c.counts[UPDATE_PROGRESSION] || 0) + ", asset updated events " +
        (c.counts[ASSET_UPDATED] || 0) + ", errors " + (c.counts[ERROR_UPDATING] || 0));
    log("  files " + am.getDownloadedFiles() + "/" + am.getTotalFiles() + ", bytes " +
        am.getDownloadedBytes() + "/" + am.getTotalBytes());
    var paths = Object.keys(served);
    var right = paths.filter(function (path) {
      return fu.isFileExist(store + path) && fu.getStringFromFile(store + path) === served[path];
    });
    var stored = new ge.AssetsManager(W + "local.manifest", store);
    kept.push(stored);
    log("  files with their text " + right.length + "/" + paths.length + ", .update left: " +
        fu.isDirectoryExist(store + ".update/") + ", stored version " +
        stored.getLocalManifest().getVersion());
    done();
  };
  if (spec.slowVerify) {
    am.setVerifyCallback(function (path, asset) {
      c.verified++;
      if (c.ended) return true;
      c.since++;
      busy(COST_MS);
      return true;
    });
  }
  var listener = ge.EventListenerAssetsManager.create(am, function (e) {
    var code = e.getEventCode();
    c.counts[code] = (c.counts[code] || 0) + 1;
    if (code === ASSET_UPDATED && spec.slowListener && !c.ended) {
      c.since++;
      busy(COST_MS);
    }
    if (code === UPDATE_FINISHED) c.end("finished");
    if (code === UPDATE_FAILED) c.end("failed (" + e.getMessage() + ")");
  });
  director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
  kept.push(listener);
  running = c;
  am.update();
}

var steps = [
  net.servedFilesStep(function (files) { served = files; }),
];
CASES.forEach(function (spec) {
  steps.push(["a first update, " + spec.name, function (done) { runCase(spec, done); }]);
});
net.run(steps);
