// Reading and writing files: value maps and vectors as property lists, bytes, text, folders,
// and the reports of wrong kinds.
var fu = ge.FileUtils.getInstance();
var dir = fu.getWritablePath() + "data/";
if (fu.isDirectoryExist(dir)) fu.removeDirectory(dir);  // what an earlier run left
log("folder made: " + fu.createDirectory(dir + "deep/er") + ", exists " +
    fu.isDirectoryExist(dir + "deep/er"));

// Objects with sorted keys, so the text does not depend on the map's order.
function show(v) {
  if (Array.isArray(v)) return "[" + v.map(show).join(",") + "]";
  if (v && typeof v === "object")
    return "{" + Object.keys(v).sort().map(function (k) { return k + ":" + show(v[k]); }).join(",") + "}";
  return JSON.stringify(v);
}

var map = {
  name: "hero <&> \"quoted\"",
  level: 7,
  ratio: 0.25,
  alive: true,
  "": "the empty key is written and read, but script never sees it",
  grid: [[1, 2], [3, [4, {deep: false}]], []],
  nothing: null,
  text: "tab\there\nnew line\rreturn",
};
log("writeValueMapToFile " + fu.writeValueMapToFile(map, dir + "map.plist"));
log("read back " + show(fu.getValueMapFromFile(dir + "map.plist")));
log(fu.getStringFromFile(dir + "map.plist"));
log("writeToFile " + fu.writeToFile({a: [1, {b: "c"}]}, dir + "to.plist") + " " +
    show(fu.getValueMapFromFile(dir + "to.plist")));
log("writeToFile(null) " + fu.writeToFile(null, dir + "empty.plist") + " " +
    show(fu.getValueMapFromFile(dir + "empty.plist")) + ", writeValueMapToFile(undefined) " +
    fu.writeValueMapToFile(undefined, dir + "empty2.plist"));
log("writeValueVectorToFile " + fu.writeValueVectorToFile([1, "two", [3], {four: 4}],
    dir + "vector.plist") + " " + show(fu.getValueVectorFromFile(dir + "vector.plist")));
// A control character has no place in XML: nothing is written, the old file stays.
log("control character: " + fu.writeValueMapToFile({bad: "\u0001"}, dir + "map.plist") +
    ", map.plist still has " + Object.keys(fu.getValueMapFromFile(dir + "map.plist")).length +
    " keys");
log("the other kind: map of list.plist " + show(fu.getValueMapFromFile("list.plist")) +
    ", vector of map.plist " + show(fu.getValueVectorFromFile(dir + "map.plist")) +
    ", vector of list.plist " + show(fu.getValueVectorFromFile("list.plist")));
log("malformed: " + show(fu.getValueMapFromFile("broken.plist")) + ", missing: " +
    show(fu.getValueMapFromFile("missing.plist")));

// From text: the size is clamped to the text's bytes (and a negative one to 0).
var text = "<dict><key>k</key><string>\u263a</string></dict>";
var bytes = text.length + 2;  // the character takes three bytes
log("fromData exact " + show(fu.getValueMapFromData(text, bytes)) + ", larger " +
    show(fu.getValueMapFromData(text, 1e6)) + ", negative " +
    show(fu.getValueMapFromData(text, -1)) + ", cut " + show(fu.getValueMapFromData(text, 10)));

// Bytes and text, exactly.
var data = new Uint8Array([0, 1, 127, 128, 255]);
log("writeDataToFile " + fu.writeDataToFile(data, dir + "bytes.bin") + ", read " +
    Array.prototype.join.call(fu.getDataFromFile(dir + "bytes.bin"), ",") + ", size " +
    fu.getFileSize(dir + "bytes.bin"));
var view = new Uint8Array(data.buffer, 1, 2);
fu.writeDataToFile(view, dir + "view.bin");
log("only the view's bytes: " + Array.prototype.join.call(fu.getDataFromFile(dir + "view.bin"), ","));
var nul = "a\u0000b";
log("writeStringToFile " + fu.writeStringToFile(nul, dir + "nul.txt") + ", length back " +
    fu.getStringFromFile(dir + "nul.txt").length);
fu.writeStringToFile("", dir + "empty.bin");
log("empty file: " + fu.getDataFromFile(dir + "empty.bin").length + " bytes, missing file: " +
    fu.getDataFromFile(dir + "none.bin").length + " bytes");

// Folders and renaming.
fu.writeStringToFile("1", dir + "deep/one.txt");
log("listFiles " + JSON.stringify(fu.listFiles(dir + "deep").map(function (p) {
  return p.slice(dir.length);
})));
log("rename in a folder " + fu.renameFile(dir + "deep", "one.txt", "uno.txt") + ", by path " +
    fu.renameFile(dir + "deep/uno.txt", dir + "deep/er/uno.txt") + ", exists " +
    fu.isFileExist(dir + "deep/er/uno.txt") + ", again " +
    fu.renameFile(dir + "deep/uno.txt", dir + "x.txt"));
log("removeFile " + fu.removeFile(dir + "deep/er/uno.txt") + ", a folder " +
    fu.removeFile(dir + "deep") + ", removeDirectory " + fu.removeDirectory(dir + "deep") +
    ", gone " + !fu.isDirectoryExist(dir + "deep"));

// Wrong kinds: nothing is written.
fu.writeDataToFile([1, 2], dir + "array.bin");
fu.writeDataToFile("text", dir + "string.bin");
fu.writeValueMapToFile(5, dir + "five.plist");
fu.writeValueVectorToFile({}, dir + "object.plist");
log("none of them written: " + !fu.isFileExist(dir + "array.bin") + " " +
    !fu.isFileExist(dir + "string.bin") + " " + !fu.isFileExist(dir + "five.plist") + " " +
    !fu.isFileExist(dir + "object.plist"));
close();
