// Event objects and touches made from script: named constructors, the overload of setTouchInfo,
// the inline accessors, the touches of a touch event and ge.Acceleration's properties.
function show(label, value) { log(label + " -> " + JSON.stringify(value)); }

log("-- custom events");
show("EventCustom('x').getEventName()", new ge.EventCustom("x").getEventName());
show("EventCustom(5).getEventName()", new ge.EventCustom(5).getEventName());
ge.EventCustom.prototype._ctor = function () { log("_ctor ran with " + arguments.length); };
var unnamed = new ge.EventCustom();
show("its getEventName()", unnamed.getEventName());
delete ge.EventCustom.prototype._ctor;

log("-- named constructors, table of argument lists");
[
  ["Event", [true]], ["Event", ["0"]], ["Event", []],
  ["EventMouse", [3]], ["EventMouse", ["3"]],
  ["EventFocus", [null]], ["EventFocus", [null, null]], ["EventFocus", [{}, null]],
  ["EventAcceleration", [{ x: 1, y: 2, z: 3 }]],
  ["EventAcceleration", [{ x: 1, y: 2, z: 3, timestamp: 0 }]],
  ["EventAcceleration", [5]],
].forEach(function (row) {
  var C = ge[row[0]];
  var e = new (Function.prototype.bind.apply(C, [null].concat(row[1])))();
  log(row[0] + "(" + row[1].map(function (a) { return JSON.stringify(a); }).join(", ") +
      ") -> type " + e.getType());
});

log("-- stopPropagation and reset");
var e = new ge.Event(6);
show("isStopped before", e.isStopped());
e.stopPropagation();
show("isStopped after", e.isStopped());
e.reset();
show("isStopped after reset", e.isStopped());
show("getCurrentTarget outside a dispatch", e.getCurrentTarget());

log("-- mouse events");
var m = new ge.EventMouse(1);
m.setScrollData(1.5, -2);
m.setButton(true);
show("scroll and button", [m.getScrollX(), m.getScrollY(), m.getButton()]);
m.setLocation("1", 2);
m.setLocation(10, 700);
m.setLocation(15, 690);
show("cursor", [m.getLocationX(), m.getLocationY()]);
show("location, previous, start", [m.getLocation(), m.getPreviousLocation(), m.getStartLocation()]);
show("delta", m.getDelta());
show("in view", [m.getLocationInView(), m.getPreviousLocationInView(), m.getStartLocationInView()]);
m.reset();
show("after reset: scroll, button, location", [m.getScrollY(), m.getButton(), m.getLocation()]);

log("-- touches");
var t = new ge.Touch();
t.setTouchInfo(1, 10, 20, 0.5, 1);
show("first setTouchInfo", [t.getID(), t.getStartLocationInView(), t.getPreviousLocationInView(),
                            t.getLocationInView(), t.getCurrentForce(), t.getMaxForce()]);
t.setTouchInfo(1, 15, 25, 0.5, 1);
show("second", [t.getStartLocationInView(), t.getPreviousLocationInView(), t.getLocationInView()]);
show("in engine coordinates", [t.getStartLocation(), t.getLocation(), t.getDelta()]);
t.setTouchInfo(2, 30, 40);
show("three arguments", [t.getID(), t.getLocationInView(), t.getCurrentForce()]);
t.setTouchInfo(1, 10);
t.setTouchInfo(1, "a", 20, 0.5, 1);
show("unchanged", [t.getID(), t.getLocationInView()]);

log("-- touch events");
var te = new ge.EventTouch();
show("new: code and touches", [te.getEventCode(), te.getTouches()]);
var a = new ge.Touch(), b = new ge.Touch();
a.name = "a";
a.setTouchInfo(7, 1, 1);
te.setTouches([a, b]);
var got = te.getTouches();
show("after setTouches", [got.length, got[0] === a, got[1] === b, got[0].name,
                          got !== te.getTouches()]);
te.setTouches([a, new ge.Node()]);
te.setTouches("ab");
te.setTouches([a, 5]);
show("still the two", te.getTouches().length);
te.setEventCode(2);
show("code", te.getEventCode());
te.setEventCode("2");
a = b = got = null;
forceGC();
// New script objects (the old ones, with their properties, were collected) of the same touches.
show("the event holds its touches", te.getTouches().map(function (x) {
  return [x instanceof ge.Touch, x.getID(), x.name];
}));

log("-- ge.Acceleration");
var acc = new ge.Acceleration();
acc.x = 1.5;
show("x, y, z, timestamp", [acc.x, acc.y, acc.z, acc.timestamp]);
acc.timestamp = "later";
show("timestamp kept", acc.timestamp);
show("x through the prototype", ge.Acceleration.prototype.x);
close();
