// An update that makes the host extract an archive, against tests/tools/zip_update_server.py
// (require("port.js") first). zipUpdate(folder, onEvent) starts a manager whose storage path is
// folder + "storage/" (`folder` is emptied first), updating from version 1.0.0 with no assets: the
// server's pack.zip is downloaded and extracted there. onEvent(code, event, manager) sees every
// event but the progress ones (5 and 6); the update has ended at code 8 (finished) or 9 (failed).
var zipUpdateManagers = [];  // kept reachable until the game ends

function zipUpdate(folder, onEvent) {
  var fu = ge.FileUtils.getInstance();
  if (fu.isDirectoryExist(folder)) fu.removeDirectory(folder);
  fu.createDirectory(folder);
  var base = "http://127.0.0.1:" + SERVER_PORT + "/";
  var local = folder + "local.manifest";
  fu.writeStringToFile(JSON.stringify({packageUrl: base + "pkg/", remoteManifestUrl: base + "project.manifest",
                                       remoteVersionUrl: base + "version.manifest", version: "1.0.0",
                                       assets: {}, searchPaths: []}), local);
  var am = new ge.AssetsManager(local, folder + "storage");
  zipUpdateManagers.push(am);
  var listener = ge.EventListenerAssetsManager.create(am, function (e) {
    var code = e.getEventCode();
    if (code !== 5 && code !== 6) onEvent(code, e, am);
  });
  zipUpdateManagers.push(listener);
  ge.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
  am.update();
  return am;
}
