// Skeletons from script: the dragonBones classes and their chains, the shared factory, parsing,
// building a display, playing an animation and receiving its events, the world clock, and the
// members' messages for wrong counts and wrong classes.
var db = dragonBones;
function proto(c) { return Object.getPrototypeOf(c.prototype); }
log("classes " + Object.keys(db).length);
log("chains " + [proto(db.GESlot) === db.Slot.prototype,
                 proto(db.Bone) === db.TransformObject.prototype,
                 proto(db.TransformObject) === db.BaseObject.prototype,
                 proto(db.GEArmatureDisplay) === ge.Node.prototype,
                 proto(db.DBGESprite) === ge.Sprite.prototype,
                 proto(db.GETextureAtlasData) === db.TextureAtlasData.prototype,
                 "returnToPool" in db.Slot.prototype,
                 "getClassTypeIndex" in db.AnimationData.prototype].join(" "));

var factory = db.GEFactory.getInstance();
log("shared factory " + (factory === db.GEFactory.getFactory()) + " " +
    (factory instanceof db.BaseFactory));
var own = new db.GEFactory();
log("own factory " + (own !== factory));
own = null;

var fu = ge.FileUtils.getInstance();
var data = factory.parseDragonBonesData(fu.getStringFromFile("res/rig_ske.json"));
log("data " + (data instanceof db.DragonBonesData) + " same " +
    (factory.getDragonBonesData("rig") === data) + " missing " + factory.getDragonBonesData("x"));
var atlas = factory.parseTextureAtlasData(fu.getStringFromFile("res/rig_tex.json"),
                                          "res/rig_tex.png");
log("atlas " + (atlas instanceof db.GETextureAtlasData) + " " +
    (atlas.getClassTypeIndex() === db.GETextureAtlasData.getTypeIndex()) + " texture " +
    (atlas.getTexture("red") instanceof db.GETextureData) + " none " + atlas.getTexture("none"));
log("atlas of a number " + factory.parseTextureAtlasData("{}", 5));

var display = factory.buildArmatureDisplay("hero");
var armature = display.armature();
log("display " + (display instanceof ge.Node) + " armature " +
    (armature === display.armature()) + " " + (armature.getDisplay() === display) + " " +
    armature.getName());
var slots = armature.getSlots();
log("slots " + slots.length + " " + slots.map(function (s) {
  return (s instanceof db.GESlot) + ":" + (slots.indexOf(armature.getSlot("body")) >= 0);
}).join(","));
log("bone " + (armature.getBone("arm") instanceof db.Bone) + " none " + armature.getBone("x"));
log("missing armature " + factory.buildArmatureDisplay("nobody"));

var animation = display.getAnimation();
log("animation " + (animation === armature.getAnimation()) + " names " +
    animation.getAnimationNames().join(","));

var seen = [];
var kept = null;
display.setEventCallback(function (e) {
  if (!kept) kept = e;
  seen.push("cb:" + e.type + ":" + e.name);
});
display.addEventListener("frameEvent", function (e) { seen.push("on:" + e.name); });
factory.getSoundEventManater().setEventCallback(function (e) {
  seen.push("sound:" + e.name);
});
var state = animation.play("jump", 1);
log("state " + (state instanceof db.AnimationState) + " last " +
    (animation.getLastAnimationState() === state) + " playing " + animation.isPlaying());
db.WorldClock.clock.add(armature);
log("on clock " + db.WorldClock.clock.contains(armature));
for (var i = 0; i < 12; ++i) db.WorldClock.clock.advanceTime(0.1);
log("events " + seen.join(" "));
log("completed " + animation.isCompleted());
log("kept event after delivery " + kept.type);

animation.play("walk");
// A replaced state fades out at once, leaves the list at the start of the next tick and is let
// go at the start of the one after.
db.WorldClock.clock.advanceTime(0.1);
log("old state after another play " + state.getName());
db.WorldClock.clock.advanceTime(0.1);
log("old state a tick later " + state.getClassTypeIndex());

// Messages.
animation.fadeIn();
db.WorldClock.clock.add(display);
db.WorldClock.clock.remove(db.WorldClock.clock);
factory.buildArmature("a", "b", "c", "d");
factory.parseDragonBonesData("{}", "n", "scale");
db.Armature.prototype.getSlots.call(display);

db.WorldClock.clock.remove(armature);
log("off clock " + db.WorldClock.clock.contains(armature));
display.dispose();
log("disposed " + display.armature() + " " + display.getAnimation() + " " + armature.getName());
