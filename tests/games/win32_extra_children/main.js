// Child instances and the shared text. The first instance finds nothing shared: it is the
// parent. It shares a text and starts two children (the same game, the same arguments); each
// child finds the text, reads it twice and leaves what it read in a file of its own. Once both
// files are there the parent closes the children, which end after their frame as a closed
// window would, and ends itself once both processes are gone.
var C = GaleWin32Extra;
var files = ge.FileUtils.getInstance();
var folder = files.getWritablePath();
var director = ge.Director.getInstance();

// A child's process is gone once it has ended and been reaped: closeChildWindows reaps the ended
// children (it has no running one left to close).
function running(pid) {
  C.closeChildWindows();
  return files.isDirectoryExist("/proc/" + pid + "/");
}

function childFiles() {
  return files.listFiles(folder).filter(function (path) {
    return /\/child-[a-z0-9]+\.txt$/.test(path);
  });
}

function runChild(text) {
  var again = C.popShareMemory();
  files.writeStringToFile(text + " | " + again,
                          folder + "child-" + Math.random().toString(36).slice(2) + ".txt");
  // Runs until the parent closes it.
}

function runParent() {
  childFiles().forEach(function (path) { files.removeFile(path); });
  log("parent: nothing shared yet");
  C.putShareMemory("");  // changes nothing: still nothing shared
  log("parent: after the empty text: " + JSON.stringify(C.popShareMemory()));
  // Hostile texts: nothing escapes; what is no text of the right size is refused or cut.
  var traps = new Proxy({}, { get: function (t, name) {
    return function () { throw new Error("trap " + String(name)); }; } });
  [traps, { toString: function () { throw new Error("no text"); } }, "x".repeat(2 << 20),
   "cut\u0000here", NaN].forEach(function (value, i) {
    try {
      C.putShareMemory(value);
      log("parent: hostile text " + i + ", now shared: " +
          JSON.stringify(C.popShareMemory().slice(0, 12)));
    } catch (e) {
      log("parent: hostile text " + i + " escaped: " + e);
    }
  });
  [traps, NaN, Infinity, -Infinity, {}, 1e300].forEach(function (value, i) {
    try {
      C.closeChildWindow(value);
    } catch (e) {
      log("parent: hostile number " + i + " escaped: " + e);
    }
  });
  C.putShareMemory("hello from the parent");
  var first = C.createChildWindow();
  var second = C.createChildWindow();
  log("parent: two children: " + (first > 0 && second > 0 && first !== second));
  // Numbers that name no child of this instance: nothing is signalled.
  C.closeChildWindow(0);
  C.closeChildWindow(-5);
  C.closeChildWindow(4294967295);
  C.closeChildWindow("not a number");
  C.closeChildWindow();

  var scene = new ge.Scene();
  var ticker = new ge.Node();
  scene.addChild(ticker);
  director.runWithScene(scene);
  var closedAt = 0;
  var started = Date.now();
  ticker.update = function () {
    if (!closedAt) {
      var found = childFiles();
      if (found.length < 2) {
        if (Date.now() - started > 40000) {
          log("parent: the children did not report");
          close();
        }
        return;
      }
      found.map(function (path) { return files.getStringFromFile(path); }).sort()
          .forEach(function (text) { log("parent: a child read: " + text); });
      C.closeChildWindow(first);
      C.closeChildWindows();
      closedAt = Date.now();
      return;
    }
    // The children share this output and end as soon as they are closed, so their own lines
    // interleave and are not compared; the parent's next lines wait until both have ended (40 s
    // is a guard).
    if (running(first) || running(second)) {
      if (Date.now() - closedAt <= 40000) return;
      log("parent: the children did not end");
    }
    log("parent: children closed and ended; the parent still reads " +
        JSON.stringify(C.popShareMemory()));
    log("parent: done");
    close();
  };
  ticker.scheduleUpdate();
}

var shared = C.popShareMemory();
if (shared === "") runParent(); else runChild(shared);
