// A world that script lets go of is deleted once the frame is over, never inside the collection:
// until then what script still holds of it works; afterwards every object of it is unbound.
var director = ge.Director.getInstance();
var scheduler = director.getScheduler();
function afterFrames(n, fn) {
  var waiter = {left: n, update: function () {
    if (--this.left > 0) return;
    scheduler.unscheduleUpdate(this);
    fn();
  }};
  scheduler.scheduleUpdate(waiter, 0, false);
}
function count() { return __jsc__.getJSBindingObjectCount(); }

var kept = (function () {
  var w = new b2.World({x: 0, y: -10});
  function body(type, y) {
    var b = w.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0,
                          bullet: false, type: type, position: {x: 0, y: y},
                          linearVelocity: {x: 0, y: 0}});
    var s = new b2.PolygonShape();
    s.SetAsBox(0.5, 0.5);
    return [b, b.CreateFixture(s, 1)];
  }
  var ground = body(0, 0), crate = body(2, 0.9), hanging = body(2, 3);
  var joint = w.CreateJoint({type: 3, bodyA: crate[0], bodyB: hanging[0],
                             collideConnected: false, length: 2, frequencyHz: 0,
                             dampingRatio: 0});
  w.Step(1 / 60, 8, 3);
  log("made: " + w.GetBodyCount() + " bodies, " + w.GetContactCount() + " contact(s), " +
      w.GetJointCount() + " joint(s)");
  return {bodies: [ground[0], crate[0], hanging[0]], fixtures: [ground[1], crate[1], hanging[1]],
          joint: joint};
})();

forceGC();
// Its script object is collected; the world itself lives until this frame is over.
log("after the collection: the crate is at y " + kept.bodies[1].GetPosition().y.toFixed(2) +
    ", its world (a new script object) has " + kept.bodies[1].GetWorld().GetBodyCount() +
    " bodies");
var before = count();
afterFrames(1, function () {
  log("first frame: " + (before - count()) + " script objects fewer, the crate still at y " +
      kept.bodies[1].GetPosition().y.toFixed(2));
});
afterFrames(2, function () {
  log("second frame: " + (before - count()) + " script objects fewer (3 bodies, 3 fixtures, the " +
      "joint and the world's new object)");
  kept.bodies[1].GetPosition();
  log("joint list of the ground: " + kept.bodies[0].GetJointList() + ", fixture list: " +
      kept.bodies[2].GetFixtureList());
  log("still objects of their classes: " + (kept.bodies[0] instanceof b2.Body) + " " +
      (kept.fixtures[0] instanceof b2.Fixture) + " " + (kept.joint instanceof b2.b2DistanceJoint));
  var w = new b2.World({x: 0, y: -10});
  w.DestroyBody(kept.bodies[1]);
  close();
});
