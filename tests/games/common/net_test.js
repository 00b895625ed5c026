// Helpers of the network games. require("port.js") first (the harness writes it).
// Steps run one after another, each in a fresh frame once the previous one called done(); the
// game closes after the last. Requests therefore never overlap unless a step makes them overlap,
// and the output keeps one order.
var net = (function () {
  var scheduler = ge.Director.getInstance().getScheduler();
  // Every object made here stays reachable, so no collection can show up mid-test.
  var kept = [];
  var EVENTS = ["onloadstart", "onload", "onloadend", "onerror", "onabort", "ontimeout",
                "onreadystatechange"];

  function url(path, port) { return "http://127.0.0.1:" + (port || SERVER_PORT) + path; }

  // Runs fn after n frames of the game's scheduler, or of `on` (one the game installed in its
  // place, as a pause menu does).
  function afterFrames(n, fn, on) {
    var counting = on || scheduler;
    var waiter = {
      left: n,
      update: function () {
        if (--this.left > 0) return;
        counting.unscheduleUpdate(this);
        fn();
      }
    };
    counting.scheduleUpdate(waiter, 0, false);
  }

  // Logs every event of xhr with its readyState; `then` (optional) runs after onloadend.
  function trace(xhr, label, then) {
    EVENTS.forEach(function (name) {
      xhr[name] = function () {
        log(label + ": " + name.substring(2) + ", readyState " + this.readyState +
            ", status " + this.status);
        if (name === "onloadend" && then) then(this);
      };
    });
    return xhr;
  }

  function run(steps) {
    var i = 0;
    function next() {
      if (i >= steps.length) {
        log("all steps done");
        close();
        return;
      }
      var step = steps[i++];
      log("-- " + step[0]);
      step[1](function () { afterFrames(1, next); });
    }
    next();
  }

  // A plain GET whose body reaches `then` (for asking the test server about itself).
  function get(path, then) {
    var xhr = new XMLHttpRequest();
    kept.push(xhr);
    xhr.open("GET", url(path));
    xhr.onloadend = function () { then(this.responseText, this); };
    xhr.send();
    return xhr;
  }

  // The folder NAME below the writable path, emptied of what an earlier run left; its path.
  function freshFolder(name) {
    var fu = ge.FileUtils.getInstance();
    var path = fu.getWritablePath() + name + "/";
    if (fu.isDirectoryExist(path)) fu.removeDirectory(path);
    fu.createDirectory(path);
    return path;
  }

  // A hot update's local manifest in `folder`: version 1.0.0 without assets, naming this server's
  // /project.manifest and /version.manifest, packages below /pkg/. Its path.
  function versionOneManifest(folder) {
    var path = folder + "local.manifest";
    ge.FileUtils.getInstance().writeStringToFile(
        JSON.stringify({packageUrl: url("/pkg/"), remoteManifestUrl: url("/project.manifest"),
                        remoteVersionUrl: url("/version.manifest"), version: "1.0.0", assets: {},
                        searchPaths: []}),
        path);
    return path;
  }

  // A step of run(): the server's /files (each file's path and text) handed to `keep`.
  function servedFilesStep(keep) {
    return ["the files of version 2", function (done) {
      get("/files", function (text) {
        var files = JSON.parse(text);
        log("  " + Object.keys(files).length + " files");
        keep(files);
        done();
      });
    }];
  }

  // Runs fn(ok, frames) once test() holds, checked each frame, or after `giveUp` frames (default
  // 1800) with ok false; frames counts the frames it waited.
  function waitFor(test, fn, giveUp) {
    var frames = 0;
    var waiter = {
      update: function () {
        var ok = test();
        if (!ok && ++frames < (giveUp || 1800)) return;
        scheduler.unscheduleUpdate(waiter);
        fn(ok, frames);
      }
    };
    kept.push(waiter);
    scheduler.scheduleUpdate(waiter, 0, false);
  }

  // "R/T": how many of the served files (path -> text) the storage folder holds with their text.
  function filesWithTheirText(store, served) {
    var fu = ge.FileUtils.getInstance();
    var paths = Object.keys(served);
    var right = paths.filter(function (path) {
      return fu.isFileExist(store + path) && fu.getStringFromFile(store + path) === served[path];
    });
    return right.length + "/" + paths.length;
  }

  // The version the storage folder's manifest names ("none" without one).
  function storedVersion(store) {
    var text = ge.FileUtils.getInstance().getStringFromFile(store + "project.manifest");
    return text ? JSON.parse(text).version : "none";
  }

  return { url: url, afterFrames: afterFrames, trace: trace, run: run, get: get,
           freshFolder: freshFolder, versionOneManifest: versionOneManifest,
           servedFilesStep: servedFilesStep, waitFor: waitFor,
           filesWithTheirText: filesWithTheirText, storedVersion: storedVersion };
})();
