// The hand-written shape members: radius and circle centre, polygons from points or as boxes,
// chains and loops; each refusal reports its own text and line, and a refused call changes
// nothing. A shape's effect shows in the mass of a body made with it.
var w = new b2.World({x: 0, y: 0});
function massWith(shape) {
  var b = w.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0,
                        bullet: false, type: 2, position: {x: 0, y: 0},
                        linearVelocity: {x: 0, y: 0}});
  b.CreateFixture(shape, 1);
  var mass = b.GetMass();
  w.DestroyBody(b);
  return mass.toFixed(3);
}

var circle = new b2.CircleShape();
circle.SetRadius(2);
circle.SetPosition({x: 1, y: -1});
log("circle: radius " + circle.GetRadius() + ", centre " + JSON.stringify(circle.GetPosition()) +
    ", mass " + massWith(circle));
circle.SetRadius("2");
circle.SetRadius();
circle.SetPosition({x: 1});
circle.GetPosition(0);
circle.GetRadius(1);
log("circle unchanged: radius " + circle.GetRadius() + ", centre " +
    JSON.stringify(circle.GetPosition()));

var square = new b2.PolygonShape();
square.Set([{x: 0, y: 0}, {x: 2, y: 0}, {x: 2, y: 2}, {x: 0, y: 2}, {x: 1, y: 1}], 5);
log("polygon of 5 points (one inside): mass " + massWith(square));
square.Set([{x: 0, y: 0}, {x: 1, y: 0}, {x: 0, y: 1}, {x: 5, y: 5}], 3);
log("the first 3 points of 4: mass " + massWith(square));
// Refused: no count, too few or too many points, points that do not convert, points Box2D
// cannot make a polygon of (all on a line, or welded into fewer than 3).
square.Set([{x: 0, y: 0}, {x: 1, y: 0}, {x: 0, y: 1}], "3");
square.Set([], 0);
square.Set([{x: 0, y: 0}, {x: 1, y: 0}], 2);
square.Set([{x: 0, y: 0}, {x: 1, y: 0}], 3);
square.Set(new Array(9).fill(0).map(function (z, i) {
  return {x: Math.cos(i), y: Math.sin(i)};
}), 9);
square.Set([{x: 0, y: 0}, {x: 1, y: 1}, {x: 2, y: 2}], 3);
square.Set([{x: 0, y: 0}, {x: 0.001, y: 0}, {x: 0, y: 0.001}, {x: 0.001, y: 0.001}], 4);
square.Set([{x: 0, y: 0}, {x: 1, y: NaN}, {x: 0, y: 1}], 3);
square.Set(5, 3);
log("polygon unchanged: mass " + massWith(square));

var box = new b2.PolygonShape();
box.SetAsBox(1, 0.5);
log("box 2 x 1: mass " + massWith(box));
box.SetAsBox(1, 1, {x: 5, y: 0}, 0.5);
log("box 2 x 2 off centre: mass " + massWith(box));
box.SetAsBox(0, 1);
box.SetAsBox(1, -1);
box.SetAsBox("1", 1);
box.SetAsBox(1, 1, {x: 0}, 0);
box.SetAsBox(1, 1, {x: 0, y: 0}, "0");
box.SetAsBox(NaN, 1, {x: 0, y: 0}, 0);
box.SetAsBox(1, Infinity, {x: 0, y: 0}, 0);
box.SetAsBox(1, 1, 1);
log("box unchanged: mass " + massWith(box));
// A polygon without points makes no fixture.
log("empty polygon: " + w.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0,
                                      angularDamping: 0, bullet: false, type: 2,
                                      position: {x: 0, y: 0}, linearVelocity: {x: 0, y: 0}})
    .CreateFixture(new b2.PolygonShape(), 1));

var chain = new b2.ChainShape();
chain.CreateChain([{x: 0, y: 0}, {x: 1, y: 0}, {x: 2, y: 1}], 3);
log("a chain of 3 points: radius " + chain.GetRadius().toFixed(3));
// Refused: a chain that holds points already, too few points, points too close.
chain.CreateChain([{x: 0, y: 0}, {x: 1, y: 0}], 2);
var loop = new b2.ChainShape();
loop.CreateLoop([{x: 0, y: 0}, {x: 1, y: 0}], 2);
loop.CreateLoop([{x: 0, y: 0}, {x: 1, y: 0}, {x: 1, y: 0.001}], 3);
loop.CreateLoop([{x: 0, y: 0}, {x: 1, y: 0}, {x: 1, y: 1}], "x");
loop.CreateChain([], 0);
loop.CreateChain([{x: 0, y: 0}], 1);
loop.CreateChain([{x: 0, y: 0}, {x: 1, y: 0}], 3);
loop.CreateLoop([{x: 0, y: 0}, {x: 1, y: 0}, {x: 1, y: 1}, {x: 0, y: 1}], 4);
log("a loop of 4 points made after the refusals");
// Chains have no area: a body with only a chain has no mass, but the fixture is made.
log("chain fixture made: " + (w.CreateBody({angle: 0, angularVelocity: 0, linearDamping: 0,
                                           angularDamping: 0, bullet: false, type: 0,
                                           position: {x: 0, y: 0},
                                           linearVelocity: {x: 0, y: 0}})
    .CreateFixture(loop, 0) instanceof b2.Fixture) + ", an empty chain makes none: " +
    w.GetBodyList().CreateFixture(new b2.ChainShape(), 0));
