"use strict";
// Names a game cannot trust: under them lie a named pipe, a link to /dev/zero, a file of 20 GB,
// a link loop or a link to a folder elsewhere (fixtures.py makes them, in its folder and in the
// writable one). Each is refused at once with its line, as a missing file is, and the good file
// asked for next still loads: no loader, player, saver or downloader is held up, memory stays
// flat, nothing outside a named folder is removed, and the game ends.
require("audio_steps.js");
var fu = ge.FileUtils.getInstance(), A = jsb.AudioEngine, W = fu.getWritablePath();
var tc = director.getTextureCache();
var F = fu.fullPathForFilename("kinds/good.png").replace("good.png", "");  // the fixtures' folder
function size(texture) {
  return texture ? texture.getPixelsWide() + " x " + texture.getPixelsHigh() : "no texture";
}

var loaded = [];
step("images loaded in the background", function () {
  ["pipe.png", "zero.png", "huge.png", "loop-a.png", "good.png"].forEach(function (name) {
    tc.addImageAsync(F + name, function (texture) { loaded.push(name + ": " + size(texture)); });
  });
});
until("the five images", function () { return loaded.length === 5; });
step(null, function () { loaded.forEach(function (line) { log("  " + line); }); });

step("files of 20 GB and 2 GB read on the main thread", function () {
  log("  addImage of huge.png: " + size(tc.addImage(F + "huge.png")));
  log("  addImage of the relative zero.png: " + size(tc.addImage("kinds/zero.png")));
  log("  a bitmap-font label of huge.fnt: " + ge.Label.createWithBMFont(F + "huge.fnt", "text", null));
  var am = new ge.AssetsManager(F + "huge.manifest", W + "store");
  log("  a manager of huge.manifest has a local manifest: " + (am.getLocalManifest() !== null) +
      ", state " + am.getState());
  log("  the good image still loads: " + size(tc.addImage(F + "good.png")));
});

var ended = [];
step("a pipe played, then a good sound", function () {
  var pipe = A.play2d(F + "pipe.wav");
  A.setFinishCallback(pipe, function () { ended.push("pipe.wav"); });
  var good = A.play2d(F + "good.wav");
  A.setFinishCallback(good, function () { ended.push("good.wav"); });
});
until("the good sound's end", function () { return ended.indexOf("good.wav") >= 0; });
step(null, function () {
  log("  finished: " + ended.join(", "));
  A.end();
  log("  end() returned");
});

var rt = ge.RenderTexture.create(8, 4);
rt.beginWithClear(0, 0.5, 1, 1);
rt.end();
var saved = [];
step("saves onto a pipe and onto a link to /dev/zero, then a plain save", function () {
  ["pipe-save.png", "zero-save.png", "plain-save.png"].forEach(function (name) {
    rt.saveToFile(name, 1, true, function (texture, path) { saved.push(name); });
  });
});
until("the plain save", function () { return saved.indexOf("plain-save.png") >= 0; });
step(null, function () {
  log("  saved: " + saved.join(", ") + "; the plain one holds " +
      (fu.getFileSize(W + "plain-save.png") > 0 ? "an image" : "nothing") +
      "; the pipe is still a pipe: " + !fu.isFileExist(W + "pipe-save.png"));
});

var downloaded = [];
var downloader = new jsb.Downloader();
downloader.setOnTaskError(function (task, code, internal, text) {
  downloaded.push("error " + code + ": " + text.replace(W, "W/"));
});
downloader.setOnFileTaskSuccess(function () { downloaded.push("success"); });
step("a download whose temporary file is a pipe", function () {
  // The transfer never starts: nothing listens on port 9 here either.
  downloader.createDownloadFileTask("http://127.0.0.1:9/file.txt", W + "dl/file.txt");
});
until("the download's end", function () { return downloaded.length > 0; });
step(null, function () { log("  " + downloaded.join("; ")); });

step("a folder linked in from elsewhere, removed", function () {
  log("  removeDirectory(W/cache/): " + fu.removeDirectory(W + "cache/"));
  log("  the link is gone: " + !fu.isDirectoryExist(W + "cache") +
      "; the folder it pointed to keeps its file: " + fu.isFileExist(F + "../elsewhere/precious.txt"));
});
