// Restarting the script engine with live skeletons: each lifetime finds a new clock object for
// the shared clock and an empty shared factory, builds armatures (one on the clock, one with a
// script-kept transform, one pooled by script) and asks for a restart; the cleanup deletes what
// the lifetime left. The frame cap ends the chain.
var db = dragonBones;
var clock = db.WorldClock.clock;
var factory = db.GEFactory.getInstance();
log("lifetime: clock marked " + ("mark" in clock) +
    ", shared data " + factory.getDragonBonesData("rig") + ", same factory " +
    (factory === db.GEFactory.getFactory()));
clock.mark = true;
var fu = ge.FileUtils.getInstance();
factory.parseDragonBonesData(fu.getStringFromFile("res/rig_ske.json"));
factory.parseTextureAtlasData(fu.getStringFromFile("res/rig_tex.json"), "res/rig_tex.png");
var display = factory.buildArmatureDisplay("hero");
display.getAnimation().play("walk");
clock.add(display.armature());
clock.advanceTime(0.25);
var kept = factory.buildArmature("board");
var global = kept.getBone("arm").global;
factory.buildArmature("gem").returnToPool();
log("built: on clock " + clock.contains(display.armature()) + ", kept " + kept.getName() +
    " " + typeof global.x);
Promise.resolve().then(function () {
  __restartVM();
});
