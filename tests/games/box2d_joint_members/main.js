// The members of the revolute, prismatic, wheel, weld, friction, gear, motor, mouse, pulley and
// rope joints: each kind arrives as its own class, its setters and getters round-trip through
// 32-bit floats, refused values change nothing, and destroyed joints (a gear with either joint
// it couples) lose their natives.
require("box2d_test.js");
var w = new b2.World({x: 0, y: -10});
function body(type, x, y) {
  var b = b2test.body(w, type, x, y);
  b.CreateFixture(b2test.box(0.25, 0.25), 1);
  return b;
}
var ground = body(0, 0, 0), a = body(2, 0, 4), b = body(2, 2, 4), c = body(2, 4, 4);
var v = {x: 0, y: 0}, axis = {x: 0, y: 1};
function make(type, fields) {
  var d = {type: type, bodyA: a, bodyB: b, collideConnected: false};
  for (var k in fields) d[k] = fields[k];
  return w.CreateJoint(d);
}
var J = {};
J.revolute = make(1, {bodyA: ground, localAnchorA: {x: 0, y: 4}, localAnchorB: v,
                      lowerAngle: -1, referenceAngle: 0.25, upperAngle: 1, maxMotorTorque: 10,
                      motorSpeed: 1, enableLimit: true, enableMotor: false});
J.prismatic = make(2, {bodyA: ground, localAnchorA: {x: 2, y: 4}, localAnchorB: v,
                       localAxisA: axis, lowerTranslation: -1, referenceAngle: 0,
                       upperTranslation: 1, maxMotorForce: 10, motorSpeed: 0, enableLimit: true,
                       enableMotor: false});
J.wheel = make(7, {bodyB: c, localAnchorA: v, localAnchorB: v, localAxisA: axis, frequencyHz: 4,
                   maxMotorTorque: 1, dampingRatio: 0.7, motorSpeed: 0, enableMotor: false});
J.weld = make(8, {bodyB: c, localAnchorA: {x: 1, y: 0.5}, localAnchorB: v, referenceAngle: 0,
                  frequencyHz: 0, dampingRatio: 0});
J.friction = make(9, {localAnchorA: {x: 1, y: 0.5}, localAnchorB: v, maxForce: 10, maxTorque: 2});
J.gear = make(6, {valjoint1: J.revolute, valjoint2: J.prismatic, ratio: 2});
J.motor = make(11, {bodyB: c, linearOffset: {x: 2, y: 0}, angularOffset: 0, maxForce: 10,
                    maxTorque: 10, correctionFactor: 0.3});
J.mouse = make(5, {bodyA: ground, target: {x: 0, y: 4}, frequencyHz: 5, maxForce: 100,
                   dampingRatio: 0.7});
J.pulley = make(4, {localAnchorA: v, localAnchorB: v, groundAnchorA: {x: 0, y: 8},
                    groundAnchorB: {x: 2, y: 8}, lengthB: 4, lengthA: 4, ratio: 1});
J.rope = make(10, {bodyB: c, localAnchorA: v, localAnchorB: v, maxLength: 3});
var classes = {revolute: "b2RevoluteJoint", prismatic: "b2PrismaticJoint", wheel: "b2WheelJoint",
               weld: "b2WeldJoint", friction: "b2FrictionJoint", gear: "b2GearJoint",
               motor: "b2MotorJoint", mouse: "b2MouseJoint", pulley: "b2PulleyJoint",
               rope: "b2RopeJoint"};
log("classes: " + Object.keys(J).map(function (k) {
  var j = J[k];
  return k + " " + j.GetType() + " " + (j instanceof b2[classes[k]]) + " " +
         (j instanceof b2.Joint) + " " + (Object.getPrototypeOf(j) === b2[classes[k]].prototype);
}).join(", "));
function vec(p) { return "(" + p.x.toFixed(3) + ", " + p.y.toFixed(3) + ")"; }

// Set/get round trips: [joint, setter, getter, values...]; each value is set, then read back.
var trips = [
  ["revolute", "SetMotorSpeed", "GetMotorSpeed", 0.1, 1e40],
  ["revolute", "SetMaxMotorTorque", "GetMaxMotorTorque", 0.3],
  ["revolute", "EnableMotor", "IsMotorEnabled", true, 0, "x"],
  ["revolute", "EnableLimit", "IsLimitEnabled", 0.5, "no", {}, null],
  ["prismatic", "SetMotorSpeed", "GetMotorSpeed", 0.1],
  ["prismatic", "SetMaxMotorForce", "GetMaxMotorForce", 1e40, 0.7],
  ["prismatic", "EnableLimit", "IsLimitEnabled", 0.5, "no", undefined],
  ["prismatic", "EnableMotor", "IsMotorEnabled", 1, false],
  ["wheel", "SetSpringFrequencyHz", "GetSpringFrequencyHz", 4, 0.1],
  ["wheel", "SetSpringDampingRatio", "GetSpringDampingRatio", 0.7],
  ["wheel", "SetMotorSpeed", "GetMotorSpeed", 0.3],
  ["wheel", "SetMaxMotorTorque", "GetMaxMotorTorque", 1e40],
  ["wheel", "EnableMotor", "IsMotorEnabled", "yes", undefined],
  ["weld", "SetFrequency", "GetFrequency", 0.3],
  ["weld", "SetDampingRatio", "GetDampingRatio", 0.5, 0.7],
  ["friction", "SetMaxForce", "GetMaxForce", 0.1],
  ["friction", "SetMaxTorque", "GetMaxTorque", 0.7, 0],
  ["gear", "SetRatio", "GetRatio", 2, -0.3],
  ["motor", "SetMaxForce", "GetMaxForce", 0.3],
  ["motor", "SetMaxTorque", "GetMaxTorque", 0.1],
  ["motor", "SetCorrectionFactor", "GetCorrectionFactor", 0.3, 1],
  ["motor", "SetAngularOffset", "GetAngularOffset", 0.7, 1e40],
  ["motor", "SetLinearOffset", "GetLinearOffset", {x: 1, y: 2}, {x: 0.1, y: -0.3}],
  ["mouse", "SetFrequency", "GetFrequency", 0.3],
  ["mouse", "SetDampingRatio", "GetDampingRatio", 0.7],
  ["mouse", "SetMaxForce", "GetMaxForce", 0.1],
  ["mouse", "SetTarget", "GetTarget", {x: 0.1, y: 4}],
  ["rope", "SetMaxLength", "GetMaxLength", 0.1, 2.5],
];
function show(value) {
  return typeof value === "object" && value !== null ? "{x: " + value.x + ", y: " + value.y + "}"
                                                     : String(value);
}
trips.forEach(function (t) {
  var j = J[t[0]], read = [];
  for (var i = 3; i < t.length; i++) {
    j[t[1]](t[i]);
    read.push(show(j[t[2]]()));
  }
  log(t[0] + " " + t[1] + ": " + read.join(" "));
});
// Limits as a pair, and the readers without setters.
J.revolute.SetLimits(-0.5, 0.7);
J.prismatic.SetLimits(-2, 0.1);
log("limits: revolute " + J.revolute.GetLowerLimit() + " " + J.revolute.GetUpperLimit() +
    ", prismatic " + J.prismatic.GetLowerLimit() + " " + J.prismatic.GetUpperLimit());
log("readers: reference angles " + J.revolute.GetReferenceAngle() + " " +
    J.prismatic.GetReferenceAngle() + " " + J.weld.GetReferenceAngle() + ", axes " +
    vec(J.prismatic.GetLocalAxisA()) + " " + vec(J.wheel.GetLocalAxisA()) + ", local anchors " +
    vec(J.weld.GetLocalAnchorA()) + " " + vec(J.friction.GetLocalAnchorA()) + " " +
    vec(J.rope.GetLocalAnchorB()) + ", pulley " + vec(J.pulley.GetGroundAnchorA()) + " " +
    vec(J.pulley.GetGroundAnchorB()) + " " + J.pulley.GetLengthA() + " " +
    J.pulley.GetLengthB() + " " + J.pulley.GetRatio() + " " +
    J.pulley.GetCurrentLengthA().toFixed(3) + " " + J.pulley.GetCurrentLengthB().toFixed(3));
// Vector results are new objects: changing one changes nothing.
var axisA = J.prismatic.GetLocalAxisA();
axisA.x = 9;
log("new objects: " + (J.wheel.GetLocalAnchorA() !== J.wheel.GetLocalAnchorA()) + " " +
    vec(J.prismatic.GetLocalAxisA()));
// The gear gives the very objects of the joints it couples.
log("gear joints: " + (J.gear.GetJoint1() === J.revolute) + " " +
    (J.gear.GetJoint2() === J.prismatic) + " " + (J.gear.GetJoint1() instanceof b2.b2RevoluteJoint));

// Refused: wrong kinds and counts, and values the library cannot take; nothing changes.
log("refusals:");
J.revolute.SetMotorSpeed("3");
J.prismatic.SetLimits(-1, "2");
J.prismatic.SetLimits(1);
J.prismatic.GetMotorSpeed(1);
J.wheel.SetSpringFrequencyHz("4");
J.weld.SetDampingRatio(true);
J.gear.SetRatio("2");
J.motor.SetLinearOffset({x: "1", y: 2});
J.mouse.SetTarget({x: 1});
J.rope.SetMaxLength(null);
J.revolute.EnableLimit();
J.friction.SetMaxForce(-1);
J.friction.SetMaxTorque(NaN);
J.motor.SetMaxForce(Infinity);
J.motor.SetMaxTorque(-0.5);
J.motor.SetCorrectionFactor(1.5);
J.motor.SetCorrectionFactor(NaN);
J.gear.SetRatio(1e40);
J.gear.SetRatio(NaN);
J.revolute.SetLimits(1, -1);
J.prismatic.SetLimits(NaN, 1);
log("unchanged: " + [J.revolute.GetMotorSpeed(), J.prismatic.GetLowerLimit(),
    J.prismatic.GetUpperLimit(), J.prismatic.IsLimitEnabled(), J.wheel.GetSpringFrequencyHz(),
    J.weld.GetDampingRatio(), J.gear.GetRatio(), show(J.motor.GetLinearOffset()),
    show(J.mouse.GetTarget()), J.rope.GetMaxLength(), J.revolute.IsLimitEnabled(),
    J.friction.GetMaxForce(), J.friction.GetMaxTorque(), J.motor.GetMaxForce(),
    J.motor.GetMaxTorque(), J.motor.GetCorrectionFactor(), J.revolute.GetLowerLimit(),
    J.revolute.GetUpperLimit()].join(" "));
// Equal limits and open ends are fine.
J.revolute.SetLimits(0.25, 0.25);
J.prismatic.SetLimits(-Infinity, Infinity);
log("equal and open limits: " + J.revolute.GetLowerLimit() + " " + J.revolute.GetUpperLimit() +
    " " + J.prismatic.GetLowerLimit() + " " + J.prismatic.GetUpperLimit());
J.prismatic.SetLimits(-1, 1);

// The class's own member and b2.Joint's reach the same joint; reports carry the class's names.
var Joint = b2.Joint.prototype;
log("own and b2.Joint's: " + Object.keys(J).map(function (k) {
  var j = J[k];
  return vec(j.GetAnchorB()) === vec(Joint.GetAnchorB.call(j)) &&
         j.GetReactionTorque(60) === Joint.GetReactionTorque.call(j, 60);
}).join(" "));
Object.keys(J).forEach(function (k) { J[k].GetReactionForce(); });
b2.b2RevoluteJoint.prototype.GetMotorSpeed.call(b2.b2RevoluteJoint.prototype);
new b2.b2WeldJoint().GetFrequency();
b2.b2MouseJoint.prototype.GetTarget.call({});
b2.b2RopeJoint.prototype.GetMaxLength.call(J.pulley);

// Destroying: the gear goes with either joint it couples, a body takes its joints along.
var gear = J.gear;
w.DestroyJoint(J.revolute);
log("revolute destroyed: gear " + gear.GetJoint1() + " " + gear.GetRatio() + ", joints " +
    w.GetJointCount() + ", prismatic still " + J.prismatic.GetType());
gear.Dump();
J.revolute.GetJointAngle();
w.DestroyBody(c);
log("body c destroyed: " + [J.wheel, J.weld, J.motor, J.rope].map(function (j) {
  return String(j.GetType());
}).join(" ") + ", joints " + w.GetJointCount());
J.rope.GetLimitState();
J.motor.GetMaxForce();
// A second gear on a prismatic joint goes with the prismatic joint's body.
var gear2 = make(6, {valjoint1: J.prismatic, valjoint2: make(1, {bodyA: ground, bodyB: a,
  localAnchorA: v, localAnchorB: v, lowerAngle: 0, referenceAngle: 0, upperAngle: 0,
  maxMotorTorque: 0, motorSpeed: 0, enableLimit: false, enableMotor: false}), ratio: 1});
log("second gear: " + gear2.GetType() + " " + (gear2.GetJoint1() === J.prismatic));
w.DestroyBody(b);
log("body b destroyed: gear " + gear2.GetJoint2() + ", prismatic " + J.prismatic.GetType() +
    ", joints " + w.GetJointCount());
w.Step(1 / 60, 8, 3);
log("stepped");
