"use strict";
require("box2d_test.js");
// Area queries and ray casts collected by ge.PhysicsAABBQueryCallback and
// ge.PhysicsRayCastCallback, the debug drawer drawing a world into its ge.GraphicsNode on screen
// (expected.captures reads frame 2), a contact's manifold views, ge.PhysicsUtils moving nodes
// with their bodies, and destroyed fixtures and bodies dropped from every result.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({r: 0, g: 0, b: 0, a: 255});

var w = new b2.World({x: 0, y: -10});
// Static boxes of 1 x 1 m centred at x = 2, 5 and 8 on the line y = 3; a circle at (5, 7).
var boxes = [2, 5, 8].map(function (x) {
  var b = b2test.body(w, 0, x, 3);
  return b.CreateFixture(b2test.box(0.5, 0.5), 0);
});
var ball = b2test.body(w, 0, 5, 7);
var circle = new b2.CircleShape();
circle.SetRadius(1);
var ballFixture = ball.CreateFixture(circle, 0);
function p(v) { return "(" + v.x.toFixed(2) + " " + v.y.toFixed(2) + ")"; }
function names(list) {
  return "[" + list.map(function (f) {
    var i = boxes.indexOf(f);
    return i >= 0 ? "box" + i : f === ballFixture ? "ball" : "?";
  }).join(" ") + "]";
}

// --- Area queries ----------------------------------------------------------------------
var q = new ge.PhysicsAABBQueryCallback();
log("before any query: " + q.getFixture() + " " + names(q.getFixtures()));
q.init();
w.QueryAABB(q, {lowerBound: {x: 0, y: 0}, upperBound: {x: 6, y: 4}});
var all = q.getFixtures();
log("every fixture of the box: " + names(all) + ", the first " + names([q.getFixture()]) +
    ", new array each call " + (q.getFixtures() !== all));
// Only fixtures whose shape holds the point: the box's AABB also meets the ball's.
q.init({x: 5.2, y: 3.3});
w.QueryAABB(q, {lowerBound: {x: 4, y: 2}, upperBound: {x: 6, y: 8}});
log("at the point: " + names(q.getFixtures()));
q.init({x: 9.9, y: 9.9});
w.QueryAABB(q, {lowerBound: {x: 0, y: 0}, upperBound: {x: 10, y: 10}});
log("at an empty point: " + names(q.getFixtures()) + ", first " + q.getFixture());
// init clears what an earlier query collected.
q.init();
log("after init: " + q.getFixtures().length);
q.init(1, 2);
q.init("x");
ge.PhysicsAABBQueryCallback.prototype.getFixtures();
ge.PhysicsAABBQueryCallback.prototype.getFixture();

// --- Ray casts ---------------------------------------------------------------------------
var r = new ge.PhysicsRayCastCallback();
function cast(type, from, to) {
  r.init(type);
  w.RayCast(r, from, to);
  var points = r.getPoints(), normals = r.getNormals(), fractions = r.getFractions();
  log("type " + r.getType() + ": " + names(r.getFixtures()) + " points " +
      points.map(p).join(" ") + " normals " + normals.map(p).join(" ") + " fractions " +
      fractions.map(function (f) { return f.toFixed(3); }).join(" ") + " (" +
      [points.length, normals.length, fractions.length].join("/") + ")");
}
// Along y = 3 from the left, and from the right: three boxes in the way.
cast(0, {x: 0, y: 3}, {x: 10, y: 3});
cast(0, {x: 10, y: 3}, {x: 0, y: 3});
cast(1, {x: 0, y: 3}, {x: 10, y: 3});
cast(2, {x: 0, y: 3}, {x: 10, y: 3});
cast(7, {x: 0, y: 3}, {x: 10, y: 3});
// Straight down through the ball onto the middle box.
cast(2, {x: 5, y: 9}, {x: 5, y: 0});
// A miss: empty arrays.
cast(2, {x: 0, y: 5}, {x: 1, y: 9});
r.init();
ge.PhysicsRayCastCallback.prototype.getPoints();
// Script reaching the collector as the world would.
r.init(2);
r.ReportFixture(boxes[1], {x: 1, y: 2}, {x: 0, y: 1}, 0.25);
log("reported by script: " + names(r.getFixtures()) + " " + r.getPoints().map(p).join(" ") +
    " " + r.getFractions().join(" "));

// --- Destroyed fixtures leave every result ----------------------------------------------
q.init();
w.QueryAABB(q, {lowerBound: {x: 0, y: 0}, upperBound: {x: 10, y: 10}});
cast(2, {x: 0, y: 3}, {x: 10, y: 3});
var third = boxes[2].GetBody();
w.DestroyBody(third);
boxes.pop();
log("after destroying box2: query " + names(q.getFixtures()) + ", ray cast " +
    names(r.getFixtures()) + " " + r.getFractions().map(function (f) {
      return f.toFixed(3);
    }).join(" ") + " (" + [r.getPoints().length, r.getNormals().length].join("/") + ")");

// --- Debug drawing -----------------------------------------------------------------------
var dd = new ge.PhysicsDebugDraw();
var drawer = dd.getDrawer();
log("drawer: a ge.GraphicsNode " + (drawer instanceof ge.GraphicsNode) + ", the same twice " +
    (dd.getDrawer() === drawer) + ", parent " + drawer.getParent());
dd.SetFlags(1);
w.SetDebugDraw(dd);
dd.AddDrawerToNode(scene);
var holder = new ge.Node();
scene.addChild(holder);
dd.AddDrawerToNode(holder);
log("parent after moving: holder " + (drawer.getParent() === holder) + ", scene children " +
    scene.getChildrenCount());
dd.AddDrawerToNode(null);
log("detached: " + drawer.getParent());
dd.AddDrawerToNode(drawer);
dd.AddDrawerToNode(5);
dd.AddDrawerToNode(holder);
w.DrawDebugData();
w.DrawDebugData();
// A drawing that ClearDraw empties again does not show: the second node stays blank.
var dd2 = new ge.PhysicsDebugDraw();
dd2.SetFlags(1);
w.SetDebugDraw(dd2);
w.DrawDebugData();
dd2.ClearDraw();
dd2.getDrawer().setPosition(200, 0);
dd2.AddDrawerToNode(scene);
w.SetDebugDraw(dd);
ge.PhysicsDebugDraw.prototype.getDrawer();

// --- Manifold views ------------------------------------------------------------------------
var w2 = new b2.World({x: 0, y: -10});
var floor = b2test.body(w2, 0, 0, -0.5);
floor.CreateFixture(b2test.box(10, 0.5), 0);
var crate = b2test.body(w2, 2, 1, 0.5);
crate.CreateFixture(b2test.box(0.5, 0.5), 1);
for (var i = 0; i < 20; ++i) w2.Step(1 / 60, 8, 3);
var L = new ge.PhysicsContactListener(), touching = null;
L.registerContactFixture(crate.GetFixtureList());
L.setPreSolve(function (c) { touching = c; });
w2.SetContactListener(L);
w2.Step(1 / 60, 8, 3);
var m = ge.PhysicsUtils.getContactManifoldWrapper(touching);
var wm = ge.PhysicsUtils.getContactWorldManifoldWrapper(touching);
log("views: the same objects again " +
    (m === ge.PhysicsUtils.getContactManifoldWrapper(touching) &&
     wm === ge.PhysicsUtils.getContactWorldManifoldWrapper(touching)) +
    ", classes " + (m instanceof ge.PhysicsManifoldWrapper) + " " +
    (wm instanceof ge.PhysicsWorldManifoldWrapper));
log("manifold: type " + m.getType() + ", points " + m.getCount() + ", local normal " +
    p({x: m.getLocalNormalX(), y: m.getLocalNormalY()}) + ", local point " +
    p({x: m.getLocalPointX(), y: m.getLocalPointY()}) + ", point 0 " +
    p({x: m.getX(0), y: m.getY(0)}) + ", weight carried " +
    (m.getNormalImpulse(0) + m.getNormalImpulse(1) > 0.1) + ", outside " +
    [m.getX(2), m.getY(-1), m.getNormalImpulse(9), m.getTangentImpulse(2)].join(" "));
var xs = [wm.getX(0), wm.getX(1)].sort(function (a, b) { return a - b; });
log("world manifold: points " + wm.getCount() + ", normal " +
    p({x: wm.getNormalX(), y: wm.getNormalY()}) + ", x " + xs.map(function (x) {
      return x.toFixed(2);
    }).join(" ") + ", y " + wm.getY(0).toFixed(2) + ", separation near 0 " +
    (Math.abs(wm.getSeparation(0)) < 0.02) + ", outside " +
    [wm.getX(2), wm.getSeparation(-1)].join(" "));
log("no contact: " + ge.PhysicsUtils.getContactManifoldWrapper(null) + " " +
    ge.PhysicsUtils.getContactWorldManifoldWrapper(null));
ge.PhysicsUtils.getContactManifoldWrapper(crate);
var own = new ge.PhysicsManifoldWrapper();
log("a script-made view: points " + own.getCount() + ", x " + own.getX(0));
w2.SetContactListener(null);

// --- Nodes follow their bodies ------------------------------------------------------------
var u = new ge.PhysicsUtils();
var mover = b2test.body(w2, 2, 3, 4);
mover.CreateFixture(b2test.box(0.25, 0.25), 1);
mover.SetGravityScale(0);
mover.SetTransform({x: 3, y: 4}, Math.PI / 2);
var node = new ge.Node();
mover.SetUserData(node);
var plain = b2test.body(w2, 0, 9, 9);
plain.SetUserData(mover.GetFixtureList());
u.addB2Body(mover);
u.addB2Body(mover);
u.addB2Body(plain);
u.addB2Body(null);
u.syncNode();
var pos = node.getPosition();
log("synced node: (" + pos.x.toFixed(1) + " " + pos.y.toFixed(1) + ") rotation " +
    node.getRotation().toFixed(1));
mover.SetTransform({x: 1, y: 2}, 0);
u.removeB2Body(mover);
u.syncNode();
log("after removeB2Body: x " + node.getPosition().x.toFixed(1));
u.addB2Body(mover);
w2.DestroyBody(mover);
u.syncNode();
log("after DestroyBody: x " + node.getPosition().x.toFixed(1));
u.addB2Body(mover);
u.addB2Body(5);
ge.PhysicsUtils.prototype.syncNode();
