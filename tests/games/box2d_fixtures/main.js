// Fixtures from script: values through 32-bit floats, their shape, body and neighbours as the
// same objects every time, broad-phase boxes and point tests, the members that can never
// succeed, and fixture, shape and joint objects left without a native once Box2D destroys them.
require("box2d_test.js");
var w = new b2.World({x: 0, y: -10});
function body(type, x, y) { return b2test.body(w, type, x, y); }
var box = b2test.box;
function round(v) { return Math.round(v * 1000) / 1000; }

var a = body(2, 0, 5);
var template = box(0.5, 0.5);
var square = a.CreateFixture(template, 1);
var circle = new b2.CircleShape();
circle.SetRadius(0.25);
var round_ = a.CreateFixture(circle, 1);
var edge = new b2.EdgeShape();
edge.Set({x: -1, y: 0}, {x: 1, y: 0});
var flat = a.CreateFixture(edge, 0);
var chain = new b2.ChainShape();
chain.CreateChain([{x: -2, y: -1}, {x: 0, y: -2}, {x: 2, y: -1}], 3);
var bent = a.CreateFixture(chain, 0);

// Values pass through 32-bit floats; only numbers are numbers, any value is a flag.
square.SetFriction(0.3);
square.SetRestitution(0.7);
log("friction " + square.GetFriction() + ", restitution " + square.GetRestitution() +
    ", density " + square.GetDensity());
square.SetFriction("0.5");
square.SetRestitution(true);
square.SetDensity("2");
square.SetDensity(-1);
square.SetDensity(NaN);
square.SetDensity(Infinity);
log("unchanged: friction " + square.GetFriction() + ", restitution " +
    square.GetRestitution() + ", density " + square.GetDensity());
var before = a.GetMass();
square.SetDensity(3);
log("SetDensity(3): mass " + round(before) + " until ResetMassData, then " +
    (a.ResetMassData(), round(a.GetMass())));
log("sensor: " + ["", "no", 0, 0.5, 2, null, {}].map(function (v) {
  square.SetSensor(v);
  return square.IsSensor();
}).join(" "));
square.SetSensor(false);

// Shapes, bodies and neighbours: one object each, of the shape's own class.
var fixtures = [square, round_, flat, bent];
fixtures.forEach(function (f) {
  var s = f.GetShape();
  log("type " + f.GetType() + ": shape " + s.constructor.name + " (" + s.GetType() + ")" +
      ", same object " + (s === f.GetShape()) + ", the template " + (s === template) +
      ", body " + (f.GetBody() === a));
});
var walk = [], f = a.GetFixtureList();
while (f) { walk.push(fixtures.indexOf(f)); f = f.GetNext(); }
log("the body's fixtures, newest first: " + walk.join(" ") + "; after the last: " +
    square.GetNext());
square.GetNext(1);
square.GetBody(0);
square.GetShape(true);

// Broad-phase boxes: one per child while the body is active.
var aabb = square.GetAABB(0);
log("square's box: (" + round(aabb.lowerBound.x) + ", " + round(aabb.lowerBound.y) + ") to (" +
    round(aabb.upperBound.x) + ", " + round(aabb.upperBound.y) + "), ordered " +
    (aabb.lowerBound.x <= aabb.upperBound.x && aabb.lowerBound.y <= aabb.upperBound.y) +
    ", a new object each call " + (square.GetAABB(0) !== square.GetAABB(0)));
log("chain's second edge: upper x " + round(bent.GetAABB(1).upperBound.x));
square.GetAABB(1);
bent.GetAABB(2);
bent.GetAABB(-1);
square.GetAABB("0");
a.SetActive(false);
square.GetAABB(0);
a.SetActive(true);
log("active again, square's box low y " + round(square.GetAABB(0).lowerBound.y));

// Point tests in world coordinates; an edge or chain encloses nothing.
log("TestPoint: " + [square.TestPoint({x: 0.4, y: 5.4}), square.TestPoint({x: 0.6, y: 5}),
                     round_.TestPoint({x: 0, y: 5.2}), flat.TestPoint({x: 0, y: 5})].join(" "));
square.TestPoint({x: "0", y: 5});
square.TestPoint();

// The collision filter has no script form; mass data and ray-cast records neither.
square.SetFilterData({categoryBits: 2, maskBits: 65535, groupIndex: 0});
square.SetFilterData();
log("GetFilterData: " + square.GetFilterData());
square.GetFilterData(1);
square.GetMassData({});
square.RayCast({}, {}, 0);
square.RayCast({}, {}, "x");
log("Refilter: " + square.Refilter());
log("the square's dump, body index 7:");
square.Dump(7);
square.Dump("7");

// Destroyed by Box2D: fixture, its shape and joints answer "Invalid Native Object".
var shape = round_.GetShape();
a.DestroyFixture(round_);
log("after DestroyFixture: " + round_.GetFriction() + " " + shape.GetType() + " " +
    circle.GetRadius());
var b = body(2, 3, 5);
b.CreateFixture(box(0.5, 0.5), 1);
var joint = w.CreateJoint({type: 3, bodyA: a, bodyB: b, collideConnected: false, length: 3,
                           frequencyHz: 0, dampingRatio: 0});
var squareShape = square.GetShape(), bentShape = bent.GetShape();
w.DestroyBody(a);
log("after DestroyBody: " + [square.GetDensity(), squareShape.GetChildCount(),
                             bentShape.GetChildCount(), joint.GetType(), a.GetMass(),
                             template.GetVertexCount()].join(" "));
