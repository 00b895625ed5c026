// First updates of 100 small files (4 downloads at once, each into a fresh storage folder) whose
// game works against them from the callbacks the update calls between frames: a verify callback
// that throws, refuses, or holds the main thread 2 s; a listener that lets go of its manager and
// collects it; one that starts a second manager on the same storage; a verify callback that parses
// the manager's own remote manifest anew, with the same text and with text that does not load;
// and the director paused while the finish runs on its own thread. Each case ends by itself with
// UPDATE_FINISHED or UPDATE_FAILED (or gives up after GIVE_UP drawn frames, saying so); then the
// storage is looked at: every file with its text and version 2.0.0 after a finish, version 1.0.0
// while no update finished.
require("port.js");
require("net_test.js");

var NEW_VERSION_FOUND = 3, UPDATE_PROGRESSION = 5, ASSET_UPDATED = 6, ERROR_UPDATING = 7,
    UPDATE_FINISHED = 8, UPDATE_FAILED = 9;
var GIVE_UP = 1800;  // drawn frames a round may take: 30 s at 60 a second
var SETTLE = 10;     // frames a round's end is watched for events that come after it
var BUSY_STORAGE = "being updated by another manager";
var FRAMES_AFTER_BLOCK = 5;  // at least, between the 2 s block and the end of its update
var QUIET_FRAMES = 30;       // frames a dropped manager must stay silent
var TRIES = 20;              // a new manager's updates on a storage another one let go

var fu = ge.FileUtils.getInstance();
var director = ge.Director.getInstance();
var dispatcher = director.getEventDispatcher();
var served = {};         // path -> text, as the server has them
var manifestText = "";   // the remote manifest, as the server sends it
var kept = [];
var ends = 0;            // rounds ended so far, in order

director.setAnimationInterval(1 / 60);
log("animation interval " + director.getAnimationInterval().toFixed(3));

// Frames drawn, counted by the after-draw event: it comes also while the director is paused,
// when the scheduler stands still. Each function of onDrawn runs after every frame drawn until it
// returns true.
var drawn = 0;
var onDrawn = [];
dispatcher.addCustomListener("director_after_draw", function () {
  drawn++;
  var running = onDrawn;
  onDrawn = [];
  var going = running.filter(function (fn) { return !fn(); });
  onDrawn = going.concat(onDrawn);
});
function afterDrawn(n, fn) {
  onDrawn.push(function () {
    if (--n > 0) return false;
    fn();
    return true;
  });
}
// Runs fn once ready() holds, looked at after each frame drawn; gives up after GIVE_UP frames.
function whenReady(ready, fn, what) {
  var start = drawn;
  onDrawn.push(function () {
    if (ready()) {
      fn();
      return true;
    }
    if (drawn - start < GIVE_UP) return false;
    log("  given up waiting for " + what);
    fn();
    return true;
  });
}

// Holds the main thread for ms; bounded in iterations too, should the clock step back.
function busy(ms, bound) {
  var until = Date.now() + ms;
  var most = bound || 50000000;
  for (var i = 0; i < most && Date.now() < until; i++) {}
}

function count(r, code) { return r.counts[code] || 0; }

// A case's own folder: its local manifest of version 1 and its storage path.
function freshCase(folder) {
  var W = net.freshFolder("hostile_" + folder);
  net.versionOneManifest(W);
  return {W: W, store: W + "store/"};
}

function newManager(c) {
  var am = new ge.AssetsManager(c.W + "local.manifest", c.store);
  am.setMaxConcurrentTask(4);
  return am;
}

// The asset a verify callback is asked about: its path below the download folder.
function assetOf(c, path) { return path.substring((c.store + ".update/").length); }

// The storage as a later manager finds it.
function storage(c) {
  var paths = Object.keys(served);
  var right = paths.filter(function (path) {
    return fu.isFileExist(c.store + path) && fu.getStringFromFile(c.store + path) === served[path];
  });
  var stored = newManager(c);
  kept.push(stored);
  return "files with their text " + right.length + "/" + paths.length + ", stored version " +
         stored.getLocalManifest().getVersion();
}

// Follows a manager's events in rounds: a round starts with update() or a retry and ends at its
// UPDATE_FINISHED or UPDATE_FAILED (or gives up); `then` gets it SETTLE frames later, with the
// events that came after its end counted. No function made here refers to the manager.
function follow(manager) {
  var f = {round: null};
  var listener = ge.EventListenerAssetsManager.create(manager, function (e) { f.event(e); });
  dispatcher.addEventListenerWithFixedPriority(listener, 1);
  kept.push(listener);
  f.event = function (e) {
    var r = f.round;
    if (!r) return;
    if (r.ended) {
      r.late++;
      return;
    }
    var code = e.getEventCode();
    r.counts[code] = (r.counts[code] || 0) + 1;
    if (code === ERROR_UPDATING) r.errors.push([e.getAssetId(), e.getMessage()]);
    if (r.onEvent) r.onEvent(e, code);
    if (code === UPDATE_FINISHED) r.end("finished", "");
    else if (code === UPDATE_FAILED) r.end("failed", e.getMessage());
  };
  f.run = function (start, onEvent, then) {
    var r = {counts: {}, errors: [], late: 0, ended: false, onEvent: onEvent, startFrame: drawn};
    f.round = r;
    r.end = function (how, message) {
      if (r.ended) return;
      r.ended = true;
      r.how = how;
      r.message = message;
      r.endFrame = drawn;
      r.order = ++ends;
      afterDrawn(SETTLE, function () { then(r); });
    };
    onDrawn.push(function () {
      if (r.ended) return true;
      if (drawn - r.startFrame < GIVE_UP) return false;
      r.end("given up after " + GIVE_UP + " frames", "");
      return true;
    });
    start();
  };
  return f;
}

// A round's end; with its counts of events where they do not depend on the network's pace.
function report(label, r, counts) {
  var line = "  " + label + ": " + r.how + (r.message ? " (" + r.message + ")" : "");
  if (counts)
    line += "; progression events " + count(r, UPDATE_PROGRESSION) + ", asset updated events " +
            count(r, ASSET_UPDATED) + ", errors " + count(r, ERROR_UPDATING);
  log(line);
  log("    finished events " + count(r, UPDATE_FINISHED) + ", failed events " +
      count(r, UPDATE_FAILED) + ", events after the end " + r.late);
}

// A verify callback that parses the manager's remote manifest anew with `text` (null: the text
// the server sent) at its 5th call, then a retry with the callback plain; then, when asked, a
// new manager on the same storage.
function parsedAnew(text, thenNewManager) {
  return function (c, done) {
    var am = newManager(c);
    kept.push(am);
    var calls = 0, plain = false;
    am.setVerifyCallback(function (path) {
      if (!plain && ++calls === 5)
        am.getRemoteManifest().parseJSONString(text === null ? manifestText : text, c.store);
      return true;
    });
    var f = follow(am);
    f.run(function () { am.update(); }, null, function (r) {
      report("update", r, true);
      log("    verify calls " + calls + ", remote manifest loaded " +
          am.getRemoteManifest().isLoaded() + ", state " + am.getState());
      log("    " + storage(c));
      plain = true;
      f.run(function () { am.downloadFailedAssets(); }, null, function (r2) {
        report("downloadFailedAssets() with the callback plain", r2, false);
        log("    state " + am.getState() + ", " + storage(c));
        if (!thenNewManager) {
          done();
          return;
        }
        // The files checked before the parse are still in the download folder with their record:
        // a new manager resumes from them (its verify callback is asked about them first).
        var next = newManager(c);
        kept.push(next);
        var resumed = false;
        next.setVerifyCallback(function () {
          if (next.isResuming()) resumed = true;
          return true;
        });
        follow(next).run(function () { next.update(); }, null, function (r3) {
          report("a new manager on the same storage", r3, false);
          log("    it resumed the update: " + resumed + ", state " + next.getState() + ", " +
              storage(c));
          done();
        });
      });
    });
  };
}

var CASES = [
  ["a verify callback that throws on every 10th file", "throws", function (c, done) {
    var am = newManager(c);
    kept.push(am);
    var calls = 0, thrown = {}, sane = false, saneCalls = 0;
    am.setVerifyCallback(function (path) {
      if (sane) {
        saneCalls++;
        return true;
      }
      if (++calls % 10 !== 0) return true;
      thrown[assetOf(c, path)] = true;
      throw new Error("the verify callback gives up on a file");
    });
    var f = follow(am);
    f.run(function () { am.update(); }, null, function (r) {
      report("update", r, true);
      var threw = Object.keys(thrown).length;
      var refused = r.errors.filter(function (e) {
        return thrown[e[0]] && e[1] === "The verify callback refused " + e[0];
      }).length;
      log("    verify calls " + calls + ", thrown " + threw +
          "; each file it threw on refused, and no other: " +
          (refused === threw && r.errors.length === threw));
      log("    " + storage(c));
      sane = true;
      f.run(function () { am.downloadFailedAssets(); }, null, function (r2) {
        report("downloadFailedAssets() with a callback that answers", r2, true);
        log("    verify calls " + saneCalls + ", state " + am.getState() + ", " + storage(c));
        done();
      });
    });
  }],

  ["a verify callback that refuses one file", "refuses", function (c, done) {
    var REFUSED = "d1/f005.txt";
    var am = newManager(c);
    kept.push(am);
    var accept = false;
    am.setVerifyCallback(function (path) { return accept || assetOf(c, path) !== REFUSED; });
    var f = follow(am);
    f.run(function () { am.update(); }, null, function (r) {
      report("update", r, true);
      r.errors.forEach(function (e) { log("    error: " + e[0] + ": " + e[1]); });
      log("    " + storage(c));
      accept = true;
      f.run(function () { am.downloadFailedAssets(); }, null, function (r2) {
        report("downloadFailedAssets() with a callback that accepts", r2, true);
        log("    state " + am.getState() + ", " + storage(c));
        done();
      });
    });
  }],

  ["a verify callback that holds the main thread 2 s once, 4 ms each other time", "blocks",
   function (c, done) {
     var am = newManager(c);
     kept.push(am);
     var calls = 0, blockEnd = -1, after = 0;
     am.setVerifyCallback(function () {
       if (++calls === 10) {
         busy(2000, 500000000);
         blockEnd = drawn;
         return true;
       }
       if (blockEnd >= 0) after++;
       busy(4);
       return true;
     });
     var f = follow(am);
     f.run(function () { am.update(); }, null, function (r) {
       report("update", r, true);
       var frames = r.endFrame - blockEnd;
       log("    verify calls " + calls + ", " + after + " after the block");
       log("    frames drawn between the block and the end at least " + FRAMES_AFTER_BLOCK + ": " +
           (blockEnd >= 0 && frames >= FRAMES_AFTER_BLOCK ? "true" : "false (" + frames + ")"));
       log("    " + storage(c));
       done();
     });
   }],

  ["an asset-updated listener that lets go of its manager and collects it", "dropped",
   function (c, done) {
     // The manager is reachable from h alone: nothing else made here refers to it.
     var h = {am: newManager(c), listener: null, updated: 0, dropped: -1};
     h.am.setVerifyCallback(function () {
       busy(20);
       return true;
     });
     var seen = {from: -1, after: 0};
     var watcher = ge.EventListenerAssetsManager.create(h.am, function () {
       if (seen.from >= 0 && drawn >= seen.from) seen.after++;
     });
     dispatcher.addEventListenerWithFixedPriority(watcher, 2);
     kept.push(watcher);
     h.listener = ge.EventListenerAssetsManager.create(h.am, function (e) {
       if (!h.listener || e.getEventCode() !== ASSET_UPDATED || ++h.updated < 5) return;
       dispatcher.removeListener(h.listener);
       h.listener = null;
       h.am = null;
       __jsc__.garbageCollect();
       h.dropped = drawn;
     });
     dispatcher.addEventListenerWithFixedPriority(h.listener, 1);
     h.am.update();
     whenReady(function () { return h.dropped >= 0; }, function () {
       log("  dropped at its 5th asset updated: " + (h.dropped >= 0 && h.updated === 5));
       // The event objects of the frames before held the manager: collected too.
       var collections = 3;
       onDrawn.push(function () {
         __jsc__.garbageCollect();
         if (--collections > 0) return false;
         seen.from = drawn + 1;
         afterDrawn(QUIET_FRAMES + 1, function () {
           log("  events of the dropped manager in the " + QUIET_FRAMES +
               " frames after the collections: " + seen.after);
           var am = newManager(c);
           kept.push(am);
           var f = follow(am);
           var tries = 0;
           (function attempt() {
             tries++;
             f.run(function () { am.update(); }, null, function (r) {
               if (r.how === "failed" && r.message.indexOf(BUSY_STORAGE) >= 0 && tries < TRIES) {
                 attempt();
                 return;
               }
               report("a new manager on the same storage", r, false);
               log("    tries " + tries + ", state " + am.getState() + ", " + storage(c));
               done();
             });
           })();
         });
         return true;
       });
     }, "the drop");
   }],

  ["a listener that starts a second manager on the same storage", "second", function (c, done) {
    var am = newManager(c);
    kept.push(am);
    am.setVerifyCallback(function () {
      busy(20);
      return true;
    });
    var second = null, r2 = null;
    var f = follow(am);
    f.run(function () { am.update(); }, function (e, code) {
      if (code !== ASSET_UPDATED || second) return;
      second = newManager(c);
      kept.push(second);
      follow(second).run(function () { second.update(); }, null, function (r) { r2 = r; });
    }, function (r) {
      whenReady(function () { return r2 !== null; }, function () {
        if (r2) {
          log("  second manager: " + r2.how + ", the message names the other manager: " +
              (r2.message.indexOf(BUSY_STORAGE) >= 0) + ", new version found events " +
              count(r2, NEW_VERSION_FOUND) + ", state " + second.getState());
          log("    finished events " + count(r2, UPDATE_FINISHED) + ", failed events " +
              count(r2, UPDATE_FAILED) + ", events after the end " + r2.late +
              ", ended before the first: " + (r2.order < r.order));
        }
        report("first manager", r, true);
        log("    state " + am.getState() + ", " + storage(c));
        done();
      }, "the second manager");
    });
  }],

  ["a verify callback that parses the remote manifest anew with its own text at its 5th call",
   "reparsed", parsedAnew(null, false)],

  ["a verify callback that parses the remote manifest anew with text that does not load",
   "unloaded", parsedAnew("{", true)],

  ["the director paused at the last asset updated, resumed 20 frames later", "paused",
   function (c, done) {
     var am = newManager(c);
     kept.push(am);
     var p = {at: -1, frames: 0, placed: false, endedPaused: false, resumedAt: -1, paused: false};
     var f = follow(am);
     f.run(function () { am.update(); }, function (e, code) {
       if (code === UPDATE_FINISHED) p.paused = director.isPaused();
       if (code !== ASSET_UPDATED || e.getDownloadedFiles() !== e.getTotalFiles() || p.at >= 0)
         return;
       director.pause();
       p.at = drawn;
       // Resumed once 20 frames were drawn paused and the finish put the manifest in place on
       // its own thread (within GIVE_UP / 3 frames).
       onDrawn.push(function () {
         var frames = drawn - p.at;
         var placed = fu.isFileExist(c.store + "project.manifest");
         if (frames < 20 || (!placed && frames < GIVE_UP / 3)) return false;
         p.frames = frames;
         p.placed = placed;
         p.endedPaused = f.round.ended;
         director.resume();
         p.resumedAt = drawn;
         return true;
       });
     }, function (r) {
       report("update", r, true);
       log("    paused at the last asset updated: " + (p.at >= 0) + ", at least 20 frames: " +
           (p.frames >= 20) + ", the manifest in place meanwhile: " + p.placed);
       log("    ended while paused: " + p.endedPaused + ", UPDATE_FINISHED after the resume: " +
           (p.resumedAt >= 0 && r.endFrame >= p.resumedAt && !p.paused));
       log("    state " + am.getState() + ", " + storage(c));
       done();
     });
   }],
];

var steps = [
  ["the files and the manifest of version 2", function (done) {
    net.get("/files", function (text) {
      served = JSON.parse(text);
      net.get("/project.manifest", function (manifest) {
        manifestText = manifest;
        log("  " + Object.keys(served).length + " files, manifest of version " +
            JSON.parse(manifest).version);
        done();
      });
    });
  }],
];
CASES.forEach(function (row) {
  steps.push([row[0], function (done) { row[2](freshCase(row[1]), done); }]);
});
net.run(steps);
