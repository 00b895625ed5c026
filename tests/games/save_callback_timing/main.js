// In real time, a render texture's save reports back as soon as its file is written: the
// callback runs while the loop waits between frames, before the next frame's update. The frame
// interval is an hour, so no frame can come between a save and its callback however long the
// save takes; only the frame cap (a guard) could. PNG is saved from the first frame's update,
// JPEG from the PNG's callback; the JPEG's callback ends the game.
var director = ge.Director.getInstance();
var fu = ge.FileUtils.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setAnimationInterval(3600);

var rt = ge.RenderTexture.create(32, 16);
rt.beginWithClear(0, 0.5, 1, 1);
rt.end();

var updates = 0;
var saves = [{ name: "timing.png", format: 1 }, { name: "timing.jpg", format: 0 }];
var next = 0;

function save() {
  var name = saves[next].name;
  var format = saves[next++].format;
  var savedAt = updates;
  log("saving " + name + ": " + rt.saveToFile(name, format, true, function (texture, path) {
    log(name + ": before the next frame " + (updates === savedAt) + ", written " +
        fu.isFileExist(path) + ", same render texture " + (texture === rt));
    fu.removeFile(path);
    if (next < saves.length) {
      save();
    } else {
      director.end();
    }
  }));
}

var ticker = new ge.Node();
ticker.update = function () {
  if (++updates === 1) save();
};
ticker.scheduleUpdate();
scene.addChild(ticker);
