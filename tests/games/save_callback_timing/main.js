// In real time, a render texture's save reports back as soon as its file is written: the
// callback runs between frames, before the next frame's update, even with frames half a second
// apart. PNG and JPEG are saved one after the other; the game then ends itself.
var director = ge.Director.getInstance();
var fu = ge.FileUtils.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setAnimationInterval(0.5);

var rt = ge.RenderTexture.create(32, 16);
rt.beginWithClear(0, 0.5, 1, 1);
rt.end();

var updates = 0;
var saves = [{ name: "timing.png", format: 1 }, { name: "timing.jpg", format: 0 }];
var next = 0;
var waiting = false;

function save() {
  var name = saves[next].name;
  var format = saves[next++].format;
  var savedAt = updates;
  waiting = true;
  log("saving " + name + ": " + rt.saveToFile(name, format, true, function (texture, path) {
    waiting = false;
    log(name + ": before the next frame " + (updates === savedAt) + ", written " +
        fu.isFileExist(path) + ", same render texture " + (texture === rt));
    fu.removeFile(path);
  }));
}

var ticker = new ge.Node();
ticker.update = function () {
  ++updates;
  if (waiting) return;
  if (next < saves.length) {
    save();
  } else {
    director.end();
  }
};
ticker.scheduleUpdate();
scene.addChild(ticker);
