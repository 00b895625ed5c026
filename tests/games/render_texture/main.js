// Render textures: drawn into from script and by auto draw, read back with newImage and saved
// with every form of saveToFile. expected.captures checks the files written below the writable
// folder pixel by pixel and frame 16, where the auto-drawn target and a sprite of the saved JPEG
// show in the window; the callbacks report here. The game runs in real time, and the frames
// after the first wait for the saves' callbacks however long the worker takes (a long animation
// interval, shortened again by the last callback); the game ends itself once frame 16 is drawn
// and the worker has reported on every save (the frame cap is only a guard).
var director = ge.Director.getInstance();
var fu = ge.FileUtils.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 0, a: 255 });
var W = fu.getWritablePath();
function tail(path) { return path.substring(W.length); }

// --- a target cleared red and read back at once
var red = ge.RenderTexture.create(4, 4);
red.beginWithClear(1, 0, 0, 1);
red.end();
var image = red.newImage();
log("red: " + image.getWidth() + "x" + image.getHeight() + ", alpha " + image.hasAlpha() +
    ", premultiplied " + image.hasPremultipliedAlpha() + ", format " + image.getRenderFormat());
log("clear colour: " + JSON.stringify(red.getClearColor()));
red.setClearColor({ r: 255, g: 0, b: 0, a: 255 });
log("set to red: " + JSON.stringify(red.getClearColor()));

// --- the 4x2 sprite drawn into an 8x8 target cleared blue, at design point (2, 3)
var texture = director.getTextureCache().addImage("res/4x2.png");
texture.setAliasTexParameters();
var sprite = new ge.Sprite();
sprite.initWithTexture(texture);
sprite.setAnchorPoint({ x: 0, y: 0 });
sprite.setPosition(2, 3);
var painted = ge.RenderTexture.create(8, 8, 2, 0x88F0);
painted.beginWithClear(0, 0, 1, 1, 1, 0);
sprite.visit();
painted.end();
log("top-first image saved: " + painted.newImage().saveToFile(W + "rt_top.png", false));
log("bottom-first image saved: " + painted.newImage(false).saveToFile("rt_bottom.png", false));

// --- the forms of saveToFile
// The callbacks' reports are logged together once all three have run: they arrive from the
// saves' worker at whatever frame it finishes, and the log's order must not depend on that.
var reports = [];
var frameInterval = director.getAnimationInterval();
director.setAnimationInterval(3600);
function reporter(label) {
  return function (rt, path) {
    reports.push(label + ": this " + (this === rt) + ", render texture " +
                 (rt instanceof ge.RenderTexture) + ", " + tail(path) + ", written " +
                 fu.isFileExist(path) + ", " + arguments.length + " arguments");
    if (reports.length === 3) director.setAnimationInterval(frameInterval);
  };
}
var later = reporter("never");
log("flag form, null flag, callback: " + red.saveToFile("rt_red.png", null, reporter("rt_red.png")));
log("format form by true, function only sets the flag: " + red.saveToFile("x.png", true, later));
log("format JPEG with flag and callback: " +
    red.saveToFile("rt_red.jpg", 0, false, reporter("rt_red.jpg")));
log("one argument: " + painted.saveToFile("rt_sprite.png"));
log("format JPEG of the sprite: " + painted.saveToFile("rt_sprite.jpg", 0));
log("flag form by a string, JPEG by the name: " +
    painted.saveToFile("rt_by_ext.jpeg", "yes", reporter("rt_by_ext.jpeg")));
log("outside the writable folder: " + red.saveToFile("../escape.png", later) + " " +
    red.saveToFile("/tmp/escape.png", later) + " " + red.saveToFile("a/./b.png") + " " +
    red.saveToFile("", later));
log("an unknown format: " + red.saveToFile("f.png", 7));

// --- keep matrix: the window's projection, so a 405x720 design maps onto the 81x144 target
var kept = ge.RenderTexture.create(81, 144);
kept.setKeepMatrix(true);
var block = ge.LayerColor.create({ r: 0, g: 255, b: 0, a: 255 }, 205, 360);
kept.beginWithClear(0, 0, 0, 1);
block.visit();
kept.end();
kept.saveToFile("rt_keep.png");
// A virtual viewport: the target shows the window's top-right quarter (from design point
// (205, 360)), so a block there lands on the same pixels.
var quarter = ge.RenderTexture.create(81, 144);
quarter.setVirtualViewport({ x: 205, y: 360 }, { x: 0, y: 0, width: 405, height: 720 },
                           { x: 0, y: 0, width: 81, height: 144 });
block.setPosition(205, 360);
quarter.beginWithClear(0, 0, 0, 1);
block.visit();
quarter.end();
quarter.saveToFile("rt_virtual.png");

// --- auto draw: each frame the target is cleared green and its child (a red square at target
// pixels 8..24) drawn into it; the target shows centred on (200, 360).
var auto = ge.RenderTexture.create(64, 64);
auto.setPosition(200, 360);
auto.setAutoDraw(true);
auto.setClearFlags(0x4000);
auto.setClearColor({ r: 0, g: 255, b: 0, a: 255 });
auto.addChild(ge.LayerColor.create({ r: 255, g: 0, b: 0, a: 255 }, 16, 16));
auto.getChildren()[0].setPosition(8, 8);
scene.addChild(auto);
log("auto draw " + auto.isAutoDraw() + ", clear flags " + auto.getClearFlags() +
    ", sprite " + (auto.getSprite() instanceof ge.Sprite));

// --- uninitialised, wrong sizes and unbalanced calls
var bare = new ge.RenderTexture();
bare.begin();
bare.end();
log("uninitialised: newImage " + bare.newImage() + ", saveToFile " + bare.saveToFile("bare.png"));
log("then initialised: " + bare.initWithWidthAndHeight(2, 2, 2) + ", image " +
    bare.newImage().getWidth());
log("sizes: " + ge.RenderTexture.create(0, 4) + " " + ge.RenderTexture.create(4, -1) + " " +
    ge.RenderTexture.create(100000, 4) + " " + bare.initWithWidthAndHeight(0, 2, 2));
red.end();  // never begun
red.begin();
red.begin();  // already begun
red.end();
var open = ge.RenderTexture.create(2, 2);
open.begin();  // left open: the frame's render ends it

// --- argument counts and kinds
log("create(4, 'x') " + ge.RenderTexture.create(4, "x"));
log("saveToFile() " + red.saveToFile());
log("saveToFile with 4, a string second " + red.saveToFile("q.png", "s", true, later));
log("newImage(1, 2) " + red.newImage(1, 2));
log("initWithWidthAndHeight(4, 4) " + red.initWithWidthAndHeight(4, 4));
log("beginWithClear(1, 2, 3) " + red.beginWithClear(1, 2, 3));
log("clear(1) " + red.clear(1));

// --- after the saves: the JPEG read back as a texture and shown 10 times at (300, 600)
var jpegShown = false;
var lastSaveReported = false;
var checker = new ge.Node();
checker.update = function () {
  var frame = director.getTotalFrames();
  if (frame === 1) {
    open.end();  // its begin ended with the last frame
  } else if (frame >= 4 && reports.length === 3 && !jpegShown) {
    // The files are complete once their callbacks have run (the saves' worker may take a few
    // frames).
    jpegShown = true;
    reports.forEach(function (line) { log(line); });
    var jpeg = new ge.Image();
    log("saved JPEG: " + jpeg.initWithImageFile(W + "rt_red.jpg") + ", type " + jpeg.getFileType() +
        ", " + jpeg.getWidth() + "x" + jpeg.getHeight() + ", alpha " + jpeg.hasAlpha());
    var shown = new ge.Sprite();
    shown.initWithTexture(director.getTextureCache().addImage(W + "rt_red.jpg"));
    shown.setPosition(300, 600);
    shown.setScale(10);
    scene.addChild(shown);
    // Queued last, so the line about it follows every line above. The worker saves in order,
    // so the callback of the save queued after it comes after that line.
    log("a missing folder is queued: " + red.saveToFile("no/such/folder.png", false, later));
    red.saveToFile("rt_last.png", 1, true, function () {
      log("the save queued after it reports back");
      lastSaveReported = true;
    });
  } else if (frame >= 16 && lastSaveReported) {
    director.end();
  }
};
checker.scheduleUpdate();
scene.addChild(checker);
