// In real time, a render texture's save reports back as soon as its file is written: the
// callback runs while the loop waits between frames, before the next frame's update. Every
// update sets a frame interval of an hour, so no frame can come between a save and its callback
// however long the save takes (only the frame cap, a guard, could). A save reads the pixels at
// the end of a frame's drawing: PNG is saved from the first update (read at the end of frame
// 1); JPEG from the PNG's callback, which shortens the interval again so that frame 2 comes and
// is read; the JPEG's callback ends the game.
var director = ge.Director.getInstance();
var fu = ge.FileUtils.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
var frameInterval = director.getAnimationInterval();

var rt = ge.RenderTexture.create(32, 16);
rt.beginWithClear(0, 0.5, 1, 1);
rt.end();

var updates = 0;
var saves = [{ name: "timing.png", format: 1 }, { name: "timing.jpg", format: 0 }];
var next = 0;

// `frame`: the update count of the frame whose drawing the save reads.
function save(frame) {
  var name = saves[next].name;
  var format = saves[next++].format;
  log("saving " + name + ": " + rt.saveToFile(name, format, true, function (texture, path) {
    log(name + ": before the next frame " + (updates === frame) + ", written " +
        fu.isFileExist(path) + ", same render texture " + (texture === rt));
    fu.removeFile(path);
    if (next < saves.length) {
      director.setAnimationInterval(frameInterval);
      save(updates + 1);
    } else {
      director.end();
    }
  }));
}

var ticker = new ge.Node();
ticker.update = function () {
  ++updates;
  director.setAnimationInterval(3600);
  if (updates === 1) save(1);
};
ticker.scheduleUpdate();
scene.addChild(ticker);
