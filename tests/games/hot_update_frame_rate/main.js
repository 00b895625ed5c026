// A first update of 400 small files while the game draws 5 frames a second: the downloads go on
// at the network's pace, so the update ends within a few frames, whatever the frame rate. Frames
// are counted from update() to the update's end; the game gives up after GIVE_UP frames, saying
// how many it saw. Then every file is in the storage with its text, each asked for once, and
// each reported by one progression and one asset-updated event.
require("port.js");
require("net_test.js");

var UPDATE_PROGRESSION = 5, ASSET_UPDATED = 6, ERROR_UPDATING = 7, UPDATE_FINISHED = 8,
    UPDATE_FAILED = 9;
// Downloads paced by the frames take about 40; the update itself takes 0.5 s, and about 2 s in
// the ThreadSanitizer build beside other tests (9 frames): the bound leaves it room.
var FRAME_BOUND = 20;
var GIVE_UP = 150;    // 30 s at 5 frames a second

var fu = ge.FileUtils.getInstance();
var director = ge.Director.getInstance();
var scheduler = director.getScheduler();
var W = net.freshFolder("frame_rate");
var store = W + "store/";
var served = {};  // path -> text, as the server has them
var kept = [];

director.setAnimationInterval(1 / 5);
log("animation interval " + director.getAnimationInterval().toFixed(3));

var frames = {
  count: 0,
  update: function () { this.count++; }
};
scheduler.scheduleUpdate(frames, 0, false);

net.run([
  net.servedFilesStep(function (files) { served = files; }),
  ["a first update at 5 frames a second", function (done) {
    var am = new ge.AssetsManager(net.versionOneManifest(W), store);
    am.setMaxConcurrentTask(4);
    kept.push(am);
    var counts = {};
    var start = 0, ended = false;
    function end(how) {
      if (ended) return;
      ended = true;
      var taken = frames.count - start;
      scheduler.unscheduleUpdate(watch);
      log("  " + how + ", state " + am.getState());
      log("  frames within bound: " + (taken <= FRAME_BOUND ? "true" : "false (" + taken +
          " frames from update() to its end, at most " + FRAME_BOUND + " expected)"));
      log("  progression events " + (counts[UPDATE_PROGRESSION] || 0) + ", asset updated events " +
          (counts[ASSET_UPDATED] || 0) + ", errors " + (counts[ERROR_UPDATING] || 0));
      log("  files " + am.getDownloadedFiles() + "/" + am.getTotalFiles() + ", bytes " +
          am.getDownloadedBytes() + "/" + am.getTotalBytes());
      done();
    }
    var listener = ge.EventListenerAssetsManager.create(am, function (e) {
      var code = e.getEventCode();
      counts[code] = (counts[code] || 0) + 1;
      if (code === UPDATE_FINISHED) end("finished");
      if (code === UPDATE_FAILED) end("failed (" + e.getMessage() + ")");
    });
    director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
    kept.push(listener);
    // Ends the step if the update never does, so the game always closes by itself.
    var watch = {
      update: function () {
        if (frames.count - start >= GIVE_UP) end("given up");
      }
    };
    scheduler.scheduleUpdate(watch, 0, false);
    start = frames.count;
    am.update();
  }],
  ["the storage after the update", function (done) {
    log("  files with their text " + net.filesWithTheirText(store, served) + ", .update left: " +
        fu.isDirectoryExist(store + ".update/"));
    var stored = new ge.AssetsManager(W + "local.manifest", store);
    kept.push(stored);
    log("  stored version " + stored.getLocalManifest().getVersion());
    net.get("/asked", function (text) {
      log("  files asked for " + text);
      done();
    });
  }],
]);
