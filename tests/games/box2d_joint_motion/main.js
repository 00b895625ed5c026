// Joints acting on bodies: motors spinning bodies to their speed, a prismatic limit stopping a
// slider, a rigid weld holding its angle, a rope holding its bodies within its length, a mouse
// joint pulling a body to its target, a pulley keeping its rope lengths in ratio; reaction
// forces and torques, ShiftOrigin on the joints that keep world points, and dumps.
require("box2d_test.js");
function world(gy) { return new b2.World({x: 0, y: gy}); }
// Bodies that may rotate (a definition without "fixedRotation" makes one that cannot).
function body(w, type, x, y) {
  var b = w.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0,
                        gravityScale: 1, allowSleep: true, awake: true, fixedRotation: false,
                        bullet: false, active: true, type: type, position: {x: x, y: y},
                        linearVelocity: {x: 0, y: 0}});
  b.CreateFixture(b2test.box(0.25, 0.25), 1);
  return b;
}
function make(w, type, bodyA, bodyB, fields) {
  var d = {type: type, bodyA: bodyA, bodyB: bodyB, collideConnected: false};
  for (var k in fields) d[k] = fields[k];
  return w.CreateJoint(d);
}
function run(w, steps) { for (var i = 0; i < steps; i++) w.Step(1 / 60, 8, 3); }
function f(x, n) { return x.toFixed(n === undefined ? 3 : n); }
function vec(p, n) { return "(" + f(p.x, n) + ", " + f(p.y, n) + ")"; }
var v = {x: 0, y: 0};

// Motors: a revolute and a wheel joint spin their bodies to the motor speed; the wheel's
// GetJointSpeed is body B's angular speed minus body A's.
var w1 = world(0), hub = body(w1, 0, 0, 0), rotor = body(w1, 2, 0, 0), tyre = body(w1, 2, 3, 0);
var revolute = make(w1, 1, hub, rotor, {localAnchorA: v, localAnchorB: v, lowerAngle: 0,
  referenceAngle: 0, upperAngle: 0, maxMotorTorque: 1000, motorSpeed: 2, enableLimit: false,
  enableMotor: true});
var wheel = make(w1, 7, hub, tyre, {localAnchorA: {x: 3, y: 0}, localAnchorB: v,
  localAxisA: {x: 0, y: 1}, frequencyHz: 4, maxMotorTorque: 1000, dampingRatio: 0.7,
  motorSpeed: -3, enableMotor: true});
run(w1, 30);
log("motors: revolute " + f(revolute.GetJointSpeed()) + " " + f(rotor.GetAngularVelocity()) +
    " angle " + f(revolute.GetJointAngle()) + ", wheel " + f(wheel.GetJointSpeed()) + " " +
    f(tyre.GetAngularVelocity()) + " translation " + f(wheel.GetJointTranslation()));
revolute.SetMotorSpeed(-1);
wheel.EnableMotor(false);
run(w1, 30);
log("reversed: revolute " + f(revolute.GetJointSpeed()) + ", wheel free " +
    f(wheel.GetJointSpeed()) + ", motor torques " + f(revolute.GetMotorTorque(60), 1) + " " +
    f(wheel.GetMotorTorque(60), 1));

// A slider falls along its axis until the lower limit stops it; its motor lifts it to the
// upper limit.
var w2 = world(-10), frame = body(w2, 0, 0, 0), slider = body(w2, 2, 0, 0);
var prismatic = make(w2, 2, frame, slider, {localAnchorA: v, localAnchorB: v,
  localAxisA: {x: 0, y: 1}, lowerTranslation: -1, referenceAngle: 0, upperTranslation: 0.5,
  maxMotorForce: 100, motorSpeed: 2, enableLimit: true, enableMotor: false});
run(w2, 90);
log("slider at the lower limit: " + f(prismatic.GetJointTranslation(), 2) + " y " +
    f(slider.GetPosition().y, 2) + " speed " + f(prismatic.GetJointSpeed(), 2) +
    ", reaction " + vec(prismatic.GetReactionForce(60), 1));
prismatic.EnableMotor(true);
run(w2, 90);
log("motor lifts it to the upper limit: " + f(prismatic.GetJointTranslation(), 2) +
    ", motor force " + f(prismatic.GetMotorForce(60), 1));
prismatic.EnableLimit(false);
run(w2, 30);
log("without the limit it goes on: " + (prismatic.GetJointTranslation() > 0.9));

// A weld of frequency 0 holds a lever's angle under gravity; a soft one lets it sag.
var w3 = world(-10), wall = body(w3, 0, 0, 0), rigid = body(w3, 2, 2, 0), soft = body(w3, 2, 2, 5);
var wall2 = body(w3, 0, 0, 5);
var weld = make(w3, 8, wall, rigid, {localAnchorA: v, localAnchorB: {x: -2, y: 0},
  referenceAngle: 0, frequencyHz: 0, dampingRatio: 0});
var softWeld = make(w3, 8, wall2, soft, {localAnchorA: v, localAnchorB: {x: -2, y: 0},
  referenceAngle: 0, frequencyHz: 1, dampingRatio: 0.5});
run(w3, 60);
log("welds: rigid holds its angle and place " +
    (Math.abs(rigid.GetAngle()) < 1e-3 && Math.abs(rigid.GetPosition().y) < 1e-2) +
    ", soft sags " + (soft.GetAngle() < -0.05) + ", rigid torque " +
    f(weld.GetReactionTorque(60), 1) + ", soft frequency " + softWeld.GetFrequency());

// A rope: slack before its first step (state 0), taut once the body hangs from it (state 2),
// the distance never much beyond its length.
var w4 = world(-10), hook = body(w4, 0, 0, 0), weight = body(w4, 2, 1, 0);
var rope = make(w4, 10, hook, weight, {localAnchorA: v, localAnchorB: v, maxLength: 2});
log("rope before stepping: state " + rope.GetLimitState() + ", max length " +
    rope.GetMaxLength());
run(w4, 1);
log("rope slack after one step: state " + rope.GetLimitState());
var longest = 0, states = {};
for (var i = 0; i < 120; i++) {
  w4.Step(1 / 60, 8, 3);
  var p = weight.GetPosition();
  longest = Math.max(longest, Math.hypot(p.x, p.y));
  states[rope.GetLimitState()] = true;
}
log("rope swinging: states seen " + Object.keys(states).join(" ") + ", longest " +
    f(longest, 2) + ", reaction torque " + rope.GetReactionTorque(60));
rope.SetMaxLength(1);
run(w4, 1);
log("shortened rope taut at once: state " + rope.GetLimitState() + ", pulling body B up " +
    (rope.GetReactionForce(60).y > 0));
run(w4, 60);
var p4 = weight.GetPosition();
log("shortened rope: distance " + f(Math.hypot(p4.x, p4.y), 2));

// A mouse joint grabs its body at the target and pulls it after a moved target; ShiftOrigin
// moves the target.
var w5 = world(0), anchor = body(w5, 0, 0, 0), puck = body(w5, 2, 0, 5);
var mouse = make(w5, 5, anchor, puck, {target: {x: 0, y: 5}, frequencyHz: 5, maxForce: 1000,
  dampingRatio: 0.7});
mouse.SetTarget({x: 3, y: 6});
log("mouse anchors: " + vec(mouse.GetAnchorA()) + " " + vec(mouse.GetAnchorB()));
run(w5, 120);
log("pulled to " + vec(puck.GetPosition(), 2) + ", reaction torque " +
    mouse.GetReactionTorque(60));
mouse.ShiftOrigin({x: 1, y: 2});
log("target after ShiftOrigin: " + vec(mouse.GetTarget()) + ", b2.Joint's on the mouse: " +
    (b2.Joint.prototype.ShiftOrigin.call(mouse, {x: -1, y: -2}), vec(mouse.GetTarget())));
mouse.Dump();

// A pulley of ratio 2 keeps length A + 2 * length B; ShiftOrigin moves its ground anchors.
var w6 = world(-10), left = body(w6, 2, -2, 5), right = body(w6, 2, 2, 5);
var pulley = make(w6, 4, left, right, {localAnchorA: v, localAnchorB: v,
  groundAnchorA: {x: -2, y: 10}, groundAnchorB: {x: 2, y: 10}, lengthB: 5, lengthA: 5,
  ratio: 2});
function ropeTotal() { return pulley.GetCurrentLengthA() + 2 * pulley.GetCurrentLengthB(); }
var before = ropeTotal();
run(w6, 60);
log("pulley: total " + f(before, 2) + " then " + f(ropeTotal(), 2) + ", lengths " +
    f(pulley.GetCurrentLengthA(), 2) + " " + f(pulley.GetCurrentLengthB(), 2) +
    ", reaction torque " + pulley.GetReactionTorque(60));
pulley.ShiftOrigin({x: 1, y: 1});
log("ground anchors after ShiftOrigin: " + vec(pulley.GetGroundAnchorA()) + " " +
    vec(pulley.GetGroundAnchorB()));

// Friction and motor joints: the friction joint brakes a spinning body, the motor joint carries
// its body to the offset.
var w7 = world(0), base = body(w7, 0, 0, 0), spinner = body(w7, 2, 0, 5);
var mover = body(w7, 2, 0, -3);
spinner.SetAngularVelocity(5);
var friction = make(w7, 9, base, spinner, {localAnchorA: {x: 0, y: 5}, localAnchorB: v, maxForce: 10,
  maxTorque: 10});
var motor = make(w7, 11, base, mover, {linearOffset: {x: 2, y: 1}, angularOffset: 0.5,
  maxForce: 100, maxTorque: 100, correctionFactor: 0.3});
run(w7, 60);
log("friction stopped the spin: " + f(Math.abs(spinner.GetAngularVelocity()), 2) +
    ", motor carried its body to " + vec(mover.GetPosition(), 2) + " angle " +
    f(mover.GetAngle(), 2));

// Dumps of a few kinds (the library's definition text on standard output).
log("dumps:");
revolute.Dump();
rope.Dump();
