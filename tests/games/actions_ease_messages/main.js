// What the easing classes report for wrong counts, overloads and wrong kinds, which initWithAction
// the prototype chain reaches, and the engine's defaults; every call gives its result and the
// game goes on.
function show(label, value) {
  var text = value === null || value === undefined ? String(value)
      : typeof value === "object" ? "a " + classOf(value) : String(value);
  log(label + " -> " + text);
}
function classOf(o) {
  for (var k in ge) if (ge[k] && ge[k].prototype && Object.getPrototypeOf(o) === ge[k].prototype) return k;
  return "?";
}
var m = ge.MoveBy.create(2, {x: 10, y: 0});

// Counts of the one-form creators.
show("EaseIn.create(m)", ge.EaseIn.create(m));
show("EaseSineIn.create(m, 2)", ge.EaseSineIn.create(m, 2));
show("EaseIn.create(m, 2)", ge.EaseIn.create(m, 2));
show("EaseRateAction.create(m, 3).getRate()", ge.EaseRateAction.create(m, 3).getRate());
show("EaseBezierAction.create(m)", ge.EaseBezierAction.create(m));

// The elastic creators are overloaded: one argument (period 0.3) or two.
show("EaseElasticOut.create(m)", ge.EaseElasticOut.create(m));
show("its period", ge.EaseElasticOut.create(m).getPeriod().toFixed(6));
show("EaseElasticInOut.create(m, 0.6).getPeriod()", ge.EaseElasticInOut.create(m, 0.6).getPeriod().toFixed(6));
show("EaseElasticOut.create(m, 'x')", ge.EaseElasticOut.create(m, "x"));
show("EaseElasticOut.create(m, 1, 2)", ge.EaseElasticOut.create(m, 1, 2));
show("EaseElasticIn.create({})", ge.EaseElasticIn.create({}));

// initWithAction: the nearest on the prototype chain.
var elastic = new ge.EaseElasticIn();
show("new EaseElasticIn().initWithAction(m)", elastic.initWithAction(m));
show("its period and duration", elastic.getPeriod().toFixed(6) + " " + elastic.getDuration());
show("initWithAction(m, 0.5), period", (elastic.initWithAction(m, 0.5), elastic.getPeriod()));
show("initWithAction(m, 0.5, 1)", elastic.initWithAction(m, 0.5, 1));
show("new EaseIn().initWithAction(m)", new ge.EaseIn().initWithAction(m));
var rated = new ge.EaseIn();
show("new EaseIn().initWithAction(m, 3), rate", rated.initWithAction(m, 3) + " " + rated.getRate());
var sine = new ge.EaseSineIn();
show("new EaseSineIn().initWithAction(m)", sine.initWithAction(m));
show("its inner action is m", sine.getInnerAction() === m);
show("EaseSineIn's initWithAction is ActionEase's",
     ge.EaseSineIn.prototype.initWithAction === ge.ActionEase.prototype.initWithAction);
show("new EaseSineIn().initWithAction({})", new ge.EaseSineIn().initWithAction({}));
show("new EaseIn().initWithAction({}, 2)", new ge.EaseIn().initWithAction({}, 2));

// Accessors and their counts.
show("new EaseIn().getRate()", new ge.EaseIn().getRate());
show("new EaseIn().getRate(1)", new ge.EaseIn().getRate(1));
show("new EaseElasticOut().getPeriod(1)", new ge.EaseElasticOut().getPeriod(1));
var rate = ge.EaseOut.create(m, 2);
show("setRate('x'), then getRate()", (rate.setRate("x"), rate.getRate()));
show("setRate(5), then getRate()", (rate.setRate(5), rate.getRate()));
show("setPeriod()", new ge.EaseElasticIn().setPeriod());

// setBezierParamer sets all four or none.
function bezierAtHalf(ease) {
  var n = new ge.Node(), am = new ge.ActionManager();
  am.addAction(ease, n, false); am.update(0); am.update(0.5);
  return n.getPositionX();
}
var bezier = ge.EaseBezierAction.create(ge.MoveBy.create(1, {x: 800, y: 0}));
show("setBezierParamer(0, 1, 'x', 1)", bezier.setBezierParamer(0, 1, "x", 1));
show("x at half time (parameters unchanged)", bezierAtHalf(bezier.clone()));
bezier.setBezierParamer(0, 1, 1, 1);
show("after setBezierParamer(0, 1, 1, 1)", bezierAtHalf(bezier.clone()));
show("setBezierParamer(1, 2, 3)", bezier.setBezierParamer(1, 2, 3));

// Null and undefined inner actions reach the factory, which refuses them.
show("EaseSineIn.create(null)", ge.EaseSineIn.create(null));
show("EaseElasticIn.create(undefined, 0.4)", ge.EaseElasticIn.create(undefined, 0.4));
show("EaseIn.create(null, 2)", ge.EaseIn.create(null, 2));
show("EaseBackIn.create({})", ge.EaseBackIn.create({}));
show("EaseBackIn.create(new ge.Node())", ge.EaseBackIn.create(new ge.Node()));

// Constructors convert nothing; _ctor gets the arguments.
var Sub = ge.EaseBackOut.extend({ _ctor: function (a) { log("_ctor got " + (a === m)); } });
var constructed = new Sub(m);
show("new Sub(m).getInnerAction()", constructed.getInnerAction());
show("its duration", constructed.getDuration());
show("new EaseBackOut(m).getInnerAction()", new ge.EaseBackOut(m).getInnerAction());
show("new EaseBounce().getInnerAction()", new ge.EaseBounce().getInnerAction());
show("new EaseElastic().getPeriod()", new ge.EaseElastic().getPeriod());
show("new EaseRateAction().getRate()", new ge.EaseRateAction().getRate());
show("EaseBounce adds nothing", Object.getOwnPropertyNames(ge.EaseBounce.prototype).join(","));

// An ease never initialised steps without moving anything and is done at once.
var n = new ge.Node(), am = new ge.ActionManager();
am.addAction(new ge.EaseQuinticActionOut(), n, false);
am.update(0.5);
show("a bare ease ran: running and x", am.getNumberOfRunningActionsInTarget(n) + " " + n.getPositionX());

// clone and reverse keep the class and the parameters; reverse mirrors in and out.
var parts = [ge.EaseIn.create(m, 3), ge.EaseElasticOut.create(m, 0.7), ge.EaseBounceIn.create(m),
             ge.EaseSineInOut.create(m), ge.EaseCircleActionOut.create(m)].map(function (e) {
  var r = e.reverse(), c = e.clone();
  return classOf(e) + ": clone " + classOf(c) + (c.getRate ? " " + c.getRate() : "") +
      (c.getPeriod ? " " + c.getPeriod().toFixed(6) : "") + ", reverse " + classOf(r) +
      (r.getRate ? " " + r.getRate() : "") + (r.getPeriod ? " " + r.getPeriod().toFixed(6) : "");
});
log(parts.join("; "));
show("reverse of an ease around a MoveTo", ge.EaseSineIn.create(ge.MoveTo.create(1, {x: 1, y: 1})).reverse());
show("reverse of a bare ease", new ge.EaseSineIn().reverse());
show("clone of a bare ease", new ge.EaseSineIn().clone());
log("still running");
close();
