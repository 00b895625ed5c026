// A font of colour bitmaps only (fixtures.py: strikes of 20 and 80 pixels) drawn at sizes it has
// and sizes it lacks: a size it lacks is drawn from its nearest strike scaled, with one line per
// font and size naming both; a size it has draws as it is, without a line. Boxes are [x, y,
// width, height] in the label's space; each line prints what the label gives and, after
// "expected", the value worked out from the fixture.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
var FONT = "res/strikes.ttf";
var TEXT = "A\ud83d\ude00";

function round(v) { return Math.round(v * 1000) / 1000; }
function check(what, got, expected) {
  got = JSON.stringify(got);
  expected = JSON.stringify(expected);
  log(what + ": " + got + (got === expected ? " as expected" : " -- expected " + expected));
}
function make(size) {
  return ge.Label.createWithTTF(TEXT, FONT, size, { width: 0, height: 0 }, 0, 0);
}
function box(sprite) {
  var b = sprite.getBoundingBox();
  return [round(b.x), round(b.y), round(b.width), round(b.height)];
}

// At size s from a strike of p pixels (scale k = s / p): the image is 0.8 p * k square, 0.1 p * k
// right of the pen, its top at the ascender, so its bottom 0.2 p * k above the line's bottom;
// lines are p * k high and the pen moves by s. Size 40 is drawn from 20 (scale 2), 60 from 80
// (scale 0.75).
// [size, [content width, height], box of letter 0, box of letter 1 (the emoji: letters count
// characters)]
var cases = [
  [20, [38, 20], [2, 4, 16, 16], [22, 4, 16, 16]],
  [40, [76, 40], [4, 8, 32, 32], [44, 8, 32, 32]],
  [60, [114, 60], [6, 12, 48, 48], [66, 12, 48, 48]],
  [80, [152, 80], [8, 16, 64, 64], [88, 16, 64, 64]],
];
cases.forEach(function (c) {
  log("size " + c[0] + ":");
  var label = make(c[0]);
  var size = label.getContentSize();
  check("  content size", [round(size.width), round(size.height)], c[1]);
  check("  line height", round(label.getLineHeight()), c[0]);
  check("  letter 0", box(label.getLetter(0)), c[2]);
  check("  letter 1", box(label.getLetter(1)), c[3]);
});
// The line is given once per font and size.
check("size 40 again", round(make(40).getContentSize().width), 76);

// Drawn at 40 (window x from 100, y from 300): the images' opaque middles (border 2) are white
// in the text colour, the gap between them is the background (expected.captures).
var drawn = make(40);
drawn.setAnchorPoint({ x: 0, y: 0 });
drawn.setPosition(100, 300);
scene.addChild(drawn);
// An outline of 2 drawn from the scaled images (window x from 100, y from 420): letters grow by
// 2 on every side (pens 0 and 44, line height 44), so the first image's ink starts at x 8 and
// its red ring at 6; the emoji's image ends at 44 + 6 + 32, its outline 2 further.
var outlined = make(40);
outlined.enableOutline({ r: 255, g: 0, b: 0, a: 255 }, 2);
outlined.setAnchorPoint({ x: 0, y: 0 });
outlined.setPosition(100, 420);
scene.addChild(outlined);
var outlinedSize = outlined.getContentSize();
check("outlined size", [round(outlinedSize.width), round(outlinedSize.height)], [84, 44]);
