// Bodies from definition objects: what a definition gives, what it refuses, the one script
// object of each body and fixture, user objects, and a sample of the body's members.
var w = new b2.World({x: 0, y: -10});
function def(extra) {
  var d = {angle: 0.5, angularVelocity: 1, linearDamping: 0.25, angularDamping: 0.5,
           bullet: true, type: 2, position: {x: 1, y: 2}, linearVelocity: {x: 3, y: 4}};
  for (var k in extra) d[k] = extra[k];
  return d;
}
function show(b) {
  return "type " + b.GetType() + ", angle " + b.GetAngle() + ", spin " + b.GetAngularVelocity() +
      ", damping " + b.GetLinearDamping() + "/" + b.GetAngularDamping() + ", bullet " +
      b.IsBullet() + ", fixed rotation " + b.IsFixedRotation() + ", sleep allowed " +
      b.IsSleepingAllowed() + ", awake " + b.IsAwake() + ", active " + b.IsActive() +
      ", gravity scale " + b.GetGravityScale() + ", at " + JSON.stringify(b.GetPosition()) +
      ", moving " + JSON.stringify(b.GetLinearVelocity());
}
var a = w.CreateBody(def({}));
log("defaults: " + show(a));
var b = w.CreateBody(def({type: 0.9, gravityScale: 2, allowSleep: false, awake: false,
                          fixedRotation: false, active: false, bullet: false}));
log("given: " + show(b));
var c = w.CreateBody(def({type: 1.7, gravityScale: "2", allowSleep: 0, fixedRotation: "no"}));
log("wrong kinds of optional values: " + show(c));

// Refused definitions: nothing is made.
w.CreateBody({angle: 0});
w.CreateBody(def({bullet: 1}));
w.CreateBody(def({type: 7}));
w.CreateBody(def({position: {x: 1}}));
w.CreateBody(def({linearDamping: -1}));
w.CreateBody(def({angle: NaN}));
w.CreateBody(5);
w.CreateBody();
log("bodies: " + w.GetBodyCount());

// One script object per body: the world's list runs newest first.
log("list: " + (w.GetBodyList() === c) + " " + (c.GetNext() === b) + " " + (b.GetNext() === a) +
    " " + (a.GetNext() === null) + ", world " + (a.GetWorld() === w));

// Fixtures: from a shape and a density, or from a definition.
function box(hx, hy) { var s = new b2.PolygonShape(); s.SetAsBox(hx, hy); return s; }
var f1 = a.CreateFixture(box(0.5, 0.5), true);
log("density true: mass " + a.GetMass().toFixed(3) + ", inertia " + a.GetInertia().toFixed(4) +
    ", fixture list " + (a.GetFixtureList() === f1) + ", a Fixture " + (f1 instanceof b2.Fixture));
var circle = new b2.CircleShape();
circle.SetRadius(0.5);
circle.SetPosition({x: 1, y: 0});
var f2 = a.CreateFixture({restitution: 0.5, density: 2, isSensor: false, shape: circle,
                          filter: {categoryBits: 2, maskBits: 0xFFFF, groupIndex: -1}});
log("circle at " + JSON.stringify(circle.GetPosition()) + ": mass " + a.GetMass().toFixed(3) +
    ", centre " + JSON.stringify(a.GetLocalCenter()) + ", list " + (a.GetFixtureList() === f2));
a.CreateFixture(box(1, 1), "2");
a.CreateFixture(null, 1);
a.CreateFixture(new b2.PolygonShape(), 1);
a.CreateFixture(new b2.ChainShape(), 1);
a.CreateFixture(box(1, 1), -1);
a.CreateFixture(w, 1);
a.CreateFixture({density: 1});
a.CreateFixture({restitution: 0, density: 1, isSensor: false, shape: null, filter: {}});
a.CreateFixture(1, 2, 3);
log("mass still " + a.GetMass().toFixed(3));

// User objects: any script object with a native; the same object comes back.
var node = new ge.Node();
a.SetUserData(node);
log("user object is the node: " + (a.GetUserData() === node));
a.SetUserData({});
log("a plain object: " + a.GetUserData());
a.SetUserData(b);
log("a body: " + (a.GetUserData() === b));
a.SetUserData(5);
log("a number: " + a.GetUserData());
a.SetUserData();
a.GetUserData(1);

// A sample of members.
log("transform " + a.GetTransform() + ", contacts " + a.GetContactList() + ", joints " +
    a.GetJointList());
a.GetMassData({});
a.SetMassData(null);
b.SetActive("no");
log("SetActive('no') activates: " + b.IsActive());
b.SetType(3);
b.SetType("2");
log("type still " + b.GetType());
b.SetType(2);
log("type now " + b.GetType());
a.SetTransform({x: 0, y: 10}, Math.PI / 2);
function point(v) { return "(" + v.x.toFixed(2) + ", " + v.y.toFixed(2) + ")"; }
log("world point of (1, 0): " + point(a.GetWorldPoint({x: 1, y: 0})) +
    ", local point of (0, 12): " + point(a.GetLocalPoint({x: 0, y: 12})) +
    ", world vector of (1, 0): " + point(a.GetWorldVector({x: 1, y: 0})));
a.SetLinearVelocity({x: 0, y: 0});
a.SetAngularVelocity(0);
a.ApplyLinearImpulse({x: 2, y: 0}, a.GetWorldCenter(), true);
log("after an impulse of 2 on mass " + a.GetMass().toFixed(3) + ": velocity " +
    a.GetLinearVelocity().x.toFixed(3));
a.ApplyForce({x: 1, y: 0}, "here", true);
a.ApplyTorque(1);
a.Dump();
