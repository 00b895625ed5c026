// A manager the script drops in the middle of its update, while a listener of its events stays
// registered on the dispatcher and the script holds the last event it saw: the first collection
// after the drop stops the update (no more of its events, no more downloads, the storage let go),
// whether it comes between frames or inside the manager's own listener. The held event stays
// usable, and a new manager on the same storage resumes the update and takes it to the end.
require("port.js");
require("net_test.js");

var ALREADY_UP_TO_DATE = 4, ASSET_UPDATED = 6, UPDATE_FINISHED = 8, UPDATE_FAILED = 9;
var DROP_AFTER = 20;    // assets in place before the drop, of 300
var QUIET_FRAMES = 30;  // frames watched after the collection
var IN_FLIGHT = 2;      // the dropped managers' downloads at once

var fu = ge.FileUtils.getInstance();
var director = ge.Director.getInstance();
var W = net.freshFolder("dropped");
var served = {};
var kept = [];
// What each dropped manager's listener saw; never the manager itself.
function record(store, collectInside) {
  return {store: store, collectInside: collectInside, events: 0, assets: 0, atCollection: -1,
          end: "", held: null};
}
var between = record(W + "between/", false);
var inside = record(W + "inside/", true);

// Only this function's frame refers to the manager: once it returns, the listener (kept by the
// dispatcher) and the events reach it, the script does not.
function startDroppedUpdate(seen) {
  var am = new ge.AssetsManager(net.versionOneManifest(W), seen.store);
  am.setMaxConcurrentTask(IN_FLIGHT);
  var listener = ge.EventListenerAssetsManager.create(am, function (e) {
    seen.events++;
    seen.held = e;
    var code = e.getEventCode();
    if (code === ASSET_UPDATED) seen.assets++;
    if (code === UPDATE_FINISHED) seen.end = "finished";
    if (code === UPDATE_FAILED) seen.end = "failed (" + e.getMessage() + ")";
    if (seen.collectInside && seen.assets === DROP_AFTER && seen.atCollection < 0) {
      forceGC();
      seen.atCollection = seen.events;
    }
    // A script object of the manager made through the event, let go at once.
    e.getAssetsManagerEx().getTotalFiles();
  });
  director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
  am.update();
}

function reportQuiet(seen) {
  log("  events after the collection: " + (seen.events - seen.atCollection) +
      (seen.end ? ", " + seen.end : ""));
}

// A new manager, kept, updates the dropped one's storage to the end.
function updateAnew(seen, done) {
  var am = new ge.AssetsManager(W + "local.manifest", seen.store);
  kept.push(am);
  var end = "", resumed = false;
  var listener = ge.EventListenerAssetsManager.create(am, function (e) {
    var code = e.getEventCode();
    resumed = resumed || e.isResuming();
    if (code === ALREADY_UP_TO_DATE) end = "already up to date";
    if (code === UPDATE_FINISHED) end = "finished";
    if (code === UPDATE_FAILED) end = "failed (" + e.getMessage() + ")";
  });
  director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
  kept.push(listener);
  am.update();
  net.waitFor(function () { return end !== ""; }, function () {
    log("  " + (end || "given up") + ", resumed " + resumed + ", files " +
        am.getDownloadedFiles() + "/" + am.getTotalFiles());
    log("  files with their text " + net.filesWithTheirText(seen.store, served) +
        ", .update left: " + fu.isDirectoryExist(seen.store + ".update/"));
    done();
  });
}

net.run([
  net.servedFilesStep(function (files) { served = files; }),
  ["an update dropped while it runs, then a collection between frames", function (done) {
    startDroppedUpdate(between);
    net.waitFor(function () { return between.assets >= DROP_AFTER || between.end !== ""; },
            function (ok) {
      log("  running when dropped: " + (ok && between.end === ""));
      forceGC();
      between.atCollection = between.events;
      net.get("/asked", function (before) {
        net.afterFrames(QUIET_FRAMES, function () {
          net.get("/asked", function (after) {
            var requests = Number(after) - Number(before);
            reportQuiet(between);
            log("  file requests after the collection within " + IN_FLIGHT + ": " +
                (requests <= IN_FLIGHT ? "true" : "false (" + requests + ")"));
            done();
          });
        });
      });
    });
  }],
  ["the event the script holds", function (done) {
    var e = between.held;
    log("  event code " + e.getEventCode() + ", files counted: " +
        (e.getDownloadedFiles() >= DROP_AFTER && e.getTotalFiles() === 300));
    log("  its manager's state " + e.getAssetsManagerEx().getState());
    done();
  }],
  ["a new manager on the same storage", function (done) {
    // Files come at once from now on.
    net.get("/fast", function () {
      updateAnew(between, function () {
        net.get("/asked", function (asked) {
          var bound = Object.keys(served).length + IN_FLIGHT;
          log("  files asked for in all within " + bound + ": " +
              (Number(asked) <= bound ? "true" : "false (" + asked + ")"));
          done();
        });
      });
    });
  }],
  ["an update dropped, then a collection inside its own listener", function (done) {
    startDroppedUpdate(inside);
    net.waitFor(function () { return inside.atCollection >= 0 || inside.end !== ""; },
                function () {
      net.afterFrames(QUIET_FRAMES, function () {
        reportQuiet(inside);
        log("  its manager's state " + inside.held.getAssetsManagerEx().getState());
        done();
      });
    });
  }],
  ["a new manager on that storage", function (done) { updateAnew(inside, done); }],
  ["the held events let go", function (done) {
    between.held = null;
    inside.held = null;
    forceGC();
    done();
  }],
]);
