// Motion streaks moved 5 points a frame to the right by MoveBy from x 50 over a black window
// (expected.captures checks frame 10: the strip is 10 points high and fades towards its tail),
// their properties and the messages of their members.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 0, a: 255 });
var dot = director.getTextureCache().addImage("res/dot.png");
var red = { r: 255, g: 0, b: 0 };

function moving(streak, y) {
  streak.setPosition(50, y);
  streak.runAction(ge.MoveBy.create(1, { x: 300, y: 0 }));
  scene.addChild(streak);
  return streak;
}
// Window rows: 360 plain, 520 textured, 620 fast mode, 420 without its image, 270 no stroke,
// 170 reset.
var plain = moving(ge.MotionStreak.create(0.5, 1, 10, red, null), 360);
var textured = moving(ge.MotionStreak.create(0.5, 1, 10, { r: 255, g: 255, b: 255 }, dot), 200);
var fast = moving(ge.MotionStreak.create(0.5, 1, 10, red, null), 100);
fast.setFastMode(true);
var noImage = moving(ge.MotionStreak.create(0.5, 1, 10, { r: 0, g: 0, b: 255 }, "res/missing.png"), 300);
var thin = moving(ge.MotionStreak.create(0.5, 1, 10, red, null), 450);
thin.setStroke(0);
var cleared = moving(ge.MotionStreak.create(0.5, 1, 10, red, null), 550);
var tinted = ge.MotionStreak.create(1, 2, 3, red, null);
tinted.tintWithColor({ r: 0, g: 255, b: 0 });

log("plain: fade " + plain.getFadeTime() + ", min seg " + plain.getMinSeg() + ", stroke " +
    plain.getStroke() + ", texture " + plain.getTexture() + ", blend " + JSON.stringify(plain.getBlendFunc()));
log("textured: " + (textured.getTexture() === dot) + ", fast mode " + fast.isFastMode() + "/" +
    plain.isFastMode() + ", started " + plain.isStartingPositionInitialized() + "/" +
    tinted.isStartingPositionInitialized());
log("an image that does not load: texture " + noImage.getTexture());
log("tinted: " + JSON.stringify(tinted.getColor()));
var made = new ge.MotionStreak();
log("constructed: " + made.initWithFade(0.25, 1, 4, red, "res/dot.png") + ", texture " +
    (made.getTexture() === dot) + ", then none " + (made.setTexture(null), made.getTexture()));
made.setFadeTime(2);
made.setMinSeg(3);
made.setStroke(5);
made.setStartingPositionInitialized(true);
made.setBlendFunc({ src: 1, dst: 771 });
log("set: " + [made.getFadeTime(), made.getMinSeg(), made.getStroke(),
               made.isStartingPositionInitialized(), JSON.stringify(made.getBlendFunc())].join(" "));

// --- messages
log("create with 4 " + ge.MotionStreak.create(0.5, 1, 10, red));
log("create with 6 " + ge.MotionStreak.create(0.5, 1, 10, red, null, 1));
log("colour without b " + ge.MotionStreak.create(0.5, 1, 10, { r: 1, g: 2 }, null));
log("fade as a string " + ge.MotionStreak.create("0.5", 1, 10, red, null));
log("a number as the path: texture " + ge.MotionStreak.create(0.5, 1, 10, red, 7).getTexture());
log("setTexture('x') " + plain.setTexture("x"));
log("reset(1) " + plain.reset(1));

var watcher = new ge.Node();
watcher.update = function () {
  if (director.getTotalFrames() === 9) {
    cleared.reset();
    log("frame 10: x " + plain.getPositionX());
  }
};
watcher.scheduleUpdate();
scene.addChild(watcher);
