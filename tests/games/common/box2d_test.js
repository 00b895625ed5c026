// Helpers of the physics games: a body as a definition object makes it, and a box shape.
var b2test = {
  // A body of `type` (0 static, 1 kinematic, 2 dynamic) at (x, y) in `world`, at rest.
  body: function (world, type, x, y) {
    return world.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0,
                             bullet: false, type: type, position: {x: x, y: y},
                             linearVelocity: {x: 0, y: 0}});
  },
  // A script-made polygon shape: a box of half-widths hx and hy.
  box: function (hx, hy) {
    var s = new b2.PolygonShape();
    s.SetAsBox(hx, hy);
    return s;
  }
};
