// Scenes whose script values reach back what holds them are freed when left. Four kinds of
// scene, each replaced by a new copy of itself twenty times, two collections after each: a layer
// holding a Box2D world whose bodies point back at the layer (a property, a sprite of the layer
// as user object); the same with the bodies' fixtures and the joints between them pointing back
// instead (a property, user data); a layer holding ge.CallFunc actions whose functions reach the layer (one
// held in a property, one running on the layer, one repeated forever); sprites whose own program
// states have uniform callbacks reaching the sprite. After the last collections the bound
// objects are about what one scene holds. Then what must keep working when no variable holds
// it: actions that call their functions (running, cloned, held and run later, reversed), program
// state callbacks (a sprite's own state, a shared state), a body, a fixture and a joint of a live
// world with their objects and user data; bad values refused; a restart that starts as clean as the first run.
require("scene_replacement.js");
var director = ge.Director.getInstance();
log("lifetime: bound objects " + __jsc__.getJSBindingObjectCount());

var kItems = 5;
var kScenes = 20;
var kFramesPerScene = 3;

function sequence(first, second) {
  var s = new ge.Sequence();
  s.initWithTwoActions(first, second);
  return s;
}

var program = ge.GLProgram.createWithByteArrays(
    "attribute vec4 a_position;\nvoid main() { gl_Position = GE_PMatrix * a_position; }\n",
    "uniform float u_level;\nvoid main() { gl_FragColor = vec4(u_level, 0.0, 0.0, 1.0); }\n");

function bodyDef(x, y) {
  return { angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0, bullet: false, type: 2,
           position: { x: x, y: y }, linearVelocity: { x: 0, y: 0 } };
}

function distanceDef(bodyA, bodyB) {
  return { type: 3, bodyA: bodyA, bodyB: bodyB, collideConnected: false, length: 1, frequencyHz: 0,
           dampingRatio: 0 };
}

var box = new b2.PolygonShape();
box.SetAsBox(0.5, 0.5);

function addSprite(parent, x, y) {
  var sprite = new ge.Sprite();
  sprite.initWithFile("res/white.png");
  sprite.setPosition(x, y);
  sprite.setScale(8);
  parent.addChild(sprite);
  return sprite;
}

// A layer stepping the world it holds; every body points back at the layer.
var WorldLayer = ge.Layer.extend({
  ctor: function () {
    this._super();
    this.world = new b2.World({ x: 0, y: -10 });
    for (var i = 0; i < kItems; ++i) this.addItem(i, this.world.CreateBody(bodyDef(i, 0)));
    this.scheduleUpdate();
  },
  addItem: function (i, body) {
    body.layer = this;
    body.SetUserData(addSprite(this, 40 + 20 * i, 40));
  },
  update: function (dt) {
    this.world.Step(dt, 1, 1);
  },
});

// The same world, but the bodies' fixtures and the joints between them point back at the layer.
var FixtureLayer = WorldLayer.extend({
  addItem: function (i, body) {
    var fixture = body.CreateFixture(box, 1);
    fixture.layer = this;
    fixture.userData = { layer: this, sprite: addSprite(this, 40 + 20 * i, 80) };
    if (this.previous) {
      var joint = this.world.CreateJoint(distanceDef(this.previous, body));
      joint.layer = this;
      joint.userData = { layer: this };
    }
    this.previous = body;
  },
});

// A layer whose actions call back into it: one held in a property, one running on it, one
// repeated forever on a child.
var ActionLayer = ge.Layer.extend({
  ctor: function () {
    this._super();
    var self = this;
    this.fired = 0;
    this.later = sequence(ge.DelayTime.create(100), ge.CallFunc.create(function () { this.fired++; }, this));
    this.running = sequence(ge.DelayTime.create(100), ge.CallFunc.create(function () { self.fired++; }));
    this.runAction(this.running);
    var child = addSprite(this, 100, 100);
    var forever = new ge.RepeatForever();
    forever.initWithAction(sequence(ge.DelayTime.create(0.01),
                                    ge.CallFunc.create(function (node, data) { data.layer.fired++; }, {}, { layer: this })));
    child.runAction(forever);
  },
});

// Sprites with states of their own whose callbacks reach the sprite.
function stateScene() {
  var scene = new ge.Scene();
  for (var i = 0; i < kItems; ++i) {
    var sprite = addSprite(scene, 40 + 20 * i, 200);
    var state = ge.GLProgramState.create(program);
    state.setUniformCallback("u_level", function (p, uniform) {
      this.applied = (this.applied || 0) + 1;
      p.setUniformLocationF32(uniform.location, 1);
    }.bind(sprite));
    sprite.setGLProgramState(state);
    sprite.state = state;
  }
  return scene;
}

function layerScene(Layer) {
  return function () {
    var scene = new ge.Scene();
    scene.addChild(new Layer());
    return scene;
  };
}

var phases = [
  { name: "bodies reaching the layer holding their world", make: layerScene(WorldLayer) },
  { name: "fixtures and joints reaching the layer holding their world", make: layerScene(FixtureLayer) },
  { name: "call-func actions reaching their layer", make: layerScene(ActionLayer) },
  { name: "program-state callbacks reaching their sprite", make: stateScene },
];

// The cases after the phases, at fixed frames.
var kept = {};
var before = 0;

function note(text) {
  return function () { log("  " + text); };
}

var cases = {
  2: function () {
    director.replaceScene(new ge.Scene());
  },
  4: function () {
    before = collectTwice();
    var scene = new ge.Scene();
    kept.scene = scene;
    director.replaceScene(scene);
    // Actions that no variable holds once this function returns.
    var node = new ge.Node();
    scene.addChild(node);
    node.runAction(sequence(ge.DelayTime.create(0.05), ge.CallFunc.create(note("a running sequence called its function"))));
    var original = sequence(ge.DelayTime.create(0.05), ge.CallFunc.create(note("a running clone called its function")));
    node.runAction(original.clone());
    var counter = { runs: 0 };
    var forever = new ge.RepeatForever();
    forever.initWithAction(sequence(ge.DelayTime.create(0.02), ge.CallFunc.create(function () { this.runs++; }, counter)));
    node.runAction(forever);
    kept.counter = counter;
    // Held, not running: run after the collections.
    kept.node = node;
    kept.held = sequence(ge.DelayTime.create(0.01), ge.CallFunc.create(note("a held sequence run later called its function")));
    kept.reversed = sequence(ge.CallFunc.create(note("a reversed sequence called its function")),
                             ge.DelayTime.create(0.01)).reverse();
    kept.heldClone = ge.CallFunc.create(note("a clone of a collected call-func called its function")).clone();
    // A sprite with a state of its own that no variable holds, and a shared state.
    var own = ge.GLProgramState.create(program);
    own.setUniformCallback("u_level", function (p, uniform) {
      counter.own = (counter.own || 0) + 1;
      p.setUniformLocationF32(uniform.location, 1);
    });
    addSprite(scene, 100, 400).setGLProgramState(own);
    // The program's shared state, set on a sprite only after the collections.
    ge.GLProgramState.getOrCreateWithGLProgram(program).setUniformCallback("u_level", function (p, uniform) {
      counter.shared = (counter.shared || 0) + 1;
      p.setUniformLocationF32(uniform.location, 0.5);
    });
    // A body of a live world, its object and its user data; a fixture and a joint of it with
    // theirs.
    kept.world = new b2.World({ x: 0, y: 0 });
    var anchor = kept.world.CreateBody(bodyDef(1, 4));
    var body = kept.world.CreateBody(bodyDef(1, 2));
    body.tag = "kept";
    body.SetUserData(node);
    body.CreateFixture(box, 1).userData = { tag: "kept fixture", node: node };
    kept.world.CreateJoint(distanceDef(body, anchor)).userData = { tag: "kept joint" };
  },
  6: function () {
    collectTwice();
    log("after collections, with no variable holding them:");
    kept.node.runAction(kept.held);
    kept.node.runAction(kept.reversed);
    kept.node.runAction(kept.heldClone);
    kept.held = kept.reversed = kept.heldClone = null;
    addSprite(kept.scene, 200, 400).setGLProgramState(ge.GLProgramState.getOrCreateWithGLProgram(program));
  },
  8: function () { collectTwice(); },
  20: function () {
    var body = kept.world.GetBodyList();
    log("  the body keeps its object " + (body.tag === "kept") + ", its user data " +
        (body.GetUserData() === kept.node) + ", its place " + JSON.stringify(body.GetPosition()));
    var fixture = body.GetFixtureList();
    var joint = kept.world.GetJointList();
    log("  the fixture keeps its user data " + (fixture.userData.tag === "kept fixture" && fixture.userData.node === kept.node) +
        ", the joint " + (joint.userData.tag === "kept joint") + ", its length " + joint.GetLength());
    log("  the repeated function ran " + (kept.counter.runs > 3) + ", the own state's callback " +
        (kept.counter.own > 3) + ", the shared state's callback " + (kept.counter.shared > 3));
    kept.count = collectTwice();
    kept.world.DestroyBody(body);
  },
  21: function () {
    log("  script objects freed with the destroyed body (its own, its fixture's, its joint's): " +
        (kept.count - collectTwice()));
    log("bad values:");
    log("  CallFunc of a number " + ge.CallFunc.create(5));
    var callFunc = ge.CallFunc.create(function () {});
    log("  a call-func with a bad this " + callFunc.initWithFunction(function () {}, 5));
    var s = new ge.Sequence();
    log("  a sequence of a number " + s.initWithTwoActions(5, ge.DelayTime.create(1)));
    log("  a uniform callback that is a number " + ge.GLProgramState.create(program).setUniformCallback("u_level", 7));
    log("  a node's state of a number " + kept.node.setGLProgramState(7));
    log("  a body of a bad definition " + kept.world.CreateBody({ type: 9 }));
    var body = kept.world.GetBodyList();
    log("  a fixture of a number " + body.CreateFixture(5, 1));
    log("  a joint of a number " + kept.world.CreateJoint({ type: 3, bodyA: 5, bodyB: body }));
  },
  24: function () {
    kept = {};
    director.replaceScene(new ge.Scene());
  },
  27: function () {
    var after = collectTwice();
    var freed = after <= before + 1;
    log("the cases' scene freed: " + freed + (freed ? "" : " (" + after + " against " + before + ")"));
    log("restart");
    __restartVM();
  },
};

var replacement = sceneReplacement(phases, kScenes, kFramesPerScene, true);

director.runWithScene(new ge.Scene());
var cleanupFrame = 0;
director.getScheduler().schedule(function () {
  if (replacement.step()) {
    cleanupFrame = director.getTotalFrames();
    return;
  }
  var step = cases[director.getTotalFrames() - cleanupFrame];
  if (step) step();
}, {}, 0, 1e9, 0, false);
