// Work that other threads finish reaches the game whichever scheduler the director holds: a
// render texture's save, jsb.initTextureAsync and the texture cache's addImageAsync are all
// started before the script installs a new scheduler (the one they started under is let go),
// and every callback runs. The first callback swaps the scheduler again and ends the audio engine,
// which must not lose the others. Callbacks come in any order; they are reported in a fixed one.
var director = ge.Director.getInstance();
var fu = ge.FileUtils.getInstance();
var results = {};
var expected = ["save", "initTextureAsync", "addImageAsync"];
var callbacks = 0;
var swapped = null;

function report(what, text) {
  results[what] = text;
  if (++callbacks === 1) {
    swapped = new ge.Scheduler();
    director.setScheduler(swapped);
    jsb.AudioEngine.end();
  }
  if (callbacks < expected.length) return;
  expected.forEach(function (name) { log(name + ": " + results[name]); });
  log("the scheduler swapped in a callback is the director's: " + (director.getScheduler() === swapped));
  director.end();
}

var rt = ge.RenderTexture.create(8, 4);
rt.beginWithClear(1, 0, 0, 1);
rt.end();
log("save started: " + rt.saveToFile("swap.png", 1, true, function (texture, path) {
  var written = fu.isFileExist(path);
  fu.removeFile(path);
  report("save", "written " + written);
}));
var texture = new ge.Texture2D();
jsb.initTextureAsync(texture, "res/async.png", function (ok) {
  report("initTextureAsync", ok + ", " + texture.getPixelsWide() + "x" + texture.getPixelsHigh());
});
director.getTextureCache().addImageAsync("res/cache.png", function (loaded) {
  report("addImageAsync", loaded ? loaded.getPixelsWide() + "x" + loaded.getPixelsHigh() : "null");
});

director.setScheduler(new ge.Scheduler());
log("scheduler replaced while the work runs");
director.runWithScene(new ge.Scene());
