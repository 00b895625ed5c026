// Every script-visible user of the network where libcurl cannot be loaded (the test hides it
// from the program; run "present" is the same game with it): each request, download, remote
// image and update check fails as it does without a network, the library is reported once, and
// the game goes on. Against the test server, where each of them succeeds with the library.
require("port.js");
require("net_test.js");

var fu = ge.FileUtils.getInstance();
var W = net.freshFolder("net");
var kept = [];
function rel(path) { return path.indexOf(W) === 0 ? "W/" + path.substring(W.length) : path; }
function files(path) {
  return rel(path) + " " + fu.isFileExist(path) + ", its .tmp " + fu.isFileExist(path + ".tmp");
}

function request(label, method, body, done) {
  var xhr = net.trace(new XMLHttpRequest(), label, function (x) {
    log(label + ": response " + JSON.stringify(x.responseText));
    done();
  });
  kept.push(xhr);
  xhr.open(method, net.url(method === "GET" ? "/hello" : "/echo"));
  xhr.setRequestHeader("X-Test", "1");
  xhr.send(body);
}

net.run([
  ["XMLHttpRequest GET", function (done) { request("get", "GET", undefined, done); }],
  ["XMLHttpRequest POST with a body", function (done) { request("post", "POST", "ping", done); }],
  ["downloads: three file tasks, one at a time, and a task without URL", function (done) {
    var d = new jsb.Downloader({countOfMaxProcessingTasks: 1, timeoutInSeconds: 5,
                                tempFileNameSuffix: ".tmp"});
    kept.push(d);
    var lines = [];
    function ended(line) {
      lines.push(line);
      if (lines.length < 4) return;
      lines.sort().forEach(function (l) { log("  " + l); });
      done();
    }
    d.setOnFileTaskSuccess(function (task) {
      ended(task.identifier + ": success, " + files(task.storagePath));
    });
    d.setOnTaskError(function (task, code, internal, text) {
      ended(task.identifier + ": error " + code + " " + internal + " " + JSON.stringify(text) + ", " +
            files(task.storagePath));
    });
    ["a", "b", "c"].forEach(function (name) {
      d.createDownloadFileTask(net.url("/file"), W + name + ".bin", name);
    });
    d.createDownloadFileTask("", W + "d.bin", "d");
    log("tasks created");
  }],
  ["a remote image", function (done) {
    jsb.loadRemoteImg(net.url("/wide.png"), function (ok, texture) {
      log("loaded " + ok + ", a texture " + (texture instanceof ge.Texture2D));
      done();
    });
  }],
  ["an update check", function (done) {
    var base = net.url("/");
    var local = W + "local.manifest";
    fu.writeStringToFile(JSON.stringify({packageUrl: base, remoteManifestUrl: base + "project.manifest",
                                         remoteVersionUrl: base + "version.manifest", version: "1.0.0",
                                         assets: {}, searchPaths: []}), local);
    var am = new ge.AssetsManager(local, W + "storage");
    kept.push(am);
    var listener = ge.EventListenerAssetsManager.create(am, function (e) {
      log("event " + e.getEventCode() + ", state " + am.getState());
      done();
    });
    kept.push(listener);
    ge.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
    am.checkUpdate();
  }],
]);
