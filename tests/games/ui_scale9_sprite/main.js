// geui.Scale9Sprite from script: the candidates of the overloaded creators and initialisers,
// the cap insets and the four insets kept consistent, the inner sprite, the values kept, and
// the nine slices on screen (expected.captures reads frame 2; the image is 8x8, a 2-texel red
// border around green).
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
function show(label, value) { log(label + ": " + JSON.stringify(value)); }
var tex = director.getTextureCache().addImage("res/frame.png");
tex.setAliasTexParameters();
var frame = ge.SpriteFrame.createWithTexture(tex, { x: 0, y: 0, width: 8, height: 8 });
ge.SpriteFrameCache.getInstance().addSpriteFrame(frame, "framed");
var S = geui.Scale9Sprite;
var rect = { x: 0, y: 0, width: 8, height: 8 };
var caps = { x: 2, y: 2, width: 4, height: 4 };

function described(s) {
  return s === null ? null : [s instanceof S, s.getOriginalSize(), s.getCapInsets()];
}
show("create()", described(S.create()));
show("create(file)", described(S.create("res/frame.png")));
show("create(file, rect)", described(S.create("res/frame.png", rect)));
show("create(caps, file)", described(S.create(caps, "res/frame.png")));
show("create(file, rect, caps)", described(S.create("res/frame.png", rect, caps)));
show("create({}) takes the text of its argument", described(S.create({})));
S.create(1, 2, 3, 4);
show("createWithSpriteFrameName", [described(S.createWithSpriteFrameName("framed")),
                                   described(S.createWithSpriteFrameName("framed", caps)),
                                   S.createWithSpriteFrameName("none")]);
S.createWithSpriteFrameName("framed", { x: 0 });
show("createWithSpriteFrame", [described(S.createWithSpriteFrame(frame, caps)),
                               S.createWithSpriteFrame(null)]);
S.createWithSpriteFrame(5);

var s = new S();
show("initialisers", [s.init(), s.initWithFile("res/frame.png", rect), s.initWithFile(caps, "res/frame.png"),
                      s.initWithFile("res/none.png"), s.initWithSpriteFrame(frame),
                      s.initWithSpriteFrame(frame, caps), s.initWithSpriteFrameName("framed"),
                      s.initWithSpriteFrameName("none", caps)]);
var inner = new ge.Sprite();
inner.initWithFile("res/frame.png");
show("from a sprite", [s.init(inner, rect, caps), s.getSprite() === inner, s.getSprite() === s.getSprite(),
                       s.init(inner, rect, 1, caps), s.init(null, rect, caps),
                       s.updateWithSprite(inner, rect, false, caps)]);
s.init(inner);

// The insets follow the cap insets and the other way round; zero cap insets take the centre third.
s.setCapInsets({ x: 1, y: 2, width: 4, height: 3 });
show("insets of caps (1, 2, 4, 3)", [s.getInsetLeft(), s.getInsetTop(), s.getInsetRight(), s.getInsetBottom()]);
s.setInsetLeft(3);
s.setInsetBottom(1);
show("caps after the left and bottom insets", s.getCapInsets());
s.setCapInsets({ x: 0, y: 0, width: 0, height: 0 });
show("zero caps", [s.getCapInsets().width, s.getInsetLeft()]);
s.setInsetLeft("5");
s.setInsetLeft(true);

s.setPreferredSize({ width: 40, height: 30 });
show("preferred size is the content size", [s.getPreferredSize(), s.getContentSize()]);
s.setState(1.5);
s.setRenderingType(0);
s.setScale9Enabled(0);
s.setFlippedX(1);
s.setBlendFunc({ src: 1, dst: 771 });
show("values", [s.getState(), s.getRenderingType(), s.isScale9Enabled(), s.isFlippedX(), s.isFlippedY(),
                s.getBlendFunc(), s.getBlendFunc() !== s.getBlendFunc()]);
var resized = s.resizableSpriteWithCapInsets(caps);
show("resizable", [resized instanceof S, resized !== s, resized.getSprite() === inner, resized.getCapInsets()]);
s.setSpriteFrame(frame);
s.setSpriteFrame();
s.setSpriteFrame("x");
s.disableCascadeColor(1);
S.prototype.getCapInsets();
show("extendable", [typeof S.extend, Object.getPrototypeOf(S.prototype) === ge.Node.prototype]);

// --- on screen: window pixels from the top (y_window = 720 - y) ---------------------------
function placed(x, y, w, h) {
  var v = S.create("res/frame.png", rect, caps);
  v.setAnchorPoint({ x: 0, y: 0 });
  v.setPosition(x, y);
  v.setPreferredSize({ width: w, height: h });
  scene.addChild(v);
  return v;
}
placed(20, 20, 80, 80);                       // sliced: the border stays 2 pixels wide
placed(150, 20, 80, 80).setScale9Enabled(false);  // stretched: a 20-pixel border
placed(250, 20, 80, 80).setState(1);          // gray
