// Per-frame script updates of nodes: what each kind of "update" property gets, in node order,
// with promise jobs run after each update; a throwing update's report names only its own
// frames, in the log and for __errorHandler.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
function frame() { return director.getTotalFrames(); }

var reports = [];
__errorHandler = function (file, line, message, stack) {
  reports.push(frame() + ": handler " + file + ":" + line + " " + message + " | " + stack);
};

function node(name, setUp) {
  var n = new ge.Node();
  n.name = name;
  setUp(n);
  scene.addChild(n);
  n.scheduleUpdate();
  return n;
}

// A plain update: this is the node, dt is the frame's time; its promise job runs before the
// next node's update.
node("plain", function (n) {
  n.update = function (dt) {
    log(frame() + ": plain update, this is the node " + (this === n) + ", dt " + dt.toFixed(4) +
        ", " + arguments.length + " argument");
    Promise.resolve().then(function () { log(frame() + ": plain's promise job"); });
  };
});
// A throwing update: reported, and the next node still updates.
node("throws", function (n) {
  n.update = function throwingUpdate() {
    if (frame() === 2) throw new Error("update failed on frame " + frame());
  };
});
// Properties that are not updates: a number, a getter that throws, a missing one.
node("number", function (n) { n.update = 5; });
node("getter", function (n) {
  Object.defineProperty(n, "update", { get: function () { throw new Error("getter"); } });
});
node("missing", function (n) {});
// An update from the prototype chain, and one replaced by script on frame 2.
var Walker = ge.Node.extend({ update: function () { log(frame() + ": walker's own update"); } });
var walker = new Walker();
scene.addChild(walker);
walker.scheduleUpdate();
node("replaced", function (n) {
  n.update = function () {
    log(frame() + ": first update");
    n.update = function () { log(frame() + ": replacing update"); };
  };
});
// Callable values of other kinds: a bound function, a Proxy of a function, a class (calling it
// without new throws where the update is called).
node("bound", function (n) {
  n.update = function (dt) { log(frame() + ": bound update, this is bound " + this.bound); }
      .bind({ bound: true });
});
node("proxy", function (n) {
  n.update = new Proxy(function () { log(frame() + ": proxied update"); }, {});
});
node("class", function (n) {
  n.update = class Thing {};
});

director.getScheduler().schedule(function () {
  reports.forEach(function (r) { log(r); });
  reports = [];
}, scene, 0, 3, 0, false, "reports");
