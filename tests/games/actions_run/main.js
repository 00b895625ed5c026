// Actions from script: values at exact times through an action manager that script makes and
// steps itself, then the director's manager frame by frame.
function pos(n) { var p = n.getPosition(); return "(" + p.x + ", " + p.y + ")"; }
var names = ["Sequence", "Spawn", "Repeat", "RepeatForever", "ReverseTime", "TargetedAction", "Speed",
             "MoveBy", "MoveTo", "JumpBy", "JumpTo", "RotateBy", "RotateTo", "ScaleTo", "ScaleBy",
             "SkewTo", "SkewBy", "TintBy", "TintTo", "FadeTo", "FadeIn", "FadeOut", "Blink",
             "DelayTime", "Show", "Hide", "ToggleVisibility", "RemoveSelf", "FlipX", "FlipY", "Place",
             "CallFunc", "_CallFunc", "ActionInterval", "ActionInstant", "Action"];
// The script class an object belongs to (its own, not an ancestor).
function className(o) {
  if (o === null || o === undefined) return String(o);
  for (var i = 0; i < names.length; i++)
    if (Object.getPrototypeOf(o) === ge[names[i]].prototype) return names[i];
  return "?";
}
var am = new ge.ActionManager();
function run(label, action, node, dts, show) {
  am.addAction(action, node, false);
  dts.forEach(function (dt) {
    am.update(dt);
    log(label + " +" + dt + ": " + show(node) + ", running " + am.getNumberOfRunningActionsInTarget(node));
  });
}

// A script-made manager knows no node until script adds to it.
var n = new ge.Node();
log("fresh manager: running " + am.getNumberOfRunningActionsInTarget(n) + ", paused all " +
    JSON.stringify(am.pauseAllRunningActions()) + ", resumed " + am.resumeTargets([]));

// A sequence with an instant in the middle.
var seq = new ge.Sequence();
log("sequence init " + seq.init([ge.MoveBy.create(0.5, {x: 100, y: 0}), ge.Place.create({x: 0, y: 500}),
                                 ge.MoveBy.create(0.5, {x: 0, y: 100})]) + ", duration " + seq.getDuration());
run("sequence", seq, n, [0, 0.25, 0.25, 0.25, 0.25], pos);

// One large step past an instant fires it once.
var t = new ge.Node();
var toggled = new ge.Sequence();
toggled.initWithTwoActions(ge.MoveBy.create(0.5, {x: 10, y: 0}), ge.ToggleVisibility.create());
run("toggle", toggled, t, [0, 5], function (node) { return pos(node) + " visible " + node.isVisible(); });

// Spawn, Repeat (time carries over between rounds), RepeatForever, ReverseTime.
var s = new ge.Node();
var spawn = new ge.Spawn();
spawn.init([ge.MoveBy.create(1, {x: 100, y: 0}), ge.MoveBy.create(0.5, {x: 0, y: 100})]);
run("spawn", spawn, s, [0, 0.25, 0.25, 0.5], pos);
var r = new ge.Node();
var repeat = new ge.Repeat();
log("repeat init " + repeat.initWithAction(ge.MoveBy.create(0.5, {x: 10, y: 0}), 4) + ", inner " +
    className(repeat.getInnerAction()) + ", duration " + repeat.getDuration());
run("repeat", repeat, r, [0, 1.25, 1], pos);
var f = new ge.Node();
var forever = new ge.RepeatForever();
forever.initWithAction(ge.MoveBy.create(1, {x: 10, y: 0}));
run("forever", forever, f, [0, 0.5, 1, 2.5], pos);
log("forever done " + forever.isDone() + ", inner " + className(forever.getInnerAction()));
am.removeAllActionsFromTarget(f);
var back = ge.ReverseTime.create(ge.MoveBy.create(1, {x: 100, y: 0}));
run("reverse time", back, new ge.Node(), [0, 0.25, 0.75], pos);

// Speed: the accessors are _getSpeed and _setSpeed.
var sp = new ge.Node();
var speed = new ge.Speed();
log("speed init " + speed.initWithAction(ge.MoveBy.create(1, {x: 100, y: 0}), 2) + ", speed " +
    speed._getSpeed() + ", getSpeed " + typeof speed.getSpeed + ", inner " + className(speed.getInnerAction()));
run("speed", speed, sp, [0, 0.25], pos);
speed._setSpeed(0.5);
run("slower", ge.DelayTime.create(0), sp, [0.5], pos);

// TargetedAction moves its forced target, not the node it runs on.
var runner = new ge.Node(), moved = new ge.Node();
var targeted = new ge.TargetedAction();
log("targeted init " + targeted.initWithTarget(moved, ge.MoveBy.create(1, {x: 8, y: 0})) +
    ", forced target is moved " + (targeted.getForcedTarget() === moved));
run("targeted", targeted, runner, [0, 0.5], function (node) { return pos(node) + " " + pos(moved); });

// RemoveSelf takes its node out of its parent; create() without an argument cleans up.
var parent = new ge.Node(), child = new ge.Node();
parent.addChild(child);
var removal = new ge.Sequence();
removal.initWithTwoActions(ge.DelayTime.create(0.5), ge.RemoveSelf.create());
run("remove self", removal, child, [0, 0.25, 0.25], function () { return "children " + parent.getChildrenCount(); });

// Action accessors, tags and lookups, pause and resume.
var a = ge.MoveBy.create(1, {x: 1, y: 0});
a.setTag(5);
a.setFlags(3);
a.setTarget(n);
log("tag " + a.getTag() + ", flags " + a.getFlags() + ", target is n " + (a.getTarget() === n));
a.setTarget(null);
log("target after null " + a.getTarget() + ", original " + a.getOriginalTarget() + ", duration " + a.getDuration());
a.setDuration(2);
log("duration now " + a.getDuration() + ", elapsed " + a.getElapsed() + ", amplitude " + a.getAmplitudeRate());
var p = new ge.Node();
am.addAction(a, p, false);
log("by tag is a " + (am.getActionByTag(5, p) === a) + ", tag 6 " + am.getActionByTag(6, p) +
    ", original target is p " + (a.getOriginalTarget() === p));
var paused = am.pauseAllRunningActions();
log("paused " + paused.length + " targets, p among them " + (paused.indexOf(p) >= 0));
am.update(0.5);
log("p while paused " + pos(p));
am.resumeTargets(paused);
am.update(0);
am.update(1);
log("p after resume " + pos(p));
am.removeActionByTag(5, p);
log("after removeActionByTag: running " + am.getNumberOfRunningActionsInTarget(p) + ", a's target " + a.getTarget());

// clone keeps the class and the parameters; reverse gives the opposite or null.
var made = [seq, spawn, repeat, forever, back, targeted, speed, ge.MoveBy.create(1, {x: 1, y: 2}),
            ge.MoveTo.create(1, {x: 1, y: 2}), ge.JumpBy.create(1, {x: 1, y: 2}, 3, 4),
            ge.JumpTo.create(1, {x: 1, y: 2}, 3, 4), ge.RotateBy.create(1, 5), ge.RotateTo.create(1, 5),
            ge.ScaleTo.create(1, 2), ge.ScaleBy.create(1, 2), ge.SkewTo.create(1, 2, 3), ge.SkewBy.create(1, 2, 3),
            ge.TintBy.create(1, 1, 2, 3), ge.TintTo.create(1, {r: 1, g: 2, b: 3}), ge.FadeTo.create(1, 9),
            ge.FadeIn.create(1), ge.FadeOut.create(1), ge.Blink.create(1, 3), ge.DelayTime.create(1),
            ge.Show.create(), ge.Hide.create(), ge.ToggleVisibility.create(), ge.RemoveSelf.create(false),
            ge.FlipX.create(true), ge.FlipY.create(false), ge.Place.create({x: 1, y: 1}), new ge._CallFunc()];
made.forEach(function (action) {
  var one = action.clone(), two = action.clone();
  log(className(action) + ": clones " + className(one) + (one !== two && one !== action ? " (new each time)" : " (SAME)") +
      " lasting " + (one.getDuration ? one.getDuration() : "-") + ", reverse " + className(action.reverse()));
});
log("retain " + a.retain() + ", release " + a.release() + ", manager retain " + am.retain());

// The director's manager, frame by frame: a node that is not in the running scene waits.
var director = ge.Director.getInstance();
log("director's manager is a ge.ActionManager " + (director.getActionManager() instanceof ge.ActionManager) +
    ", the same each time " + (director.getActionManager() === director.getActionManager()) +
    ", a node's manager is it " + (new ge.Node().getActionManager() === director.getActionManager()));
var scene = new ge.Scene();
director.runWithScene(scene);
var mover = new ge.Node();
var move = mover.runAction(ge.MoveBy.create(4 / 60, {x: 40, y: 0}));
log("runAction gives the action " + (move instanceof ge.MoveBy) + ", running " + mover.getNumberOfRunningActions());
log("again on another node: " + new ge.Node().runAction(move));
scene.addChild(mover);
mover.update = function () {
  var frame = director.getTotalFrames();
  log("frame " + frame + ": mover at " + mover.getPositionX().toFixed(3) + ", running " +
      mover.getNumberOfRunningActions());
  if (frame === 6) {
    var again = new ge.RepeatForever();
    again.initWithAction(ge.MoveBy.create(4 / 60, {x: -20, y: 0}));
    mover.runAction(again);
    mover.runAction(ge.DelayTime.create(10)).setTag(7);
  }
  if (frame === 8) mover.stopActionByTag(7);
  if (frame === 9) {
    log("cleanup stops the rest");
    mover.cleanup();
  }
  if (frame === 10) close();
};
mover.scheduleUpdate();
