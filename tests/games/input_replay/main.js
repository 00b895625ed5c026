// Input replayed into the window (input.txt): mouse, the left button as touch 0, keys with their
// repeat, the wheel, an accelerometer sample, focus loss, iconify and restore.
function show(label, value) { log(label + " -> " + JSON.stringify(value)); }
var director = ge.Director.getInstance();
var d = director.getEventDispatcher();
var scene = new ge.Scene();
var pad = new ge.Node();
scene.addChild(pad);
director.runWithScene(scene);
// Collections between the passes: a touch's script object must survive them from began to
// ended, so what a handler set on it at began is there at its end.
director.getScheduler().schedule(function () { forceGC(); }, {}, 0, 1e9, 0, false);

var touches = ge.EventListenerTouchOneByOne.create();
touches.onTouchBegan = function (t, e) {
  t.startedAt = director.getTotalFrames();
  show("touch began", [t.getID(), t.getLocationInView(), t.getLocation(), e.getEventCode(),
                       e.getCurrentTarget() === pad]);
  return true;
};
touches.onTouchMoved = function (t) {
  show("touch moved", [t.getLocationInView(), t.getDelta(), t.startedAt]);
};
touches.onTouchEnded = function (t) {
  show("touch ended", [t.getLocation(), t.getStartLocation(), t.startedAt]);
};
touches.onTouchCancelled = function (t) {
  show("touch cancelled", [t.getLocationInView(), t.startedAt]);
};
d.addEventListenerWithSceneGraphPriority(touches, pad);

var thrower = ge.EventListenerMouse.create();
thrower.onMouseDown = function (e) {
  if (e.getButton() === 1) throw new Error("a handler that throws");
};
d.addEventListenerWithFixedPriority(thrower, -1);
var mouse = ge.EventListenerMouse.create();
function mouseLine(kind) {
  return function (e) {
    show(kind, [e.getButton(), e.getLocation(), e.getLocationInView(), e.getDelta()]);
  };
}
mouse.onMouseDown = mouseLine("mouse down");
mouse.onMouseUp = mouseLine("mouse up");
mouse.onMouseMove = mouseLine("mouse move");
mouse.onMouseScroll = function (e) {
  show("mouse scroll", [e.getScrollX(), e.getScrollY(), e.getLocation()]);
};
d.addEventListenerWithFixedPriority(mouse, 1);

var keys = ge.EventListenerKeyboard.create();
keys._onKeyPressed = function (code, e) { show("key pressed", [code, e instanceof ge.Event]); };
keys._onKeyReleased = function (code) { show("key released", code); };
d.addEventListenerWithFixedPriority(keys, 1);

var tilt = ge.EventListenerAcceleration.create(function (a) {
  show("acceleration", [a.x, a.y, a.z, a.timestamp > 0]);
});
d.addEventListenerWithFixedPriority(tilt, 1);

d.addCustomListener("game_on_hide", function (e) {
  show("game_on_hide", [e.getEventName(), this === d, director.getTotalFrames()]);
});
d.addCustomListener("game_on_show", function () {
  show("game_on_show", director.getTotalFrames());
});
