// A save writes what the frame it was asked in draws, whatever happens to the render texture
// after it: an auto-drawn target whose clear colour changes every frame is saved with the
// colour of the asking frame (not the previous frame's, which the target held at the call, nor
// the next one's); a target removed and dropped right after its save is still written and passed
// to the callback; a save in flight when the script engine restarts still writes its file, and
// its callback is not called in the next lifetime.
var director = ge.Director.getInstance();
var fu = ge.FileUtils.getInstance();
var W = fu.getWritablePath();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setAnimationInterval(1 / 60);

var updates = 0;
var ticker = new ge.Node();
scene.addChild(ticker);

// The harness empties the writable folder before each run, so the marker of the restart is
// there only in the second lifetime of this run.
var marker = W + "restarted.txt";
function removeIfThere(path) {
  if (fu.isFileExist(path)) fu.removeFile(path);
}
var restarted = fu.isFileExist(marker);
removeIfThere(marker);
if (restarted) {
  log("second lifetime");
  ticker.update = function () {
    if (fu.isFileExist(W + "inflight.png")) {
      log("in-flight save written: true");
      director.end();
    } else if (++updates === 600) {
      log("in-flight save written: false");
      director.end();
    }
  };
} else {
  ["cycled.png", "removed.png", "inflight.png"].forEach(function (name) {
    removeIfThere(W + name);
  });
  var colours = [{ r: 255, g: 0, b: 0, a: 255 }, { r: 0, g: 255, b: 0, a: 255 },
                 { r: 0, g: 0, b: 255, a: 255 }];
  var cycling = ge.RenderTexture.create(8, 8);
  cycling.setAutoDraw(true);
  cycling.setClearFlags(0x4000);  // GL_COLOR_BUFFER_BIT
  cycling.setPosition(100, 100);
  scene.addChild(cycling);

  var removed = ge.RenderTexture.create(4, 4);
  removed.beginWithClear(1, 1, 0, 1);
  removed.end();
  scene.addChild(removed);

  var inFlight = ge.RenderTexture.create(4, 4);
  inFlight.beginWithClear(1, 0, 1, 1);
  inFlight.end();

  var called = 0;
  var restartAsked = false;
  ticker.update = function () {
    ++updates;
    // Frame n clears with colours[n % 3]: red, green, blue, red...
    cycling.setClearColor(colours[updates % 3]);
    if (updates === 5) {
      // The target holds frame 4's green now; this frame draws blue, the next red.
      log("save of the cycling target: " + cycling.saveToFile("cycled.png", 1, true,
          function (texture, path) {
            ++called;
            log("cycled.png: callback, same render texture " + (texture === cycling));
          }));
      log("save of the removed target: " + removed.saveToFile("removed.png", 1, true,
          function (texture, path) {
            ++called;
            log("removed.png: callback, written " + fu.isFileExist(path) + ", a render texture " +
                (texture instanceof ge.RenderTexture));
          }));
      removed.removeFromParent();
      removed = null;
    } else if (called === 2 && !restartAsked) {
      restartAsked = true;
      fu.writeStringToFile("restarted", marker);
      log("save in flight: " + inFlight.saveToFile("inflight.png", 1, true, function () {
        log("in-flight callback called");  // never: the restart comes first
      }));
      __restartVM();
    } else if (updates === 600) {
      log("callbacks so far " + called);
      director.end();
    }
  };
}
ticker.scheduleUpdate();
