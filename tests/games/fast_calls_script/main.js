// Every generated method that has V8 fast C functions (fast_methods.js, from the manifests) is
// called from a caller that V8 has just optimised, on receivers that carry script: nodes run in
// the scene with a script child and script onEnter/onExit, and the classes whose members can
// reach script get their listeners and callbacks. A method whose fast function reached script
// would log "reached script inside a fast call", which fails this game (and any other).
// The members that can reach script carry no fast function; they are called the same way below,
// each with the script work it must deliver counted.
require("fast_methods.js");
require("box2d_test.js");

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
function labelWithHeldLetter(label) {
  var letter = label.getLetter(0);
  letter.onExit = function () { count("letter exited"); ge.Node.prototype.onExit.call(this); };
  label.setSystemFontSize(++fontSize);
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
// A world with a script contact listener: a crate resting on the ground (their contact kept),
// a fixture, and a joint of each kind.
var world = new b2.World({x: 0, y: -10});
var contactListener = new ge.PhysicsContactListener();
world.SetContactListener(contactListener);
var ground = b2test.body(world, 0, 0, -0.5);
var groundFixture = ground.CreateFixture(b2test.box(20, 0.5), 0);
var crate = b2test.body(world, 2, 0, 0.49);
var crateFixture = crate.CreateFixture(b2test.box(0.5, 0.5), 1);
contactListener.registerContactFixture(crateFixture);
var contact = null;
["setBeginContact", "setEndContact", "setPreSolve", "setPostSolve"].forEach(function (name) {
  contactListener[name](function (c) {
    count("contact callback");
    if (!contact) contact = c;
  });
});
world.Step(1 / 60, 8, 3);
var jointBodies = [0, 2, 4].map(function (x) { return b2test.body(world, 2, x, 4); });
function joint(type, fields) {
  var d = {type: type, bodyA: jointBodies[0], bodyB: jointBodies[1], collideConnected: false};
  for (var k in fields) d[k] = fields[k];
  return world.CreateJoint(d);
}
var v = {x: 0, y: 0}, axis = {x: 0, y: 1};
var revolute = joint(1, {bodyA: ground, localAnchorA: {x: 0, y: 4}, localAnchorB: v,
  lowerAngle: -1, referenceAngle: 0.25, upperAngle: 1, maxMotorTorque: 10, motorSpeed: 1,
  enableLimit: true, enableMotor: false});
var prismatic = joint(2, {bodyA: ground, localAnchorA: {x: 2, y: 4}, localAnchorB: v,
  localAxisA: axis, lowerTranslation: -1, referenceAngle: 0, upperTranslation: 1,
  maxMotorForce: 10, motorSpeed: 0, enableLimit: true, enableMotor: false});
var c = jointBodies[2];
var JOINTS = {
  "b2.Joint": revolute, "b2.b2RevoluteJoint": revolute, "b2.b2PrismaticJoint": prismatic,
  "b2.b2DistanceJoint": joint(3, {localAnchorA: v, localAnchorB: v, length: 2, frequencyHz: 4,
                                  dampingRatio: 0.5}),
  "b2.b2PulleyJoint": joint(4, {localAnchorA: v, localAnchorB: v, groundAnchorA: {x: 0, y: 8},
                                groundAnchorB: {x: 2, y: 8}, lengthB: 4, lengthA: 4, ratio: 1}),
  "b2.b2MouseJoint": joint(5, {bodyA: ground, target: {x: 0, y: 4}, frequencyHz: 5, maxForce: 100,
                               dampingRatio: 0.7}),
  "b2.b2GearJoint": joint(6, {valjoint1: revolute, valjoint2: prismatic, ratio: 2}),
  "b2.b2WheelJoint": joint(7, {bodyB: c, localAnchorA: v, localAnchorB: v, localAxisA: axis,
                               frequencyHz: 4, maxMotorTorque: 1, dampingRatio: 0.7, motorSpeed: 0,
                               enableMotor: false}),
  "b2.b2WeldJoint": joint(8, {bodyB: c, localAnchorA: {x: 1, y: 0.5}, localAnchorB: v,
                              referenceAngle: 0, frequencyHz: 0, dampingRatio: 0}),
  "b2.b2FrictionJoint": joint(9, {localAnchorA: {x: 1, y: 0.5}, localAnchorB: v, maxForce: 10,
                                  maxTorque: 2}),
  "b2.b2RopeJoint": joint(10, {bodyB: c, localAnchorA: v, localAnchorB: v, maxLength: 3}),
  "b2.b2MotorJoint": joint(11, {bodyB: c, linearOffset: {x: 2, y: 0}, angularOffset: 0,
                                maxForce: 10, maxTorque: 10, correctionFactor: 0.3}),
};
// An armature with a script event callback, and the kit objects it owns.
var factory = dragonBones.GEFactory.getFactory();
var fu = ge.FileUtils.getInstance();
var bonesData = factory.parseDragonBonesData(fu.getStringFromFile("res/rig_ske.json"));
factory.parseTextureAtlasData(fu.getStringFromFile("res/rig_tex.json"), "res/rig_tex.png");
var display = factory.buildArmatureDisplay("hero");
scene.addChild(display);
display.setEventCallback(function () { count("armature event"); });
var armature = display.armature();
var bone = armature.getBone("arm");
var slot = armature.getSlot("body");
var KIT = {
  "dragonBones.GEArmatureDisplay": display, "dragonBones.Armature": armature,
  "dragonBones.Animation": armature.getAnimation(),
  "dragonBones.Bone": bone, "dragonBones.BaseObject": bone, "dragonBones.Slot": slot,
  "dragonBones.GESlot": slot, "dragonBones.Transform": bone.global,
  "dragonBones.AnimationData": bonesData.getArmature("hero").getAnimation("walk"),
  "dragonBones.WorldClock": dragonBones.WorldClock.clock, "ge.GLView": director.getOpenGLView(),
  "ge.GLProgramState": ge.GLProgramState.getOrCreateWithGLProgramName("gale.color"),
};
// Constructor arguments of classes whose constructor needs them.
var CTOR_ARGS = {"ge.Event": [0], "ge.EventMouse": [0], "ge.EventAssetsManager": ["e", assetsManager, 1],
                 "ge.TMXObject": [null, null, {width: 1, height: 1}, {r: 0, g: 0, b: 0}]};
var RECEIVERS = {
  "ge.AssetsManager": function () { return assetsManager; },
  "sp.SkeletonAnimation": function () { return skeleton; },
  "sp.Skeleton": function () { return skeleton; },
  "ge.ClippingNode": function () { return clipping; },
  "ge.Menu": function () { return menu; },
  "geui.Widget": function () { return widget; },
  "ge.Label": function () { return runningLabel(); },
  "ge.Node.draw": function () { return runningLabel(); },
  "b2.World": function () { return world; },
  "b2.World.Dump": function () { return new b2.World({x: 0, y: -10}); },
  "b2.Body": function () { return crate; },
  "b2.Fixture": function () { return crateFixture; },
  "b2.Contact": function () { return contact; },
  "b2.Shape": function () { return b2test.box(1, 1); },
};
[JOINTS, KIT].forEach(function (table) {
  Object.keys(table).forEach(function (owner) { RECEIVERS[owner] = function () { return table[owner]; }; });
});
// A state now playing (Animation.reset, called before, pools the states it had).
RECEIVERS["dragonBones.AnimationState"] = function () { return armature.getAnimation().play("walk"); };
// What runs before every call of a method (owner.method, or owner for all its methods): puts
// back the state in which the member reaches script.
var BEFORE = {
  "sp.SkeletonAnimation.clearTrack": function () { skeleton.setAnimation(0, "swing", true); },
  "sp.SkeletonAnimation.clearTracks": function () { skeleton.setAnimation(0, "swing", true); },
  "ge.ClippingNode.init": function () { clipping.setStencil(scriptNode("stencil")); },
  "ge.Label.updateContent": function (r) { labelWithHeldLetter(r); },
  "ge.Label.getStringNumLines": function (r) { labelWithHeldLetter(r); },
  "ge.Node.draw": function (r) { labelWithHeldLetter(r); },
  "ge.Menu": function () { labelWithHeldLetter(labelInMenu); },
  "geui.Widget.updateSizeAndPosition": function () { labelWithHeldLetter(widgetParent); },
  "geui.Widget.setPositionType": function () { labelWithHeldLetter(widgetParent); },
};
// The members that can reach script, each called as the fast ones are (none has a fast function),
// with the script work each call must deliver (null: not set up here, marked by reading:
// downloadFailedAssets dispatches at once for an asset that cannot be placed, attachWithIME ends
// the editing of an edit box the player clicked, whose script delegate hears it).
var MARKED = [["ge.AssetsManager", "checkUpdate", 0, "hot-update event 0"],
  ["ge.AssetsManager", "update", 0, "hot-update event 0"],
  ["ge.AssetsManager", "downloadFailedAssets", 0, null],
  ["ge.TextFieldTTF", "attachWithIME", 0, null],
  ["sp.SkeletonAnimation", "clearTrack", 0, "track ended"],
  ["sp.SkeletonAnimation", "clearTracks", 0, "track ended"],
  ["ge.ClippingNode", "init", 0, "stencil exited"],
  ["ge.Label", "updateContent", 0, "letter exited"],
  ["ge.Label", "getStringNumLines", 0, "letter exited"],
  ["ge.Node", "draw", 0, "letter exited"],
  ["ge.Menu", "alignItemsVertically", 0, "letter exited"],
  ["ge.Menu", "alignItemsHorizontally", 0, "letter exited"],
  ["ge.Menu", "alignItemsVerticallyWithPadding", 1, "letter exited"],
  ["ge.Menu", "alignItemsHorizontallyWithPadding", 1, "letter exited"],
  ["geui.Widget", "updateSizeAndPosition", 0, "letter exited"],
  ["geui.Widget", "setPositionType", 1, "letter exited"]];
// Left out: it starts another instance of the game; and one that opens the desktop's settings.
var LEFT_OUT = {"GaleWin32Extra.createChildWindow": 1, "GaleWin32Extra.openGPSSetting": 1};

// A live receiver of the owner's class: made, found, or a subclass's; nodes join the scene with
// a script child.
var made = {};
function receiverOf(owner, name) {
  var special = RECEIVERS[owner + "." + name] || RECEIVERS[owner];
  if (special) return special();
  if (made[owner] !== undefined) return made[owner];
  var C = lookup(owner), r = null, kind = CONSTRUCTORS[owner];
  var attempts = [function () { return C.getInstance(); }, function () { return C.create(); }];
  if (kind !== "none") {
    attempts.unshift(function () {
      return new (Function.prototype.bind.apply(C, [null].concat(CTOR_ARGS[owner] || [])));
    });
  }
  // A class script cannot make: an instance of a subclass it can.
  Object.keys(CONSTRUCTORS).forEach(function (sub) {
    var S = lookup(sub);
    if (CONSTRUCTORS[sub] === "default" && S && S.prototype instanceof C)
      attempts.push(function () { return new S(); });
  });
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
  MARKED.forEach(function (row) {
    var before = seen[row[3]] || 0;
    callOptimised(row[0], row[1], row[2], false);
    var delivered = (seen[row[3]] || 0) - before;
    log("  " + row[0] + "." + row[1] + ": " +
        (row[3] ? "script work at each of the 3 calls " + (delivered >= 3) : "marked by reading"));
  });
  log("marked methods called from optimised callers: " + optimised + " of " + called);
  close();
}}, 0, false);
