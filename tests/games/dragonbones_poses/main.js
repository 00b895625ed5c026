// Bone poses of 5.5 data read from script at known times: two-bone chains whose bend and
// inheritance are written as booleans or as strings, and bones that inherit their parent's turn
// but not its scale under a sheared, scaled parent. The numbers are worked out by hand in
// tests/unit/kits/dragonbones_armature_test.cpp (the same skeleton); here the script reads them.
var db = dragonBones;
var factory = db.GEFactory.getInstance();
var fu = ge.FileUtils.getInstance();
factory.parseDragonBonesData(fu.getStringFromFile("res/poses_ske.json"));

function pose(armature, name) {
  var bone = armature.getBone(name), m = bone.globalTransformMatrix;
  return name + " " + [m.a, m.b, m.c, m.d, m.tx, m.ty].map(function (v) {
    return (Math.abs(v) < 5e-4 ? 0 : v).toFixed(3);
  }).join(" ");
}

var legs = factory.buildArmature("legs", "poses");
legs.getAnimation().play();  // its default animation
var chains = ["InheritBool", "InheritString", "OwnBool", "OwnString"];
[0, 0.25, 0.25].forEach(function (step) {
  legs.advanceTime(step);
  var foot = legs.getBone("footOwnBool").global;
  log("legs, foot at " + foot.x.toFixed(3) + "," + foot.y.toFixed(3));
  chains.forEach(function (tag) {
    log("  " + pose(legs, "thigh" + tag) + " | " + pose(legs, "calf" + tag));
  });
});

var arm = factory.buildArmature("arm", "poses");
arm.getAnimation().play();
[0, 0.125, 0.125].forEach(function (step) {
  arm.advanceTime(step);
  log("arm");
  ["forearm", "hand", "flipped", "flippedHand"].forEach(function (name) {
    log("  " + pose(arm, name));
  });
});

// A boolean the editor never writes: one line, and the default (a positive bend).
var odd = factory.parseDragonBonesData(JSON.stringify({
  name: "odd", version: "5.5", armature: [{
    name: "leg",
    bone: [{name: "thigh", length: 30}, {name: "calf", parent: "thigh", length: 40,
                                         transform: {x: 30}},
           {name: "foot", transform: {x: 50}}],
    ik: [{name: "reach", bone: "calf", target: "foot", chain: 1, bendPositive: "no"}]
  }]
}));
var leg = factory.buildArmature("leg", "odd");
leg.advanceTime(0);
log("odd " + pose(leg, "thigh") + " | " + pose(leg, "calf"));
legs.dispose();
arm.dispose();
leg.dispose();
log("done");
