// ge.EventDispatcher and the listener classes: custom listeners and their `this`, removal by
// node and by type, pause and resume, the reports of the members' overloads and defaults, and
// handlers that throw, remove themselves or dispatch again.
function show(label, value) { log(label + " -> " + JSON.stringify(value)); }

var d = new ge.EventDispatcher();
var seen = [];

log("-- custom listeners");
var l = d.addCustomListener("ping", function (e) {
  seen.push([this === d, e.getEventName(), e.payload, e instanceof ge.EventCustom]);
});
d.addCustomListener("ping", function () { throw new Error("a listener that throws"); });
d.addCustomListener("ping", function (e) { seen.push("after the throw " + e.payload); });
var ev = new ge.EventCustom("ping");
ev.payload = 42;
d.dispatchEvent(ev);
show("seen", seen);
show("listener object", [l instanceof ge.EventListenerCustom, d.hasEventListener("ping")]);
var quiet = d.addCustomListener("quiet", null);
d.dispatchEvent(new ge.EventCustom("quiet"));
show("a listener without a function", [quiet instanceof ge.EventListenerCustom,
                                        d.hasEventListener("quiet")]);
d.addCustomListener(5, function (e) { seen.push("five: " + e.getEventName()); });
d.dispatchEvent(new ge.EventCustom("5"));
show("named by a number", seen[seen.length - 1]);
d.removeCustomListeners("ping");
seen = [];
d.dispatchEvent(ev);
show("after removeCustomListeners", [seen.length, d.hasEventListener("ping")]);

log("-- `this` outlives the dispatcher's script object");
var director = ge.Director.getInstance();
var thisSeen = [];
director.getEventDispatcher().addCustomListener("who", function () {
  thisSeen.push(this === current);
});
forceGC();  // the dispatcher's first script object is gone
var current = director.getEventDispatcher();
current.dispatchEvent(new ge.EventCustom("who"));
show("this is the dispatcher's live script object", thisSeen);

log("-- handlers that remove themselves and dispatch again");
var order = [];
var self = d.addCustomListener("nest", function () {
  order.push("self");
  d.removeListener(self);
  d.dispatchEvent(new ge.EventCustom("inner"));
});
d.addCustomListener("nest", function () { order.push("second"); });
d.addCustomListener("inner", function () { order.push("inner"); });
d.dispatchEvent(new ge.EventCustom("nest"));
d.dispatchEvent(new ge.EventCustom("nest"));
show("order", order);

log("-- fixed priorities, stopPropagation, enabled flags");
order = [];
function recorder(name, stop) {
  var listener = ge.EventListenerCustom.create("prio", function (e) {
    order.push(name);
    if (stop) e.stopPropagation();
  });
  return listener;
}
var p5 = recorder("p5"), m2 = recorder("m2"), p1 = recorder("p1", true), p9 = recorder("p9");
d.addEventListenerWithFixedPriority(p5, 5);
d.addEventListenerWithFixedPriority(m2, -2);
d.addEventListenerWithFixedPriority(p1, 1);
d.addEventListenerWithFixedPriority(p9, 9);
d.dispatchEvent(new ge.EventCustom("prio"));
p1.setEnabled(false);
d.setPriority(p9, -9);
d.dispatchEvent(new ge.EventCustom("prio"));
d.setEnabled(false);
d.dispatchEvent(new ge.EventCustom("prio"));
show("order", [order, p1.isEnabled(), d.isEnabled()]);
d.setEnabled(true);

log("-- removeListeners and pause/resume by node and by type");
var scene = new ge.Scene(), parent = new ge.Node(), child = new ge.Node();
scene.addChild(parent);
parent.addChild(child);
director.runWithScene(scene);
var hits = [];
function touchListener(name) {
  var listener = ge.EventListenerTouchOneByOne.create();
  listener.onTouchBegan = function () { hits.push(name); return false; };
  return listener;
}
var mouse = ge.EventListenerMouse.create();
mouse.onMouseDown = function () { hits.push("mouse"); };
var all = ge.EventListenerTouchAllAtOnce.create();
all.onTouchesBegan = function () { hits.push("all"); };

function tap() {
  hits = [];
  var te = new ge.EventTouch();
  var t = new ge.Touch();
  t.setTouchInfo(0, 1, 1);
  te.setTouches([t]);
  d.dispatchEvent(te);
  d.dispatchEvent(new ge.EventMouse(1));
  return hits.join(" ");
}
function listenAll() {
  d.removeAllListeners();
  d.addEventListenerWithSceneGraphPriority(touchListener("parent"), parent);
  d.addEventListenerWithSceneGraphPriority(touchListener("child"), child);
  d.addEventListenerWithFixedPriority(mouse, 1);
  d.addEventListenerWithFixedPriority(all, 1);
}
function next(frame) {
  listenAll();
  show("all listening", tap());
  [
    ["removeListeners(parent)", function () { d.removeListeners(parent); }],
    ["removeListeners(parent, 1)", function () { d.removeListeners(parent, 1); }],
    ["removeListeners(true)", function () { d.removeListeners(true); }],
    ["removeListeners(2.9)", function () { d.removeListeners(2.9); }],
    ["removeListeners(4)", function () { d.removeListeners(4); }],
    ["removeListeners(null)", function () { d.removeListeners(null); }],
    ["removeListeners('touch')", function () { d.removeListeners("touch"); }],
    ["removeListeners({})", function () { d.removeListeners({}); }],
    ["removeListeners()", function () { d.removeListeners(); }],
    ["removeListeners(3, true)", function () { d.removeListeners(3, true); }],
    ["pauseTarget(parent)", function () { d.pauseTarget(parent); }],
    ["pauseTarget(parent, true)", function () { d.pauseTarget(parent, true); }],
    ["pauseTarget({})", function () { d.pauseTarget({}); }],
    ["pauseTarget(parent, true, 1)", function () { d.pauseTarget(parent, true, 1); }],
  ].forEach(function (row) {
    listenAll();
    row[1]();
    show(row[0], tap());
  });
  listenAll();
  d.pauseTarget(parent, true);
  d.resumeTarget(child);
  show("paused recursively, the child resumed", tap());
  d.resumeTarget(parent, true);
  show("resumed recursively", tap());
  parent.pause();
  show("node.pause()", tap());
  parent.resume();
  child.removeFromParent();
  show("child removed from the scene", tap());
  d.removeAllListeners();
  show("removeAllListeners", tap());
  misuse();
}

function misuse() {
  log("-- bad arguments and missing natives");
  d.dispatchEvent(null);
  d.addEventListenerWithFixedPriority(null, 1);
  d.addEventListenerWithSceneGraphPriority(ge.EventListenerMouse.create(), null);
  d.addEventListenerWithFixedPriority(new ge.EventListenerTouchOneByOne(), 1);
  d.addCustomListener("x");
  show("clone keeps the class", new ge.EventListenerTouchOneByOne().clone() instanceof
       ge.EventListenerTouchOneByOne);
  var bare = new ge.EventListener();
  show("bare listener", [bare instanceof ge.EventListener, bare.isEnabled()]);
  var acc = new ge.EventListenerAcceleration();
  show("acceleration init(5), then without arguments", [acc.init(5), acc.init()]);
  show("checkAvailable", [acc.checkAvailable(), ge.EventListenerMouse.create().checkAvailable()]);
  show("one-by-one swallowing", (function () {
    var o = ge.EventListenerTouchOneByOne.create();
    var before = o.isSwallowTouches();
    o.setSwallowTouches(1);
    return [before, o.isSwallowTouches()];
  })());
  close();
}
// The scene runs from the next frame on; the checks start one frame later.
director.getScheduler().schedule(next, {}, 0, 0, 0.02, false);
