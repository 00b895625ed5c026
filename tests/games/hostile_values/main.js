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
short.setName("a".repeat(90) + "!");  // backtracking would try ~1.6^90 splits: never in 20 s
root.addChild(short);
var started = performance.now();
calls = 0;
root.enumerateChildren("(a|aa)*b", function () { calls++; });
root.enumerateChildren("(a|aa)*!", function () { calls++; });
log("(a|aa)* on 90 a's: " + calls + " match, in 20 s: " + (performance.now() - started < 2e4));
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

// The sweep: every function, accessor and constructor of every namespace the host registers
// (ge, geui, b2, dragonBones, sp, jsb, gl, sys, the network classes, GaleWin32Extra and the
// globals), called with random hostile arguments and receivers: NaN, the infinities, negative
// and huge numbers, huge strings and arrays, Proxies, detached buffers, destroyed objects and
// objects of other classes. CI runs the seeds below; scripts/hostile_sweep.sh runs more (its
// sweep_seeds.js, found first on the search path, names them).
require("box2d_test.js");
var SWEEP_SEEDS = [17, 4711, 90001];
if (ge.FileUtils.getInstance().isFileExist("sweep_seeds.js")) require("sweep_seeds.js");

var deep = [];
for (var i = 0; i < 10000; i++) deep = [deep];
var throwing = { get x() { throw 1; }, get y() { throw 2; }, get width() { throw 3; },
  get length() { throw 4; }, toString: function () { throw 5; }, valueOf: function () { throw 6; } };
var recursing = function () { return recursing.apply(this, arguments); };
var hugeArray = [];
hugeArray.length = 4294967295;
// A view whose buffer is detached: growing a WebAssembly memory detaches its old buffer.
var memory = new WebAssembly.Memory({ initial: 1 });
var detachedView = new Float32Array(memory.buffer);
var detachedBuffer = memory.buffer;
memory.grow(1);
// Destroyed objects: physics objects after their world let them go, a node cleaned up.
var deadWorld = new b2.World({ x: 0, y: -10 });
var deadBody = b2test.body(deadWorld, 2, 0, 0);
var deadShape = new b2.CircleShape();
deadShape.SetRadius(1);
var deadFixture = deadBody.CreateFixture(deadShape, 1);
deadWorld.DestroyBody(deadBody);
var cleanedNode = new ge.Node();
cleanedNode.cleanup();
var samples = [0, -1, 1.5, NaN, Infinity, -Infinity, -0, 2 ** 53, -(2 ** 31), 2 ** 32 + 1, 1e39,
  "", "text", "//.*", true, null, undefined,
  {}, [], [1, 2], { x: 1, y: "a" }, { x: NaN, y: Infinity }, { width: 3, height: 4 },
  { width: 1e39, height: -1 }, new Array(16).fill(1), hugeArray,
  new Proxy({}, everyTrapThrows()), new Proxy(function () {}, everyTrapThrows()), throwing, deep,
  "x".repeat(100000), "(".repeat(100000), function () { return true; },
  function () { throw new Error("callback"); }, recursing, Symbol("s"), Object(Symbol("o")), 10n,
  Object(2n ** 70n), Object.freeze({}), Object.create(null), new Uint8Array(4),
  new ArrayBuffer(8), detachedView, detachedBuffer, new ge.Node(), new ge.Scene(),
  ge.Node.prototype, deadBody, deadFixture, cleanedNode, new b2.PolygonShape()];
var seed = 17;
function rnd(k) {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return (seed >>> 16) % k;
}
var scheduler = ge.Director.getInstance().getScheduler();
var textTexture = new ge.Texture2D();
textTexture.initWithString("hostile", "DejaVu Sans", 12);

// Receivers made by hand where `new` gives no working object.
var makers = {
  "ge.Node": function () { var p = new ge.Node(); var c = new ge.Node(); p.addChild(c); return c; },
  "ge.Scheduler": function () { return scheduler; },
  "ge.Texture2D": function () { var t = new ge.Texture2D(); t.initWithString("t", "DejaVu Sans", 8); return t; },
  "ge.Sprite": function () { var s = new ge.Sprite(); s.initWithTexture(textTexture); return s; },
  "ge.Menu": function () {
    var m = new ge.Menu();
    var i = new ge.MenuItem();
    i.initWithCallback(null);
    m.initWithArray([i]);
    return m;
  },
  "ge.RenderTexture": function () { return ge.RenderTexture.create(8, 8); },
  "ge.MotionStreak": function () { return ge.MotionStreak.create(0.5, 1, 4, { r: 1, g: 2, b: 3 }, null); },
  "ge.TextFieldTTF": function () { return ge.TextFieldTTF.create("ph", "DejaVu Sans", 12); },
  "b2.World": function () { return new b2.World({ x: 0, y: -10 }); },
  "b2.Body": function () {
    var w = new b2.World({ x: 0, y: -10 });
    var b = b2test.body(w, 2, 0, 0);
    var s = new b2.CircleShape();
    s.SetRadius(0.5);
    b.CreateFixture(s, 1);
    return b;
  },
  "b2.Fixture": function () { return makers["b2.Body"]().GetFixtureList(); },
  "WebSocket": function () { return new WebSocket("ws://127.0.0.1:1/"); },
};
// What waits for a person, starts a process, ends or restarts the game, or writes outside the
// game's folders (samples are also paths) is left out.
var excluded = new Set([
  "close", "__restartVM", "ge.Director.end", "ge.Director.restart", "ge.Director.mainLoop",
  "ge.Director.popScene", "ge.Director.popToRootScene", "ge.Director.popToSceneStackLevel",
  "ge.Application.openURL", "sys.openURL", "sys.restartVM", "sys.cleanScript",
  "GaleWin32Extra.openImageSelectorDialog", "GaleWin32Extra.openGPSSetting",
  "GaleWin32Extra.createChildWindow", "GaleWin32Extra.facebookLogin",
  "GaleWin32Extra.startLocation", "GaleWin32Extra.getLocation", "GaleWin32Extra.startRecord",
  "GaleWin32Extra.putShareMemory", "GaleWin32Extra.popShareMemory",
  "jsb.Downloader.createDownloadFileTask", "jsb.AssetsManager.setStoragePath",
  "jsb.AssetsManager.constructor",
]);
var excludedPattern = /^(ge|jsb)\.(FileUtils|fileUtils)\.(write|remove|rename|createDirectory|setWritablePath)/;

var functions = [];
// Native functions only: the helpers written in script may throw by design.
function isNative(fn) { return /\{\s*\[native code\]\s*\}$/.test(Function.prototype.toString.call(fn)); }
function add(name, fn, receiver) {
  if (typeof fn !== "function" || excluded.has(name) || excludedPattern.test(name)) return;
  if (!isNative(fn) && !/\.constructor$/.test(name)) return;
  functions.push([fn, receiver, name]);
}
function addMembers(prefix, holder, receiver) {
  Object.getOwnPropertyNames(holder).forEach(function (name) {
    if (name === "constructor" || name === "extend" || name === "prototype") return;
    var d = Object.getOwnPropertyDescriptor(holder, name);
    if (!d) return;
    add(prefix + "." + name, d.value, receiver);
    if (d.get) add(prefix + "." + name + ".get", d.get, receiver);
    if (d.set) add(prefix + "." + name + ".set", d.set, receiver);
  });
}
// A class: its constructor (called with hostile arguments, also without `new` on hostile
// receivers), its prototype's members on instances, its statics on itself.
function addClass(name, C) {
  // A singleton's instance; else a new object, or the class's creator's where `new` binds no
  // native.
  var make = makers[name] || function () {
    if (typeof C.getInstance === "function") return C.getInstance();
    var made = new C();
    if (!__isObjectValid(made) && typeof C.create === "function") made = C.create() || made;
    return made;
  };
  var instance = function () {
    try { return make(); } catch (e) { return C.prototype; }
  };
  add(name + ".constructor", function () { return new (Function.prototype.bind.apply(C, [null].concat([].slice.call(arguments))))(); },
      function () { return null; });
  add(name + ".call", C, function () { return samples[rnd(samples.length)]; });
  if (C.prototype) addMembers(name, C.prototype, instance);
  addMembers(name, C, function () { return C; });
}
function isClass(v) {
  return typeof v === "function" && v.prototype &&
    Object.getOwnPropertyNames(v.prototype).some(function (n) { return n !== "constructor"; });
}
function addNamespace(prefix, ns) {
  if (!ns) return;
  Object.getOwnPropertyNames(ns).forEach(function (name) {
    var d = Object.getOwnPropertyDescriptor(ns, name);
    if (!d || !("value" in d)) return;
    var v = d.value;
    var full = prefix + "." + name;
    if (isClass(v)) addClass(full, v);
    else if (typeof v === "function") add(full, v, function () { return ns; });
    else if (v && typeof v === "object" && v !== ns && full !== "sp.spine") addMembers(full, Object.getPrototypeOf(v) === Object.prototype ? v : Object.getPrototypeOf(v), function () { return v; });
  });
}
[["ge", ge], ["geui", globalThis.geui], ["b2", globalThis.b2], ["dragonBones", globalThis.dragonBones],
 ["sp", globalThis.sp], ["jsb", jsb], ["sys", globalThis.sys], ["gl", gl],
 ["__jsc__", globalThis.__jsc__]].forEach(function (n) { addNamespace(n[0], n[1]); });
["XMLHttpRequest", "WebSocket", "SocketIO", "GaleWin32Extra", "TrackEntry"].forEach(function (name) {
  if (globalThis[name]) addClass(name, globalThis[name]);
});
["require", "__getPlatform", "__getOS", "__getVersion", "__isObjectValid", "log"]
  .forEach(function (name) { add(name, globalThis[name], function () { return globalThis; }); });
add("performance.now", performance.now, function () { return performance; });

var sweepCalls = 0, escaped = 0;
SWEEP_SEEDS.forEach(function (s) {
  seed = s;
  functions.forEach(function (entry) {
    for (var t = 0; t < 4; t++) {
      var args = [];
      for (var k = rnd(5); k > 0; k--) args.push(samples[rnd(samples.length)]);
      var receiver = rnd(6) === 0 ? samples[rnd(samples.length)] : entry[1]();
      try {
        sweepCalls++;
        entry[0].apply(receiver, args);
      } catch (e) {
        escaped++;
        if (escaped < 10) log("escaped from " + entry[2] + ": " + e);
      }
    }
  });
  // Nothing the sweep scheduled is left for the frames.
  scheduler.unscheduleAllCallbacks();
});
log("sweep: " + functions.length + " functions, " + sweepCalls + " calls, " + escaped + " escaped");
close();
