// The start of a game after its updates: before it makes any manager it puts back the search
// paths it saved after its last update and reads its files, then says which versions it read
// and which version the storage's manifest names.
require("job.js");

var fu = ge.FileUtils.getInstance();
var saved = sys.localStorage.getItem("searchPaths");
if (saved) fu.setSearchPaths(JSON.parse(saved));
var versions = {};
for (var i = 1; i <= 60; ++i) {
  var name = "a/f" + (i < 10 ? "0" : "") + i + ".txt";
  var text = fu.getStringFromFile(name);
  var found = / of version (\d+)/.exec(text);
  var version = found ? found[1] : "none";
  versions[version] = (versions[version] || 0) + 1;
}
var manifest = fu.getStringFromFile(fu.getWritablePath() + JOB.storage + "/project.manifest");
var named = manifest ? JSON.parse(manifest).version : "none";
log("| read: " + Object.keys(versions).sort().map(function (v) { return versions[v] + " of version " + v; })
    .join(", ") + "; the manifest names version " + named);
close();
