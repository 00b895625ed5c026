// Runs in real time while tests/games/input_pointer/drive.sh moves and clicks the X pointer over
// the window: the clicks arrive through the window system's own events. Ends after the release.
var d = ge.Director.getInstance().getEventDispatcher();
var touches = ge.EventListenerTouchOneByOne.create();
touches.onTouchBegan = function (t) {
  log("touch began at " + JSON.stringify(t.getLocationInView()));
  return true;
};
touches.onTouchEnded = function (t) {
  log("touch ended at " + JSON.stringify(t.getLocationInView()) + ", started at " +
      JSON.stringify(t.getStartLocationInView()));
  close();
};
d.addEventListenerWithFixedPriority(touches, 1);
var mouse = ge.EventListenerMouse.create();
mouse.onMouseDown = function (e) {
  log("mouse down, button " + e.getButton() + " at " + JSON.stringify(e.getLocation()));
};
mouse.onMouseUp = function (e) {
  log("mouse up, button " + e.getButton() + " at " + JSON.stringify(e.getLocation()));
};
d.addEventListenerWithFixedPriority(mouse, 1);
