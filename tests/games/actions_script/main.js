// Actions written in script: ge.BaseJSAction subclasses run by action managers, their clone and
// reverse, a method that reaches itself again, an isDone that does not give true, a running
// action whose only script reference is dropped, and `update` methods on engine actions.
var am = new ge.ActionManager();
function steps(dts, label) {
  dts.forEach(function (dt) { am.update(dt); });
  log(label());
}

// ctor with _super (which runs _ctor), step, update, isDone and clone.
var Counter = ge.BaseJSAction.extend({
  _ctor: function (limit) {
    log("_ctor with " + limit + ", this is a Counter " + (this instanceof Counter));
  },
  ctor: function (limit) {
    this._super(limit);
    this.limit = limit;
    this.count = 0;
  },
  step: function (dt) {
    this.count++;
    this.update(this.count / this.limit);
    log("step " + this.count + ": dt is the float 0.016 " + (dt === Math.fround(0.016)) +
        ", target is the node " + (this.getTarget() === node));
  },
  update: function (t) { this.getTarget().setPositionX(100 * t); },
  isDone: function () { return this.count >= this.limit; },
  clone: function () { return new Counter(this.limit); }
});
var node = new ge.Node();
var counter = new Counter(3);
log("a BaseJSAction " + (counter instanceof ge.BaseJSAction) + ", an Action " + (counter instanceof ge.Action) +
    ", tag " + counter.getTag());
am.addAction(counter, node, false);
steps([0.016, 0.016, 0.016, 0.016], function () {
  return "after four updates: x " + node.getPositionX() + ", running " +
      am.getNumberOfRunningActionsInTarget(node) + ", done " + counter.isDone() + ", target " + counter.getTarget();
});

// A class without its own ctor: the generated one runs _ctor once.
var Plain = ge.BaseJSAction.extend({ _ctor: function (a, b) { log("plain _ctor " + a + " " + b); } });
var plain = new Plain(1, 2);

// clone and reverse give what the script method gives (the same object), or null.
var copy = counter.clone();
log("clone is a new Counter " + (copy instanceof Counter && copy !== counter) + " of limit " + copy.limit +
    ", clone again gives another " + (counter.clone() !== copy));
var Twisted = ge.BaseJSAction.extend({
  clone: function () { return 42; },
  reverse: function () { return ge.MoveBy.create(1, {x: 1, y: 1}); }
});
var twisted = new Twisted();
log("clone giving a number: " + twisted.clone() + ", reverse giving an engine action: " + twisted.reverse());

// No method of its own, or a method that reaches the binding of its own name (here through
// _super): the cycle ends at once, as if the script had no such method.
var bare = new ge.BaseJSAction();
log("bare: step " + bare.step(1) + ", isDone " + bare.isDone() + ", clone " + bare.clone() +
    ", reverse " + bare.reverse());
var Loop = ge.BaseJSAction.extend({
  isDone: function () {
    log("isDone asks the binding: " + this._super());
    return true;
  },
  step: function (dt) {
    ge.Action.prototype.step.call(this, dt);
    log("step went round once");
  }
});
var loop = new Loop();
am.addAction(loop, node, false);
steps([0.5], function () {
  return "loop done: running " + am.getNumberOfRunningActionsInTarget(node);
});

// isDone giving 1 is not true: the action keeps running.
var One = ge.BaseJSAction.extend({
  step: function () { this.n = (this.n || 0) + 1; },
  isDone: function () { return 1; }
});
var one = new One();
am.addAction(one, node, false);
steps([1, 1, 1, 1, 1], function () {
  return "isDone 1: steps " + one.n + ", running " + am.getNumberOfRunningActionsInTarget(node);
});
am.removeAction(one);

// Only the manager holds this action: a collection does not take its script methods.
var Tracker = ge.BaseJSAction.extend({
  ctor: function () { this._super(); this.left = 3; },
  step: function () { this.left--; log("tracker steps, " + this.left + " left"); },
  isDone: function () { return this.left === 0; }
});
(function () { am.addAction(new Tracker(), node, false); })();
forceGC();
steps([0.1, 0.1, 0.1, 0.1], function () {
  return "tracker done: running " + am.getNumberOfRunningActionsInTarget(node);
});

// What a manager's step calls, in order: step, then isDone unless the step took an action out
// of a manager; a method that throws is reported and counts as one giving undefined; each
// operation reaches itself again through the binding as a missing method, the other one runs.
var order = [];
var Case = ge.BaseJSAction.extend({
  ctor: function (name, step, isDone) {
    this._super();
    this.name = name;
    this.stepBody = step;
    this.isDoneBody = isDone;
  },
  step: function (dt) {
    order.push(this.name + ".step");
    if (this.stepBody) this.stepBody(dt);
  },
  isDone: function () {
    order.push(this.name + ".isDone");
    return this.isDoneBody ? this.isDoneBody() : false;
  }
});
var other = null;
var cases = [
  ["plain", null, null],
  ["done at once", null, function () { return true; }],
  ["step throws", function () { throw new Error("step broke"); }, function () { return true; }],
  ["isDone throws", null, function () { throw new Error("isDone broke"); }],
  ["removes itself", function () { am.removeAction(this); }, null],
  ["removes another", function () { am.removeAction(other); }, function () { return true; }],
  ["step asks isDone", function () { order.push("binding isDone " + ge.Action.prototype.isDone.call(this)); }, null],
  ["isDone steps", null, function () { ge.Action.prototype.step.call(this, 1); return true; }],
  ["other target", function () { this.setTarget(w2); order.push("target is w2 " + (this.getTarget() === w2)); },
   function () { return this.getTarget() === w2; }]
];
var w2 = new ge.Node();
cases.forEach(function (c) {
  var target = new ge.Node();
  var action = new Case(c[0], c[1], c[2]);
  other = new Case("other");
  am.addAction(action, target, false);
  am.addAction(other, target, false);
  order = [];
  am.update(0.5);
  log(c[0] + ": " + order.join(", ") + "; running " + am.getNumberOfRunningActionsInTarget(target) +
      ", target " + (action.getTarget() === target ? "kept" : action.getTarget() === w2 ? "w2" : "none"));
  am.removeAllActionsFromTarget(target);
});

// An `update` on the script object of an engine action runs at each of its updates, after the
// engine's own.
var Watched = ge.MoveBy.extend({
  update: function (t) { log("watched update " + t + " at x " + this.getTarget().getPositionX()); }
});
var watched = new Watched();
watched.initWithDuration(1, {x: 10, y: 0});
var w = new ge.Node();
am.addAction(watched, w, false);
steps([0, 0.5, 0.5], function () {
  return "watched done";
});
var plainMove = ge.MoveBy.create(1, {x: 10, y: 0});
plainMove.update = function (t) { log("own update " + t); };
var inner = ge.MoveTo.create(1, {x: 0, y: 0});
inner.update = function (t) { log("inner update " + t); };
var seq = new ge.Sequence();
seq.initWithTwoActions(plainMove, inner);
am.addAction(seq, w, false);
steps([0, 1, 1], function () {
  return "sequence done";
});

// Call-function actions made with new have no function: execute does nothing.
log("execute: " + new ge._CallFunc().execute() + " " + new ge.CallFunc().execute() + ", a CallFunc is a _CallFunc " +
    (new ge.CallFunc() instanceof ge._CallFunc));

// Through a node and the director's frames, with the only reference in the manager.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
var runner = new ge.Node();
scene.addChild(runner);
var Framer = ge.BaseJSAction.extend({
  step: function () {
    var frame = director.getTotalFrames();
    log("frame " + frame + ": framer steps");
    this.done = frame === 4;
  },
  isDone: function () { return this.done === true; }
});
(function () { runner.runAction(new Framer()); })();
runner.update = function () {
  if (director.getTotalFrames() === 2) forceGC();
  if (director.getTotalFrames() === 6) {
    log("running on the node: " + runner.getNumberOfRunningActions());
    close();
  }
};
runner.scheduleUpdate();
