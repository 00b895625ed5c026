// Listener handlers are read from the listener object at every event: replaced, removed,
// inherited and getter-made handlers, handlers that throw (the report's stack starts at the
// handler), and script that changes how functions are called.
function show(label, value) { log(label + " -> " + JSON.stringify(value)); }

var d = new ge.EventDispatcher();
var touch = new ge.Touch();
touch.setTouchInfo(0, 1, 1);
var te = new ge.EventTouch();
te.setTouches([touch]);
var calls = [];

var l = ge.EventListenerTouchOneByOne.create();
d.addEventListenerWithFixedPriority(l, 1);
function began(label) {
  return function (t, e) {
    calls.push([label, this === l, t === touch, e === te, arguments.length]);
    return false;
  };
}
function dispatch() {
  calls = [];
  te.setEventCode(0);
  d.dispatchEvent(te);
  return calls;
}

var cases = [
  ["a handler", function () { l.onTouchBegan = began("first"); }],
  ["replaced between events", function () { l.onTouchBegan = began("second"); }],
  ["deleted", function () { delete l.onTouchBegan; }],
  ["not a function", function () { l.onTouchBegan = 5; }],
  ["inherited", function () {
    delete l.onTouchBegan;
    ge.EventListenerTouchOneByOne.prototype.onTouchBegan = began("proto");
  }],
  ["a getter", function () {
    delete ge.EventListenerTouchOneByOne.prototype.onTouchBegan;
    Object.defineProperty(l, "onTouchBegan", { configurable: true, get: function () { return began("got"); } });
  }],
  ["a getter that throws", function () {
    Object.defineProperty(l, "onTouchBegan", { configurable: true, get: function () { throw new Error("getter"); } });
  }],
  ["its own call property", function () {
    delete l.onTouchBegan;
    var f = began("own call");
    f.call = function () { calls.push("own call property used"); };
    l.onTouchBegan = f;
  }],
  ["Function.prototype.call replaced", function () {
    var original = Function.prototype.call;
    Function.prototype.call = function () { calls.push("replaced call used"); };
    l.onTouchBegan = began("replaced call");
    var seen = dispatch();
    Function.prototype.call = original;
    calls = seen;
  }],
];
for (var i = 0; i < cases.length; i++) {
  log("-- " + cases[i][0]);
  calls = [];
  cases[i][1]();
  show("dispatched", calls.length ? calls : dispatch());
}

log("-- a handler that throws, then the next listener");
var after = ge.EventListenerTouchOneByOne.create();
after.onTouchBegan = function () { calls.push("next listener"); return false; };
d.addEventListenerWithFixedPriority(after, 2);
function thrower() { throw new Error("thrown by a handler"); }
l.onTouchBegan = function () { thrower(); };
show("dispatched", dispatch());

log("-- the result claims only when it is true");
var moved = 0;
l.onTouchMoved = function () { moved++; };
[1, "yes", true].forEach(function (result) {
  l.onTouchBegan = function () { return result; };
  dispatch();
  te.setEventCode(1);
  d.dispatchEvent(te);
  te.setEventCode(3);
  d.dispatchEvent(te);
  show("claimed by " + JSON.stringify(result), moved);
});

log("-- a mouse handler gets its one argument");
var mouse = ge.EventListenerMouse.create();
mouse.onMouseDown = function (e) { calls.push(["mouse", this === mouse, e === me, arguments.length]); };
d.addEventListenerWithFixedPriority(mouse, 3);
calls = [];
var me = new ge.EventMouse(1);
d.dispatchEvent(me);
d.dispatchEvent(me);
show("mouse", calls);
