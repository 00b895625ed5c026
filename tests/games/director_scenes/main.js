// The director from script: one object for the game's life, the design size, scenes run,
// pushed, replaced and popped (each change seen from the next frame on), the frame count, and
// the reports of a few bad calls.
var director = ge.Director.getInstance();
log("one director: " + (director === ge.Director.getInstance()) + ", a ge.Director: " +
    (director instanceof ge.Director));
var size = director.getWinSize();
log("win size " + size.width + "x" + size.height + ", visible " +
    JSON.stringify(director.getVisibleSize()) + " from " + JSON.stringify(director.getVisibleOrigin()));
log("frames " + director.getTotalFrames() + ", running scene " + director.getRunningScene() +
    ", paused " + director.isPaused() + ", scheduler " + (director.getScheduler() instanceof ge.Scheduler) +
    " and the same object again: " + (director.getScheduler() === director.getScheduler()));

function scene(name) {
  var s = new ge.Scene();
  s.setName(name);
  return s;
}
function running() {
  var s = director.getRunningScene();
  return s ? s.getName() : String(s);
}
var first = scene("first"), second = scene("second"), third = scene("third");
director.runWithScene(first);
log("after runWithScene the running scene is " + running());

// One step per frame, from a timer on the director's scheduler.
var steps = [
  function () {
    log("frame " + director.getTotalFrames() + " updates before its scene switch: running " + running());
  },
  function () {
    log("running " + running() + " (the same object: " + (director.getRunningScene() === first) +
        "), first is running: " + first.isRunning());
    director.pushScene(second);
  },
  function () {
    log("pushed: running " + running() + ", first is running: " + first.isRunning());
    director.replaceScene(third);
  },
  function () {
    log("replaced: running " + running() + ", second is running: " + second.isRunning() +
        ", cleanup sent: " + director.isSendCleanupToScene());
    director.popScene();
  },
  function () {
    log("popped: running " + running() + ", first is running: " + first.isRunning() +
        ", third is running: " + third.isRunning());
    director.pushScene(second);
    director.pushScene(third);
  },
  function () {
    log("two pushed: running " + running());
    director.popToRootScene();
  },
  function () {
    log("back at the root: running " + running() + ", frames " + director.getTotalFrames() +
        ", delta time " + director.getDeltaTime().toFixed(6));
    director.popScene();
    log("popping the last scene ends the director after this frame: " +
        director.isPurgeDirectorInNextLoop());
  },
  function () {
    log("never reached: the director has ended");
  }
];
var driver = {};
director.getScheduler().schedule(function () {
  var step = steps.shift();
  if (step) step();
}, driver, 0, false);

// Bad calls: a report each, then undefined.
log("getInstance(1) -> " + ge.Director.getInstance(1));
log("new ge.Director().getWinSize() -> " + new ge.Director().getWinSize());
log("pushMatrix() -> " + director.pushMatrix());
log("pushMatrix('a', identity) -> " + director.pushMatrix("a", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]));
log("setAnimationInterval('0.5') -> " + director.setAnimationInterval("0.5") +
    ", interval still " + director.getAnimationInterval().toFixed(6));
log("setClearColor without a -> " + director.setClearColor({ r: 255, g: 0, b: 0 }));
log("setActionManager({}) -> " + director.setActionManager({}));
log("classes of later areas give null: texture cache " + director.getTextureCache() +
    "; the view is a ge.GLView: " + (director.getOpenGLView() instanceof ge.GLView));
log("the action manager is a ge.ActionManager " + (director.getActionManager() instanceof ge.ActionManager));
log("event dispatcher: a ge.EventDispatcher " +
    (director.getEventDispatcher() instanceof ge.EventDispatcher) + ", the same object again " +
    (director.getEventDispatcher() === director.getEventDispatcher()));
log("matrix stack: " + director.pushMatrix(0, [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1]) +
    ", top " + JSON.stringify(director.getMatrix(0).slice(0, 6)) + ", popped " +
    (director.popMatrix(0), JSON.stringify(director.getMatrix(0).slice(0, 6))));
log("convertToGL(10, 20) -> " + JSON.stringify(director.convertToGL({ x: 10, y: 20 })));
