// Scenes that are left are freed. Thirty scenes replace one another; each has twenty nodes
// whose touch, mouse, keyboard or custom listener (scene-graph priority), schedule, running
// action with a script step and visit callback all use their own node, menu items whose
// callbacks use themselves, and a node never added with a listener and a schedule. After two
// collections the bound objects are about what one scene holds. Then the cases that must keep
// working, bad input, and a restart that starts as clean as the first lifetime.
require("scene_replacement.js");
var director = ge.Director.getInstance();
var d = director.getEventDispatcher();
log("lifetime: bound objects " + __jsc__.getJSBindingObjectCount());

var kNodes = 20;
var kScenes = 30;
var kKinds = ["touch", "touches", "mouse", "keyboard", "custom"];

function listenerFor(kind, node, heard) {
  var listener;
  if (kind === "touch") {
    listener = ge.EventListenerTouchOneByOne.create();
    listener.onTouchBegan = function () { node.setPositionX(1); return true; };
  } else if (kind === "touches") {
    listener = ge.EventListenerTouchAllAtOnce.create();
    listener.onTouchesBegan = function () { node.setPositionX(2); };
  } else if (kind === "mouse") {
    listener = ge.EventListenerMouse.create();
    listener.onMouseDown = function () { node.setPositionX(3); };
  } else if (kind === "keyboard") {
    listener = ge.EventListenerKeyboard.create();
    listener._onKeyPressed = function () { node.setPositionX(4); };
  } else {
    listener = ge.EventListenerCustom.create("scene.ping", function () {
      node.setPositionX(5);
      if (heard) heard(node);
    });
  }
  return listener;
}

function addBusyNode(parent, kind) {
  var node = new ge.Node();
  parent.addChild(node);
  d.addEventListenerWithSceneGraphPriority(listenerFor(kind, node), node);
  node.schedule(function () { node.setPositionY(node.getPositionY() + 1); }, 0.05);
  var steps = new ge.Sequence();
  steps.init([ge.DelayTime.create(0.05), ge.CallFunc.create(function () { node.setRotation(1); })]);
  node.runAction(steps.repeatForever());
  node.setAfterVisitCallback(function () { node.getTag(); });
  return node;
}

function makeScene() {
  var scene = new ge.Scene();
  var layer = new ge.Layer();
  scene.addChild(layer);
  for (var i = 0; i < kNodes; ++i) addBusyNode(layer, kKinds[i % kKinds.length]);
  var item = new ge.MenuItem();
  item.initWithCallback(function () { item.setTag(1); });
  layer.addChild(item);
  var other = new ge.MenuItem();
  other.setCallback(function () { other.setTag(2); });
  layer.addChild(other);
  // Never added: its listener and schedule must not keep it.
  var lost = new ge.Node();
  d.addEventListenerWithSceneGraphPriority(listenerFor("custom", lost), lost);
  lost.schedule(function () { lost.setPositionX(9); }, 0.05);
  return scene;
}

// Every scene runs three frames; a collection runs every frame.
var kFramesPerScene = 3;
var oneScene = 0;
var replaced = 0;
var step = 0;
var kept = {};

function ping(label) {
  log(label);
  d.dispatchEvent(new ge.EventCustom("scene.ping"));
}

function heard(text) {
  return function () { log("  " + text); };
}

// One step a frame once the scenes are done.
var steps = [
  function measure() {
    var after = collectTwice();
    var within = after <= oneScene * 1.5;
    log("scenes replaced: " + replaced + ", bound objects within 1.5x of one scene: " + within +
        (within ? "" : " (" + after + " against " + oneScene + ")"));
    // A listener held by no variable on a live node, and a node that will be removed without
    // cleanup and added again.
    var scene = new ge.Scene();
    var quiet = new ge.Node();
    scene.addChild(quiet);
    d.addEventListenerWithSceneGraphPriority(listenerFor("custom", quiet, heard("quiet heard")), quiet);
    kept.away = new ge.Node();
    scene.addChild(kept.away);
    d.addEventListenerWithSceneGraphPriority(
        listenerFor("custom", kept.away, heard("away heard")), kept.away);
    kept.scene = scene;
    director.replaceScene(scene);
  },
  function liveListeners() {
    collectTwice();
    ping("listeners no variable holds, on live nodes:");
    kept.away.removeFromParent(false);
  },
  function addedAgain() {
    collectTwice();
    kept.scene.addChild(kept.away);
    ping("the node removed without cleanup, added again:");
  },
  function twiceAndSelfRemoving() {
    var twice = new ge.Node();
    kept.scene.addChild(twice);
    var listener = listenerFor("custom", twice, heard("twice-registered heard"));
    d.addEventListenerWithSceneGraphPriority(listener, twice);
    d.addEventListenerWithSceneGraphPriority(listener, twice);
    var once = new ge.Node();
    kept.scene.addChild(once);
    var self = ge.EventListenerCustom.create("scene.ping", function () {
      log("  self-removing heard");
      d.removeListener(self);
      self = null;
    });
    d.addEventListenerWithSceneGraphPriority(self, once);
    collectTwice();
    ping("registered twice, and one that removes itself:");
    collectTwice();
    ping("again:");
  },
  function pushLeaving() {
    // A node that removes itself with cleanup while its scene goes.
    var Goner = ge.Node.extend({
      onExit: function () {
        this._super();
        this.removeFromParent(true);
      }
    });
    var leaving = new ge.Scene();
    var goner = new Goner();
    leaving.addChild(goner);
    d.addEventListenerWithSceneGraphPriority(listenerFor("custom", goner, heard("goner heard")), goner);
    director.pushScene(leaving);
  },
  function popLeaving() {
    ping("while the pushed scene runs:");
    director.popScene();
  },
  function restart() {
    collectTwice();
    ping("after the bad input:");
    log("restart");
    __restartVM();
  },
];

director.runWithScene(makeScene());
director.getScheduler().schedule(function () {
  var frame = director.getTotalFrames();
  forceGC();
  if (replaced < kScenes) {
    if (frame === 3) oneScene = collectTwice();
    if (frame % kFramesPerScene === 0) {
      director.replaceScene(makeScene());
      ++replaced;
    }
    return;
  }
  if (frame % kFramesPerScene === 0 && step === 0) steps[step++]();
  else if (step > 0 && step < steps.length) steps[step++]();
}, {}, 0, 1e9, 0, false);
