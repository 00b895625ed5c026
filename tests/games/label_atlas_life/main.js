// Labels whose fonts come and go: hostile sizes, thousands of sizes in one frame,
// director.purgeCachedData() from a label's own update while another label is dropped, and
// font files deleted after their atlases were made. Every refusal is one line, and what stays
// on the stage keeps drawing (expected.captures checks frame 12).
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
var fu = ge.FileUtils.getInstance();
var textures = director.getTextureCache();
var FONT = "res/font.ttf";
var COPY = "res/copy.ttf";
var ZERO = { width: 0, height: 0 };

function size(label) {
  var s = label.getContentSize();
  return Math.round(s.width) + " x " + Math.round(s.height);
}
function place(label, x, y) {
  label.setAnchorPoint({ x: 0, y: 0 });
  label.setPosition(x, y);
  scene.addChild(label);
  return label;
}
function describe(label) { return label instanceof ge.Label ? "a label, " + size(label) : String(label); }
function cached(file) { return textures.getTextureForKey(fu.fullPathForFilename(file)) !== null; }

// Sizes that round to no pixel or past 512 pixels: refused, one line each.
log("TTF at 0.4: " + ge.Label.createWithTTF("x", FONT, 0.4, ZERO, 0, 0));
log("TTF at 512.6: " + ge.Label.createWithTTF("x", FONT, 512.6, ZERO, 0, 0));
log("system font at 0.3: " + ge.Label.createWithSystemFont("x", "Liberation Sans", 0.3));
// A system-font label set to such a size afterwards refuses it with a line and keeps drawing at
// its size, and takes a size it can.
var system = place(ge.Label.createWithSystemFont("lll", "Liberation Sans", 40), 300, 600);
system.setSystemFontSize(0.3);
log("system label at 0.3: " + size(system));

// Made before their files go (the bitmap fonts' pages are in the texture cache).
var copied = place(ge.Label.createWithTTF("ll", COPY, 60, ZERO, 0, 0), 20, 600);
var blockA = place(ge.Label.createWithBMFont("res/ab.fnt", "AA", null), 200, 500);
var blockC = place(ge.Label.createWithBMFont("res/cd.fnt", "C", null), 300, 500);
blockA.setScale(4);
var purger = place(ge.Label.createWithTTF("lll", FONT, 40, ZERO, 0, 0), 20, 300);
var dropped = place(ge.Label.createWithTTF("dropped", FONT, 41, ZERO, 0, 0), 20, 200);
var many = [];
var frame = 0;

// The label's own update purges the caches after dropping another label.
purger.update = function () {
  if (frame !== 10) return;
  scene.removeChild(dropped);
  dropped = null;
  __jsc__.garbageCollect();
  director.purgeCachedData();
  log("purged from a label's update; it still draws at " + size(purger) + ", A's page kept " +
      cached("res/ab.png") + ", C's page kept " + cached("res/cd.png"));
};
purger.scheduleUpdate();

scene.update = function () {
  ++frame;
  if (frame === 2) {
    // A TTF file deleted after its atlas was made: new sizes and letters still come from the
    // face loaded then; a label that left the stage and comes back draws as before.
    var before = size(copied);
    scene.removeChild(copied);
    log("copy.ttf removed: " + fu.removeFile(fu.fullPathForFilename(COPY)));
    var larger = place(ge.Label.createWithTTF("l", COPY, 101, ZERO, 0, 0), 20, 400);
    log("a new size of the deleted font: " + (larger !== null) + ", " + size(larger));
    scene.addChild(copied);
    log("back on the stage: " + (size(copied) === before));
    // A bitmap font deleted: a new label of it is refused; the one on the stage keeps drawing.
    log("ab.fnt removed: " + fu.removeFile(fu.fullPathForFilename("res/ab.fnt")));
    // A new label of it shares the atlas its label on the stage still holds.
    log("a new label of the deleted bitmap font: " +
        describe(ge.Label.createWithBMFont("res/ab.fnt", "A", null)));
    scene.removeChild(blockA);
    scene.addChild(blockA);
    log("bitmap label back on the stage: " + size(blockA));
  } else if (frame === 4) {
    // Thousands of distinct sizes in one frame (they draw at four pixel sizes).
    for (var i = 0; i < 3000; ++i) many.push(place(ge.Label.createWithTTF("7", FONT, 30 + i * 0.001, ZERO, 0, 0), 200, 100));
    log("3000 labels, the first and the last " + size(many[0]) + ", " + size(many[2999]));
  } else if (frame === 5) {
    many.forEach(function (label) { scene.removeChild(label); });
    many = [];
  } else if (frame === 6) {
    system.setSystemFontSize(40);
    log("system label at 40 again: " + size(system));
    // C's label goes; once collected, its page is used by nothing.
    scene.removeChild(blockC);
    blockC = null;
  } else if (frame === 7) {
    __jsc__.garbageCollect();
  } else if (frame === 13) {
    scene.removeChild(blockA);
    blockA = null;
  } else if (frame === 14) {
    __jsc__.garbageCollect();
  } else if (frame === 15) {
    // Once its last label went, the deleted bitmap font is read again, and refused.
    log("the deleted bitmap font once its label went: " +
        ge.Label.createWithBMFont("res/ab.fnt", "A", null));
  }
};
scene.scheduleUpdate();
scene.scheduleOnce(function () { close(); }, 17 / 60);
