// Skeletons drawn through the renderer over a dark blue background (expected.captures checks
// frame 2). Both show the setup pose of res/chain.json: the red region on the root (its lower
// half below the mesh), the yellow mesh up the arm (x -10..10, y 0..100 around the node) and the
// half-transparent green region, added, on the hand at y 180. The right one plays "bulge" to its
// end, whose deform key pulls the mesh's lower right corner in from x 10 to x 5.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });

var still = new sp.Skeleton("res/chain.json", "res/chain.atlas");
still.setPosition(100, 200);
scene.addChild(still);

var bulging = new sp.SkeletonAnimation("res/chain.json", "res/chain.atlas");
bulging.setPosition(300, 200);
bulging.setTimeScale(100);
bulging.setAnimation(0, "bulge", false);
scene.addChild(bulging);
