// Mixing between animations as script drives it, at 7.5 times real speed (0.125 s of animation
// per frame). Track 0: run -> jump (0.5 s), interrupted half way by hit (0.5 s); bones a..e keep
// constant keys (run: a 10, b 20, c 30; jump: a 100, c 300, d 400, e 500; hit: c 3000, d 4000),
// so every value below is worked out by hand in tests/unit/kits/spine_mixing_test.cpp's
// interrupted-mix case. Track 1: numbers from script that make no sense (mix durations, a delay,
// time scales, track numbers) give a log line each and a sane pose.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);

var skel = new sp.SkeletonAnimation("res/mix_poses.json", "res/mix_poses.atlas");
scene.addChild(skel);
skel.setTimeScale(7.5);
skel.setTimeScale(NaN);
skel.setTimeScale(Infinity);
log("time scale kept: " + skel.getTimeScale());
skel.setMix("run", "jump", 0.5);
skel.setMix("jump", "hit", 0.5);
skel.setMix("still", "turn", NaN);
skel.setMix("turn", "still", -1);
skel.setMix("hold", "late", Infinity);
skel.setMix("hold", "late", 0);
log("tracks out of range: " + skel.setAnimation(-1, "run", true) + " " +
    skel.addAnimation(2000000000, "run", true));
skel.setAnimation(0, "run", true);
skel.setAnimation(1, "still", true);

function x(name) { return skel.findBone(name).x.toFixed(2); }
function pose() { return ["a", "b", "c", "d", "e"].map(function (n) { return n + " " + x(n); }).join(", "); }
function finite() {
  return ["root", "arm", "a", "b", "c", "d", "e", "late", "size", "thigh", "shin", "goal"].every(function (n) {
    var b = skel.findBone(n);
    return [b.worldX, b.worldY, b.m00, b.m01, b.m10, b.m11, b.rotation].every(isFinite);
  });
}

var calls = 0, hit = null;
scene.schedule(function () {
  ++calls;
  if (calls === 2) {
    skel.setAnimation(0, "jump", true);
    var turn = skel.setAnimation(1, "turn", false);
    log("turn mixes for " + turn.mixDuration + " s");
    var queued = skel.addAnimation(1, "still", true, NaN);
    log("still queued after " + queued.delay + " s");
  } else if (calls === 4) {
    // jump half mixed in: a 10 + 90 * .5, b 20 * .5, c 30 + 270 * .5
    log("jump half in: " + pose());
    hit = skel.setAnimation(0, "hit", true);
    log("hit interrupts: mixAlpha " + hit.mixAlpha + ", mixDuration " + hit.mixDuration +
        ", timelinesFirstCount " + hit.timelinesFirstCount + ", timelinesRotationCount " +
        hit.timelinesRotationCount + ", mixes from " + hit.mixingFrom().animation.name +
        " which mixes from " + hit.mixingFrom().mixingFrom().animation.name);
  } else if (calls >= 5 && calls <= 9) {
    var from = hit.mixingFrom();
    log("mixTime " + hit.mixTime.toFixed(3) + ": " + pose() + "; mixing from " +
        (from ? from.animation.name + (from.mixingFrom() ? " and " + from.mixingFrom().animation.name : "") : "nothing"));
  } else if (calls === 12) {
    log("track 1: " + skel.getCurrent(1).animation.name + ", arm " +
        skel.findBone("arm").rotation.toFixed(2) + "; every bone finite: " + finite());
    director.end();
  }
}, 0);
