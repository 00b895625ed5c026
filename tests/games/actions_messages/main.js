// What the action bindings report for wrong counts, overloads, wrong kinds and bare prototypes,
// and what the engine says to arguments it cannot use; every call gives its result and the
// game goes on.
function show(label, value) {
  var text = value === null || value === undefined ? String(value)
      : typeof value === "object" ? Object.getPrototypeOf(value) === Object.prototype || Array.isArray(value)
          ? JSON.stringify(value) : "an object" : String(value);
  log(label + " -> " + text);
}
var n = new ge.Node(), am = new ge.ActionManager();
var move = ge.MoveBy.create(1, {x: 1, y: 0});

// Counts of single-form members, and their conversions.
show("Blink.create(1)", ge.Blink.create(1));
show("Blink.create(1, 'x')", ge.Blink.create(1, "x"));
show("Blink.create(1, 3) is a Blink", ge.Blink.create(1, 3) instanceof ge.Blink);
show("new Blink().initWithDuration(1, 2)", new ge.Blink().initWithDuration(1, 2));
show("DelayTime.create() twice differ", ge.DelayTime.create(1) !== ge.DelayTime.create(1));
show("move.isDone(1)", move.isDone(1));
show("new Action().getTag()", new ge.Action().getTag());
show("new FiniteTimeAction().getDuration()", new ge.FiniteTimeAction().getDuration());
show("MoveBy.create('1', {x: 1, y: 1})", ge.MoveBy.create("1", {x: 1, y: 1}));
show("MoveBy.create(1, 5)", ge.MoveBy.create(1, 5));
show("RotateTo.initWithDuration(1, 2)", new ge.RotateTo().initWithDuration(1, 2));
show("TintTo.initWithDuration(1, {r, g, b})", new ge.TintTo().initWithDuration(1, {r: 1, g: 2, b: 3}));
show("Hide.create(1)", ge.Hide.create(1));
show("speed._getSpeed(1)", new ge.Speed()._getSpeed(1));
show("RemoveSelf.create(true, 1)", ge.RemoveSelf.create(true, 1));
show("RemoveSelf.create() is a RemoveSelf", ge.RemoveSelf.create() instanceof ge.RemoveSelf);
show("FlipX.create('') and ({})", ge.FlipX.create("").reverse() instanceof ge.FlipX && ge.FlipX.create({}) instanceof ge.FlipX);

// Overloaded members: the tried arities in their order; a failed conversion is a wrong count.
show("RotateBy.create(1)", ge.RotateBy.create(1));
show("RotateBy.create(1, 2, 3, 4)", ge.RotateBy.create(1, 2, 3, 4));
show("RotateBy.create('1', 2)", ge.RotateBy.create("1", 2));
show("RotateBy.create(1, 90) is a RotateBy", ge.RotateBy.create(1, 90) instanceof ge.RotateBy);
show("RotateTo.create(1, 2, 3) is a RotateTo", ge.RotateTo.create(1, 2, 3) instanceof ge.RotateTo);
show("ScaleTo.create(1, 2, 3, 4, 5)", ge.ScaleTo.create(1, 2, 3, 4, 5));
show("ScaleBy.create(1, 2, 3, 4) is a ScaleBy", ge.ScaleBy.create(1, 2, 3, 4) instanceof ge.ScaleBy);
show("new ScaleTo().initWithDuration(1, 2, 3, 4)", new ge.ScaleTo().initWithDuration(1, 2, 3, 4));
show("TintTo.create(1, 5)", ge.TintTo.create(1, 5));
show("TintTo.create(1, 2, 3, 4) is a TintTo", ge.TintTo.create(1, 2, 3, 4) instanceof ge.TintTo);
show("new RotateBy().initWithDuration(1)", new ge.RotateBy().initWithDuration(1));

// Sequence and Spawn take arrays of actions.
show("new Sequence().init([])", new ge.Sequence().init([]));
show("new Sequence().init(5)", new ge.Sequence().init(5));
show("new Sequence().init([move, 1])", new ge.Sequence().init([move, 1]));
show("new Sequence().init([move, {}])", new ge.Sequence().init([move, {}]));
show("new Spawn().init([move, , move])", new ge.Spawn().init([move, , move]));
show("new Spawn().init([n])", new ge.Spawn().init([n]));
show("new Sequence().initWithTwoActions(null, null)", new ge.Sequence().initWithTwoActions(null, null));
var seq = new ge.Sequence();
seq.initWithTwoActions(move, ge.Hide.create());
show("seq.initWithTwoActions(seq, move)", seq.initWithTwoActions(seq, move));

// Engine refusals.
show("ReverseTime.create(null)", ge.ReverseTime.create(null));
var speed = new ge.Speed();
show("speed.initWithAction(move, 2)", speed.initWithAction(move, 2));
show("speed.setInnerAction(null)", speed.setInnerAction(null));
show("speed._setSpeed(NaN), speed", (speed._setSpeed(NaN), speed._getSpeed()));
var repeat = new ge.Repeat();
show("repeat.initWithAction(move, -1)", repeat.initWithAction(move, -1));
show("its duration", repeat.getDuration());
show("new RepeatForever().setInnerAction(null)", new ge.RepeatForever().setInnerAction(null));
show("new TargetedAction().initWithTarget(n, null)", new ge.TargetedAction().initWithTarget(n, null));
show("new TargetedAction().getForcedTarget()", new ge.TargetedAction().getForcedTarget());
show("new ActionEase().initWithAction(move)", ge.ActionEase.prototype.initWithAction.call(new ge.ActionEase(), move));
show("FadeIn.setReverseAction(null)", ge.FadeIn.create(1).setReverseAction(null));
show("move.startWithTarget(null)", move.startWithTarget(null));
show("move.step(NaN), then step(-1)", (move.step(NaN), move.step(-1), move.getElapsed()));

// The action manager's arguments: the tag or flags come before the node.
show("am.getActionByTag(n, 5)", am.getActionByTag(n, 5));
show("am.getActionByTag(5, n)", am.getActionByTag(5, n));
show("am.addAction(null, n, false)", am.addAction(null, n, false));
show("am.addAction({}, n, false)", am.addAction({}, n, false));
show("am.addAction(move, n)", am.addAction(move, n));
show("am.resumeTargets(5)", am.resumeTargets(5));
show("am.resumeTargets([n, 'x'])", am.resumeTargets([n, "x"]));
show("am.removeActionByTag(-1, n)", am.removeActionByTag(-1, n));
show("am.update('x')", am.update("x"));
show("am.addAction(move, n, 0) twice", (am.addAction(move, n, 0), am.addAction(move, new ge.Node(), 0)));
show("n.runAction(move)", n.runAction(move));
show("n.runAction(5)", n.runAction(5));
show("n.setActionManager(null)", n.setActionManager(null));
show("n.setActionManager(am), then its manager", (n.setActionManager(am), n.getActionManager() === am));
show("ge.Director.getInstance().setActionManager(null)", ge.Director.getInstance().setActionManager(null));
show("Action.prototype.isDone on a node", ge.Action.prototype.isDone.call(n));
show("ActionManager.prototype.update on an action", ge.ActionManager.prototype.update.call(move, 1));
show("new ActionInterval().getElapsed()", new ge.ActionInterval().getElapsed());
show("new ActionInstant().isDone()", new ge.ActionInstant().isDone());
show("new ActionEase().getInnerAction()", new ge.ActionEase().getInnerAction());
log("still running");
close();
