// ge.AssetsManager against the update server: the messages of the classes, no local manifest, up
// to date, a full update (event order, files, digests, a second manager seeing the new version),
// a tampered asset and its retry, moves into place that fail and their retry, a refusing verify
// callback, unsafe paths, an escaping zip entry, a manifest that is not JSON, a server that cannot be reached, the compare callback, archives
// past the size and ratio limits or with an entry compressed with bzip2, search paths that leave
// the storage path or are too many, a resumed update whose store holds named pipes and a link, a
// download folder that abandoned updates of other versions left, one that is a link to the
// player's folder, archives with entries at the update's own names or two of one name, a resumed
// archive whose record names files it did not write, a record of 100 MB, a second manager of a
// storage that another one is updating, manifests just under and just over the size limit, files
// of the download folder changed after their check, and a storage whose manifest an earlier build
// wrote.
require("port.js");
require("net_test.js");

var fu = ge.FileUtils.getInstance();
var W = net.freshFolder("hot");
var dispatcher = ge.Director.getInstance().getEventDispatcher();
var kept = [];
var unchangedMd5 = "";
function show(v) { return JSON.stringify(v); }
function rel(path) { return path.indexOf(W) === 0 ? "W/" + path.substring(W.length) : path; }

// The game's own manifest for a scenario: version 1.0.0 with the unchanged asset.
function localManifest(scenario, port) {
  var base = net.url("/" + scenario + "/", port);
  var path = W + scenario + "-local.manifest";
  var assets = {"unchanged.txt": {md5: unchangedMd5, size: 25}};
  fu.writeStringToFile(JSON.stringify({packageUrl: base + "pkg/", remoteManifestUrl: base + "project.manifest",
                                       remoteVersionUrl: base + "version.manifest", version: "1.0.0",
                                       assets: assets, searchPaths: []}), path);
  return path;
}
// A manager of a scenario whose events are logged (`withoutState`: without the manager's state);
// `onEvent(event)` sees each after its line.
function manager(scenario, options) {
  options = options || {};
  var storage = options.storagePath || W + (options.storage || scenario);
  var local = options.local || localManifest(scenario, options.port);
  var am = options.compare ? new ge.AssetsManager(local, storage, options.compare)
                           : new ge.AssetsManager(local, storage);
  am.setMaxConcurrentTask(1);  // one asset after another: the events keep one order
  kept.push(am);
  var listener = ge.EventListenerAssetsManager.create(am, function (e) {
    var text = "  event " + e.getEventCode();
    if (e.getAssetId()) text += " " + e.getAssetId();
    if (e.getEventCode() === 5) text += " files " + e.getDownloadedFiles() + "/" + e.getTotalFiles() + ", " +
                                        Math.round(e.getPercentByFile()) + "% of the files";
    if (e.getMessage() && e.getEventCode() !== 5 && e.getEventCode() !== 6)
      text += options.messages ? " (" + e.getMessage().split(W).join("W/") + ")" : " (with a message)";
    log(options.withoutState ? text : text + ", state " + am.getState());
    if (options.onEvent) options.onEvent(e, am, listener);
  });
  dispatcher.addEventListenerWithFixedPriority(listener, 1);
  am.listener = listener;
  return am;
}
// Writes the record of an interrupted update of the full scenario into `store`'s .update/, every
// asset marked downloaded already (`change(record)` may alter it), then calls `then`.
function interruptedRecord(store, change, then) {
  net.get("/full/project.manifest", function (text) {
    var record = JSON.parse(text);
    Object.keys(record.assets).forEach(function (key) { record.assets[key].downloadState = 2; });
    if (change) change(record);
    fu.writeStringToFile(JSON.stringify(record), store + ".update/project.manifest.temp");
    then();
  });
}
function at(full) { return fu.isFileExist(full) ? show(fu.getStringFromFile(full)) : "absent"; }
function stored(scenario, path) { return at(W + scenario + "/" + path); }
function asked(path, then) { net.get("/count?path=" + path, then); }
// A step: the full update into a storage fixtures.py prepared below the writable folder; `report`
// (the storage's folder, the player's folder) says what the update's end left.
function updateInto(name, report) {
  return function (done) {
    var store = fu.getWritablePath() + name + "/";
    manager("full", {storagePath: store, onEvent: function (e) {
      if (e.getEventCode() !== 8 && e.getEventCode() !== 9) return;
      report(store, fu.getWritablePath() + "player/");
      done();
    }}).update();
  };
}

net.run([
  ["the server's digest of the unchanged asset", function (done) {
    net.get("/info", function (text) {
      unchangedMd5 = JSON.parse(text).unchanged;
      done();
    });
  }],
  ["messages", function (done) {
    new ge.AssetsManager("a");
    new ge.AssetsManager("a", "b", "c", "d");
    var noCompare = new ge.AssetsManager("none.manifest", W + "messages", 5);
    log("three arguments, the third no function: " + (noCompare.getStoragePath() === W + "messages/"));
    log("a manager without local manifest, state " + noCompare.getState() + ", local " + noCompare.getLocalManifest());
    new ge.EventAssetsManager("name", noCompare);
    var ev = new ge.EventAssetsManager("name", noCompare, 7);
    log("event made by script: code " + ev.getEventCode() + ", manager " + (ev.getAssetsManagerEx() === noCompare) +
        ", is an EventCustom " + (ev instanceof ge.EventCustom));
    log("loadLocalManifest with a number and a text: " + noCompare.loadLocalManifest(5, "x"));
    log("loadLocalManifest with three: " + noCompare.loadLocalManifest("a", "b", "c"));
    var m = new ge.Manifest();
    log("new ge.Manifest(): loaded " + m.isLoaded() + ", version " + show(m.getVersion()));
    new ge.Manifest("a", "b", "c");
    m.parseJSONString(JSON.stringify({version: "1.2", packageUrl: "p/", remoteManifestUrl: "r",
                                      assets: {"x/y.png": {md5: unchangedMd5, size: 3}}, searchPaths: ["s", "t/"]}), "root");
    log("parsed: loaded " + m.isLoaded() + ", version " + m.getVersion() + ", root " + m.getManifestRoot() +
        ", package " + m.getPackageUrl() + ", search paths " + show(m.getSearchPaths()) + ", version url " +
        show(m.getVersionFileUrl()) + ", manifest url " + m.getManifestFileUrl());
    m.parseJSONString(JSON.stringify({version: "1.2", assets: {"a/../../b": {md5: unchangedMd5}}}), "root");
    log("an asset path with '..': loaded " + m.isLoaded());
    m.parseJSONString("not json", "root");
    log("not JSON: loaded " + m.isLoaded());
    m.setUpdating(true);
    log("updating " + m.isUpdating() + ", version loaded " + m.isVersionLoaded());
    log("retain and release do nothing: " + ge.AssetsManager.prototype.retain() + " " + m.release() + " " + m.isLoaded());
    log("listener without function: " + (ge.EventListenerAssetsManager.create(noCompare, 3) instanceof ge.EventListenerAssetsManager));
    log("static create: " + (ge.AssetsManager.create("none.manifest", "hot-create") instanceof ge.AssetsManager));
    log("getState on the prototype: " + ge.AssetsManager.prototype.getState());
    done();
  }],
  ["no local manifest", function (done) {
    var am = new ge.AssetsManager("missing.manifest", W + "missing");
    kept.push(am);
    var l = ge.EventListenerAssetsManager.create(am, function (e) {
      log("  event " + e.getEventCode() + ", state " + am.getState());
    });
    dispatcher.addEventListenerWithFixedPriority(l, 1);
    am.checkUpdate();
    am.update();
    done();
  }],
  ["already up to date", function (done) {
    var am = manager("same", {onEvent: function () { done(); }});
    am.checkUpdate();
  }],
  ["a full update", function (done) {
    var verified = [];
    var am = manager("full", {onEvent: function (e, am) {
      if (e.getEventCode() === 3) {
        log("  remote version " + am.getRemoteManifest().getVersion() + ", total files before update " +
            am.getTotalFiles());
        am.update();
      }
      if (e.getEventCode() !== 8) return;
      log("  verified: " + verified.join("; "));
      log("  files: a " + stored("full", "a.txt") + ", b " + stored("full", "dir/b.txt") + ", c " +
          stored("full", "packed/c.txt") + ", zip " + stored("full", "pack.zip") + ", unchanged " +
          stored("full", "unchanged.txt"));
      log("  .update left: " + fu.isDirectoryExist(W + "full/.update/") + ", manifest written: " +
          fu.isFileExist(W + "full/project.manifest"));
      log("  files " + am.getDownloadedFiles() + "/" + am.getTotalFiles() + ", bytes " + am.getDownloadedBytes() +
          "/" + am.getTotalBytes() + ", resuming " + am.isResuming());
      log("  same local manifest object: " + (am.getLocalManifest() === am.getLocalManifest()) +
          ", its version " + am.getLocalManifest().getVersion());
      log("  search paths start with " + show(fu.getSearchPaths().slice(0, 2).map(rel)));
      log("  a.txt is found at " + rel(fu.fullPathForFilename("a.txt")));
      asked("full/unchanged.txt", function (count) {
        log("  the unchanged asset was asked for " + count + " times");
        var second = manager("full", {onEvent: function (e2) { if (e2.getEventCode() === 4) done(); }});
        log("  a second manager starts from version " + second.getLocalManifest().getVersion());
        second.checkUpdate();
      });
    }});
    am.setVerifyCallback(function (path, asset) {
      verified.push(rel(path) + " " + asset.path + " compressed " + asset.compressed + " size " + asset.size +
                    " state " + asset.downloadState);
      return true;
    });
    am.checkUpdate();
  }],
  ["a tampered asset, and a retry", function (done) {
    var rounds = 0;
    var am = manager("tampered", {onEvent: function (e, am) {
      if (e.getEventCode() !== 9) return;
      log("  a.txt in place: " + stored("tampered", "a.txt") + ", in .update: " +
          fu.isFileExist(W + "tampered/.update/a.txt"));
      if (++rounds === 1) {
        am.downloadFailedAssets();
      } else {
        done();
      }
    }});
    am.update();
  }],
  ["moves into place that fail, and the game's retry", function (done) {
    // A folder (with a file in it) where a.txt goes: the finish cannot put the version in place.
    fu.createDirectory(W + "blocked/a.txt/");
    fu.writeStringToFile("in the way", W + "blocked/a.txt/inside.txt");
    var rounds = 0;
    manager("full", {storage: "blocked", onEvent: function (e, am) {
      if (e.getEventCode() === 9 && ++rounds === 1) {
        log("  nothing moved: " + (stored("blocked", "dir/b.txt") === "absent") + ", manifest written: " +
            fu.isFileExist(W + "blocked/project.manifest") + ", b.txt waits in .update: " +
            fu.isFileExist(W + "blocked/.update/dir/b.txt"));
        fu.removeDirectory(W + "blocked/a.txt/");
        am.downloadFailedAssets();
      } else if (e.getEventCode() === 8 || (e.getEventCode() === 9 && rounds > 1)) {
        log("  files: a " + stored("blocked", "a.txt") + ", b " + stored("blocked", "dir/b.txt") +
            ", manifest version " + am.getLocalManifest().getVersion());
        done();
      }
    }}).update();
  }],
  ["a verify callback that refuses", function (done) {
    var am = manager("full", {storage: "refused", onEvent: function (e) {
      if (e.getEventCode() === 9) done();
    }});
    am.setVerifyCallback(function (path, asset) { return asset.path !== "dir/b.txt"; });
    am.update();
  }],
  ["unsafe paths in the manifest", function (done) {
    var am = manager("unsafe", {onEvent: function (e) {
      if (e.getEventCode() !== 2) return;
      asked("unsafe/a.txt", function (count) {
        log("  assets asked for: " + count + ", outside file: " + fu.isFileExist(W + "outside.txt"));
        done();
      });
    }});
    am.update();
  }],
  ["an archive entry that escapes", function (done) {
    manager("zipslip", {onEvent: function (e) {
      if (e.getEventCode() !== 9) return;
      log("  fine.txt written: " + fu.isFileExist(W + "zipslip/fine.txt") + " " +
          fu.isFileExist(W + "zipslip/.update/fine.txt") + ", escaped.txt: " + fu.isFileExist(W + "escaped.txt") +
          " " + fu.isFileExist(W + "zipslip/escaped.txt"));
      done();
    }}).update();
  }],
  ["a manifest that is not JSON", function (done) {
    manager("badjson", {onEvent: function (e) { if (e.getEventCode() === 2) done(); }}).checkUpdate();
  }],
  ["a server that cannot be reached", function (done) {
    manager("full", {port: SERVER_PORTS.closed, storage: "unreachable", onEvent: function (e) { if (e.getEventCode() === 1) done(); }})
        .checkUpdate();
  }],
  ["compare callbacks", function (done) {
    var am = manager("full", {storage: "compare", compare: function (a, b) {
      log("  compare " + a + " with " + b);
      return "not a number";
    }, onEvent: function (e, am) {
      if (e.getEventCode() !== 4) return;
      var second = manager("full", {storage: "compare2", onEvent: function (e2) {
        if (e2.getEventCode() === 3) done();
      }});
      second.setVersionCompareHandle(function (a, b) { return -1; });
      second.checkUpdate();
    }});
    am.checkUpdate();
  }],
  ["an archive that expands past the limits", function (done) {
    manager("bomb", {onEvent: function (e) {
      if (e.getEventCode() !== 9) return;
      log("  zeros.bin written: " + fu.isFileExist(W + "bomb/.update/zeros.bin") + " " +
          fu.isFileExist(W + "bomb/zeros.bin") + ", a.txt waits in .update: " +
          fu.isFileExist(W + "bomb/.update/a.txt"));
      done();
    }}).update();
  }],
  ["an archive entry compressed with bzip2", function (done) {
    manager("bzip2", {onEvent: function (e) {
      if (e.getEventCode() !== 9) return;
      log("  b.txt written: " + fu.isFileExist(W + "bzip2/.update/b.txt") + " " + fu.isFileExist(W + "bzip2/b.txt"));
      done();
    }}).update();
  }],
  ["search paths that leave the storage path, or are too many", function (done) {
    var before = show(fu.getSearchPaths());
    manager("climbing", {onEvent: function (e) {
      if (e.getEventCode() !== 2) return;
      manager("many", {onEvent: function (e2) {
        if (e2.getEventCode() !== 2) return;
        log("  search paths unchanged: " + (show(fu.getSearchPaths()) === before) + ", manifest stored: " +
            fu.isFileExist(W + "climbing/project.manifest") + " " + fu.isFileExist(W + "many/project.manifest"));
        done();
      }}).update();
    }}).update();
  }],
  ["a resumed update whose store holds named pipes and a link", function (done) {
    // fixtures.py left pipes at .update/a.txt, its download and the manifest's temporary file, and
    // a link to the player's folder at .update/dir; the record says every asset was downloaded
    // already, so resuming checks their digests first. The pipes and the link are removed.
    var store = fu.getWritablePath() + "pipes/";
    interruptedRecord(store, null, function () {
      var ended = false;
      manager("full", {storagePath: store, onEvent: function (e, am) {
        if ((e.getEventCode() !== 8 && e.getEventCode() !== 9) || ended) return;
        ended = true;
        log("  state " + am.getState() + ", files " + am.getDownloadedFiles() + "/" + am.getTotalFiles() +
            ", b.txt stored: " + fu.isFileExist(store + "dir/b.txt") + ", written into the player's folder: " +
            fu.isFileExist(fu.getWritablePath() + "player/b.txt"));
        done();
      }}).update();
    });
  }],
  // Only what this update verified is put in place: unchanged.txt (the same in versions 1 and 2,
  // so never downloaded) keeps the bytes its manifest names.
  ["a download folder that abandoned updates of other versions left", updateInto("abandoned", function (store, player) {
    log("  files: a " + at(store + "a.txt") + ", c " + at(store + "packed/c.txt") + ", unchanged " +
        at(store + "unchanged.txt") + ", old/gone.txt " + fu.isFileExist(store + "old/gone.txt") +
        ", pipe " + fu.isFileExist(store + "pipe") + ", photos " + fu.isDirectoryExist(store + "photos"));
    log("  the player's folder: " + at(player + "notes.txt") + ", cat " + fu.isFileExist(player + "photos/cat.jpg"));
  })],
  // The link (and a dangling one at the lock's name) is removed, never followed: nothing is
  // written into, moved out of or removed from the player's folder.
  ["a download folder that is a link to the player's folder", updateInto("linked", function (store, player) {
    log("  files: a " + at(store + "a.txt") + ", c " + at(store + "packed/c.txt") + ", notes.txt moved in: " +
        fu.isFileExist(store + "notes.txt") + ", .update left: " + fu.isDirectoryExist(store + ".update/"));
    log("  the player's folder: " + at(player + "notes.txt") + ", cat " +
        fu.isFileExist(player + "photos/cat.jpg") + ", downloads there: " + fu.isFileExist(player + "a.txt") + " " +
        fu.isFileExist(player + "dir/b.txt") + " " + fu.isFileExist(player + "packed/c.txt") +
        ", the lock link's target made: " + fu.isFileExist(fu.getWritablePath() + "made-through-the-lock-link"));
  })],
  // Each archive holds a fine file and an entry the update may not place: refused whole before
  // anything of it is written, and nothing is moved.
  ["archives with entries at the update's own names, or two of one name", function (done) {
    // Downloads and extractions overlap: whether the manager is still extracting when one fails
    // depends on timing, so its state is not shown.
    manager("ownnames", {withoutState: true, onEvent: function (e) {
      if (e.getEventCode() !== 8 && e.getEventCode() !== 9) return;
      var store = W + "ownnames/";
      var placed = [0, 1, 2, 3, 4, 5, 6, 7].filter(function (i) {
        return fu.isFileExist(store + "packed/fine" + i + ".txt");
      });
      log("  placed: " + show(placed) + ", manifest " + at(store + "project.manifest") + ", journal " +
          fu.isFileExist(store + ".update.journal") + ", lock " + at(store + ".update.lock") + ", dup " +
          at(store + "dup.txt") + ", case " + at(store + "Case.txt"));
      done();
    }}).update();
  }],
  // The record of an interrupted update says the archive was extracted into save.dat and
  // planted.txt: never trusted. The archive is fetched and extracted again; only its own files are
  // moved, and the player's save.dat stays.
  ["a resumed archive whose record names files its extraction did not write", function (done) {
    var store = fu.getWritablePath() + "resumezip/";
    interruptedRecord(store, function (record) {
      record.assets["pack.zip"].files = ["save.dat", "planted.txt"];
    }, function () {
      asked("full/pack.zip", function (before) {
        manager("full", {storagePath: store, onEvent: function (e) {
          if (e.getEventCode() !== 8 && e.getEventCode() !== 9) return;
          asked("full/pack.zip", function (after) {
            log("  save.dat " + at(store + "save.dat") + ", planted.txt " + fu.isFileExist(store + "planted.txt") +
                ", c " + at(store + "packed/c.txt") + ", the archive fetched again: " + (after - before));
            done();
          });
        }}).update();
      });
    });
  }],
  ["a record of an interrupted update of 100 MB", updateInto("big", function (store) {
    log("  files: a " + at(store + "a.txt") + ", c " + at(store + "packed/c.txt"));
  })],
  ["a second manager of a storage that another one is updating", function (done) {
    // The first manager holds the storage until its update ends: the second one's update ends
    // at once and touches nothing; tried again after the first finished, it is up to date.
    var second = null;
    var first = manager("resume", {onEvent: function (e, am) {
      if (e.getEventCode() === 6 && e.getAssetId() === "r2.txt") {
        second = manager("resume", {onEvent: function (e2, am2) {
          if (e2.getEventCode() === 9) log("  the second ends at once, r3.txt in .update: " +
                                           fu.isFileExist(W + "resume/.update/r3.txt"));
          if (e2.getEventCode() !== 4) return;
          log("  files: " + stored("resume", "r1.txt") + " " + stored("resume", "r2.txt") + " " +
              stored("resume", "r3.txt"));
          asked("resume/r3.txt", function (c3) {
            log("  r3.txt asked for " + c3 + " times");
            done();
          });
        }});
        second.update();
      }
      if (e.getEventCode() === 8) second.downloadFailedAssets();
    }});
    first.update();
  }],
  // The game's own manifest and the served one list about 230,000 files each, just under the size
  // limit; only changed.txt differs. The storage keeps the server's bytes: what a finish writes is
  // as large as what was served, so it fits every limit the served manifest passed.
  ["a manifest just under the size limit", function (done) {
    net.get("/large/local.manifest", function (text) {
      var local = W + "large-local.manifest";
      fu.writeStringToFile(text, local);
      manager("large", {local: local, onEvent: function (e) {
        if (e.getEventCode() !== 8 && e.getEventCode() !== 9) return;
        net.get("/large/project.manifest", function (served) {
          var kept = fu.getStringFromFile(W + "large/project.manifest");
          log("  served " + served.length + " bytes, the storage keeps them byte for byte: " + (kept === served) +
              ", changed.txt " + stored("large", "changed.txt"));
          done();
        });
      }}).update();
    });
  }],
  // One file more: refused when it arrives, by the size limit that its event names, and nothing
  // is fetched.
  ["a manifest just over the size limit", function (done) {
    net.get("/toolarge/local.manifest", function (text) {
      var local = W + "toolarge-local.manifest";
      fu.writeStringToFile(text, local);
      manager("toolarge", {local: local, messages: true, onEvent: function (e) {
        if (e.getEventCode() !== 2) return;
        asked("toolarge/changed.txt", function (count) {
          log("  changed.txt asked for " + count + " times, manifest stored: " +
              fu.isFileExist(W + "toolarge/project.manifest"));
          done();
        });
      }}).update();
    });
  }],
  // The verify callback of the last file empties one checked file and rewrites another with as
  // many bytes: the finish moves neither (the old version stays whole) and names the first; the
  // retry fetches both again, and only them.
  ["files of the download folder changed after their check", function (done) {
    var store = W + "changed/";
    var rounds = 0;
    var am = manager("changed", {messages: true, onEvent: function (e, am) {
      if (e.getEventCode() === 9) {
        log("  files in place: " + stored("changed", "a.txt") + " " + stored("changed", "b.txt") +
            ", manifest written: " + fu.isFileExist(store + "project.manifest"));
        am.update();
      }
      if (e.getEventCode() !== 8) return;
      log("  files: " + stored("changed", "a.txt") + " " + stored("changed", "b.txt") + " " +
          stored("changed", "c.txt") + " " + stored("changed", "d.txt"));
      asked("changed/a.txt", function (a) {
        asked("changed/b.txt", function (b) {
          asked("changed/c.txt", function (c) {
            log("  asked for: a " + a + ", b " + b + ", c " + c);
            done();
          });
        });
      });
    }});
    am.setVerifyCallback(function (path, asset) {
      if (asset.path === "d.txt" && rounds++ === 0) {
        fu.writeStringToFile("", store + ".update/a.txt");
        fu.writeStringToFile("BETA, CHECKED", store + ".update/b.txt");
      }
      return true;
    });
    am.update();
  }],
  // Version 1.5.0 in place, its manifest as an earlier build wrote it (indented, sizes as floats,
  // each asset's download state): it is read, and updated over, as any other.
  ["a storage whose manifest an earlier build wrote", function (done) {
    var store = W + "oldform/";
    var base = net.url("/full/");
    fu.createDirectory(store);
    fu.writeStringToFile("the same in both versions", store + "unchanged.txt");
    fu.writeStringToFile(JSON.stringify({packageUrl: base + "pkg/", remoteManifestUrl: base + "project.manifest",
                                         version: "1.5.0",
                                         assets: {"unchanged.txt": {md5: unchangedMd5, size: 25, compressed: false,
                                                                    downloadState: 2}},
                                         searchPaths: []}, null, 4).replace('"size": 25', '"size": 25.0'),
                         store + "project.manifest");
    var am = manager("full", {storagePath: store, onEvent: function (e) {
      if (e.getEventCode() !== 8 && e.getEventCode() !== 9) return;
      net.get("/full/project.manifest", function (served) {
        log("  files: a " + at(store + "a.txt") + ", unchanged " + at(store + "unchanged.txt") +
            ", the manifest is the server's bytes: " + (fu.getStringFromFile(store + "project.manifest") === served));
        done();
      });
    }});
    log("  the manager starts from version " + am.getLocalManifest().getVersion());
    am.update();
  }],
]);
