// The local store and the update extraction where SQLite and minizip are missing (the test hides
// them from the program): each library is reported once; the store stays closed (nothing is
// stored or found, and the file an earlier run left is not touched) and each extraction fails as
// for an archive that cannot be opened (a decompression error, nothing extracted, the update
// failed and retried); the game goes on.
require("port.js");
require("zip_update_test.js");
var fu = ge.FileUtils.getInstance();
var storeFile = fu.getWritablePath() + "jsb.sqlite";
var earlier = fu.getDataFromFile("earlier.sqlite");  // fixtures.py
fu.writeDataToFile(earlier, storeFile);
function unchanged() {
  var now = fu.getDataFromFile(storeFile);
  return now.length === earlier.length && Array.prototype.every.call(now, function (b, i) {
    return b === earlier[i];
  });
}

var store = sys.localStorage;
log("getItem of the earlier item: " + store.getItem("kept"));
log("setItem: " + store.setItem("k", "v"));
log("getItem: " + store.getItem("k"));
log("setItem again: " + store.setItem("k", "w"));
log("getItem again: " + store.getItem("k"));
store.removeItem("kept");
store.clear();
log("the earlier store (" + earlier.length + " bytes) unchanged: " + unchanged());

var folder = fu.getWritablePath() + "update/";
var rounds = 0;
zipUpdate(folder, function (code, e, am) {
  var text = "event " + code;
  if (e.getAssetId()) text += " " + e.getAssetId();
  if (code === 10) text += ": " + e.getMessage();
  log(text + ", state " + am.getState());
  if (code !== 9) return;
  log("extracted: " + fu.isFileExist(folder + "storage/packed/c.txt") + ", archive kept: " +
      fu.isFileExist(folder + "storage/.update/pack.zip") + ", local version " +
      am.getLocalManifest().getVersion());
  if (++rounds === 1) {
    am.downloadFailedAssets();
  } else {
    close();
  }
});
