// fixedWindowSize keeps the window at the ratio it had (here 405 x 720, no window manager, so no
// frame): every later size, the script's own setFrameSize included, is corrected before the view
// adopts it. The height leads (the frame adds no more to the width than to the height), the
// width is at least 250 and the height at most the screen's 1024 less 40.
var C = GaleWin32Extra;
var director = ge.Director.getInstance();
var view = director.getOpenGLView();
function size() {
  var s = view.getFrameSize();
  return s.width + " by " + s.height;
}
log("before: " + size());
C.fixedWindowSize(1);
log("with an argument: the window may still take any size");
var steps = [
  [600, 600],   // 337 by 600
  [100, 100],   // too narrow: 250 by 444
  [405, 2000],  // too tall: 553 by 984
  [270, 480],   // already at the ratio
];
var step = -1;
var asked = "";
var waited = 0;
var scene = new ge.Scene();
var ticker = new ge.Node();
scene.addChild(ticker);
director.runWithScene(scene);
function next() {
  step++;
  if (step === 0) {
    C.fixedWindowSize();
    log("fixed at " + size());
  }
  if (step >= steps.length) {
    log("done");
    close();
    return;
  }
  view.setFrameSize(steps[step][0], steps[step][1]);
  asked = size();
  waited = 0;
}
ticker.update = function () {
  // The corrected size arrives with the window system's answer to the resize.
  if (step >= 0 && step < steps.length) {
    waited++;
    var now = size();
    if (now === asked && waited < 120) return;
    if (waited < 10) return;  // a correction of the correction would show by now
    log("asked " + steps[step][0] + " by " + steps[step][1] + ", got " + now);
  }
  next();
};
ticker.scheduleUpdate();
