// A clipping polygon and a two-colour slot, from skeleton JSON (left, at 100, 200) and from
// the same skeleton's binary data (right, at 300, 200), over a dark blue background
// (expected.captures checks frame 2). res/cliptint.json: an L-shaped clip (its top right
// quarter cut away) over a yellow 60x60 square, a white square at x -60 and a small yellow one
// at x 60 drawn unclipped, and a 40x20 region at y -60 whose texture is white on the left and
// black on the right, on a slot whose dark colour is red. The right one plays "green", which
// keys the dark colour green.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });

var fromJson = new sp.SkeletonAnimation("res/cliptint.json", "res/cliptint.atlas");
fromJson.setPosition(100, 200);
scene.addChild(fromJson);

var fromBinary = sp.SkeletonAnimation.createWithBinaryFile("res/cliptint.skel", "res/cliptint.atlas");
fromBinary.setPosition(300, 200);
fromBinary.setAnimation(0, "green", false);
scene.addChild(fromBinary);

// A file that is not binary skeleton data gives a node without data (and one line saying so).
var broken = sp.SkeletonAnimation.createWithBinaryFile("res/cliptint.json", "res/cliptint.atlas");
scene.addChild(broken);
