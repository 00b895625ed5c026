// Destroying bodies and fixtures unbinds the script objects of everything Box2D destroys with
// them (the count of bound script objects drops by that number); what was destroyed is then
// refused, and objects of another world or body are never handed to Box2D.
var w = new b2.World({x: 0, y: -10});
function body(type, x, y) {
  return w.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0,
                       bullet: false, type: type, position: {x: x, y: y},
                       linearVelocity: {x: 0, y: 0}});
}
function box(hx, hy) { var s = new b2.PolygonShape(); s.SetAsBox(hx, hy); return s; }
function count() { return __jsc__.getJSBindingObjectCount(); }

var ground = body(0, 0, 0);
ground.CreateFixture(box(10, 0.5), 0);
var crate = body(2, 0, 0.9);
var top = crate.CreateFixture(box(0.5, 0.5), 1);
var side = crate.CreateFixture(box(0.2, 0.2), 1);
var other = body(2, 4, 4);
other.CreateFixture(box(0.5, 0.5), 1);
var rope = w.CreateJoint({type: 10, bodyA: crate, bodyB: other, collideConnected: false,
                          localAnchorA: {x: 0, y: 0}, localAnchorB: {x: 0, y: 0}, maxLength: 5});
var weld = w.CreateJoint({type: 8, bodyA: ground, bodyB: crate, collideConnected: true,
                          localAnchorA: {x: 0, y: 1}, localAnchorB: {x: 0, y: 0},
                          referenceAngle: 0, frequencyHz: 0, dampingRatio: 0});
w.Step(1 / 60, 8, 3);
log("contacts " + w.GetContactCount() + ", joints " + w.GetJointCount() + ", bodies " +
    w.GetBodyCount());

// A fixture destroyed through its body.
var before = count();
crate.DestroyFixture(side);
log("DestroyFixture: " + (before - count()) + " fewer script object(s); the other fixture is " +
    "first now: " + (crate.GetFixtureList() === top));
crate.DestroyFixture(side);
ground.DestroyFixture(top);
crate.DestroyFixture(null);
crate.DestroyFixture();

// The crate with its fixture and two joints.
before = count();
w.DestroyBody(crate);
log("DestroyBody: " + (before - count()) + " fewer script objects (two joints, a fixture, " +
    "the body); joints " + w.GetJointCount() + ", bodies " + w.GetBodyCount() + ", contacts " +
    w.GetContactCount());
crate.GetPosition();
top.constructor === b2.Fixture && log("the fixture object is still a Fixture");
other.DestroyFixture(top);
w.DestroyBody(crate);
w.DestroyJoint(rope);
w.CreateJoint({type: 3, bodyA: crate, bodyB: other, collideConnected: false, length: 1,
               frequencyHz: 0, dampingRatio: 0});

// Another world's body, and null, are refused.
var elsewhere = new b2.World({x: 0, y: 0});
var stranger = elsewhere.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0,
                                     angularDamping: 0, bullet: false, type: 2,
                                     position: {x: 0, y: 0}, linearVelocity: {x: 0, y: 0}});
w.DestroyBody(stranger);
w.DestroyBody(null);
w.DestroyBody(ground.GetFixtureList());
log("bodies here " + w.GetBodyCount() + ", there " + elsewhere.GetBodyCount());
// The other body keeps working.
for (var i = 0; i < 30; ++i) w.Step(1 / 60, 8, 3);
log("the other body fell: " + (other.GetPosition().y < 4));
