// Callbacks that a setter replaces are let go: set many times over (as a game does at the start
// of every round), the earlier functions become collectable, while the one set last stays held
// by the engine alone and still runs after a collection. The same for the function a single
// enumerateChildren call takes.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
var W = ge.FileUtils.getInstance().getWritablePath();

var ran = {};
function menuItem() {
  var item = new ge.MenuItem();
  item.initWithCallback(null);
  return item;
}
// [name, object, setter, what makes the object call its current callback]
var cases = [
  ["node before visit", new ge.Node(), "setBeforeVisitCallback", null],
  ["node after visit", new ge.Node(), "setAfterVisitCallback", null],
  ["menu item", menuItem(), "setCallback", function (o) { o.activate(); }],
  ["widget touch", geui.Widget.create(), "addTouchEventListener", null],
  ["widget click", geui.Widget.create(), "addClickEventListener", null],
  ["widget event", geui.Widget.create(), "addGESEventListener", null],
  ["armature display", dragonBones.GEArmatureDisplay.create(), "setEventCallback", null],
  ["downloader error", new jsb.Downloader(), "setOnTaskError", function (o) {
    o.createDownloadFileTask("http://127.0.0.1:1/none", W + "none", "t");
  }],
  ["downloader progress", new jsb.Downloader(), "setOnTaskProgress", null],
  ["downloader success", new jsb.Downloader(), "setOnFileTaskSuccess", null],
  ["assets verify", new ge.AssetsManager("", W + "am1"), "setVerifyCallback", null],
  ["assets compare", new ge.AssetsManager("", W + "am2"), "setVersionCompareHandle", null],
];
var replaced = [];
cases.forEach(function (c) {
  var object = c[1];
  for (var round = 0; round < 10; ++round) {
    var old = function () { log("a replaced callback ran"); };
    replaced.push(new WeakRef(old));
    object[c[2]](old);
  }
  var name = c[0];
  object[c[2]](function () { ran[name] = true; });
  if (object instanceof ge.Node) scene.addChild(object);
});
var root = new ge.Node();
for (var i = 0; i < 3; ++i) {
  var child = new ge.Node();
  child.setName("child");
  root.addChild(child);
}
var visited = 0;
for (var call = 0; call < 10; ++call) {
  (function () {
    var each = function () { ++visited; return false; };
    replaced.push(new WeakRef(each));
    root.enumerateChildren("child", each);
  })();
}
log("enumerateChildren visited " + visited + " children");

function keptFunctions(object) {
  return (object.__nativeRefs || []).filter(function (o) { return typeof o === "function"; }).length;
}
log("functions each object keeps: " + JSON.stringify(cases.map(function (c) {
  return keptFunctions(c[1]);
})) + ", after enumerateChildren " + keptFunctions(root));

var frames = 0;
scene.schedule(function () {
  ++frames;
  if (frames === 1) {
    forceGC();
    var alive = replaced.filter(function (w) { return w.deref() !== undefined; }).length;
    log("replaced callbacks alive after a collection: " + alive + " of " + replaced.length);
    cases.forEach(function (c) { if (c[3]) c[3](c[1]); });
  } else if ((ran["downloader error"] && ran["menu item"]) || frames === 560) {
    log("the current callbacks ran: " + JSON.stringify(ran));
    close();
  }
}, 0);
