// When replaced states go and when child armatures move, driven from script on the shared clock
// in ticks of 0.25 s, and what script may do to armatures from their event handlers. The values
// are worked out in tests/unit/kits/dragonbones_timing_test.cpp (the same skeletons: four frames
// a second; "bar" shows "gun" from the start and "spinner" only while "load" is past 0.5 s).
var db = dragonBones;
var clock = db.WorldClock.clock;
var factory = db.GEFactory.getInstance();
var fu = ge.FileUtils.getInstance();
factory.parseDragonBonesData(fu.getStringFromFile("res/timing_ske.json"));
factory.parseDragonBonesData(fu.getStringFromFile("res/timing_v50_ske.json"));

var seen = [];
function listen(armature, who) {
  armature.getDisplay().setEventCallback(function (e) {
    var state = e.animationState;
    seen.push(who + " " + e.type + ":" + (state ? state.getName() : "-") +
              (e.name ? ":" + e.name : ""));
  });
}
function tick(label, after) {
  seen = [];
  clock.advanceTime(0.25);
  log(label + ": " + seen.join(", ") + (after ? " | " + after() : ""));
}
function time(state) { return state ? state.getCurrentTime().toFixed(3) : "none"; }

// A replaced state keeps its name through its fade events; it leaves the list on the tick after
// its fade completes and is let go on the tick after that.
function replaced(how, replace, ticks) {
  var bar = factory.buildArmature("bar", "timing");
  clock.add(bar);
  var names = [];
  bar.getDisplay().setEventCallback(function (e) {
    if (e.type.indexOf("fadeOut") === 0) names.push(e.type + " " + e.animationState.getName());
  });
  var fall = bar.getAnimation().play("fall");
  clock.advanceTime(0.25);
  replace(bar.getAnimation());
  log(how + ": right after the play: " + fall.getName());
  for (var i = 1; i <= ticks; ++i) {
    clock.advanceTime(0.25);
    log(how + " tick " + i + ": " + names.join(", ") + " | fall " + fall.getName() +
        ", listed " + (bar.getAnimation().getState("fall") !== null));
    names = [];
  }
  fall.getAnimationData();
  bar.dispose();
}
replaced("instant", function (a) { a.play("land"); }, 2);
replaced("over 0.5 s", function (a) { a.fadeIn("land", 0.5); }, 4);

// "load" shows the spinner at 0.5 s, where it also sends "shown": the spinner's start comes in
// that tick's events, after "shown" (whose handler listens to it); it first advances on the
// tick after.
var bar = factory.buildArmature("bar", "timing");
clock.add(bar);
var loader = bar.getSlot("loader");
var spinner = null;
bar.getDisplay().setEventCallback(function (e) {
  if (e.name !== "shown") return;
  seen.push("bar shown");
  spinner = loader.getChildArmature();
  listen(spinner, "spinner");
});
bar.getAnimation().play("load");
function spinning() {
  var shown = loader.getChildArmature();
  return "shown " + (shown !== null) + " on clock " + (shown !== null && clock.contains(shown)) +
         " spin " + time(spinner && spinner.getAnimation().getState("spin"));
}
for (var i = 1; i <= 4; ++i) tick("load " + i, spinning);

// "shoot" asks the gun for "fire" at its frame 0: after the instant play the gun still rests; its
// next advance runs the action, and fire starts on the tick after.
var gun = bar.getSlot("gunner").getChildArmature();
listen(gun, "gun");
bar.getAnimation().play("shoot");
function gunLast() {
  var last = gun.getAnimation().getLastAnimationState();
  return "gun last " + last.getName() + " at " + time(last);
}
log("right after shoot: " + gunLast());
tick("shoot 1", gunLast);
tick("shoot 2", gunLast);
bar.dispose();

// 5.0 bone frames: "weapon" has a slot of its name, "arm" has none.
var mech = factory.buildArmature("mech", "timing_v50");
mech.getDisplay().setEventCallback(function (e) {
  if (e.type === "frameEvent") {
    log(e.name + ": bone " + (e.bone ? e.bone.name : null) + " slot " +
        (e.slot ? e.slot.name : null));
  }
});
mech.getAnimation().play("attack");
mech.advanceTime(0.25);
mech.advanceTime(0.25);
mech.dispose();

// The last state after the last-played one, on another layer, ends.
var body = factory.buildArmature("bar", "timing");
var animation = body.getAnimation();
animation.fadeIn("idle", 0, -1, 0, "", 0);
animation.fadeIn("face", 0, -1, 1, "", 0).autoFadeOutTime = 0;
clock.add(body);
for (i = 1; i <= 4; ++i) {
  tick("face " + i, function () { return "last " + animation.getLastAnimationState().getName(); });
}
body.dispose();

// Script changes armatures inside their event handlers, which run after every armature on the
// clock has advanced in the tick: bar's handler hides, shows again, removes or disposes its gun,
// or takes bar off the clock (the gun, advanced already, goes with it); the gun's own handler
// hides it.
function duringEvents(what, act) {
  var bar = factory.buildArmature("bar", "timing");
  clock.add(bar);
  var slot = bar.getSlot("gunner");
  var gun = slot.getChildArmature();
  clock.advanceTime(0.25);
  var done = false;
  function once(armature) {
    armature.getDisplay().setEventCallback(function (e) {
      seen.push(e.type + ":" + (e.animationState ? e.animationState.getName() : "-"));
      if (e.type === "fadeIn" && !done) {
        done = true;
        act(bar, slot, gun);
      }
    });
  }
  var parentActs = what.indexOf("gun hides") < 0;
  once(parentActs ? bar : gun);
  (parentActs ? bar : gun).getAnimation().play(parentActs ? "fall" : "fire");
  function state() {
    var line = "bar on clock " + clock.contains(bar) + ", gun shown ";
    if (slot.getChildArmature() !== gun) return line + "false";
    return line + "true, on clock " + clock.contains(gun) + ", rest " +
           time(gun.getAnimation().getState("rest"));
  }
  tick(what + " 1", state);
  tick(what + " 2", state);
  if (!clock.contains(bar)) {
    bar.advanceTime(0.25);  // script drives it now, with its gun
    log(what + " by script: " + state());
  }
  log(what + ": gun " + gun.getName());
  bar.dispose();
}
duringEvents("hidden", function (bar, slot) { slot.setDisplayIndex(-1); });
duringEvents("shown again", function (bar, slot) {
  slot.setDisplayIndex(-1);
  slot.setDisplayIndex(0);
});
duringEvents("removed", function (bar, slot) { slot.setChildArmature(null); });
duringEvents("disposed", function (bar, slot, gun) { gun.dispose(); });
duringEvents("off the clock", function (bar) { clock.remove(bar); });
duringEvents("gun hides itself", function (bar, slot) { slot.setDisplayIndex(-1); });

// The armatures of a clock share one event queue, emptied at the end of the tick
// (delivery_ske.json: "run" moves body from x 0 to 100 over 1 s and sends "step" at 0.25 s;
// "three" sends zero, mid and end at 0, 0.5 and 1 s; "one" sends fire at 0 only). Each
// runner's listener sees the other's pose of the same tick.
factory.parseDragonBonesData(fu.getStringFromFile("res/delivery_ske.json"));
var first = factory.buildArmature("runner", "delivery");
var second = factory.buildArmature("runner", "delivery");
clock.add(first);
clock.add(second);
function sees(self, other, who) {
  self.getDisplay().setEventCallback(function (e) {
    if (e.name !== "step") return;
    seen.push(who + " sees body at " + other.getBone("body").globalTransformMatrix.tx.toFixed(1));
  });
}
sees(first, second, "first");
sees(second, first, "second");
first.getAnimation().play("run");
second.getAnimation().play("run");
tick("poses");
second.getDisplay().clearEventCallback();

// An instant play inside a loopComplete listener: its events come in the same pass. At the
// wrap, "three" (frames 0, 2, 4) gives end, zero, loopComplete; "one" (frame 0 only) gives
// loopComplete, then fire. One step of ten loop lengths gives one loopComplete.
first.getDisplay().setEventCallback(function (e) {
  var state = e.animationState;
  seen.push(e.type + ":" + (state ? state.getName() : "-") + (e.name ? ":" + e.name : ""));
  if (e.type === "loopComplete" && state.getName() === "three") first.getAnimation().play("one");
});
first.getAnimation().play("three");
for (i = 1; i <= 5; ++i) tick("loop " + i);
seen = [];
clock.advanceTime(10);
log("ten loops: " + seen.join(", ") + " | one at " +
    time(first.getAnimation().getState("one")));
first.dispose();

// A listener that plays again at every start keeps queuing events: the pass is cut off.
var chained = 0;
var chain = true;
second.getDisplay().setEventCallback(function (e) {
  ++chained;
  if (chain && e.type === "start") second.getAnimation().play("three");
});
second.getAnimation().play("three");
clock.advanceTime(0.25);
chain = false;
log("chain: " + chained + " delivered");
chained = 0;
clock.advanceTime(0.25);
clock.advanceTime(0.25);
log("after the chain: " + chained + " delivered, three at " +
    time(second.getAnimation().getState("three")));
second.dispose();
log("done");
