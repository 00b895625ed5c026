// Frame events, a play chained by an end-frame action, a display frame's action reaching a
// child armature, a child hidden and shown again, a child under a faster parent, a parent's
// play reaching its child and a child whose slot does not inherit animation, over
// events_ske.json (four frames a second) driven from script. The numbers are worked out in
// tests/unit/kits/dragonbones_events_test.cpp (the same skeleton).
var db = dragonBones;
var factory = db.GEFactory.getInstance();
var fu = ge.FileUtils.getInstance();
factory.parseDragonBonesData(fu.getStringFromFile("res/events_ske.json"));
var stage = factory.buildArmature("stage", "events");
var holder = stage.getSlot("holder");
var gun = holder.getChildArmature();
log("gun " + gun.getName() + " plays " + gun.getAnimation().getLastAnimationName());

var seen = [];
function listen(armature, who) {
  armature.getDisplay().setEventCallback(function (e) {
    if (e.type.indexOf("fade") === 0) return;
    seen.push(who + " " + e.animationState.getName() + ":" + e.type +
              (e.type === "frameEvent" ? ":" + e.name : ""));
  });
}
listen(stage, "stage");
listen(gun, "gun");
stage.advanceTime(0);
seen = [];

function ticks(label, step, count, after) {
  for (var i = 1; i <= count; ++i) {
    stage.advanceTime(step);
    var line = label + " " + i + ":";
    if (seen.length) line += " " + seen.join(", ");
    log(line + (after ? after() : ""));
    seen = [];
  }
}
var animation = stage.getAnimation();
animation.play("skill");
ticks("skill", 0.25, 6);
animation.play("attack");
ticks("attack", 0.25, 4);
// Hidden at once, shown again at 0.5 s: shown during that tick, the gun starts over at once and
// its start event comes at the end of that tick; it first advances on the next one.
animation.play("hide");
ticks("hide", 0.25, 3, function () {
  var aim = gun.getAnimation().getState("aim");
  return " | shown " + (holder.getChildArmature() === gun) + " aim " +
         (aim ? aim.getCurrentTime().toFixed(3) : "none");
});

animation.timeScale = 2;
gun.getAnimation().timeScale = 0.5;
var death = animation.play("death");
death.timeScale = 3;
ticks("scaled", 0.125, 1, function () {
  return " | death " + death.getCurrentTime().toFixed(3) + " aim " +
         gun.getAnimation().getState("aim").getCurrentTime().toFixed(3);
});
animation.play("salute");
log("salute reaches the gun " + gun.getAnimation().getLastAnimationName());

// A holder set from script not to inherit animation: its gun keeps its own aim through the
// stage's new state, is not reset while hidden (nor advanced), and plays on from the tick after
// it is shown again.
var stage2 = factory.buildArmature("stage", "events");
var holder2 = stage2.getSlot("holder");
var gun2 = holder2.getChildArmature();
holder2.inheritAnimation = false;
function gunState(label) {
  var aim = gun2.getAnimation().getState("aim");
  log(label + ": shown " + (holder2.getChildArmature() === gun2) + " last " +
      gun2.getAnimation().getLastAnimationName() + " aim " +
      (aim ? aim.getCurrentTime().toFixed(3) : "none"));
}
stage2.getAnimation().play("idle");
stage2.advanceTime(0.25);
gunState("not inheriting, idle");
stage2.getAnimation().play("hide");
stage2.advanceTime(0.25);
gunState("hidden");
stage2.advanceTime(0.25);
gunState("shown again");
stage2.advanceTime(0.25);
gunState("a tick later");
