// Listeners registered from script that no script variable keeps: a collection runs before
// every pass, and their handlers still run, because the dispatcher's registration keeps their
// script objects. Once removed (by the dispatcher or with their node) they are collected.
// A listener on a node out of sight lives as long as its tree's top is held.
var director = ge.Director.getInstance();
var d = director.getEventDispatcher();
var scene = new ge.Scene();
director.runWithScene(scene);
var kGoneTag = 7;

// Handlers that reach nothing of the node they are bound to.
function addGoneNode() {
  var gone = new ge.Node();
  gone.setTag(kGoneTag);
  scene.addChild(gone);
  var touches = ge.EventListenerTouchAllAtOnce.create();
  touches.onTouchesBegan = function (list) { log("node listener: " + list.length + " touch began"); };
  d.addEventListenerWithSceneGraphPriority(touches, gone);
}

(function () {
  var pad = new ge.Node();
  scene.addChild(pad);
  var touches = ge.EventListenerTouchOneByOne.create();
  touches.onTouchBegan = function (t) {
    log("scene-graph touch began at " + JSON.stringify(t.getLocationInView()));
    return true;
  };
  touches.onTouchEnded = function () { log("scene-graph touch ended"); };
  d.addEventListenerWithSceneGraphPriority(touches, pad);
  var mouse = ge.EventListenerMouse.create();
  mouse.onMouseUp = function (e) { log("fixed mouse up, button " + e.getButton()); };
  d.addEventListenerWithFixedPriority(mouse, 1);
  d.addEventListenerWithFixedPriority(
      ge.EventListenerCustom.create("ping", function () { log("custom ping heard"); }), 1);
})();
addGoneNode();

function countAfterCollection() {
  forceGC();
  forceGC();
  return __jsc__.getJSBindingObjectCount();
}

// A panel that a variable holds, whose child's listener none holds: removed without cleanup,
// collected meanwhile and added again, the child still hears a click (input.txt). It is built
// as in a game without the keep-alive hook (jsb.registerNativeRef), so no script link from the
// panel's object reaches the child's.
var panel = null;
function addPanel() {
  var hook = jsb.registerNativeRef;
  jsb.registerNativeRef = undefined;
  panel = new ge.Node();
  var child = new ge.Node();
  panel.addChild(child);
  var touches = ge.EventListenerTouchOneByOne.create();
  touches.onTouchBegan = function () {
    log("the listener of a child in a panel added again: touch began");
    return true;
  };
  d.addEventListenerWithSceneGraphPriority(touches, child);
  scene.addChild(panel);
  jsb.registerNativeRef = hook;
}

// The gone node goes through the autorelease pool: its listener is let go a pass later.
var beforeNodeGoes = 0;
var registered = 0;
director.getScheduler().schedule(function () {
  forceGC();
  var frame = director.getTotalFrames();
  if (frame === 5) d.dispatchEvent(new ge.EventCustom("ping"));
  if (frame === 6) {
    registered = countAfterCollection();
    d.removeListeners(1);  // the one-by-one touch listeners
    d.removeListeners(4);  // the mouse listeners
    d.removeCustomListeners("ping");
  }
  // A node lets go of its removed listeners at the end of the frame.
  if (frame === 7) {
    beforeNodeGoes = countAfterCollection();
    log("removed listeners collected: " + (registered - beforeNodeGoes));
    scene.removeChildByTag(kGoneTag);
  }
  if (frame === 9) {
    log("listener and node collected with the node: " +
        (beforeNodeGoes - countAfterCollection()));
    d.dispatchEvent(new ge.EventCustom("ping"));
    addPanel();
  }
  if (frame === 12) panel.removeFromParent(false);
  if (frame === 13) countAfterCollection();
  if (frame === 14) scene.addChild(panel);
  if (frame === 20) close();
}, {}, 0, 1e9, 0, false);
