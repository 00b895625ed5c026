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

// Script changes armatures inside their event handlers during a tick: bar's handler hides,
// shows again, removes or disposes its gun, or takes bar off the clock; the gun's own handler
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
log("done");
