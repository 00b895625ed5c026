// A manager whose script object is collected inside its own listener, after 30 of its 300 files,
// and that the game reaches again through the event it kept (event.getAssetsManagerEx()): the
// script functions it held went with its script object, so it works as a manager without them.
// Its verify callback accepted every file: the update, asked again, finishes whole, and no file
// is refused or deleted. Its version comparison said version 2 is newer: the update finishes at
// version 2, never "up to date" with nothing stored.
// Then a game that asks again from inside every UPDATE_FAILED, 40 times, while another manager
// holds the storage (its downloads stalled by the server until the game has seen every end): each call ends with exactly one end event, and no dispatch nests in another.
require("port.js");
require("net_test.js");

var ALREADY_UP_TO_DATE = 4, ASSET_UPDATED = 6, UPDATE_FINISHED = 8, UPDATE_FAILED = 9;
var UPDATING = 9;
var COLLECT_AFTER = 30;  // files in place when the manager is collected
var RETRIES = 40;        // calls of update() from inside UPDATE_FAILED

var fu = ge.FileUtils.getInstance();
var director = ge.Director.getInstance();
var W = net.freshFolder("kept");
var served = {};
var kept = [];

// Only this function's frame refers to the manager; its listener (kept by the dispatcher) sees
// its events and keeps the last one. After the collection, every failure is retried through the
// event's manager, 20 times at most.
function startCollectedUpdate(seen, withCallbacks) {
  var am = withCallbacks.compare
      ? new ge.AssetsManager(net.versionOneManifest(W), seen.store, withCallbacks.compare)
      : new ge.AssetsManager(net.versionOneManifest(W), seen.store);
  if (withCallbacks.verify) am.setVerifyCallback(withCallbacks.verify);
  am.setMaxConcurrentTask(4);
  var listener = ge.EventListenerAssetsManager.create(am, function (e) {
    var code = e.getEventCode();
    seen.held = e;
    if (code === ASSET_UPDATED) seen.assets++;
    if (code === ALREADY_UP_TO_DATE) seen.end = "already up to date";
    if (code === UPDATE_FINISHED) seen.end = "finished";
    if (code === UPDATE_FAILED) {
      seen.failures++;
      if (seen.collected && seen.failures <= 20) e.getAssetsManagerEx().downloadFailedAssets();
      else seen.end = "failed (" + e.getMessage() + ")";
    }
    if (!seen.collected && seen.assets === COLLECT_AFTER) {
      forceGC();
      seen.collected = true;
    }
  });
  director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
  kept.push(listener);
  am.update();
}

function collectedCase(store, withCallbacks) {
  return function (done) {
    var seen = {store: W + store + "/", assets: 0, failures: 0, collected: false, end: "",
                held: null, refused: 0};
    net.get("/slow", function () {
      startCollectedUpdate(seen, withCallbacks);
      net.waitFor(function () { return seen.collected || seen.end !== ""; }, function () {
        net.get("/fast", function () {
          var am = seen.held.getAssetsManagerEx();
          kept.push(am);
          log("  collected after " + seen.assets + " files; reached again through its event, " +
              "state " + am.getState());
          am.update();
          net.waitFor(function () { return seen.end !== ""; }, function () {
            log("  " + (seen.end || "given up") + " after " + seen.failures + " failure(s), " +
                "files with their text " + net.filesWithTheirText(seen.store, served) +
                ", version " + net.storedVersion(seen.store) + ", local " +
                am.getLocalManifest().getVersion());
            done();
          });
        });
      });
    });
  };
}

net.run([
  net.servedFilesStep(function (files) { served = files; }),
  ["a verify callback that accepts every file", collectedCase("verify", {
    verify: function (path, asset) { return true; }
  })],
  ["a version comparison of the game's own", collectedCase("compare", {
    compare: function (a, b) { return a === b ? 0 : (a < b ? -1 : 1); }
  })],
  ["update() again from inside every UPDATE_FAILED while another manager holds the storage",
   function (done) {
    var store = W + "busy/";
    var holder = new ge.AssetsManager(net.versionOneManifest(W), store);
    kept.push(holder);
    net.get("/stall", function () {
      holder.update();
      net.waitFor(function () { return holder.getState() === UPDATING; }, function () {
        var am = new ge.AssetsManager(W + "local.manifest", store);
        kept.push(am);
        var calls = 1, failures = 0, others = 0, depth = 0, deepest = 0;
        var listener = ge.EventListenerAssetsManager.create(am, function (e) {
          deepest = Math.max(deepest, ++depth);
          var code = e.getEventCode();
          if (code === UPDATE_FAILED) {
            failures++;
            if (calls <= RETRIES) {
              calls++;
              am.update();
            }
          } else if (code === ALREADY_UP_TO_DATE || code === UPDATE_FINISHED) {
            others++;
          }
          depth--;
        });
        director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
        kept.push(listener);
        am.update();
        net.waitFor(function () { return failures + others >= RETRIES + 1; }, function () {
          net.afterFrames(5, function () {
            log("  " + calls + " calls, " + failures + " UPDATE_FAILED, " + others +
                " other end events, listeners nested at most " + deepest + " deep");
            log("  the holder is still updating: " + (holder.getState() === UPDATING));
            net.get("/fast", function () {
              net.waitFor(function () { return holder.getState() !== UPDATING; }, function () {
                log("  the holder's state " + holder.getState());
                done();
              });
            });
          });
        });
      });
    });
  }],
]);
