// The action helpers: repeat, repeatForever, _speed and easing wrap an action and rebind the same
// script object to the wrapper; ge.CallFunc calls a script function. Each case prints what
// script sees; the reports carry their fixed lines.
function classOf(o) {
  if (o === null || o === undefined) return String(o);
  for (var k in ge) if (ge[k] && ge[k].prototype && Object.getPrototypeOf(o) === ge[k].prototype) return k;
  return "?";
}
// The class of the action an object stands for: its clone is an object of that class.
function native(o) { return classOf(o.clone()); }
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" ? "a " + classOf(value) : String(value)));
}
var am = new ge.ActionManager();
// Runs `action` on a fresh node through steps of `dts`; the node's x after each.
function xs(action, dts) {
  var n = new ge.Node(), seen = [];
  am.addAction(action, n, false);
  dts.forEach(function (dt) { am.update(dt); seen.push(Math.round(n.getPositionX() * 1000) / 1000); });
  am.removeAllActionsFromTarget(n);
  return seen.join(" ");
}
function move() { return ge.MoveBy.create(1, {x: 100, y: 0}); }

log("-- repeat");
var m = move();
show("m.repeat(2.9) is m", m.repeat(2.9) === m);
show("its prototype is still MoveBy's", Object.getPrototypeOf(m) === ge.MoveBy.prototype);
show("stands for", native(m));
show("duration", m.getDuration());
var inner = ge.Repeat.prototype.getInnerAction.call(m);
show("inner action", inner);
show("inner is a new object", inner !== m);
show("x over time", xs(m, [0, 0.5, 1, 0.5, 5]));
show("MoveBy's own member on it", m.initWithDuration(1, {x: 1, y: 1}));
[0, -1, 0.5, NaN, Infinity, -Infinity, Math.pow(2, 31), Math.pow(2, 32) + 1].forEach(function (times) {
  show("repeat(" + times + ")", move().repeat(times));
});
show("repeat(2147483647) stands for", native(move().repeat(2147483647)));
show("repeat('3')", move().repeat("3"));
show("repeat()", move().repeat());
show("repeat on a bare object", ge.ActionInterval.prototype.repeat.call(new ge.ActionInterval(), 2));

log("-- repeatForever");
var f = move();
show("f.repeatForever() is f", f.repeatForever() === f);
show("stands for", native(f));
show("x over time", xs(f, [0, 0.5, 1, 1.5]));
show("repeatForever(1)", move().repeatForever(1));
show("repeatForever on a node", ge.ActionInterval.prototype.repeatForever.call(new ge.Node()));

log("-- _speed");
var s = move();
show("s._speed(2) is s", s._speed(2) === s);
show("stands for", native(s));
show("its speed", ge.Speed.prototype._getSpeed.call(s));
show("x over time", xs(s, [0, 0.25, 0.25]));
show("_speed(-0.5)", move()._speed(-0.5));
var z = move();
show("_speed(0) is z", z._speed(0) === z);
show("its speed", ge.Speed.prototype._getSpeed.call(z));
show("_speed(-0) stands for", native(move()._speed(-0)));
var nan = move();
show("_speed(NaN)", nan._speed(NaN));
show("still stands for", native(nan));
show("_speed('2')", move()._speed("2"));
show("_speed()", move()._speed());
// A Speed is no interval action: the interval members find no native on it.
show("repeat after _speed", s.repeat(2));
show("getDuration after _speed", s.getDuration());

log("-- easing");
var e = move();
show("easing({tag: 0})", e.easing({tag: 0}));
show("still stands for", native(e));
var two = move();
show("easing({tag: 0, param: 2}, {tag: 4}) is the object", two.easing({tag: 0, param: 2}, {tag: 4}) === two);
show("stands for", native(two));
var around = ge.ActionEase.prototype.getInnerAction.call(two);
show("around", around);
show("x over time", xs(two, [0, 0.1, 0.9]));
var elastic = move();
elastic.easing({tag: 9});
show("easing({tag: 9}) period", ge.EaseElastic.prototype.getPeriod.call(elastic).toFixed(6));
var elastic2 = move();
elastic2.easing({tag: 11, param: 0.6});
show("easing({tag: 11, param: 0.6}) period", ge.EaseElastic.prototype.getPeriod.call(elastic2).toFixed(6));
var rated = move();
rated.easing({tag: 2, param: 3});
show("easing({tag: 2, param: 3}) rate", ge.EaseRateAction.prototype.getRate.call(rated));
// The Bezier ease takes the last "param" read in the call: its curve starts at 3.
var bezier = move();
bezier.easing({tag: 1, param: 3}, {tag: 18, param2: 1, param3: 1, param4: 1});
show("a Bezier ease after {tag: 1, param: 3}: stands for", native(bezier));
show("x over time", xs(bezier, [0, 0.5, 0.5]));
var lone = move();
show("easing({tag: 18, param: 0.5}) is the object", lone.easing({tag: 18, param: 0.5}) === lone);
show("stands for", native(lone));
var plain = move();
show("easing() is the object", plain.easing() === plain);
show("easing(1, 'x', null, {tag: 2.5}, {tag: 34}, {tag: -1}, {tag: '3'}) stands for",
     native(plain.easing(1, "x", null, {tag: 2.5}, {tag: 34}, {tag: -1}, {tag: "3"})));
var trap = { get tag() { throw new Error("no tag"); } };
show("a throwing tag is skipped: stands for", native(move().easing(trap, {tag: 6})));
show("a Proxy description", native(move().easing(new Proxy({}, { get: function () { throw 1; } }))));
show("easing on a plain object", ge.ActionInterval.prototype.easing.call({}, {tag: 3}));
var eased = move();
eased.easing({tag: 6});
show("an ease of an ease", native(eased.easing({tag: 7})) + " around " +
     classOf(ge.ActionEase.prototype.getInnerAction.call(eased)));

log("-- CallFunc");
var n = new ge.Node(), self = {name: "self"}, calls = [];
function record(node, data) {
  "use strict";
  calls.push((node === n ? "the node" : String(node)) + ", " + JSON.stringify(data) + ", this " +
             (this === self ? "self" : String(this)));
}
var c = ge.CallFunc.create(record, self, {v: 1});
show("create(f, this, data)", c);
am.addAction(c, n, false);
am.update(0);
var alone = ge.CallFunc.create(record);
am.addAction(alone, n, false);
am.update(0);
show("calls", calls.join("; "));
calls = [];
show("execute() without a target", (c.execute(), calls.join("; ")));
show("create(f, 5)", ge.CallFunc.create(record, 5));
show("create(5)", ge.CallFunc.create(5));
show("create()", ge.CallFunc.create());
show("create(f, self, 1, 2)", ge.CallFunc.create(record, self, 1, 2));
var made = new ge.CallFunc();
show("new CallFunc().initWithFunction(f, self, 'data')", made.initWithFunction(record, self, "data"));
calls = [];
am.addAction(made, n, false);
am.update(0);
show("calls", calls.join("; "));
show("initWithFunction()", made.initWithFunction());
show("initWithFunction({})", made.initWithFunction({}));
show("initWithFunction on a plain object", ge.CallFunc.prototype.initWithFunction.call({}, record));
show("initWithFunction on a _CallFunc", ge.CallFunc.prototype.initWithFunction.call(new ge._CallFunc(), record));
// The function, its this and its data outlive the action's script object.
calls = [];
(function () {
  var sequence = new ge.Sequence();
  sequence.initWithTwoActions(ge.DelayTime.create(1), ge.CallFunc.create(record, self, {v: 2}));
  am.addAction(sequence, n, false);
})();
am.update(0);
__jsc__.garbageCollect();
am.update(1);
show("after a collection", calls.join("; "));
log("still running");
close();
