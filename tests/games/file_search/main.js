// Finding files: search paths and resolution orders set from script, the cache, the lookup
// dictionary, popup notify, require through the search paths, setDelegate and the reports.
var fu = ge.FileUtils.getInstance();
log("one object: " + (fu === ge.FileUtils.getInstance()) + ", a ge.FileUtils: " +
    (fu instanceof ge.FileUtils));
log("start-up paths " + JSON.stringify(fu.getSearchPaths()) + " orders " +
    JSON.stringify(fu.getSearchResolutionsOrder()));

// Relative search paths are taken from the game folder.
fu.setSearchPaths(["res", "lib"]);
fu.setSearchResolutionsOrder(["hd", "sd"]);
log("paths " + JSON.stringify(fu.getSearchPaths()) + " orders " +
    JSON.stringify(fu.getSearchResolutionsOrder()));
log("pic.txt: " + fu.getStringFromFile("pic.txt") + ", only_sd.txt: " +
    fu.getStringFromFile("only_sd.txt"));
fu.addSearchPath("extra", true);
fu.addSearchResolutionsOrder("ld", true);
fu.addSearchResolutionsOrder("sd");  // already there: nothing changes
log("after adding in front: pic.txt: " + fu.getStringFromFile("pic.txt") + " from " +
    fu.fullPathForFilename("pic.txt"));
log("paths " + JSON.stringify(fu.getSearchPaths()) + " orders " +
    JSON.stringify(fu.getSearchResolutionsOrder()));
fu.setSearchResolutionsOrder(["sd"]);
log("sd only: pic.txt: " + fu.getStringFromFile("pic.txt") + ", orders " +
    JSON.stringify(fu.getSearchResolutionsOrder()));
log("main.js is still found under the game folder: " + (fu.fullPathForFilename("main.js") !== ""));
require("helper.js");

// A found name is checked again when it is reused.
var cache = fu.getWritablePath() + "cache/";
fu.createDirectory(cache);
fu.writeStringToFile("written", cache + "cached.txt");
fu.addSearchPath(cache);
log("cached.txt: " + fu.getStringFromFile("cached.txt"));
fu.removeFile(cache + "cached.txt");
log("after removal: '" + fu.getStringFromFile("cached.txt") + "', exists " +
    fu.isFileExist("cached.txt"));
fu.purgeCachedEntries();

// The lookup dictionary renames before the search.
log("logo.png before the lookup: '" + fu.fullPathForFilename("logo.png") + "'");
fu.loadFilenameLookup("lookup.plist");
log("logo.png after: " + fu.getStringFromFile("logo.png") + " from " +
    fu.fullPathForFilename("logo.png"));

// Popup notify names every read that finds nothing.
log("popup notify " + fu.isPopupNotify());
fu.setPopupNotify(true);
var bytes = fu.getDataFromFile("missing.bin");
log("missing.bin: a " + bytes.constructor.name + " of " + bytes.length + ", missing.txt: '" +
    fu.getStringFromFile("missing.txt") + "'");
fu.setPopupNotify(0);
fu.getStringFromFile("quiet.txt");
log("popup notify " + fu.isPopupNotify());

log("helpers: " + [fu.isAbsolutePath("/x"), fu.isAbsolutePath("x/y"),
    fu.getFileExtension("Dir.v2/Image.PNG"), fu.fullPathFromRelativeFile("b.png", "/maps/a.tmx"),
    fu.getSuitableFOpen("x.txt"), fu.isFileExist("pic.txt"), fu.isDirectoryExist("res/hd"),
    fu.getFileSize("pic.txt"), fu.getFileSize("nothing"), fu.fullPathForFilename(5)].join(" | "));

// Reports; nothing changes.
fu.addSearchPath("x", true, 1);
fu.addSearchResolutionsOrder();
fu.renameFile("a");
fu.renameFile("a", "b", "c", "d");
fu.setSearchPaths("res");
fu.setSearchPaths(["res", 5]);
fu.listFilesRecursively("res", []);
fu.listFilesRecursively("res");
fu.listFilesRecursively("res", null);
ge.FileUtils.prototype.getSearchPaths.call({});
log("paths unchanged: " + fu.getSearchPaths().length);

// setDelegate: the same instance changes nothing; null replaces the instance, whose object is
// cut loose; a fresh instance starts with the start-up settings.
ge.FileUtils.setDelegate(fu);
log("after setDelegate(itself): " + fu.getSearchPaths().length + " paths");
ge.FileUtils.setDelegate({});
ge.FileUtils.setDelegate(null);
fu.getSearchPaths();
var fresh = ge.FileUtils.getInstance();
log("fresh instance: " + (fresh !== fu) + ", paths " + JSON.stringify(fresh.getSearchPaths()) +
    ", lib/helper.js found: " + fresh.isFileExist("lib/helper.js"));
ge.FileUtils.setDelegate(fu);
require("lib/helper.js");
close();
