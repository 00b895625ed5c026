// Sprites drawn upright and scaled 20 times with nearest filtering over a dark blue background
// (expected.captures checks the pixels of frame 2): a lone 4x2 sprite (each texel in its
// square, the half-transparent one blended, the transparent one showing the background), a
// rotated frame shown upright, and a batch of three sprites of the same texture (one flipped,
// one under another by z order) drawn together.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
var texture = director.getTextureCache().addImage("res/4x2.png");
texture.setAliasTexParameters();

function place(node, x, y) {
  node.setAnchorPoint({ x: 0, y: 0 });
  node.setPosition(x, y);
  node.setScale(20);
  return node;
}

// Window pixels from the top: the lone sprite covers x 100..180, y 580..620.
var lone = new ge.Sprite();
lone.initWithTexture(texture);
scene.addChild(place(lone, 100, 100));

// A 1x2 image stored turned clockwise in the texture's two top-left texels: red is its bottom.
var turned = new ge.Sprite();
turned.initWithSpriteFrame(ge.SpriteFrame.createWithTexture(texture, { x: 0, y: 0, width: 1, height: 2 },
                                                            true, { x: 0, y: 0 }, { width: 1, height: 2 }));
scene.addChild(place(turned, 300, 100));

// The batch: left half at x 100..140, the right half flipped at x 160..200 (y 380..420), and the
// left half again at x 180..220, drawn under the flipped one (z -1).
var batch = ge.SpriteBatchNode.createWithTexture(texture);
scene.addChild(batch);
function batched(rect, x, z) {
  var s = new ge.Sprite();
  s.initWithTexture(texture, rect);
  batch.addChild(place(s, x, 300), z);
  return s;
}
var left = batched({ x: 0, y: 0, width: 2, height: 2 }, 100, 0);
var right = batched({ x: 2, y: 0, width: 2, height: 2 }, 160, 0);
right.setFlippedX(true);
var under = batched({ x: 0, y: 0, width: 2, height: 2 }, 180, -1);
log("batch: " + (left.getBatchNode() === batch) + ", indices before the frame " +
    [left.getAtlasIndex(), right.getAtlasIndex(), under.getAtlasIndex()].join(","));
var foreign = new ge.Sprite();
// The new texture's object is linked to the cache's object, which script let go of at once: a
// collection while the link is made must take neither away.
var register = jsb.registerNativeRef;
Object.defineProperty(jsb, "registerNativeRef", {
  configurable: true,
  get: function () { forceGC(); return register; },
});
// A collection before this point may have taken the cache's object already; asked for again
// here, it exists (held by nothing) when the texture is made.
director.getTextureCache();
foreign.initWithFile("res/dot.png");
Object.defineProperty(jsb, "registerNativeRef", { value: register, writable: true, configurable: true });
log("a texture made during a collection keeps its object: " +
    (foreign.getTexture() === director.getTextureCache().getTextureForKey("res/dot.png")));
batch.addChild(foreign);
log("a sprite of another texture is refused: " + (foreign.getParent() === null) +
    "; atlas of a lone sprite " + lone.getTextureAtlas() + ", of a batched one " + left.getTextureAtlas());
var checker = new ge.Node();
checker.update = function () {
  if (director.getTotalFrames() !== 1) return;
  log("after a frame, in z order: " + [left.getAtlasIndex(), right.getAtlasIndex(), under.getAtlasIndex()].join(","));
};
checker.scheduleUpdate();
scene.addChild(checker);
