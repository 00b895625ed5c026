// Listeners made from script with the create functions of ge.EventListener*: handler lookup by
// name at every event, claiming and swallowing of touches, scene-graph order, the touch objects'
// life from began to ended, custom and acceleration functions, and the create functions' reports.
function show(label, value) { log(label + " -> " + JSON.stringify(value)); }
var director = ge.Director.getInstance();
var d = director.getEventDispatcher();

log("-- wrong counts");
ge.EventListenerMouse.create(1);
ge.EventListenerTouchOneByOne.create(1, 2);
ge.EventListenerTouchAllAtOnce.create(null);
ge.EventListenerKeyboard.create({});
ge.EventListenerAcceleration.create();
ge.EventListenerFocus.create(0);
show("EventListenerCustom.create('x')", ge.EventListenerCustom.create("x"));
show("EventListenerCustom.create('', fn)", ge.EventListenerCustom.create("", function () {}));

log("-- custom listeners");
var calls = [];
var five = ge.EventListenerCustom.create(5, function (e) {
  "use strict";
  calls.push([this === undefined, e instanceof ge.EventCustom, e.getEventName(), e.payload]);
});
d.addEventListenerWithFixedPriority(five, 1);
var e5 = new ge.EventCustom("5");
e5.payload = "p";
d.dispatchEvent(e5);
var drawn = ge.EventListenerCustom.create("director_after_draw", function () {
  calls.push("after draw with " + arguments.length + " arguments");
  d.removeListener(drawn);
});
d.addEventListenerWithFixedPriority(drawn, 1);
var inert = ge.EventListenerCustom.create("inert", "not a function");
d.addEventListenerWithFixedPriority(inert, 1);
d.dispatchEvent(new ge.EventCustom("inert"));

log("-- acceleration");
var accel = ge.EventListenerAcceleration.create(function (a, e) {
  calls.push(["accel", this === accel, JSON.stringify(a), e instanceof ge.EventAcceleration]);
  a.x = 99;  // a copy: the event's sample keeps its x
});
d.addEventListenerWithFixedPriority(accel, 1);
var sample = new ge.EventAcceleration({ x: 1, y: 2, z: 3, timestamp: 4 });
d.dispatchEvent(sample);
d.dispatchEvent(sample);
var silent = ge.EventListenerAcceleration.create(7);
show("acceleration listener without a function", [silent instanceof ge.EventListenerAcceleration,
                                                   silent.checkAvailable()]);
d.removeListener(accel);

log("-- mouse handlers are looked up at each event");
var mouse = ge.EventListenerMouse.create();
mouse.onMouseDown = function (e) { calls.push(["first", this === mouse, e.getButton()]); };
d.addEventListenerWithFixedPriority(mouse, 1);
var down = new ge.EventMouse(1);
down.setButton(2);
d.dispatchEvent(down);
mouse.onMouseDown = function () { calls.push("replaced"); };
d.dispatchEvent(down);
delete mouse.onMouseDown;
d.dispatchEvent(down);
mouse.onMouseDown = 5;
d.dispatchEvent(down);
ge.EventListenerMouse.prototype.onMouseDown = function () { calls.push("from the prototype"); };
delete mouse.onMouseDown;
d.dispatchEvent(down);
delete ge.EventListenerMouse.prototype.onMouseDown;
Object.defineProperty(mouse, "onMouseDown", {
  configurable: true,
  get: function () { throw new Error("a getter that throws"); },
});
d.dispatchEvent(down);  // no handler: nothing called, nothing thrown
delete mouse.onMouseDown;
d.removeListener(mouse);

log("-- a registered listener that no variable keeps has its handlers after a collection");
(function () {
  var dropped = ge.EventListenerMouse.create();
  dropped.onMouseDown = function () { calls.push("dropped"); };
  d.addEventListenerWithFixedPriority(dropped, 1);
})();
forceGC();
d.dispatchEvent(down);
d.removeListeners(4);
calls.forEach(function (c) { show("call", c); });
calls = [];

log("-- touches");
var scene = new ge.Scene();
var back = new ge.Node(), front = new ge.Node(), offstage = new ge.Node();
scene.addChild(back, 0);
scene.addChild(front, 1);
director.runWithScene(scene);

function oneByOne(name, claim) {
  var l = ge.EventListenerTouchOneByOne.create();
  if (claim !== undefined)
    l.onTouchBegan = function (t, e) {
      calls.push(name + " began " + t.getID() + (e instanceof ge.EventTouch ? "" : " no event"));
      return claim;
    };
  l.onTouchMoved = function (t) { calls.push(name + " moved " + t.getID() + " " + t.mark); };
  l.onTouchEnded = function (t) { calls.push(name + " ended " + t.getID() + " " + t.mark); };
  l.onTouchCancelled = function (t) { calls.push(name + " cancelled " + t.getID()); };
  return l;
}
var listeners = [];  // kept, so their handlers stay
function keep(l) { listeners.push(l); return l; }

var touchEvent = new ge.EventTouch();
function send(code, touches) {
  touchEvent.setEventCode(code);
  touchEvent.setTouches(touches);
  d.dispatchEvent(touchEvent);
}
function touch(id) {
  var t = new ge.Touch();
  t.setTouchInfo(id, 10 * id, 10 * id);
  return t;
}
function marks(touches) {
  return touches.map(function (t) { return t.getID() + ":" + t.mark; }).join(" ");
}

function step2() {
  d.addEventListenerWithSceneGraphPriority(keep(oneByOne("back", true)), back);
  d.addEventListenerWithSceneGraphPriority(keep(oneByOne("offstage", true)), offstage);
  var swallow = keep(oneByOne("front", true));
  swallow.setSwallowTouches(true);
  swallow.onTouchBegan = function (t) {
    calls.push("front began " + t.getID());
    t.mark = "m" + t.getID();
    return t.getID() === 1;
  };
  d.addEventListenerWithSceneGraphPriority(swallow, front);
  d.addEventListenerWithFixedPriority(keep(oneByOne("one", 1)), -3);
  d.addEventListenerWithFixedPriority(keep(oneByOne("text", "yes")), -2);
  d.addEventListenerWithFixedPriority(keep(oneByOne("none")), -1);
  var all = keep(ge.EventListenerTouchAllAtOnce.create());
  all.onTouchesBegan = function (ts, e) {
    calls.push("all began " + ts.map(function (t) { return t.getID(); }).join(","));
  };
  all.onTouchesEnded = function (ts) {
    calls.push("all ended " + ts.map(function (t) { return t.getID(); }).join(","));
  };
  d.addEventListenerWithFixedPriority(all, 1);

  // The event holds the touches; script keeps no object of them. Collections run in later
  // frames, when nothing on the stack refers to the touches' script objects any more.
  send(0, [touch(1), touch(2)]);
  director.getScheduler().schedule(step3, {}, 0, 0, 0, false);
}

function step3() {
  forceGC();
  calls.push("began, then forceGC: " + marks(touchEvent.getTouches()));
  send(1, touchEvent.getTouches());
  send(2, touchEvent.getTouches());
  director.getScheduler().schedule(step4, {}, 0, 0, 0, false);
}

function step4() {
  forceGC();
  calls.push("ended, then forceGC: " + marks(touchEvent.getTouches()));
  calls.push("-- touch 3: claimed by back only, then cancelled");
  send(0, [touch(3)]);
  send(3, touchEvent.getTouches());
  calls.forEach(function (c) { log(c); });
  hostile();
  close();
}

function hostile() {
  log("-- hostile arguments");
  var values = [NaN, "x".repeat(1 << 20), new Proxy({}, {}), new Proxy(function () {}, {}),
                Symbol("s"), { toString: function () { throw new Error("no name"); } }];
  var threw = 0, made = 0;
  values.forEach(function (v) {
    try { if (ge.EventListenerAcceleration.create(v)) made++; } catch (e) { threw++; }
    try { if (ge.EventListenerCustom.create(v, v)) made++; } catch (e) { threw++; }
    try { if (d.addCustomListener(v, v)) made++; } catch (e) { threw++; }
    try { ge.EventListenerMouse.create().init(v); } catch (e) { threw++; }
    try { d.dispatchEvent(v); } catch (e) { threw++; }
  });
  var proxied = ge.EventListenerMouse.create();
  proxied.onMouseDown = new Proxy(function () { calls.push("proxy handler"); }, {});
  d.addEventListenerWithFixedPriority(proxied, 1);
  d.dispatchEvent(new ge.EventMouse(1));
  log("threw " + threw + ", made " + made + ", proxy handler called " +
      (calls.indexOf("proxy handler") >= 0));
}

director.getScheduler().schedule(step2, {}, 0, 0, 0.02, false);
