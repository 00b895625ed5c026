// A restart asked for in the middle of a touch: the game's listeners see the touch cancelled
// before the restart takes them away; the game that starts again sees only the mouse.
var lifetime = ge.Director.getInstance().getTotalFrames();
log("main.js runs at frame " + lifetime);
var d = ge.Director.getInstance().getEventDispatcher();
var touches = ge.EventListenerTouchOneByOne.create();
touches.onTouchBegan = function () { log("touch began"); return true; };
touches.onTouchMoved = function (t) {
  log("touch moved to " + JSON.stringify(t.getLocationInView()) + "; restarting");
  __restartVM();
};
touches.onTouchEnded = function () { log("touch ended"); };
touches.onTouchCancelled = function (t) {
  log("touch cancelled at " + JSON.stringify(t.getLocationInView()));
};
d.addEventListenerWithFixedPriority(touches, 1);
var mouse = ge.EventListenerMouse.create();
mouse.onMouseMove = function (e) { log("mouse move " + JSON.stringify(e.getLocationInView())); };
mouse.onMouseUp = function () { log("mouse up"); };
d.addEventListenerWithFixedPriority(mouse, 1);
