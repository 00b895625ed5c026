// Joints of every type from definition objects: each arrives as its own class, once per joint;
// definitions that are incomplete or that Box2D cannot take make nothing.
var w = new b2.World({x: 0, y: -10});
function body(type, x, y) {
  var b = w.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0,
                        bullet: false, type: type, position: {x: x, y: y},
                        linearVelocity: {x: 0, y: 0}});
  var s = new b2.PolygonShape();
  s.SetAsBox(0.25, 0.25);
  b.CreateFixture(s, 1);
  return b;
}
var ground = body(0, 0, 0), a = body(2, 0, 4), b = body(2, 2, 4);
var v = {x: 0, y: 0}, axis = {x: 0, y: 1};
function make(type, fields) {
  var d = {type: type, bodyA: a, bodyB: b, collideConnected: false};
  for (var k in fields) d[k] = fields[k];
  return w.CreateJoint(d);
}
var revolute = make(1, {bodyA: ground, localAnchorA: {x: 0, y: 4}, localAnchorB: v,
                        lowerAngle: -1, referenceAngle: 0, upperAngle: 1, maxMotorTorque: 10,
                        motorSpeed: 1, enableLimit: true, enableMotor: false});
var prismatic = make(2, {bodyA: ground, bodyB: b, localAnchorA: {x: 2, y: 4}, localAnchorB: v,
                         localAxisA: axis, lowerTranslation: -1, referenceAngle: 0,
                         upperTranslation: 1, maxMotorForce: 10, motorSpeed: 0,
                         enableLimit: true, enableMotor: false});
var joints = [
  revolute,
  prismatic,
  make(3, {length: 2, frequencyHz: 0, dampingRatio: 0}),
  make(4, {localAnchorA: v, localAnchorB: v, groundAnchorA: {x: 0, y: 8},
           groundAnchorB: {x: 2, y: 8}, lengthB: 4, lengthA: 4, ratio: 1}),
  make(5, {bodyA: ground, target: {x: 0, y: 4}, frequencyHz: 5, maxForce: 100,
           dampingRatio: 0.7}),
  make(6, {valjoint1: revolute, valjoint2: prismatic, ratio: 2}),
  make(7, {localAnchorA: v, localAnchorB: v, localAxisA: axis, frequencyHz: 4, maxMotorTorque: 1,
           dampingRatio: 0.7, motorSpeed: 0, enableMotor: false}),
  make(8, {localAnchorA: v, localAnchorB: v, referenceAngle: 0, frequencyHz: 0,
           dampingRatio: 0}),
  make(9, {localAnchorA: v, localAnchorB: v, maxForce: 1, maxTorque: 1}),
  make(10, {localAnchorA: v, localAnchorB: v, maxLength: 3}),
  make(11, {linearOffset: {x: 2, y: 0}, angularOffset: 0, maxForce: 10, maxTorque: 10,
            correctionFactor: 0.3}),
];
function className(j) {
  var own = Object.keys(b2).filter(function (n) {
    return Object.getPrototypeOf(j) === b2[n].prototype;
  })[0];
  return own + (j instanceof b2.Joint ? "" : " (not a Joint)");
}
log("types 1 to 11: " + joints.map(className).join(" "));
log("joints " + w.GetJointCount() + ", the world's list starts with the newest: " +
    (w.GetJointList() === joints[10]));
// A body's joints, in its list's order (newest first), the same objects every time.
var ofA = a.GetJointList();
log("a has " + ofA.length + " joints, all known: " + ofA.every(function (j) {
  return joints.indexOf(j) >= 0;
}) + ", same objects again: " + a.GetJointList().every(function (j, i) { return j === ofA[i]; }));
log("ground's joints: " + ground.GetJointList().map(className).join(" "));
for (var i = 0; i < 60; ++i) w.Step(1 / 60, 8, 3);
log("stepped with all of them");

// What makes no joint.
w.CreateJoint({bodyA: a, bodyB: b});
w.CreateJoint(7);
w.CreateJoint();
w.CreateJoint({type: "3", bodyA: a, bodyB: b, collideConnected: false, length: 1,
               frequencyHz: 0, dampingRatio: 0});
make(12, {});
make(0, {});
make(3, {length: 1, frequencyHz: 0});
make(3, {bodyB: a, length: 1, frequencyHz: 0, dampingRatio: 0});
make(3, {bodyA: null, length: 1, frequencyHz: 0, dampingRatio: 0});
make(3, {bodyA: {}, length: 1, frequencyHz: 0, dampingRatio: 0});
make(3, {collideConnected: 0, length: 1, frequencyHz: 0, dampingRatio: 0});
make(4, {localAnchorA: v, localAnchorB: v, groundAnchorA: v, groundAnchorB: v, lengthB: 1,
         lengthA: 1, ratio: 0});
make(6, {joint1: revolute, joint2: prismatic, ratio: 1});
make(6, {valjoint1: joints[2], valjoint2: prismatic, ratio: 1});
make(9, {localAnchorA: v, localAnchorB: v, maxForce: -1, maxTorque: 1});
var elsewhere = new b2.World({x: 0, y: 0});
var stranger = elsewhere.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0,
                                     angularDamping: 0, bullet: false, type: 2,
                                     position: {x: 0, y: 0}, linearVelocity: {x: 0, y: 0}});
make(3, {bodyB: stranger, length: 1, frequencyHz: 0, dampingRatio: 0});
log("joints still " + w.GetJointCount());

// Destroying a joint unbinds its object; destroying a revolute joint takes its gear with it.
var before = __jsc__.getJSBindingObjectCount();
w.DestroyJoint(joints[8]);
log("friction joint destroyed: joints " + w.GetJointCount() + ", script objects " +
    (before - __jsc__.getJSBindingObjectCount()) + " fewer");
w.DestroyJoint(joints[8]);
before = __jsc__.getJSBindingObjectCount();
w.DestroyJoint(revolute);
log("revolute joint destroyed with its gear: joints " + w.GetJointCount() + ", script objects " +
    (before - __jsc__.getJSBindingObjectCount()) + " fewer");
w.DestroyJoint(joints[5]);
w.DestroyJoint(null);
elsewhere.DestroyJoint(prismatic);
