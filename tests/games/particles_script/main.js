// Particle systems from script: the base emitter's members and their reports, loading from
// particle files (fixtures.py) and value maps, every form of ge.ParticleSystem.create, the
// presets, and emitters running in the scene (emission up to the capacity, stored setters that
// do not restart, expiry, stop, auto-removal).
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
var show = function (v) { return JSON.stringify(v); };

// --- the base emitter -----------------------------------------------------------------------
var p = ge._ParticleSystem.createWithTotalParticles(50);
log("A base " + (p instanceof ge._ParticleSystem) + ", quad " + (p instanceof ge.ParticleSystem) +
    ", capacity " + p.getTotalParticles() + ", active " + p.isActive() + ", texture " + p.getTexture());
["StartColor", "StartColorVar", "EndColor", "EndColorVar"].forEach(function (name) {
  p["set" + name]({ r: 255, g: 0, b: 0, a: 255 });
  log("  " + name + " in 0-255, out 0-1: " + show(p["get" + name]()));
});
p.setGravity({ x: 3, y: 4 });
p.setGravity({ x: 1 });
var gravity = p.getGravity();
gravity.x = 99;
log("B gravity after a half point " + show(p.getGravity()) + " (a copy each time)");
p.setEmitterMode(7);
p.setPositionType(2);
log("C mode " + p.getEmitterMode() + ", position type " + p.getPositionType());
log("D getAngle(1) " + p.getAngle(1) + ", setAngle() " + p.setAngle() + ", setLife(true) " + p.setLife(true));
p.setTotalParticles(true);
p.setBlendAdditive("");
log("E capacity from true " + p.getTotalParticles() + ", additive from \"\" " + p.isBlendAdditive() +
    " blend " + show(p.getBlendFunc()));
p.setBlendAdditive(1);
log("  additive from 1 " + p.isBlendAdditive() + " blend " + show(p.getBlendFunc()));
p.setBatchNode(null);
p.setTexture(undefined);
log("F batch node " + p.getBatchNode() + ", texture " + p.getTexture());
log("G initWithDictionary() " + p.initWithDictionary() + ", three arguments " + p.initWithDictionary({}, "", 1) +
    ", a number " + p.initWithDictionary(5));
log("  null " + p.initWithDictionary(null) + ", a map " + p.initWithDictionary({ maxParticles: 12, angle: 33 }) +
    " capacity " + p.getTotalParticles() + " angle " + p.getAngle() +
    ", a map and a folder " + p.initWithDictionary({ maxParticles: 9 }, "fx/") + " capacity " + p.getTotalParticles());
log("  counts refused: " + [-1, 100001, 1e9].map(function (n) {
  return p.initWithDictionary({ maxParticles: n }) + "/" + p.initWithTotalParticles(n);
}).join(" ") + "; capacity still " + p.getTotalParticles());
var held = new ge._ParticleSystem(5);
log("H new _ParticleSystem: capacity " + held.getTotalParticles() + ", init " + held.initWithTotalParticles(3) +
    " capacity " + held.getTotalParticles() + "; extendable " + (ge._ParticleSystem.extend === ge.Class.extend));

// --- particle files ---------------------------------------------------------------------------
var a1 = ge._ParticleSystem.create("fx/basic.plist");
var a2 = ge._ParticleSystem.create("fx/basic.plist");
log("I two creates, two objects " + (a1 !== a2) + ", class " + (a1 instanceof ge._ParticleSystem) +
    "/" + (a1 instanceof ge.ParticleSystem));
log("J values " + show([a1.getTotalParticles(), a1.getDuration(), a1.getEmitterMode(), a1.getAngle(),
  a1.getAngleVar(), a1.getSpeed(), a1.getSpeedVar(), a1.getGravity(), a1.getRadialAccel(),
  a1.getTangentialAccel(), a1.getLife(), a1.getEmissionRate(), a1.getStartSize(), a1.getEndSize(),
  a1.getStartSpin(), a1.getEndSpin()]));
log("  " + show([a1.getStartColor(), a1.getEndColor(), a1.getPosition(), a1.getSourcePosition(), a1.getPosVar(),
  a1.getBlendFunc(), a1.getPositionType()]));
log("  file " + a1.getResourceFile().slice(-15) + ", texture beside it " +
    /fx\/dot\.png$/.test(a1.getTexture().getPath()) + " " + a1.getTexture().getPixelsWide());
var editor = ge.ParticleSystem.create("fx/editor.plist");
log("K editor's file: radius mode " + editor.getEmitterMode() + " radii " + editor.getStartRadius() + ".." +
    editor.getEndRadius() + " turning " + editor.getRotatePerSecond() + ", embedded texture " +
    editor.getTexture().getPixelsWide() + "x" + editor.getTexture().getPixelsHigh() + " keyed " +
    editor.getTexture().getPath());
var damaged = ge.ParticleSystem.create("fx/damaged.plist");
log("  damaged data: made " + (damaged !== null) + ", default texture " + damaged.getTexture().getPixelsWide());
log("L no system from: an empty file " + ge.ParticleSystem.create("fx/empty.plist") + ", not a property list " +
    ge.ParticleSystem.create("fx/notaplist.plist") + ", a missing file " + ge._ParticleSystem.create("fx/missing.plist") +
    "; initWithFile " + new ge.ParticleSystem().initWithFile("fx/missing.plist"));

// --- every form of ge.ParticleSystem.create ------------------------------------------------
var none = ge.ParticleSystem.create();
log("M no argument " + (none instanceof ge.ParticleSystem) + " capacity " + none.getTotalParticles());
log("  a map " + ge.ParticleSystem.create({ maxParticles: 10 }).getTotalParticles() + ", a file " +
    ge.ParticleSystem.create("fx/basic.plist").getTotalParticles());
log("  a number, null, undefined: " + [5, null, undefined].map(function (v) {
  return String(ge.ParticleSystem.create(v));
}).join(" "));
var unreadable = new Proxy({}, { ownKeys: function () { throw new Error("no keys"); } });
log("  a map that does not convert " + ge.ParticleSystem.create(unreadable) + ", two arguments " +
    ge.ParticleSystem.create(1, 2) + ", a map without a count " + ge.ParticleSystem.create({}));
scene.addChild(none);
log("  the same object comes back " + (scene.getChildren()[0] === none) + "; extend " +
    ge.ParticleSystem.extend + "; createWithTotalParticles " +
    (ge.ParticleSystem.createWithTotalParticles(4) instanceof ge.ParticleSystem) + " " +
    ge.ParticleSystem.createWithTotalParticles(-4));
none.addParticles(3);
none.listenRendererRecreated(new ge.EventCustom("renderer_recreated"));
none.listenRendererRecreated(null);
var frame = ge.SpriteFrame.createWithTexture(a1.getTexture(), { x: 0, y: 0, width: 1, height: 1 });
none.setDisplayFrame(frame);
log("  after the renderer came back: " + none.getParticleCount() + " particles; a sprite frame's texture " +
    (none.getTexture() === a1.getTexture()) + "; setDisplayFrame(5) " + none.setDisplayFrame(5));
scene.removeChild(none);

// --- presets ------------------------------------------------------------------------------------
var presets = ["Explosion", "Fire", "Fireworks", "Flower", "Galaxy", "Meteor", "Rain", "Smoke", "Snow", "Spiral", "Sun"];
log("N presets " + presets.map(function (name) {
  var effect = ge["Particle" + name].create();
  return name + ":" + effect.getTotalParticles() + ":" + effect.getDuration().toFixed(1) + ":" +
    (effect instanceof ge.ParticleSystem) + ":" + (effect.getTexture() !== null);
}).join(" "));
log("O Smoke.create(100) " + ge.ParticleSmoke.create(100) + ", createWithTotalParticles(100) " +
    ge.ParticleSmoke.createWithTotalParticles(100).getTotalParticles() + " " +
    (ge.ParticleSmoke.createWithTotalParticles(100) instanceof ge.ParticleSmoke));
var fire = new ge.ParticleFire();
log("P new Fire: capacity " + fire.getTotalParticles() + ", initWithTotalParticles(30) " + fire.initWithTotalParticles(30) +
    " " + fire.getTotalParticles() + ", init " + fire.init() + " " + fire.getTotalParticles() +
    ", own members " + Object.getOwnPropertyNames(ge.ParticleFire.prototype).filter(function (k) { return k !== "constructor"; }).length);
var boom = new ge.ParticleExplosion();
log("  new Explosion: capacity " + boom.getTotalParticles() + ", extend " + ge.ParticleExplosion.extend +
    ", init " + boom.init() + " " + boom.getTotalParticles());
log("  on an object without native: " + ge.ParticleFire.prototype.initWithTotalParticles.call(ge.ParticleFire.prototype, 3));

// --- emitters running in the scene -------------------------------------------------------------
function emitter(settings) {
  var e = ge.ParticleSystem.create(settings);
  scene.addChild(e);
  return e;
}
// One particle a frame for ever, room for 20.
var filling = emitter({ maxParticles: 20, particleLifespan: 100 });
filling.setEmissionRate(60);
// Emits for 0.2 s, each particle lives 0.25 s, then removes itself.
var finite = emitter({ maxParticles: 50, particleLifespan: 0.25, duration: 0.2 });
finite.setEmissionRate(60);
finite.setAutoRemoveOnFinish(true);
// Stopped at frame 10; its particles run out.
var stopped = emitter({ maxParticles: 50, particleLifespan: 0.25 });
stopped.setEmissionRate(60);
var checker = new ge.Node();
checker.update = function () {
  var frame = director.getTotalFrames();
  if (frame === 10) {
    log("frame 10: filling " + filling.getParticleCount() + " full " + filling.isFull() +
        "; finite " + finite.getParticleCount() + " active " + finite.isActive() +
        "; stopped " + stopped.getParticleCount());
    stopped.stopSystem();
    filling.setDuration(5);
    filling.setLife(50);
    filling.setEmissionRate(60);
    filling.setAngle(45);
    log("  stored setters: filling " + filling.getParticleCount() + " active " + filling.isActive());
  } else if (frame === 11) {
    log("frame 11: filling " + filling.getParticleCount() + ", stopped " + stopped.getParticleCount() +
        " active " + stopped.isActive());
    filling.pauseEmissions();
  } else if (frame === 14) {
    log("frame 14: paused filling " + filling.getParticleCount() + " " + filling.isPaused());
    filling.resumeEmissions();
  } else if (frame === 25) {
    log("frame 25: finite active " + finite.isActive() + " count " + finite.getParticleCount() +
        " in the scene " + (finite.getParent() === scene));
  } else if (frame === 40) {
    log("frame 40: filling " + filling.getParticleCount() + " full " + filling.isFull() +
        "; stopped " + stopped.getParticleCount() + "; finite in the scene " + (finite.getParent() === scene) +
        " count " + finite.getParticleCount());
    filling.addParticles(1e9);
    filling.setTotalParticles(30);
    filling.addParticles(1e9);
    log("  addParticles fills at most the free slots: " + filling.getParticleCount() + " of " + filling.getTotalParticles());
  }
};
checker.scheduleUpdate();
scene.addChild(checker);
