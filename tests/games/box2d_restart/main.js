// Restarting the script engine with live worlds: each lifetime finds a fresh b2, makes worlds
// with bodies, fixtures, joints and user objects, steps them and asks for a restart; the worlds
// of the lifetime before are gone without a trace. The frame cap ends the chain.
log("lifetime: b2 classes " + Object.keys(b2).length + ", bound objects " +
    __jsc__.getJSBindingObjectCount());
var worlds = [0, 1].map(function (n) {
  var w = new b2.World({x: 0, y: -10});
  var bodies = [0, 1, 2].map(function (i) {
    var b = w.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0,
                          bullet: false, type: i === 0 ? 0 : 2, position: {x: i, y: 2 * i},
                          linearVelocity: {x: 0, y: 0}});
    var s = new b2.PolygonShape();
    s.SetAsBox(i === 0 ? 10 : 0.5, 0.5);
    b.CreateFixture(s, 1);
    b.SetUserData(new ge.Node());
    return b;
  });
  w.CreateJoint({type: 3, bodyA: bodies[1], bodyB: bodies[2], collideConnected: true, length: 2,
                 frequencyHz: 0, dampingRatio: 0});
  for (var i = 0; i < 30; ++i) w.Step(1 / 60, 8, 3);
  return w;
});
log("two worlds of " + worlds[0].GetBodyCount() + " bodies, contacts " +
    worlds[0].GetContactCount() + ", joints " + worlds[1].GetJointCount());
Promise.resolve().then(function () {
  __restartVM();
});
