// The joint base members on distance joints, the distance joint's own members and their 32-bit
// floats, the world's joint list walked through GetNext, b2.Joint's members reaching the same
// native code, and a rigid distance joint holding its length while a body swings.
require("box2d_test.js");
var w = new b2.World({x: 0, y: -10});
function body(type, x, y) {
  var b = b2test.body(w, type, x, y);
  var s = new b2.CircleShape();
  s.SetRadius(0.25);
  b.CreateFixture(s, 1);
  return b;
}
function distance(type, bodyA, bodyB, length, hz, ratio, collide) {
  return w.CreateJoint({type: type, bodyA: bodyA, bodyB: bodyB, collideConnected: collide,
                        length: length, frequencyHz: hz, dampingRatio: ratio});
}
function vecN(v, n) { return "(" + v.x.toFixed(n) + ", " + v.y.toFixed(n) + ")"; }
function vec(v) { return vecN(v, 3); }
function vec1(v) { return vecN(v, 1); }
function vec2(v) { return vecN(v, 2); }
var Joint = b2.Joint.prototype;

var pivot = body(0, 0, 10), bob = body(2, 3, 10), other = body(2, -3, 10);
var rod = distance(3, pivot, bob, 3, 0, 0, false);
var spring = distance(3, pivot, other, 3, 4, 0.5, true);
log("class: " + (rod instanceof b2.b2DistanceJoint) + " " + (rod instanceof b2.Joint) +
    ", type " + rod.GetType() + ", bodies " + (rod.GetBodyA() === pivot) + " " +
    (rod.GetBodyB() === bob) + ", collide " + rod.GetCollideConnected() + " " +
    spring.GetCollideConnected() + ", active " + rod.IsActive());
// The definition names no anchors: they are the bodies' origins.
log("anchors " + vec(rod.GetAnchorA()) + " " + vec(rod.GetAnchorB()) + ", local " +
    vec(rod.GetLocalAnchorA()) + " " + vec(rod.GetLocalAnchorB()) + ", b2.Joint's " +
    vec(Joint.GetAnchorA.call(rod)) + " " + vec(Joint.GetAnchorB.call(rod)));
log("length " + rod.GetLength() + ", frequency " + rod.GetFrequency() + " " +
    spring.GetFrequency() + ", damping ratio " + spring.GetDampingRatio());

// Setters through 32-bit floats; anything but a number is refused and changes nothing.
spring.SetFrequency(0.3);
spring.SetDampingRatio(0.7);
spring.SetLength(2.5);
log("set: frequency " + spring.GetFrequency() + ", damping ratio " + spring.GetDampingRatio() +
    ", length " + spring.GetLength());
spring.SetLength("2");
spring.SetFrequency(true);
spring.SetDampingRatio(null);
spring.SetLength();
log("unchanged: " + spring.GetFrequency() + " " + spring.GetDampingRatio() + " " +
    spring.GetLength());

// The world's joints, newest first; every joint arrives as its own object.
log("joint list: " + (w.GetJointList() === spring) + " " + (spring.GetNext() === rod) + " " +
    rod.GetNext());
rod.GetNext(1);

// A rigid rod holds its length while the bob swings, also after SetLength.
function swing(steps) {
  var lengths = [];
  for (var i = 1; i <= steps; i++) {
    w.Step(1 / 60, 8, 3);
    if (i % 30 === 0) {
      var p = bob.GetPosition(), q = pivot.GetPosition();
      lengths.push(Math.hypot(p.x - q.x, p.y - q.y).toFixed(3) + " at " + vec2(p));
    }
  }
  return lengths.join(" ");
}
log("swinging: " + swing(90));
rod.SetLength(2);
log("shortened to 2: " + swing(90));

// Reaction force (the rod pulls the swinging bob towards the pivot) and torque for an inverse
// time step: new objects, the same through b2.Joint.
var force = rod.GetReactionForce(60);
log("reaction " + vec1(force) + " = " + vec1(Joint.GetReactionForce.call(rod, 60)) + ", torque " +
    rod.GetReactionTorque(60) + " " + Joint.GetReactionTorque.call(rod, 60) + ", new objects " +
    (force !== rod.GetReactionForce(60)));
rod.GetReactionForce();
rod.GetReactionForce("60");
Joint.GetReactionTorque.call(rod);
rod.ShiftOrigin({x: 1, y: 2});
Joint.ShiftOrigin.call(rod, {x: 1});
log("after ShiftOrigin: " + vec(rod.GetAnchorA()));

log("the rod's dump:");
rod.Dump();
log("through b2.Joint:");
Joint.Dump.call(spring);
rod.Dump(1);

// Inactive bodies deactivate their joints; destroyed joints lose their natives.
other.SetActive(false);
log("active with an inactive body: " + spring.IsActive() + ", the rod " + rod.IsActive());
w.DestroyJoint(spring);
w.DestroyBody(bob);
log("destroyed: " + spring.GetType() + " " + rod.GetLength() + " " + w.GetJointCount());
Joint.GetType.call(Joint);
