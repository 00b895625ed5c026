// The b2 namespace: its 25 classes, their script parents, objects made by `new` (with and
// without a native), and the reports of members called on the wrong things.
var names = Object.keys(b2);
log(names.length + " classes: " + names.join(" "));
log("not there: " + ["b2World", "b2Body", "RevoluteJoint", "Revolute", "b2Shape"].filter(
    function (n) { return !(n in b2); }).join(" "));

function parentOf(name) {
  var proto = Object.getPrototypeOf(b2[name].prototype);
  if (proto === Object.prototype) return "none";
  return Object.keys(b2).filter(function (n) { return b2[n].prototype === proto; })[0];
}
log("parents: " + names.filter(function (n) { return parentOf(n) !== "none"; })
    .map(function (n) { return n + "<" + parentOf(n); }).join(" "));
log("no parent: " + names.filter(function (n) { return parentOf(n) === "none"; }).join(" "));

// A class without a script constructor makes an object without a native.
var body = new b2.Body();
log("new b2.Body() is a Body: " + (body instanceof b2.Body) + ", GetMass gives " + body.GetMass());
// The shapes own what their constructors make; the hand-written members are inherited.
var shapes = ["CircleShape", "EdgeShape", "PolygonShape", "ChainShape"].map(function (n) {
  var s = new b2[n]();
  return n + " radius " + s.GetRadius().toFixed(3) + " is a Shape: " + (s instanceof b2.Shape);
});
log(shapes.join(", "));

// World's constructor needs the gravity; "_ctor" runs in every case, with all the arguments.
b2.World.prototype._ctor = function () {
  log("_ctor with " + arguments.length + " argument(s)");
};
var noGravity = new b2.World();
var five = new b2.World(5);
var good = new b2.World({x: 0, y: -10}, "extra");
delete b2.World.prototype._ctor;
log("Step on a world that failed to be made: " + noGravity.Step(1 / 60, 8, 3));
log("the good one: " + good.GetBodyCount() + " bodies");

// Reports: on the prototype, on an object of another class, with a count too many, and with
// arguments that do not convert.
b2.World.prototype.GetBodyCount();
b2.Body.prototype.GetPosition.call(good);
b2.World.prototype.CreateBody.call(body, {});
b2.Shape.prototype.GetRadius.call({});
good.GetBodyList(1);
good.GetBodyCount(1);
good.SetGravity({x: 1});
good.SetGravity({x: 1, y: "2"});
good.SetGravity({x: 1, y: 2}, 3);
log("gravity kept: " + JSON.stringify(good.GetGravity()));
// A plain object where a Box2D object is expected is refused; null is accepted.
good.DestroyJoint({x: 1});
good.SetContactListener({x: 1});
good.SetContactListener(null);
log("done");
