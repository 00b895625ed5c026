// A first update of 300 files whose finish the host holds 3 s on its own thread (the run's
// --hold-update-finish). First run: once its files are in, the game is ended by SIGTERM (its
// driver); the host waits for the finish before it exits. Next run (the same writable folder):
// the storage is whole at version 2, and nothing was left for the start to complete.
require("port.js");
require("net_test.js");

var ASSET_UPDATED = 6, UPDATE_FAILED = 9;
var fu = ge.FileUtils.getInstance();
var W = fu.getWritablePath();
var STORE = W + "store/";
var MARKER = W + "files-in";

if (!fu.isFileExist(MARKER)) {
  log("run: until SIGTERM");
  var am = new ge.AssetsManager(net.versionOneManifest(W), STORE);
  var assets = 0;
  var listener = ge.EventListenerAssetsManager.create(am, function (e) {
    var code = e.getEventCode();
    if (code === ASSET_UPDATED && ++assets === e.getTotalFiles()) {
      log("  files in; the finish runs");
      fu.writeStringToFile("yes", MARKER);
    }
    if (code === UPDATE_FAILED) log("  the update failed: " + e.getMessage());
  });
  ge.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
  am.update();
} else {
  log("run: after the exit");
  net.get("/files", function (text) {
    log("  files with their text " + net.filesWithTheirText(STORE, JSON.parse(text)) +
        ", version " + net.storedVersion(STORE) + ", .update left: " +
        fu.isDirectoryExist(STORE + ".update/") + ", journal left: " +
        fu.isFileExist(STORE + ".update.journal"));
    close();
  });
}
