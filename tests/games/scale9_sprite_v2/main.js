// ge.Scale9SpriteV2: the frame and texture setters with their candidates (an object of the class,
// else the argument's text as a name), the two overloaded setters, the trimmed content size,
// the values kept, the report lines, and the four rendering types on screen (expected.captures
// reads frame 2 over a dark background; the frame is an 8x8 image, a 2-texel red border around
// green): sliced, stretched, filled halfway, a radial quarter, tiled, and gray.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
function show(label, value) { log(label + ": " + JSON.stringify(value)); }
var tex = director.getTextureCache().addImage("res/frame.png");
tex.setAliasTexParameters();
var frame = ge.SpriteFrame.createWithTexture(tex, { x: 0, y: 0, width: 8, height: 8 });
ge.SpriteFrameCache.getInstance().addSpriteFrame(frame, "framed");

var s = new ge.Scale9SpriteV2();
show("a frame object, its name, a missing name, null, a plain object, a texture",
     [s.setSpriteFrame(frame), s.setSpriteFrame("framed"), s.setSpriteFrame("nothing"),
      s.setSpriteFrame(null), s.setSpriteFrame({}), s.setSpriteFrame(tex)]);
show("a texture object, its file, a missing file, null",
     [s.setTexture(tex), s.setTexture("res/frame.png"), s.setTexture("res/none.png"), s.setTexture(null)]);
show("initWithTexture, initWithSpriteFrame (object, name, number)",
     [s.initWithTexture(tex), s.initWithSpriteFrame(frame), s.initWithSpriteFrame("framed"),
      s.initWithSpriteFrame(5)]);
show("content size of the frame", s.getContentSize());

// A frame trimmed out of a 16x16 original.
var trimmed = ge.SpriteFrame.createWithTexture(tex, { x: 0, y: 0, width: 8, height: 8 }, false,
                                               { x: 1, y: 0 }, { width: 16, height: 16 });
s.setSpriteFrame(trimmed);
show("trimmed content size on", [s.isTrimmedContentSizeEnabled(), s.getContentSize()]);
s.enableTrimmedContentSize(0);
show("off (the original size)", [s.isTrimmedContentSizeEnabled(), s.getContentSize()]);
["x", {}, 0.5, 1].forEach(function (v) {
  s.enableTrimmedContentSize(v);
  show("enableTrimmedContentSize(" + JSON.stringify(v) + ")", s.isTrimmedContentSizeEnabled());
});

s.setFillCenter({ x: 0.5, y: 0.5 });
show("fill centre from an object", s.getFillCenter());
s.setFillCenter(0.25, 0.75);
show("from two numbers", s.getFillCenter());
s.setFillCenter(1, 2, 3);
s.setFillCenter({ x: 1 });
s.setFillCenter("a", 1);
show("unchanged by the refused calls", s.getFillCenter());
s.setBlendFunc(1, 0x303);
show("blend from two numbers", s.getBlendFunc());
s.setBlendFunc({ src: 0x302, dst: 0x303 });
show("from an object", s.getBlendFunc());
s.setBlendFunc({ src: 1 });
show("unchanged", s.getBlendFunc());
s.setInsetLeft(1); s.setInsetRight(2); s.setInsetTop(3); s.setInsetBottom(4);
s.setInsetLeft("1");
s.setFillStart(0.25); s.setFillRange(0.5); s.setFillType(2); s.setRenderingType(3); s.setState(1);
s.setDistortionOffset({ x: 1, y: 2 }); s.setDistortionTiling({ x: 3, y: 4 });
s.setDistortionOffset(5);
show("values", [s.getInsetLeft(), s.getInsetRight(), s.getInsetTop(), s.getInsetBottom(),
                s.getFillStart(), s.getFillRange(), s.getFillType(), s.getRenderingType(),
                s.getState()]);
show("getters change nothing", [s.getFillCenter(), s.getFillCenter(), s.getState()]);
ge.Scale9SpriteV2.prototype.getState();
ge.Scale9SpriteV2.prototype.setTexture(tex);
s.setTexture();
s.getInsetTop(1);
show("extendable, ctor", [typeof ge.Scale9SpriteV2.extend, ge.Scale9SpriteV2.prototype.hasOwnProperty("ctor")]);

// --- on screen: window pixels from the top (y_window = 720 - y) ---------------------------
function sprite(x, y, w, h, type) {
  var v = new ge.Scale9SpriteV2();
  v.setSpriteFrame("framed");
  v.setAnchorPoint({ x: 0, y: 0 });
  v.setPosition(x, y);
  v.setContentSize({ width: w, height: h });
  v.setRenderingType(type);
  scene.addChild(v);
  return v;
}
var sliced = sprite(20, 20, 80, 80, 1);  // a 2-pixel border, whatever the size
sliced.setInsetLeft(2); sliced.setInsetRight(2); sliced.setInsetTop(2); sliced.setInsetBottom(2);
sprite(150, 20, 80, 80, 0);  // stretched: a 20-pixel border
var half = sprite(250, 20, 80, 80, 3);  // the left half
half.setFillType(0); half.setFillStart(0); half.setFillRange(0.5);
var quarter = sprite(20, 150, 80, 80, 3);  // the quarter from 0 to 90 degrees
quarter.setFillType(2); quarter.setFillCenter(0.5, 0.5); quarter.setFillStart(0); quarter.setFillRange(0.25);
sprite(150, 150, 40, 40, 2);  // 8-pixel tiles
sprite(250, 150, 80, 80, 0).setState(1);  // gray
// Tinted after its first frame: the new colour shows without any other change.
var tinted = sprite(20, 280, 40, 40, 0);
scene.scheduleOnce(function () { tinted.setColor({ r: 128, g: 128, b: 128 }); }, 0);
