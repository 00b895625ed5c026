// Where a bitmap font's letters go (fixtures.py lists the font: offsets, advances, kerning):
// every line's pen starts at 0, a glyph's image lies at (pen + xoffset, line top - yoffset -
// height) in node space, and the pen moves by xadvance plus the kerning with the next glyph on
// the line, also when a wrap carried the word. Letters are indexed by the text's characters.
// Each line prints what the label gives and, after "expected", the value worked out by hand.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
var FONT = "res/pens.fnt";

function round(v) { return Math.round(v * 1000) / 1000; }
// A letter sprite's box in the label's space: [x, y, width, height], or null.
function box(sprite) {
  if (sprite === null || sprite === undefined) return String(sprite);
  var b = sprite.getBoundingBox();
  return JSON.stringify([round(b.x), round(b.y), round(b.width), round(b.height)]);
}
function check(what, got, expected) {
  got = typeof got === "string" ? got : JSON.stringify(got);
  expected = typeof expected === "string" ? expected : JSON.stringify(expected);
  log(what + ": " + got + (got === expected ? " as expected" : " -- expected " + expected));
}
function bm(text, maxLineWidth) { return ge.Label.createWithBMFont(FONT, text, null, 0, maxLineWidth || 0); }
function size(label) { var s = label.getContentSize(); return [round(s.width), round(s.height)]; }

// --- a wrapped line: "To AVA" in at most 30
// Line 0 (top 24): T pen 0, image x 0+3 = 3, y 24-2-8 = 14; o pen 8, x 8, y 24-4-6 = 14;
// space pen 14; A pen 18 (18+6 <= 30), x 16; V pen 18+6-3 = 21 (21+9 <= 30), x 22;
// A pen 21+9-2 = 28, 28+6 > 30: the line breaks after the space and "AV" is carried.
// Line 1 (top 12): A pen 0, x -2, y 12-1-10 = 1; V pen 0+6-3 = 3, x 4; A pen 3+9-2 = 10, x 8.
// Widths: line 0 to o's right edge 13, line 1 to A's 8+8 = 16; two lines of 12.
var wrapped = bm("To AVA", 30);
check("wrapped lines", wrapped.getStringNumLines(), 2);
check("wrapped size", size(wrapped), [16, 24]);
// The space has no image: an empty sprite at its pen's centre (14 + 4/2, 24).
var expectedBoxes = ["[3,14,6,8]", "[8,14,5,6]", "[16,24,0,0]", "[-2,1,8,10]", "[4,1,8,10]", "[8,1,8,10]"];
for (var i = 0; i < 6; ++i) check("wrapped letter " + i, box(wrapped.getLetter(i)), expectedBoxes[i]);

// --- a line break and a character the font lacks: "A\nxV"
// A pen 0 on line 0 (top 24): x -2, y 24-1-10 = 13. "\n" (1) and "x" (2) have no letter.
// V pen 0 on line 1 (top 12): x 0+1 = 1, y 1. Width 1+8 = 9 (line 1), height 24.
var broken = bm("A\nxV");
check("broken size", size(broken), [9, 24]);
var brokenBoxes = ["[-2,13,8,10]", "null", "null", "[1,1,8,10]", "null"];
for (var i = 0; i < 5; ++i) check("letter " + i + " of A\\nxV", box(broken.getLetter(i)), brokenBoxes[i]);
check("letter -1", box(broken.getLetter(-1)), "null");
check("letter 2^31-1", box(broken.getLetter(2147483647)), "null");
check("letter NaN", box(broken.getLetter(NaN)), "null");
var v = broken.getLetter(3);
check("letter 3.9 is letter 3", broken.getLetter(3.9) === v, true);
// The sprite follows its letter when the label lays out again: with a line height of 20 the
// text is 40 high, line 1's top is 20, and V's image lies at y 20-1-10 = 9.
broken.setLineHeight(20);
check("size with a line height of 20", size(broken), [9, 40]);
check("letter 3 after a line height of 20", box(v), "[1,9,8,10]");
check("letter 3 shown", v.isVisible(), true);
// "xV" has no character 3 any more: its sprite hides.
broken.setString("xV");
check("letter 3 of xV", box(broken.getLetter(3)), "null");
check("the old letter 3 shown", v.isVisible(), false);

// --- a letter sprite shows its character's new glyph when the text changes under it. One line,
// top 12. "To": T's image is the cell at (20, 0) 6x8. "oT": o at pen 0, its cell (30, 0) 5x6,
// at x 0, y 12-4-6 = 2; T at pen 6, x 6+3 = 9, y 12-2-8 = 2. " T": the space has no image and
// its empty sprite sits at the middle of its advance (0 + 4/2, 12). A label lays out when it
// is asked for something laid out (here getLetter) or drawn.
function rect(sprite) {
  var r = sprite.getTextureRect();
  return JSON.stringify([r.x, r.y, r.width, r.height]);
}
var changing = bm("To");
var first = changing.getLetter(0);
check("letter 0 of To: image", rect(first), "[20,0,6,8]");
changing.setString("oT");
check("letter 0 after oT: same sprite", changing.getLetter(0) === first, true);
check("letter 0 after oT: image", rect(first), "[30,0,5,6]");
check("letter 0 after oT: box", box(first), "[0,2,5,6]");
check("letter 1 of oT", box(changing.getLetter(1)), "[9,2,6,8]");
changing.setString(" T");
check("letter 0 after a space: box", box(changing.getLetter(0)), "[2,12,0,0]");
changing.setString("VA");
check("letter 0 after VA: same sprite", changing.getLetter(0) === first, true);
// V at pen 0: its cell (10, 0) 8x10 at x 1, y 12-1-10 = 1.
check("letter 0 after VA: image", rect(first), "[10,0,8,10]");
check("letter 0 after VA: box", box(first), "[1,1,8,10]");

// --- line height after setBMFontSize
var sized = bm("A");
check("line height", sized.getLineHeight(), 12);
// Size 20 of a size-10 font: everything doubles. Line height 12*2 = 24 at once.
sized.setBMFontSize(20);
check("line height at size 20", sized.getLineHeight(), 24);
check("font size", sized.getBMFontSize(), 20);
// A: pen 0, x -2*2 = -4, y 24-(1+10)*2 = 2, an 8x10 image scaled by 2.
check("letter 0 at size 20", box(sized.getLetter(0)), "[-4,2,16,20]");
check("size at size 20", size(sized), [12, 24]);
sized.setBMFontSize(0);
sized.setBMFontSize(-5);
sized.setBMFontSize(NaN);
sized.setBMFontSize(Infinity);
check("line height after refused sizes", sized.getLineHeight(), 24);

// --- a maximum line width narrower than any glyph: one glyph a line, no endless wrap.
// "AVA": A x -2 (width 6); V pen 6-3 = 3 wraps, pen 0, x 1 (width 9); A pen 9-2 = 7 wraps,
// pen 0, x -2. Three lines of 12.
var narrow = bm("AVA", 1);
check("narrow lines", narrow.getStringNumLines(), 3);
check("narrow size", size(narrow), [9, 36]);
check("narrow letter 2", box(narrow.getLetter(2)), "[-2,1,8,10]");
narrow.setMaxLineWidth(NaN);
narrow.setDimensions(0.5, 0);
check("in a box 0.5 wide", narrow.getStringNumLines(), 3);

// --- TTF: a wrapped line lays its carried word out as the word alone would be.
function ttf(text) { return ge.Label.createWithTTF(text, "res/font.ttf", 20, { width: 0, height: 0 }, 0, 0); }
// Wide enough for "Wo AV" and V's side bearing, too narrow for the second A: "AV" is carried.
var ttfWrapped = ttf("Wo AVA");
ttfWrapped.setMaxLineWidth(ttf("Wo AV").getContentSize().width + 3);
var alone = ttf("AVA");
check("TTF wrapped lines", ttfWrapped.getStringNumLines(), 2);
for (var i = 0; i < 3; ++i) {
  check("TTF carried letter " + i + " x", round(ttfWrapped.getLetter(3 + i).getBoundingBox().x),
        round(alone.getLetter(i).getBoundingBox().x));
}

// --- a text laid out at its own measured width keeps its lines: a line breaks only where a
// letter would be drawn past the width, the measure the width itself is taken by. "To" measures
// 13 (o's image ends at 8 + 0 + 5) though its pens run on to 14; "To AVA" at size 20 measures
// 16 * 2 = 32 and takes two lines (it is wrapped at 30 first). Each case is laid out in a box
// of its width and with its width as the maximum line width (same lines, same width), and with
// a maximum half a pixel narrower (lines that fit it: the rule still wraps).
function bmAt(size) {
  return function (text) { var l = bm(text); l.setBMFontSize(size); return l; };
}
function ttfAt(size) {
  return function (text) {
    return ge.Label.createWithTTF(text, "res/font.ttf", size, { width: 0, height: 0 }, 0, 0);
  };
}
function systemAt(size) {
  return function (text) { return ge.Label.createWithSystemFont(text, "Liberation Serif", size); };
}
// [what, make, text, maximum line width of the first layout (0: none)]
var fitCases = [
  ["bitmap", bm, "To", 0],
  ["bitmap", bm, "AV\nTo", 0],
  ["bitmap", bm, "To AVA", 30],
  ["bitmap at 20", bmAt(20), "To AVA", 60],
  ["TTF 28", ttfAt(28), "Game over.", 0],
  ["TTF 28", ttfAt(28), "Game over. Try again?", 200],
  ["TTF 21", ttfAt(21), "f.", 0],
  ["system 28", systemAt(28), "Game over.", 0],
  ["system 28", systemAt(28), "Level 7 cleared! Press a key", 150],
];
fitCases.forEach(function (c) {
  var measured = c[1](c[2]);
  if (c[3] > 0) measured.setMaxLineWidth(c[3]);
  var width = measured.getContentSize().width;
  var lines = measured.getStringNumLines();
  var boxed = c[1](c[2]);
  boxed.setDimensions(width, 0);
  var limited = c[1](c[2]);
  limited.setMaxLineWidth(width);
  var narrower = c[1](c[2]);
  narrower.setMaxLineWidth(width - 0.5);
  var what = c[0] + " " + JSON.stringify(c[2]) + " (" + lines + " lines, " + round(width) + " wide)";
  var kept = [boxed.getStringNumLines(), limited.getStringNumLines(),
              round(limited.getContentSize().width)];
  check(what + " in its width", kept, [lines, lines, round(width)]);
  check(what + " half a pixel narrower fits in it",
        narrower.getContentSize().width <= width - 0.5, true);
});
// "To" in a box of 13: the line's width, o's right edge, and o where it was.
var boxedTo = bm("To");
boxedTo.setDimensions(13, 0);
check("To in 13: lines", boxedTo.getStringNumLines(), 1);
check("To in 13: o", box(boxedTo.getLetter(1)), "[8,2,5,6]");

// --- drawn: "xAV" 4 times as large at (100, 100) with V's sprite moved 20 right. In node space
// A lies at x -2..6, V at 4..12 (pen 6-3), both at y 1..11; V's sprite now at 24..32.
var drawn = ge.Label.createWithBMFont(FONT, "xAV", null);
drawn.setAnchorPoint({ x: 0, y: 0 });
drawn.setPosition(100, 100);
drawn.setScale(4);
scene.addChild(drawn);
var moved = drawn.getLetter(2);
moved.setPositionX(moved.getPositionX() + 20);
