// fixedWindowSize keeps the window at the ratio it had: every later size, the script's own
// setFrameSize included, is corrected before the view adopts it. The ratio is the outer
// window's, frame included, applied to the window's area; the side the frame adds less to leads
// (the height on a tie), the width is at least 250 and the height at most the screen's less 40.
// frame.sh reports the frame and the screen. On a bare X server (no window manager, so
// no frame; a 1024-pixel screen) each size must be the one written in `steps`; under a window
// manager that frames the window, the one the same rules give for that frame.
var C = GaleWin32Extra;
var director = ge.Director.getInstance();
var view = director.getOpenGLView();
var fu = ge.FileUtils.getInstance();
function size() {
  var s = view.getFrameSize();
  return s.width + " by " + s.height;
}
log("before: " + size());
C.fixedWindowSize(1);
log("with an argument: the window may still take any size");
// Asked size, then the size without a frame on a 1024-pixel screen.
var steps = [
  [600, 600, 337, 600],   // the height leads
  [100, 100, 250, 444],   // too narrow
  [405, 2000, 553, 984],  // too tall
  [270, 480, 270, 480],   // already at the ratio
];
var frame = null;
var waitedForFrame = 0;
var step = -1;
var asked = "";
var waited = 0;
var scene = new ge.Scene();
var ticker = new ge.Node();
scene.addChild(ticker);
director.runWithScene(scene);

// The host's rules, in its float arithmetic, for a window with this frame.
function truncated(value) {
  if (!(value >= 1)) return 1;
  return value >= 65535 ? 65535 : Math.floor(value);
}
function corrected(width, height) {
  var f = Math.fround;
  var frameWidth = frame.left + frame.right, frameHeight = frame.top + frame.bottom;
  var ratio = f(f(720 + frameHeight) / f(405 + frameWidth));
  var w = width, h = height;
  if (frameWidth < frameHeight) h = truncated(f(w * ratio));
  else w = truncated(f(h / ratio));
  if (w < 250) {
    w = 250;
    h = truncated(f(ratio * 250));
  } else if (frame.screenHeight > 0 && h > Math.max(1, frame.screenHeight - 40)) {
    h = Math.max(1, frame.screenHeight - 40);
    w = truncated(f(h / ratio));
  }
  return [w, h];
}
// A corrected size is a resize of its own, corrected again until nothing changes (with a frame,
// the width that a clamped height gives can lead to a height a pixel less).
function framedSize(width, height) {
  var size = corrected(width, height);
  for (var i = 0; i < 10; ++i) {
    var again = corrected(size[0], size[1]);
    if (again[0] === size[0] && again[1] === size[1]) break;
    size = again;
  }
  return size[0] + " by " + size[1];
}
function expected(s) {
  var bare = frame.left + frame.right + frame.top + frame.bottom === 0 && frame.screenHeight === 1024;
  return bare ? s[2] + " by " + s[3] : framedSize(s[0], s[1]);
}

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
  if (!frame) {
    // The ratio is measured once the window manager (if any) has framed the window.
    var path = fu.getWritablePath() + "frame.json";
    if (fu.isFileExist(path)) {
      frame = JSON.parse(fu.getStringFromFile(path));
    } else if (++waitedForFrame < 600) {
      return;  // a guard: frame.sh answers within a second or two
    } else {
      log("no frame.json came");
      close();
      return;
    }
  }
  // The corrected size arrives with the window system's answer to the resize (with a frame,
  // the answer to the correction may correct it once more). A size already at the ratio is
  // given 120 frames to show a correction it should not get; any other is awaited, the guard
  // only ends a wait for a size that never comes.
  if (step >= 0 && step < steps.length) {
    waited++;
    var now = size();
    var want = expected(steps[step]);
    if (!(now === want && waited >= (want === asked ? 120 : 10)) && waited < 600) return;
    log("asked " + steps[step][0] + " by " + steps[step][1] +
        (now === want ? ": the size at the fixed ratio" : ", got " + now + ", not " + want +
         " (frame " + JSON.stringify(frame) + ")"));
  }
  next();
};
ticker.scheduleUpdate();
