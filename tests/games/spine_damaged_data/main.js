// Damaged skeleton data through the nodes. A two-bone IK chain whose second bone is not the
// first one's own child (JSON: a grandchild; binary: a sibling) is refused with one line and
// the node has no data. A scale key that is not a finite number (binary: NaN; JSON: 1e39, too
// large for a float) is read as 1, the scale of a key without one, with one line, and the pose
// stays finite. In scale_nan.skel and scale_big.json bone b sits at (10, 0) with its child c at
// (10, 0) in b's frame; "grow" keys b's scale (2, 3) at 0 and (bad, 4) at 1. Played ten times
// faster than real time, at frame 10 it is past its end: b's scale (1, 4), its matrix
// diag(1, 4), c at (10 + 10 * 1, 0) = (20, 0).
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);

var grandchild = new sp.Skeleton("res/ik_grandchild.json", "res/chain.atlas");
log("grandchild chain has data: " + (grandchild.getSkeleton() !== null));
var sibling = sp.SkeletonAnimation.createWithBinaryFile("res/ik_sibling.skel", "res/chain.atlas");
log("sibling chain has data: " + (sibling.getSkeleton() !== null));

var nodes = {
  "binary NaN": sp.SkeletonAnimation.createWithBinaryFile("res/scale_nan.skel", "res/chain.atlas"),
  "JSON 1e39": new sp.SkeletonAnimation("res/scale_big.json", "res/chain.atlas")
};
Object.keys(nodes).forEach(function (name) {
  scene.addChild(nodes[name]);
  nodes[name].setTimeScale(10);
  nodes[name].setAnimation(0, "grow", false);
});

// Four decimals: the runtime's float cosine of a right angle is not quite 0.
function round(v) { return Math.round(v * 1e4) / 1e4; }

scene.schedule(function () {
  if (director.getTotalFrames() !== 10) return;
  Object.keys(nodes).forEach(function (name) {
    var node = nodes[name];
    node.updateWorldTransform();
    var b = node.findBone("b"), c = node.findBone("c");
    log(name + ": b scale " + b.scaleX + ", " + b.scaleY + ", matrix " +
        [b.m00, b.m01, b.m10, b.m11].map(round).join(" ") + "; c at " + c.worldX + ", " + c.worldY);
  });
});
