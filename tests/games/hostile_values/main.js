// Hostile values against the natives: nothing crashes, nothing hangs, and no exception leaves a
// native function. Every case logs what it saw; the sweep at the end logs only its count.

function everyTrapThrows() {
  return new Proxy({}, { get: function (t, name) {
    return function () { throw new Error("trap " + String(name)); }; } });
}

// A Proxy whose trap throws is printed without running the trap again.
console.log(new Proxy({}, { getOwnPropertyDescriptor: function () { throw 1; } }));
console.log("%s and %d", new Proxy({}, everyTrapThrows()), new Proxy(function () {}, everyTrapThrows()));

// Handed to a native, it leaves no exception behind.
try {
  __getOS(new Proxy({}, { getOwnPropertyDescriptor: function () { throw 1; } }));
  log("__getOS with a hostile Proxy: nothing escaped");
} catch (e) {
  log("escaped " + e);
}

// Name search: any pattern and any name length, in linear time.
var root = new ge.Node();
var calls = 0;
root.enumerateChildren("x".repeat(100000), function () { calls++; });
var long = new ge.Node();
long.setName("a".repeat(100000));
root.addChild(long);
root.enumerateChildren(".*", function () { calls++; });
log("a 100,000-character pattern and name: " + calls + " match");
var short = new ge.Node();
short.setName("a".repeat(38) + "!");
root.addChild(short);
var started = performance.now();
calls = 0;
root.enumerateChildren("(a|aa)*b", function () { calls++; });
root.enumerateChildren("(a|aa)*!", function () { calls++; });
log("(a|aa)* on 38 a's: " + calls + " match, in time: " + (performance.now() - started < 1000));
calls = 0;
root.enumerateChildren("(a)\\1", function () { calls++; });
log("a back-reference matches nothing: " + calls + " match");

// A callback that throws is reported and cleared: its caller goes on.
var n = new ge.Node();
n.setBeforeVisitCallback(function () { throw 2; });
try {
  n.visit();
  log("visit went on after its callback threw");
} catch (e) {
  log("escaped " + e);
}
calls = 0;
try {
  root.enumerateChildren(".*", function () { calls++; throw new Error("found " + calls); });
  log("each throwing search callback counts as false: " + calls + " calls");
} catch (e) {
  log("escaped " + e);
}

// Recursion through a native ends in the innermost call with one report.
var depth = 0;
var diver = new ge.Node();
diver.setBeforeVisitCallback(function () { depth++; diver.visit(); });
diver.visit();
log("deep recursion ended inside, deeper than 100: " + (depth > 100));

// A known report marks where the sweep's own reports begin.
__getOS("the sweep begins");

// The sweep: every function of the scene-graph, texture, sprite, menu, render-texture, streak,
// text field and image classes, the global functions and the point math, called with random
// hostile arguments and receivers.
var deep = [];
for (var i = 0; i < 10000; i++) deep = [deep];
var throwing = { get x() { throw 1; }, get y() { throw 2; }, get width() { throw 3; },
  get length() { throw 4; }, toString: function () { throw 5; }, valueOf: function () { throw 6; } };
var recursing = function () { return recursing.apply(this, arguments); };
var samples = [0, -1, 1.5, NaN, Infinity, -0, 2 ** 53, "", "text", "//.*", true, null, undefined,
  {}, [], [1, 2], { x: 1, y: "a" }, { width: 3, height: 4 }, new Array(16).fill(1),
  new Proxy({}, everyTrapThrows()), new Proxy(function () {}, everyTrapThrows()), throwing, deep,
  "x".repeat(100000), "(".repeat(100000), function () { return true; },
  function () { throw new Error("callback"); }, recursing, Symbol("s"), Object(Symbol("o")), 10n,
  Object(2n ** 70n), Object.freeze({}), Object.create(null), new Uint8Array(4),
  new ArrayBuffer(8), new ge.Node(), new ge.Scene(), ge.Node.prototype];
var seed = 17;
function rnd(k) {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return (seed >>> 16) % k;
}
var scheduler = ge.Director.getInstance().getScheduler();
var textTexture = new ge.Texture2D();
textTexture.initWithString("hostile", "DejaVu Sans", 12);
var targets = [
  [ge.Node, function () { var p = new ge.Node(); var c = new ge.Node(); p.addChild(c); return c; }],
  [ge.Scene, function () { return new ge.Scene(); }],
  [ge.Layer, function () { return new ge.Layer(); }],
  [ge.ParallaxNode, function () { return new ge.ParallaxNode(); }],
  [ge.ProtectedNode, function () { return new ge.ProtectedNode(); }],
  [ge.Scheduler, function () { return scheduler; }],
  [ge.Texture2D, function () { var t = new ge.Texture2D(); t.initWithString("t", "DejaVu Sans", 8); return t; }],
  [ge.TextureCache, function () { return rnd(2) ? new ge.TextureCache() : ge.Director.getInstance().getTextureCache(); }],
  [ge.SpriteFrame, function () { return new ge.SpriteFrame(); }],
  [ge.SpriteFrameCache, function () { return ge.SpriteFrameCache.getInstance(); }],
  [ge.Sprite, function () { var s = new ge.Sprite(); s.initWithTexture(textTexture); return s; }],
  [ge.SpriteBatchNode, function () {
    var b = ge.SpriteBatchNode.createWithTexture(textTexture);
    var s = new ge.Sprite();
    s.initWithTexture(textTexture);
    b.addChild(s);
    return b;
  }],
  [ge.MenuItem, function () { var m = new ge.MenuItem(); m.initWithCallback(null); return m; }],
  [ge.MenuItemLabel, function () {
    var m = new ge.MenuItemLabel();
    m.initWithLabel(ge.Label.createWithSystemFont("m", "DejaVu Sans", 8), null);
    return m;
  }],
  [ge.MenuItemAtlasFont, function () { return new ge.MenuItemAtlasFont(); }],
  [ge.MenuItemFont, function () { var m = new ge.MenuItemFont(); m.initWithString("m", null); return m; }],
  [ge.MenuItemSprite, function () { return new ge.MenuItemSprite(); }],
  [ge.MenuItemImage, function () { var m = new ge.MenuItemImage(); m.init(); return m; }],
  [ge.MenuItemToggle, function () {
    var t = new ge.MenuItemToggle();
    var m = new ge.MenuItem();
    t.initWithItem(m);
    return t;
  }],
  [ge.Menu, function () {
    var m = new ge.Menu();
    var i = new ge.MenuItem();
    i.initWithCallback(null);
    m.initWithArray([i]);
    return m;
  }],
  [ge.RenderTexture, function () { return rnd(2) ? ge.RenderTexture.create(8, 8) : new ge.RenderTexture(); }],
  [ge.MotionStreak, function () { return ge.MotionStreak.create(0.5, 1, 4, { r: 1, g: 2, b: 3 }, null); }],
  [ge.TextFieldTTF, function () { return ge.TextFieldTTF.create("ph", "DejaVu Sans", 12); }],
  [ge.Image, function () { var i = new ge.Image(); if (rnd(2)) i.initWithImageFile("res/none.png"); return i; }],
];
var functions = [];
targets.forEach(function (t) {
  var C = t[0];
  Object.getOwnPropertyNames(C.prototype).forEach(function (name) {
    if (name !== "constructor" && typeof C.prototype[name] === "function")
      functions.push([C.prototype[name], t[1]]);
  });
  Object.getOwnPropertyNames(C).forEach(function (name) {
    if (typeof C[name] === "function" && name !== "extend") functions.push([C[name], function () { return C; }]);
  });
});
["require", "__getPlatform", "__getOS", "__getVersion", "__isObjectValid", "__cleanScript"]
  .forEach(function (name) { functions.push([globalThis[name], function () { return globalThis; }]); });
functions.push([performance.now, function () { return performance; }]);
Object.keys(__jsc__).forEach(function (name) {
  functions.push([__jsc__[name], function () { return __jsc__; }]);
});
Object.keys(ge).forEach(function (name) {
  if (/^p[A-Z]/.test(name) || name === "assert") functions.push([ge[name], function () { return ge; }]);
});
var sweepCalls = 0, escaped = 0;
functions.forEach(function (entry) {
  for (var t = 0; t < 12; t++) {
    var args = [];
    for (var k = rnd(5); k > 0; k--) args.push(samples[rnd(samples.length)]);
    var receiver = rnd(6) === 0 ? samples[rnd(samples.length)] : entry[1]();
    try {
      sweepCalls++;
      entry[0].apply(receiver, args);
    } catch (e) {
      escaped++;
    }
  }
});
// Nothing the sweep scheduled is left for the frames.
scheduler.unscheduleAllCallbacks();
log("sweep: " + functions.length + " functions, " + sweepCalls + " calls, " + escaped + " escaped");
close();
