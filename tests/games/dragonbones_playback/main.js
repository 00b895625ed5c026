// Playback driven from script on the shared clock: a fade-in holding its play head, then moving
// it by the whole completing step; the state events in their order, without names; two layers
// under a bone mask; bad values. The values are worked out in
// tests/unit/kits/dragonbones_playback_test.cpp (the same skeleton: 10 frames a second, "move"
// takes the chest from x 0 to 100 over a second, "idle" keys nothing).
var db = dragonBones;
var factory = db.GEFactory.getInstance();
var fu = ge.FileUtils.getInstance();
factory.parseDragonBonesData(fu.getStringFromFile("res/play_ske.json"));
var display = factory.buildArmatureDisplay("body");
var armature = display.armature();
var animation = armature.getAnimation();
log("built with no state: " + animation.getLastAnimationState() + " '" +
    animation.getLastAnimationName() + "'");

var seen = [];
display.setEventCallback(function (e) {
  var state = e.animationState;
  seen.push(e.type + ":" + (state ? state.getName() : "(gone)") + (e.name ? ":" + e.name : ""));
});
function x(bone) { return armature.getBone(bone).global.x.toFixed(3); }

animation.play("idle");
var move = animation.fadeIn("move", 0.25);
db.WorldClock.clock.add(armature);
// 14 steps of 0.0171 s: 0.2394 < 0.25; the 15th (0.2565) completes the fade.
for (var step = 1; step <= 16; ++step) {
  seen = [];
  db.WorldClock.clock.advanceTime(0.0171);
  if (step === 1 || step >= 14) {
    log("step " + step + ": move at " + move.getCurrentTime().toFixed(4) + ", chest " +
        x("chest") + (seen.length ? ", events " + seen.join(" ") : ""));
  }
}
db.WorldClock.clock.remove(armature);

// walk (chest 10, leg 20) on layer 0; aim (chest 100, leg 200, tail 400) on layer 1 at weight
// 0.7 masked to the chest: chest 10 + 70, leg 20, tail 0.
animation.reset();
var walk = animation.fadeIn("walk", 0, -1, 0, "", 0);
var aim = animation.fadeIn("aim", 0, -1, 1, "", 0);
aim.weight = 0.7;
aim.addBoneMask("chest", false);
armature.advanceTime(0);
log("layers: chest " + x("chest") + " leg " + x("leg") + " tail " + x("tail"));

// Bad values: a line each, and the state stands.
aim.addBoneMask("ghost");
walk.timeScale = -1;
aim.weight = NaN;
armature.advanceTime(0.5);
log("after bad values: chest " + x("chest") + " walk at " + walk.getCurrentTime() + " aim at " +
    aim.getCurrentTime());
display.dispose();
log("done");
