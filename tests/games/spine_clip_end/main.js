// Clipping attachments whose clip is not ended by the slots after them, from skeleton JSON
// (left, x 100) and binary data (right, x 300), over a dark blue background (expected.captures
// checks frame 2). res/clip_endfirst.json, in draw order: a white 20x20 square at x -50 (slot
// "coin"), the clipping slot (its polygon: y from 0 to 100, x from -100 to 100), yellow 20x20
// squares at x 0 ("front") and x 50 ("back") with an empty slot "gap" between them.
// Top row (y 200): the clip's end slot is "coin", drawn before it: the clip lasts to the end,
// both yellow squares lose their lower halves; the white one, drawn first, keeps its own.
// Bottom row (y 450, animation "gap"): the end slot is "gap", which shows nothing: the clip
// goes on past it and "back" is clipped too.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });

function add(binary, x, y, animation) {
  var node = binary
    ? sp.SkeletonAnimation.createWithBinaryFile("res/clip_endfirst.skel", "res/clip_endfirst.atlas")
    : new sp.SkeletonAnimation("res/clip_endfirst.json", "res/clip_endfirst.atlas");
  node.setPosition(x, y);
  if (animation) node.setAnimation(0, animation, false);
  scene.addChild(node);
}

add(false, 100, 200);
add(true, 300, 200);
add(false, 100, 450, "gap");
add(true, 300, 450, "gap");
