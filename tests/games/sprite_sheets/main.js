// Sheets of each format, the frame cache, frames of script's own, and sprites showing files,
// textures and named frames; every bad call gives its report and leaves things as they were.
var director = ge.Director.getInstance();
director.runWithScene(new ge.Scene());
var fc = ge.SpriteFrameCache.getInstance();
var show = function (v) { return JSON.stringify(v); };
var frame = function (name) {
  var f = fc.getSpriteFrame(name);
  return f === null ? "null" : show(f.getRect()) + (f.isRotated() ? " rotated" : "") +
      " offset " + show(f.getOffset()) + " original " + show(f.getOriginalSize());
};

// --- sheets ---------------------------------------------------------------------------------
log("A same cache object: " + (ge.SpriteFrameCache.getInstance() === fc));
["sheets/plain.plist", "sheets/one.plist", "sheets/two.plist", "sheets/three.plist",
 "sheets/damaged.plist", "sheets/future.plist", "sheets/missing.plist"].forEach(function (sheet) {
  fc.addSpriteFrames(sheet);
  log(sheet + " loaded " + fc.isSpriteFramesWithFileLoaded(sheet));
});
["a0", "b0", "a1", "b1", "a2", "r2", "a3", "alias-a", "good", "bad-rect", "x"].forEach(function (name) {
  log("  " + name + ": " + frame(name));
});
var a1 = fc.getSpriteFrame("a1");
log("B same frame object again: " + (fc.getSpriteFrame("a1") === a1) + ", its texture is the cached image: " +
    (a1.getTexture() === director.getTextureCache().getTextureForKey("sheets/img/4x2.png")) +
    ", one texture for two sheets naming it: " + (fc.getSpriteFrame("a2").getTexture() === a1.getTexture()));

// --- frames of script's own -------------------------------------------------------------------
var mine = ge.SpriteFrame.create("sheets/plain.png", { x: 1, y: 0, width: 1, height: 1 });
log("C create " + (mine instanceof ge.SpriteFrame) + " " + show(mine.getRect()) + " texture " +
    mine.getTexture().getPixelsWide());
var long = ge.SpriteFrame.create("sheets/plain.png", { x: 0, y: 0, width: 2, height: 2 }, true,
                                 { x: 1, y: 2 }, { width: 6, height: 4 });
log("  five arguments: rotated " + long.isRotated() + " offset " + show(long.getOffset()) +
    " original " + show(long.getOriginalSize()));
log("  three arguments -> " + ge.SpriteFrame.create("sheets/plain.png", { x: 0, y: 0, width: 1, height: 1 }, true));
log("  createWithTexture(null, rect) -> " + ge.SpriteFrame.createWithTexture(null, { x: 0, y: 0, width: 1, height: 1 }));
fc.addSpriteFrame(mine, "mine");
log("D added frame comes back as the same object: " + (fc.getSpriteFrame("mine") === mine) +
    ", unknown name " + fc.getSpriteFrame("nope") + ", retain " + mine.retain());
var copy = mine.clone();
log("  clone is another object with the same rect: " + (copy !== mine) + " " + show(copy.getRect()));
copy.setAnchorPoint({ x: 0, y: 1 });
log("  anchor " + copy.hasAnchorPoint() + " " + show(copy.getAnchorPoint()) + "; setTexture(null) keeps it: " +
    (copy.setTexture(null), copy.getTexture() !== null));

// --- sprites ------------------------------------------------------------------------------------
var s = new ge.Sprite();
log("E initWithSpriteFrameName " + s.initWithSpriteFrameName("a1") + " size " + show(s.getContentSize()) +
    " displays a1 " + s.isFrameDisplayed(a1) + " frame back " + (s.getSpriteFrame() === a1) +
    " resource " + s.getResourceType() + " " + s.getResourceName());
s.setSpriteFrame("b1");
log("F setSpriteFrame('b1') rect " + show(s.getTextureRect()) + " size " + show(s.getContentSize()) +
    " offset position " + show(s.getOffsetPosition()));
s.setSpriteFrame("nope");
log("  unknown name leaves b1: " + show(s.getTextureRect()));
fc.addSpriteFrame(fc.getSpriteFrame("a0"), "5");
s.setSpriteFrame(5);
log("  a number is a name: " + (s.getSpriteFrame() === fc.getSpriteFrame("5")));
fc.addSpriteFrame(fc.getSpriteFrame("a3"), "[object Object]");
s.setSpriteFrame({});
log("  a plain object is its string form: " + (s.getSpriteFrame() === fc.getSpriteFrame("a3")));
s.setSpriteFrame(mine);
log("  a frame object: " + (s.getSpriteFrame() === mine));
var rotated = new ge.Sprite();
rotated.initWithSpriteFrame(fc.getSpriteFrame("r2"));
log("G rotated frame: rotated " + rotated.isTextureRectRotated() + " size " + show(rotated.getContentSize()));
var fromFile = new ge.Sprite();
log("H initWithFile " + fromFile.initWithFile("sheets/plain.png") + " " + show(fromFile.getTextureRect()) +
    " blend " + show(fromFile.getBlendFunc()) + " atlas " + fromFile.getTextureAtlas() + " anchor " +
    show(fromFile.getAnchorPoint()));
log("  with a rect missing its width -> " + fromFile.initWithFile("sheets/plain.png", { x: 0 }));
log("  initWithTexture(texture, rect, true) " + fromFile.initWithTexture(a1.getTexture(), { x: 0, y: 0, width: 1, height: 2 }, true) +
    " rotated " + fromFile.isTextureRectRotated() + "; four arguments -> " +
    fromFile.initWithTexture(a1.getTexture(), { x: 0, y: 0, width: 1, height: 2 }, true, 4));
fromFile.setTexture("sheets/plain.png");
log("  setTexture(file) " + show(fromFile.getTextureRect()) + " resource " + fromFile.getResourceType() +
    "; setTexture(texture) same object " + (fromFile.setTexture(a1.getTexture()), fromFile.getTexture() === a1.getTexture()));
fromFile.setTexture(null);
fromFile.setFlippedX(true);
log("  flipped " + fromFile.isFlippedX() + " " + fromFile.isFlippedY() + "; missing file keeps the texture: " +
    (fromFile.setTexture("sheets/none.png"), fromFile.getTexture() === a1.getTexture()));
var flip = ge.FlipY.create(true);
flip.startWithTarget(fromFile);
flip.step(0);
log("  FlipY flips a sprite: " + fromFile.isFlippedY());
fromFile.setDisplayFrameWithAnimationName("walk", 3);
log("I ge.Sprite.create " + typeof ge.Sprite.create + "; getBlendFunc on a bare object -> " +
    ge.Sprite.prototype.getBlendFunc.call(Object.create(ge.Sprite.prototype)));
log("  initWithSpriteFrameName('nope') -> " + new ge.Sprite().initWithSpriteFrameName("nope") +
    ", initWithSpriteFrame(null) -> " + new ge.Sprite().initWithSpriteFrame(null));

// --- removal and the cache's end ------------------------------------------------------------------
fc.removeSpriteFramesFromFile("sheets/plain.plist");
log("J after removing plain.plist: a0 " + fc.getSpriteFrame("a0") + " loaded " +
    fc.isSpriteFramesWithFileLoaded("sheets/plain.plist"));
fc.removeSpriteFrameByName("alias-a");
log("  removing by alias removes the frame: a3 " + fc.getSpriteFrame("a3"));
fc.removeSpriteFramesFromTexture(a1.getTexture());
log("  by texture: a1 " + fc.getSpriteFrame("a1") + ", mine (another texture) " + (fc.getSpriteFrame("mine") === mine));
fc.addSpriteFramesWithFileContent(
    '<plist><dict><key>frames</key><dict><key>c</key><dict><key>frame</key><string>{{1,1},{1,1}}</string>' +
    '<key>offset</key><string>{0,0}</string><key>sourceSize</key><string>{1,1}</string></dict></dict>' +
    '<key>metadata</key><dict><key>format</key><integer>1</integer></dict></dict></plist>', a1.getTexture());
log("  from text: c " + frame("c"));
ge.SpriteFrameCache.destroyInstance();
log("K the destroyed cache's object: " + fc.getSpriteFrame("c"));
var fresh = ge.SpriteFrameCache.getInstance();
log("  a new cache, a new object: " + (fresh !== fc) + ", empty: " + fresh.getSpriteFrame("c") +
    "; frames script holds live on: " + show(mine.getRect()));
