// Every generated method that has V8 fast C functions (fast_methods.js, from the manifests) is
// called from a caller that V8 has just optimised, on receivers that carry script: nodes run in
// the scene with a script child and script onEnter/onExit, and the classes whose members can
// reach script get their listeners and callbacks. A method whose fast function reached script
// would log "reached script inside a fast call", which fails this game (and any other).
// The members that can reach script carry no fast function; they are called the same way below,
// each with the script work it must deliver counted.
require("fast_methods.js");

var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
var seen = {};
function count(what) { seen[what] = (seen[what] || 0) + 1; }
function lookup(path) {
  return path.split(".").reduce(function (o, k) { return o === undefined ? o : o[k]; }, globalThis);
}
// A node whose exit (and entry) runs script.
function scriptNode(what) {
  var node = new ge.Node();
  node.onEnter = function () { ge.Node.prototype.onEnter.call(this); count(what + " entered"); };
  node.onExit = function () { count(what + " exited"); ge.Node.prototype.onExit.call(this); };
  return node;
}
// A running label whose next layout drops its letter sprites: the system font changed and script
// holds a letter, whose exit runs script.
var fontSize = 20;
function labelWithHeldLetter(label, what) {
  label.setSystemFontSize(++fontSize);
  var letter = label.getLetter(0);
  letter.onExit = function () { count(what + ": letter exited"); ge.Node.prototype.onExit.call(this); };
}
function runningLabel() {
  var label = ge.Label.createWithSystemFont("ab", "sans", fontSize);
  scene.addChild(label);
  return label;
}

// Receivers that need more than a constructor, by owner (or owner.method).
var assetsManager = new ge.AssetsManager("none.manifest", ge.FileUtils.getInstance().getWritablePath() + "fast");
director.getEventDispatcher().addEventListenerWithFixedPriority(
    ge.EventListenerAssetsManager.create(assetsManager, function (e) { count("hot-update event " + e.getEventCode()); }), 1);
var skeleton = new sp.SkeletonAnimation("res/chain.json", "res/chain.atlas");
scene.addChild(skeleton);
skeleton.setEndListener(function () { count("track ended"); });
var clipping = new ge.ClippingNode();
scene.addChild(clipping);
var labelInMenu = runningLabel();
labelInMenu.removeFromParent();
var menu = new ge.Menu();
scene.addChild(menu);
menu.addChild(labelInMenu);
var widgetParent = runningLabel();
var widget = new geui.Widget();
widgetParent.addChild(widget);
var world = new b2.World({x: 0, y: -10});
var body = world.CreateBody({type: 2});
var RECEIVERS = {
  "ge.AssetsManager": function () { return assetsManager; },
  "sp.SkeletonAnimation": function () { return skeleton; },
  "ge.ClippingNode": function () { return clipping; },
  "ge.Menu": function () { return menu; },
  "geui.Widget": function () { return widget; },
  "ge.Label": function () { return runningLabel(); },
  "ge.Node.draw": function () { return runningLabel(); },
  "b2.World": function () { return world; },
  "b2.Body": function () { return body; },
};
// What runs before every call of a method (owner.method, or owner for all its methods): puts
// back the state in which the member reaches script.
var BEFORE = {
  "sp.SkeletonAnimation.clearTrack": function () { skeleton.setAnimation(0, "swing", true); },
  "sp.SkeletonAnimation.clearTracks": function () { skeleton.setAnimation(0, "swing", true); },
  "ge.ClippingNode.init": function () { clipping.setStencil(scriptNode("stencil")); },
  "ge.Label.updateContent": function (r) { labelWithHeldLetter(r, "label"); },
  "ge.Label.getStringNumLines": function (r) { labelWithHeldLetter(r, "label"); },
  "ge.Node.draw": function (r) { labelWithHeldLetter(r, "drawn label"); },
  "ge.Menu": function () { labelWithHeldLetter(labelInMenu, "menu"); },
  "geui.Widget.updateSizeAndPosition": function () { labelWithHeldLetter(widgetParent, "widget parent"); },
  "geui.Widget.setPositionType": function () { labelWithHeldLetter(widgetParent, "widget parent"); },
};
// The members that can reach script, each called as the fast ones are (none has a fast function).
var MARKED = [["ge.AssetsManager", "checkUpdate", 0], ["ge.AssetsManager", "update", 0],
  ["ge.AssetsManager", "downloadFailedAssets", 0], ["sp.SkeletonAnimation", "clearTrack", 1],
  ["sp.SkeletonAnimation", "clearTracks", 0], ["ge.ClippingNode", "init", 0],
  ["ge.Label", "updateContent", 0], ["ge.Label", "getStringNumLines", 0], ["ge.Node", "draw", 0],
  ["ge.Menu", "alignItemsVertically", 0], ["ge.Menu", "alignItemsHorizontally", 0],
  ["ge.Menu", "alignItemsVerticallyWithPadding", 1], ["ge.Menu", "alignItemsHorizontallyWithPadding", 1],
  ["geui.Widget", "updateSizeAndPosition", 0], ["geui.Widget", "setPositionType", 1]];
// Left out: it starts another instance of the game; and one that opens the desktop's settings.
var LEFT_OUT = {"GaleWin32Extra.createChildWindow": 1, "GaleWin32Extra.openGPSSetting": 1};

// A live receiver of the owner's class: made, found, or a subclass's; nodes join the scene with
// a script child.
var made = {};
function receiverOf(owner, name) {
  var special = RECEIVERS[owner + "." + name] || RECEIVERS[owner];
  if (special) return special();
  if (made[owner] !== undefined) return made[owner];
  var C = lookup(owner), r = null;
  var attempts = [function () { return new C(); }, function () { return C.getInstance(); },
                  function () { return C.create(); }];
  for (var i = 0; i < attempts.length && !r; i++) {
    try { r = attempts[i](); } catch (e) { r = null; }
    if (r && typeof r[name] !== "function") r = null;
  }
  if (r instanceof ge.Node && !(r instanceof ge.Scene) && !r.getParent()) {
    scene.addChild(r);
    try { r.addChild(scriptNode("child")); } catch (e) {}
  }
  made[owner] = r;
  return r;
}

var callers = 0, optimised = 0, called = 0, missing = [];
function callOptimised(owner, name, n, isStatic) {
  var r = isStatic ? lookup(owner) : receiverOf(owner, name);
  if (!r) {
    missing.push(owner + "." + name);
    return;
  }
  var before = BEFORE[owner + "." + name] || BEFORE[owner] || function () {};
  var params = ["r"], args = [r];
  for (var i = 0; i < n; i++) { params.push("a" + i); args.push(1); }
  // A source of its own per caller: equal sources share their feedback.
  var f = new Function(params.join(","), "/* " + callers++ + " */ return r." + name + "(" +
                       params.slice(1).join(",") + ");");
  %PrepareFunctionForOptimization(f);
  before(r);
  f.apply(null, args);
  before(r);
  f.apply(null, args);
  %OptimizeFunctionOnNextCall(f);
  before(r);
  f.apply(null, args);
  if (%GetOptimizationStatus(f) & 16) optimised++;
  called++;
}

ge.Director.getInstance().getScheduler().scheduleUpdate({update: function () {
  if (director.getTotalFrames() !== 2) return;
  FAST_METHODS.forEach(function (row) {
    if (LEFT_OUT[row[0] + "." + row[1]]) return;
    callOptimised(row[0], row[1], row[2], row[3]);
  });
  log("fast methods called: " + (called > 800) + ", each from an optimised caller: " +
      (optimised === called) + ", without a receiver: " + JSON.stringify(missing));
  called = optimised = 0;
  MARKED.forEach(function (row) { callOptimised(row[0], row[1], row[2], false); });
  log("marked methods called from optimised callers: " + optimised + " of " + called);
  Object.keys(seen).sort().forEach(function (what) { log("  " + what + ": " + seen[what]); });
  close();
}}, 0, false);
