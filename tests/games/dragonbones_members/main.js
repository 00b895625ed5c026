// Skeleton members from script: animation states and their data, the data tree, bones with their
// transforms and matrices, slots and their displays, and what script may not do to objects the
// kit owns (pool them, link them across armatures or into loops, show a sprite as an armature).
var db = dragonBones;
var fu = ge.FileUtils.getInstance();
var factory = db.GEFactory.getFactory();
var data = factory.parseDragonBonesData(fu.getStringFromFile("res/rig_ske.json"));
factory.parseTextureAtlasData(fu.getStringFromFile("res/rig_tex.json"), "res/rig_tex.png");
var display = factory.buildArmatureDisplay("hero");
var armature = display.armature();
var animation = armature.getAnimation();
function show(v) {
  if (v === null || v === undefined || typeof v !== "object") return String(v);
  return Object.keys(v).join(",");
}

log("-- animation states");
var state = animation.play("walk");
log("name " + state.getName() + " layer " + state.getLayer() + " group '" + state.getGroup() +
    "' playing " + state.isPlaying() + " total " + state.getTotalTime().toFixed(3));
state.setCurrentTime(-1);
log("time after -1 " + state.getCurrentTime());
state.stop();
log("stopped " + state.isPlaying());
state.play();
log("played " + state.isPlaying());
state.weight = "0.5";
state.playTimes = true;
state.timeScale = 2;
state.additiveBlending = "yes";
log("weight " + state.weight + " playTimes " + state.playTimes + " timeScale " +
    state.timeScale + " additive " + state.additiveBlending);
log("mask empty contains " + state.containsBoneMask("anything"));
state.addBoneMask("nobody");
log("unknown bone leaves the mask empty " + state.containsBoneMask("anything"));
state.addBoneMask("root");
log("mask root " + state.containsBoneMask("root") + " arm " + state.containsBoneMask("arm") +
    " anything " + state.containsBoneMask("anything"));
state.removeBoneMask("root", false);
log("after removing root alone: root " + state.containsBoneMask("root") + " arm " +
    state.containsBoneMask("arm"));
state.removeAllBoneMask();
state.removeBoneMask("a", true, 3);
var animationData = state.getAnimationData();
log("data " + (animationData instanceof db.AnimationData) + " same " +
    (animationData === state.getAnimationData()) + " name " + animationData.name +
    " frames " + animationData.frameCount + " type " +
    (animationData.getClassTypeIndex() === db.AnimationData.getTypeIndex()) +
    " no base members " + ("returnToPool" in animationData));
state.getAnimationData(1);
animationData.frameCount = "x";
log("frameCount kept " + animationData.frameCount);
animationData.frameCount = true;
animationData.name = 5;
log("frameCount " + animationData.frameCount + " name " + JSON.stringify(animationData.name));
animationData.frameCount = 24;
animationData.name = "walk";
state.fadeOut(0.2);
db.WorldClock.clock.add(armature);
db.WorldClock.clock.advanceTime(0.1);
var paused = state.getCurrentTime();
db.WorldClock.clock.advanceTime(0.05);
log("fading out keeps the play head " + (state.getCurrentTime() === paused));
db.WorldClock.clock.advanceTime(0.2);
// Faded out: it leaves the list on the next tick, whole, and is let go on the tick after.
db.WorldClock.clock.advanceTime(0.01);
log("faded out state left the list: " + state.getName() + " " +
    (armature.getAnimation().getState("walk") === null));
db.WorldClock.clock.advanceTime(0.01);
log("faded out state unbound: " + state.getName());
state.getAnimationData();

log("-- the data tree");
var armatureData = armature.getArmatureData();
log("data names " + data.armatureNames.join(",") + " / " + data.getArmatureNames().join(","));
log("armature data " + (data.getArmature("hero") === armatureData) + " none " +
    data.getArmature("nobody"));
log("bones " + show(armatureData.bones) + " slots " + show(armatureData.slots) + " skins " +
    show(armatureData.skins) + " animations " + show(armatureData.animations));
var bones1 = armatureData.bones, bones2 = armatureData.bones;
log("bones twice " + (bones1 === bones2) + " entries " + (bones1.arm === bones2.arm) + " " +
    (bones1.arm === armatureData.getBone("arm")));
armatureData.bones = {};
log("bones after assignment " + show(armatureData.bones));
log("default skin " + (armatureData.getSkin("") === armatureData.getDefaultSkin()) +
    " default animation " + armatureData.getAnimation("").name + " = " +
    armatureData.getDefaultAnimation().name + " missing " + armatureData.getBone("x") + " " +
    armatureData.getSlot("") + " by number " + armatureData.getBone(1));
armatureData.frameRate = true;
log("frameRate true " + armatureData.frameRate);
armatureData.frameRate = "fast";
log("frameRate kept " + armatureData.frameRate);
armatureData.frameRate = 24;
data.addArmature();
data.addArmature(null);
data.addArmature(data.getArmature("gem"));
log("adding a present armature keeps " + data.armatureNames.length + " names");

log("-- data parents");
var arm = armatureData.getBone("arm"), hand = armatureData.getBone("hand");
var root = armatureData.getBone("root");
log("hand parent " + hand.parent.name + ", root parent " + root.parent);
root.parent = hand;
log("a loop is refused: root parent " + root.parent);
root.parent = root;
arm.parent = data.getArmature("board").getBone("root");
log("a parent of other data is refused: arm parent " + arm.parent.name);
var body = armatureData.getSlot("body");
body.parent = data.getArmature("board").getBone("arm");
body.parent = 7;
log("slot parent kept " + body.parent.name);
hand.parent = null;
log("cleared " + hand.parent);
hand.parent = arm;
log("restored " + hand.parent.name);

log("-- bones and transforms");
var boneArm = armature.getBone("arm"), boneHand = armature.getBone("hand");
var boneRoot = armature.getBone("root");
var registered = 0;
var register = jsb.registerNativeRef;
jsb.registerNativeRef = function (owner, target) {
  registered++;
  return register.apply(this, arguments);
};
var g = boneArm.global;
log("global same " + (g === boneArm.global) + " registered " + registered + " three " +
    (g !== boneArm.origin && boneArm.origin !== boneArm.offset) + " registered " + registered);
boneArm.offset.x = 7.5;
log("offset x " + boneArm.offset.x);
boneArm.global = null;
log("global kept " + (boneArm.global === g));
var t = boneArm.offset;
t.skewX = 0.25;
t.skewY = 0.5;
t.setRotation(1);
log("rotation " + t.getRotation() + " skews " + t.skewX + " " + t.skewY);
t.scaleX = "2";
t.x = 0; t.skewX = 0; t.skewY = 0;
[0, Math.PI, -Math.PI, 3 * Math.PI / 2, 7, 1].forEach(function (v) {
  log("normalizeRadian " + v + " = " + db.Transform.normalizeRadian(v));
});
db.Transform.normalizeRadian();
db.Transform.normalizeRadian("x");
var m = boneHand.globalTransformMatrix;
log("matrix " + (m instanceof db.Matrix) + " same " + (m === boneHand.globalTransformMatrix) +
    " a " + m.a.toFixed(3));
m.a = true;
var other = boneRoot.globalTransformMatrix;
other.tx = 12;
boneHand.globalTransformMatrix = other;
log("copied: tx " + boneHand.globalTransformMatrix.tx + " still its own " +
    (boneHand.globalTransformMatrix === m));
boneHand.globalTransformMatrix = null;
log("IK " + boneArm.getIK() + " chain " + boneArm.getIKChain() + " index " +
    boneArm.getIKChainIndex());
log("contains self " + boneRoot.contains(boneRoot) + " null " + boneRoot.contains(null) +
    " grandchild " + boneRoot.contains(boneHand) + " parent " + boneArm.contains(boneRoot));
boneArm.setVisible(0.5);
log("visible after 0.5 " + boneArm.getVisible());
boneArm.setVisible("yes");
log("visible after a string " + boneArm.getVisible());
boneArm.invalidUpdate();
log("parent " + boneHand.getParent().name + " armature " +
    (boneHand.getArmature() === armature));
boneRoot._setParent(boneHand);
boneArm._setParent(boneArm);
var board = factory.buildArmature("board");
boneArm._setParent(board.getBone("root"));
boneHand._setArmature(board);
boneHand._setArmature(null);
log("links kept: hand under " + boneHand.getParent().name + ", root parent " +
    boneRoot.getParent() + ", hand in hero " + (boneHand.getArmature() === armature));
boneHand._setParent(boneRoot);
log("moved within the armature: hand under " + boneHand.getParent().name);
boneHand._setParent(boneArm);

log("-- slots");
var slot = armature.getSlot("body");
log("slot " + slot.name + " " + (slot instanceof db.GESlot) + " type " +
    (slot.getClassTypeIndex() === db.GESlot.getTypeIndex()) + " members " +
    ["getParent", "global", "returnToPool"].map(function (k) { return k in slot; }).join(","));
slot.getClassTypeIndex(1);
slot.name = "renamed";
log("name kept " + slot.name);
var raw = slot.getRawDisplay();
log("raw " + (raw instanceof db.DBGESprite) + " same " + (raw === slot.getRawDisplay()) +
    " mesh " + (raw === slot.getMeshDisplay()) + " shown " + (slot.getDisplay(1, 2) === raw));
slot.inheritAnimation = 0.5;
slot.displayController = null;
log("inheritAnimation " + slot.inheritAnimation + " controller " +
    JSON.stringify(slot.displayController));
slot.setDisplay(raw);
slot.setDisplay(raw, 0, 1);
slot.setDisplay(5, 0);
slot.setDisplay({}, 0);
slot.setDisplay(raw, "image");
slot.setDisplay(raw, true);
slot.setDisplay(raw, 3);
slot.setDisplay(board, 0);
log("refusals keep the display " + (slot.getDisplay() === raw));
slot.setDisplay(null, 0);
log("cleared " + slot.getDisplay() + " index " + slot.getDisplayIndex());
slot.setDisplay(null, 0);
var own = new ge.Sprite();
slot.setDisplay(own, 0);
log("script sprite shown as itself " + (slot.getDisplay() === own));
slot.setDisplay(board, 1);
var child = slot.getDisplay();
log("child armature " + (slot.getChildArmature() === board) + " shown as its display " +
    (child instanceof db.GEArmatureDisplay) + " " + (child === board.getDisplay()));
slot.setChildArmature(null);
slot.setDisplayIndex(0);
log("index " + slot.getDisplayIndex() + " child " + slot.getChildArmature());
db.Slot.prototype.setDisplay.call({}, null, 0);
db.Slot.prototype.getDisplay.call(db.Slot.prototype);
log("sprites " + (db.DBGESprite.create() !== db.DBGESprite.create()) + " " +
    db.DBGESprite.create(1));
factory.replaceSlotDisplay("rig", "hero", "body", "red");
factory.replaceSlotDisplay("rig", "hero", "body", "red", slot);
factory.replaceSlotDisplay("rig", "hero", "body", "red", slot, "first");
armature._bufferAction(null);
armature._bufferAction({});

log("-- objects the kit owns");
boneArm.returnToPool();
log("bone still bound " + boneArm.getVisible());
display.setEventCallback(function (e) {
  e.returnToPool();
});
animation.play("jump", 1);
db.WorldClock.clock.advanceTime(0.5);
data.returnToPool();
log("data still bound " + data.name);
var offset = boneArm.offset, matrix = boneArm.globalTransformMatrix;
var gem = factory.buildArmature("gem");
gem.returnToPool();
log("a free armature is pooled: " + gem.getName());
display.dispose();
log("with its owner gone: bone " + boneArm.getVisible() + ", offset " + offset.x +
    ", matrix " + matrix.a);

log("-- clock refusals");
db.WorldClock.clock.add(null);
db.WorldClock.clock.add();
db.WorldClock.clock.add(5);
db.WorldClock.clock.remove({});
db.WorldClock.clock.remove(display);
db.WorldClock.prototype.add.call({}, null);
db.WorldClock.clock.clear();
log("done");
