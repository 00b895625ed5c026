// What a game does while a first update's finish runs on its own thread (the host holds every
// finish 5 s once its storage is named, --hold-update-finish): it drops its manager and makes a new
// one at once, or it restarts itself (__restartVM()), and restarts again while the restarted
// game's new manager waits. Nothing waits on the main thread for the finish's lock: the restarted
// script comes as soon as a usual restart does, before the finish has put its manifest in place,
// and the frames go on. A new manager of the storage waits for the finish without failing and
// ends up to date, every file at its digest. The run's phase is kept in a file of the writable
// folder, so each run knows where the previous one stopped.
require("port.js");
require("net_test.js");

var ALREADY_UP_TO_DATE = 4, ASSET_UPDATED = 6, UPDATE_FINISHED = 8, UPDATE_FAILED = 9;
var UPDATING = 9;

var fu = ge.FileUtils.getInstance();
var director = ge.Director.getInstance();
var W = fu.getWritablePath();
var PHASE = W + "phase.json";
var kept = [];

function readPhase() {
  return fu.isFileExist(PHASE) ? JSON.parse(fu.getStringFromFile(PHASE)) : {name: "first"};
}

function restartInto(phase) {
  phase.restartedAt = Date.now();
  fu.writeStringToFile(JSON.stringify(phase), PHASE);
  __restartVM();
}

// A first update of `store`; `whenIn(listener)` runs the frame its last file is in.
function firstUpdate(store, whenIn) {
  var am = new ge.AssetsManager(net.versionOneManifest(W), store);
  var assets = 0;
  var listener = ge.EventListenerAssetsManager.create(am, function (e) {
    var code = e.getEventCode();
    if (code === ASSET_UPDATED && ++assets === e.getTotalFiles()) whenIn(listener);
    if (code === UPDATE_FAILED) log("  the first update failed: " + e.getMessage());
  });
  director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
  am.update();
}

// A new manager of `store`, kept, updated to its end; `done(summary)` then.
function updateAnew(store, done) {
  var am = new ge.AssetsManager(W + "local.manifest", store);
  var seen = {ends: [], failures: 0, waitedAsUpdating: false, manager: am};
  kept.push(am);
  var listener = ge.EventListenerAssetsManager.create(am, function (e) {
    var code = e.getEventCode();
    if (code === ALREADY_UP_TO_DATE) seen.ends.push("already up to date");
    if (code === UPDATE_FINISHED) seen.ends.push("finished");
    if (code === UPDATE_FAILED) {
      seen.failures++;
      seen.ends.push("failed (" + e.getMessage() + ")");
    }
  });
  director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
  kept.push(listener);
  am.update();
  net.waitFor(function () {
    seen.waitedAsUpdating = seen.waitedAsUpdating || am.getState() === UPDATING;
    return seen.ends.length > 0;
  }, function (ok, frames) {
    seen.frames = frames;
    done(seen);
  });
  return seen;
}

function reportStore(store, served) {
  log("  files with their text " + net.filesWithTheirText(store, served) + ", version " +
      net.storedVersion(store) + ", .update left: " + fu.isDirectoryExist(store + ".update/") +
      ", journal left: " + fu.isFileExist(store + ".update.journal"));
}

function servedFiles(then) {
  net.get("/files", function (text) { then(JSON.parse(text)); });
}

var phase = readPhase();
var sinceRestart = phase.restartedAt === undefined ? 0 : Date.now() - phase.restartedAt;
log("run: " + phase.name);

if (phase.name === "first") {
  // A usual restart, timed: what a restart during a finish is measured against.
  net.afterFrames(1, function () { restartInto({name: "timed"}); });
} else if (phase.name === "timed") {
  var usual = sinceRestart;
  net.run([
    ["a first update whose manager is dropped as its files are in, and a new one at once",
     function (done) {
      var store = W + "dropped/";
      firstUpdate(store, function (listener) {
        net.afterFrames(3, function () {
          director.getEventDispatcher().removeListener(listener);
          listener = null;
          forceGC();
          updateAnew(store, function (seen) {
            log("  the new manager: " + seen.ends.join(", ") + ", waited as updating: " +
                seen.waitedAsUpdating + ", at least 20 frames drawn meanwhile: " +
                (seen.frames >= 20));
            servedFiles(function (served) {
              reportStore(store, served);
              done();
            });
          });
        });
      });
    }],
    ["a first update, the game restarts as its files are in", function (done) {
      firstUpdate(W + "restarted/", function () {
        net.afterFrames(2, function () { restartInto({name: "restarted", usual: usual}); });
      });
    }],
  ]);
} else if (phase.name === "restarted") {
  // The finish holds its files for seconds yet: a restart that waited for it would come late,
  // and after its manifest is in place.
  log("  restarted within a second of a usual restart: " + (sinceRestart <= phase.usual + 1000) +
      (sinceRestart <= phase.usual + 1000 ? "" : " (" + sinceRestart + " ms, usually " +
                                                   phase.usual + ")"));
  log("  the finish still runs: " + !fu.isFileExist(W + "restarted/project.manifest"));
  var seen = updateAnew(W + "restarted/", function (seen) {
    log("  the new manager ended before the second restart: " + seen.ends.join(", "));
  });
  // Restarts again while its new manager waits for the finish.
  net.waitFor(function () { return seen.manager.getState() === UPDATING; }, function (ok) {
    log("  a new manager waits for the finish as updating: " + ok);
    net.afterFrames(3, function () { restartInto({name: "again"}); });
  });
} else if (phase.name === "again") {
  updateAnew(W + "restarted/", function (seen) {
    log("  the manager after the second restart: " + seen.ends.join(", "));
    servedFiles(function (served) {
      reportStore(W + "restarted/", served);
      fu.removeFile(PHASE);
      close();
    });
  });
}
