// A world from script: its defaults, its members' reports, and a box that falls onto static
// ground and comes to rest on it.
var w = new b2.World({x: 0, y: -10});
var g1 = w.GetGravity(), g2 = w.GetGravity();
log("gravity " + JSON.stringify(g1) + ", a new object each call: " + (g1 !== g2));
log("bodies " + w.GetBodyCount() + ", body list " + w.GetBodyList() + ", joint list " +
    w.GetJointList() + ", warm starting " + w.GetWarmStarting() + ", sub-stepping " +
    w.GetSubStepping() + ", auto-clear " + w.GetAutoClearForces() + ", locked " + w.IsLocked() +
    ", continuous " + w.GetContinuousPhysics() + ", sleeping " + w.GetAllowSleeping());
log("profile " + w.GetProfile());

// Counts: the list getters have one message form, the others name the expected count.
w.GetBodyList(1);
w.GetBodyCount(1);
w.Step(1 / 60, 8);
w.Step("1/60", 8, 3);
// Flags take any value.
w.SetAllowSleeping("");
log("sleeping after '': " + w.GetAllowSleeping());
w.SetAllowSleeping({});
log("sleeping after {}: " + w.GetAllowSleeping());
w.SetWarmStarting(0.5);
w.SetSubStepping("yes");
log("warm starting after 0.5: " + w.GetWarmStarting() + ", sub-stepping after 'yes': " +
    w.GetSubStepping());
w.SetWarmStarting(true);
w.SetSubStepping(false);

function bodyDef(type, x, y) {
  return {angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0, bullet: false,
          type: type, position: {x: x, y: y}, linearVelocity: {x: 0, y: 0}};
}
function box(hx, hy) { var s = new b2.PolygonShape(); s.SetAsBox(hx, hy); return s; }

// Ground: a static box whose top is at y = 0. A 1 x 1 box dropped from y = 5.
var ground = w.CreateBody(bodyDef(0, 0, -0.5));
ground.CreateFixture(box(20, 0.5), 0);
var crate = w.CreateBody(bodyDef(2, 3, 5));
crate.CreateFixture({friction: 0.6, restitution: 0, density: 1, isSensor: false, shape: box(0.5, 0.5),
                     filter: {}});
log("crate mass " + crate.GetMass().toFixed(3) + ", type " + crate.GetType() +
    ", fixed rotation " + crate.IsFixedRotation() + ", bodies " + w.GetBodyCount() +
    ", proxies " + w.GetProxyCount());
var falling = 0;
for (var i = 0; i < 60; ++i) {
  w.Step(1 / 60, 8, 3);
  if (crate.GetLinearVelocity().y < 0) ++falling;
}
log("after 1 s: y " + crate.GetPosition().y.toFixed(2) + ", falling in " + falling + " steps");
for (i = 0; i < 240; ++i) w.Step(1 / 60, 8, 3);
log("after 5 s: y " + crate.GetPosition().y.toFixed(2) + ", x " + crate.GetPosition().x.toFixed(2) +
    ", angle " + crate.GetAngle().toFixed(3) + ", awake " + crate.IsAwake() + ", contacts " +
    w.GetContactCount());
// A step with true as velocity iterations still steps (one iteration).
crate.SetAwake(true);
crate.ApplyLinearImpulse({x: 0, y: 5}, crate.GetWorldCenter(), true);
w.Step(1 / 60, true, 3);
log("impulse then one step: rising " + (crate.GetLinearVelocity().y > 0) + ", y " +
    crate.GetPosition().y.toFixed(3));
// Gravity and forces.
w.SetGravity({x: 0, y: 0});
w.SetAutoClearForces(false);
crate.ApplyForceToCenter({x: 1, y: 0}, true);
w.ClearForces();
w.Step(1 / 60, 8, 3);
log("gravity " + JSON.stringify(w.GetGravity()) + ", auto-clear " + w.GetAutoClearForces() +
    ", locked after the steps " + w.IsLocked() + ", tree height " + w.GetTreeHeight() +
    ", balance " + w.GetTreeBalance() + ", quality above 1 " + (w.GetTreeQuality() > 1));
// Origin shift moves every body.
w.ShiftOrigin({x: 3, y: 0});
log("after shifting the origin by 3: crate x " + crate.GetPosition().x.toFixed(2) + ", ground x " +
    ground.GetPosition().x.toFixed(2));
log("profile after steps " + w.GetProfile());
