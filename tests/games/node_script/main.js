// Script subclasses of the node classes through extend, the life of nodes held only by their
// parent, and the functions handed to the engine (visit callbacks, enumerateChildren).
var Ship = ge.Node.extend({
  ctor: function (name, hp) {
    this._super();
    this.setName(name);
    this.hp = hp;
  },
  getDescription: function () {
    return "Ship(" + this.getName() + ", " + this.hp + ") over " + this._super();
  },
  hit: function () { this.hp -= 1; return this; }
});
var Flagship = Ship.extend({
  ctor: function (name) {
    this._super(name, 10);
    this.setTag(1);
  },
  hit: function () { this._super(); return this._super(); }
});
var kestrel = new Ship("kestrel", 3);
var lead = new Flagship("lead");
log("kestrel: " + kestrel.getDescription() + ", a ge.Node: " + (kestrel instanceof ge.Node));
log("lead: " + lead.hit().getDescription() + ", tag " + lead.getTag() + ", a Ship: " + (lead instanceof Ship));
var Level = ge.Scene.extend({
  ctor: function () { this._super(); this.level = 1; },
  init: function () { return this._super() && this.level === 1; }
});
var level = new Level();
log("level: " + level.getDescription() + ", init " + level.init() + ", size " +
    JSON.stringify(level.getContentSize()) + ", extend is ge.Class.extend: " + (ge.Layer.extend === ge.Class.extend));
var Hud = ge.Layer.extend({ ctor: function () { this._super(); this.setName("hud"); } });
log("hud: " + new Hud().getDescription() + ", protected nodes have no extend: " + (typeof ge.ProtectedNode.extend));

// Children held only by their parent stay alive, with their script state, through a collection.
// (The checks run in functions, so no value of theirs stays in a frame of the main script.)
function count() { forceGC(); forceGC(); return __jsc__.getJSBindingObjectCount(); }
var bound = count();
(function () {
  for (var i = 0; i < 3; i++) level.addChild(new Ship("escort" + i, 5 + i));
})();
(function () {
  log("bound objects with the escorts: " + (count() - bound) + " more than before");
  log("after forceGC: " + level.getChildren().map(function (s) { return s.getName() + ":" + s.hp; }).join(" ") +
      ", still Ships: " + (level.getChildByName("escort1") instanceof Ship));
  log("one script object per node: " + (level.getChildByName("escort2") === level.getChildren()[2]));
})();
// Removed and dropped, they go at the next collection.
level.removeAllChildren();
(function () { log("removed: " + (count() - bound) + " more bound objects than before"); })();

// Visit callbacks run with the node as this and no renderer object yet.
var order = [];
var parent = new ge.Node(), child = new ge.Node();
parent.addChild(child);
parent.setBeforeVisitCallback(function (renderer) { order.push("before parent, renderer " + renderer); });
parent.setAfterVisitCallback(function () { order.push("after parent"); });
child.setBeforeVisitCallback(function () { order.push("before child, this is child: " + (this === child)); });
parent.visit();
log("visit: " + order.join("; "));
log("getBeforeVisitCallback gives " + parent.getBeforeVisitCallback());
order = [];
parent.setAfterVisitCallback(null);
child.setBeforeVisitCallback(function () { order.push("child removes itself"); this.removeFromParent(); });
parent.visit();
parent.visit();
log("second visits: " + order.join("; ") + ", children left " + parent.getChildrenCount());

// enumerateChildren reads its function's result as a boolean: 0.5 and a throw are false.
var fleet = new ge.Node();
["a", "b"].forEach(function (name) { fleet.addChild(new Ship(name, 1)); });
var calls = 0;
fleet.enumerateChildren(".*", function () { calls++; return 0.5; });
log("0.5 does not stop the walk: " + calls + " calls");
calls = 0;
try {
  fleet.enumerateChildren(".*", function () { calls++; throw new Error("lost at sea"); });
  log("each throw is reported and counts as false: " + calls + " calls, the caller goes on");
} catch (e) {
  log("escaped: " + e.message);
}
calls = 0;
fleet.enumerateChildren(".*", function (ship) { calls++; ship.removeFromParent(); return "yes"; });
log("a non-empty string stops it: " + calls + " call, " + fleet.getChildrenCount() + " left");
fleet.enumerateChildren(".*", 42);
log("a number is no function: nothing is called, no report");
close();
