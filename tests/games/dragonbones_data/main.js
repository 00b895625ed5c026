// Skeleton data read from script: a 5.0 file (whole-transform bone frames turned by
// tweenRotate, slot frames), keys at whole frames, and versions that are not read. The values
// are worked out in tests/unit/kits/dragonbones_frames_test.cpp (the same skeletons).
var db = dragonBones;
var factory = db.GEFactory.getInstance();
var fu = ge.FileUtils.getInstance();
var v50 = factory.parseDragonBonesData(fu.getStringFromFile("res/data_v50_ske.json"));
factory.parseDragonBonesData(fu.getStringFromFile("res/data_frames_ske.json"));
log("5.0 data " + (v50 instanceof db.DragonBonesData) + " " + v50.getArmatureNames().join(" "));

function degrees(v) {
  var d = Math.round(v * 180 / Math.PI * 1000) / 1000;
  return (d === 0 ? 0 : d).toFixed(3);  // no "-0.000"
}
function seek(armature, animation, time) {
  armature.getAnimation().gotoAndStopByTime(animation, time);
  armature.advanceTime(0);
}

// "arm" keys every 2 frames (10 a second) turn through 30, 370, -170, -190, -260, 480 and 360
// degrees; its scale goes 1, 2, 1; "body" shows displays 1, 2, 0 from frames 0, 3, 6.
var robot = factory.buildArmature("robot", "data_v50");
var swing = robot.getAnimation().gotoAndStopByTime("swing", 0).getAnimationData();
log("swing frames " + swing.frameCount + " seconds " + swing.duration.toFixed(3));
[0.1, 0.3, 0.55, 0.7, 0.9, 1.05, 1.2].forEach(function (time) {
  seek(robot, "swing", time);
  var m = robot.getBone("arm").globalTransformMatrix;
  log("  at " + time + ": arm turned " + degrees(Math.atan2(m.b, m.a)) + " scale " +
      Math.sqrt(m.a * m.a + m.b * m.b).toFixed(3) + " x " + m.tx.toFixed(3) + ", body display " +
      robot.getSlot("body").getDisplayIndex());
});

// 48 frames at 25 a second: the last key (display 3) sits at the very end; a key of duration
// 0 still takes a frame (x 10 -> 20 over frame 0, then 20 -> 60 over frames 1 to 5).
var keys = factory.buildArmature("keys", "data_frames");
[1.9, 1.92].forEach(function (time) {
  seek(keys, "long", time);
  log("long at " + time + ": display " + keys.getSlot("face").getDisplayIndex());
});
[0.02, 0.12].forEach(function (time) {
  seek(keys, "zero", time);
  log("zero at " + time + ": x " + keys.getBone("b").globalTransformMatrix.tx.toFixed(3));
});

// Versions 4.0 to 5.5 are read (by version or compatible version), others refused.
[["4.5", ""], ["9.9", "4.0"], ["5.6", ""], ["3.0", "5.1"]].forEach(function (v) {
  var text = JSON.stringify({name: "v" + v[0], version: v[0], compatibleVersion: v[1],
                             armature: []});
  log("version " + v[0] + "/" + v[1] + " read " + (factory.parseDragonBonesData(text) !== null));
});
robot.dispose();
keys.dispose();
log("done");
