// Text effects drawn from the font's outlines over a dark blue background (expected.captures
// checks frame 2): outlines as rings of their size, a sharp and a blurred shadow, a glow, and
// each of them gone again after disableEffect; how an outline grows the label's metrics.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" ? JSON.stringify(value) : String(value)));
}
var FONT = "res/font.ttf";
var RED = { r: 255, g: 0, b: 0, a: 255 };
var GREEN = { r: 0, g: 255, b: 0, a: 255 };
var YELLOW = { r: 255, g: 255, b: 0, a: 255 };
// A white letter at 100 pixels, its bottom left corner at x, y (window pixels from the bottom).
function letter(text, x, y) {
  var label = ge.Label.createWithTTF(text, FONT, 100, { width: 0, height: 0 }, 0, 0);
  label.setAnchorPoint({ x: 0, y: 0 });
  label.setPosition(x, y);
  scene.addChild(label);
  return label;
}
function size(label) {
  var s = label.getContentSize();
  return [Math.round(s.width), Math.round(s.height)];
}

// --- metrics: an outline of 8 makes room for itself on every side of each letter
var plain = letter("ll", 0, -500);
var plainSize = size(plain);
plain.enableOutline(RED, 8);
var outlinedSize = size(plain);
show("outline 8 grows 2 letters by", [outlinedSize[0] - plainSize[0], outlinedSize[1] - plainSize[1]]);
show("outline size, effect", [plain.getOutlineSize(), plain.getLabelEffectType()]);
plain.disableEffect(1);
show("disableEffect(1) gives the size back", size(plain)[0] === plainSize[0] && size(plain)[1] === plainSize[1]);
plain.enableGlow(GREEN);
plain.enableShadow(YELLOW, { width: 4, height: -4 }, 6);
show("glow and a blurred shadow keep the size", size(plain)[0] === plainSize[0] && size(plain)[1] === plainSize[1]);
plain.enableShadow(YELLOW, { width: 4, height: -4 }, 1000);
show("a blur radius beyond 64 is 64", plain.getShadowBlurRadius());
plain.setFontDefinition({ fontName: "Arial", fontSize: 18, strokeEnabled: true, lineWidth: NaN,
                          shadowEnabled: true, shadowBlur: Infinity });
show("a font definition's stroke and blur that are no numbers", [plain.getOutlineSize(), plain.getShadowBlurRadius()]);

// --- what is drawn (row 1, window y 600..720): "l" with a red outline of 8, "L" with a red
// outline of 12 (its corners rounded, no gaps), "l" with a green glow.
letter("l", 20, 590).enableOutline(RED, 8);
letter("L", 110, 590).enableOutline(RED, 12);
letter("l", 270, 590).enableGlow(GREEN);
// Row 2 (window y 440..560): yellow shadows 20 right and 20 down, sharp and blurred by 8.
letter("l", 20, 440).enableShadow(YELLOW, { width: 20, height: -20 }, 0);
letter("l", 160, 440).enableShadow(YELLOW, { width: 20, height: -20 }, 8);
// An outline and a blurred shadow together: the shadow is the outlined letter's.
var both = letter("l", 290, 440);
both.enableOutline(RED, 4);
both.enableShadow(YELLOW, { width: 16, height: -16 }, 4);
// Row 3 (window y 280..400): each effect switched on and off again.
var offAgain = [letter("l", 20, 280), letter("l", 140, 280), letter("l", 260, 280)];
offAgain[0].enableOutline(RED, 8);
offAgain[1].enableShadow(YELLOW, { width: 20, height: -20 }, 8);
offAgain[2].enableGlow(GREEN);
// Switched off after a frame drew them, so the effects' glyph copies existed.
scene.scheduleOnce(function () {
  offAgain.forEach(function (label, i) { label.disableEffect(i + 1); });
}, 0);
// Row 4: everything off at once.
var all = letter("l", 20, 120);
all.enableOutline(RED, 6);
all.enableShadow(YELLOW, { width: 20, height: -20 }, 3);
all.disableEffect();
var glowing = letter("l", 140, 120);
glowing.enableGlow(GREEN);
scene.scheduleOnce(function () { glowing.disableEffect(); }, 0);
