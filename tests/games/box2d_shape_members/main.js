// The generated shape members: what new shapes answer, an edge's Set, vertex reads of polygons
// and circles, a chain's ghost vertices and child edges, and the members that can never succeed.
// Edges are shown through the dump of a fixture made from them (Box2D's own description).
require("box2d_test.js");
var w = new b2.World({x: 0, y: 0});
var holder = b2test.body(w, 0, 0, 0);
function dumpAsFixture(shape) {
  var f = holder.CreateFixture(shape, 0);
  f.Dump(0);
  holder.DestroyFixture(f);
}
function vec(v) { return v === undefined ? "undefined" : "(" + v.x + ", " + v.y + ")"; }

// New shapes of every kind.
["CircleShape", "EdgeShape", "PolygonShape", "ChainShape"].forEach(function (name) {
  var s = new b2[name]();
  var line = name + ": type " + s.GetType() + ", children " + s.GetChildCount();
  if (s.GetVertexCount) line += ", vertices " + s.GetVertexCount();
  if (s.Validate) line += ", valid " + s.Validate();
  log(line);
});

// An edge: Set makes a two-sided segment; refused calls keep it.
var edge = new b2.EdgeShape();
edge.Set({x: 0, y: 0}, {x: 1, y: 0});
edge.Set({x: 5, y: 5});
edge.Set({x: 5}, {x: 6, y: 6});
edge.Set({x: 5, y: 5}, "6,6");
log("edge (0, 0) to (1, 0), children " + edge.GetChildCount() + ":");
dumpAsFixture(edge);

// A polygon's vertices after SetAsBox: indices are truncated; outside the vertices refused.
var box = new b2.PolygonShape();
box.SetAsBox(1, 0.5);
var corners = [];
for (var i = 0; i < box.GetVertexCount(); i++) corners.push(vec(box.GetVertex(i)));
log("box vertices: " + corners.join(" ") + ", valid " + box.Validate());
log("GetVertex(1.9) " + vec(box.GetVertex(1.9)) + ", GetVertex(true) " +
    vec(box.GetVertex(true)) + ", a new object each call: " + (box.GetVertex(0) !== box.GetVertex(0)));
[4, -1, 2147483648, NaN, "1", null].forEach(function (index) {
  log("GetVertex(" + index + "): " + vec(box.GetVertex(index)));
});
box.GetVertex();
box.SetAsBox(2, 1, {x: 1, y: 1}, 0);
log("moved box vertex 0: " + vec(box.GetVertex(0)));

// A circle's one vertex is its centre, whatever the index.
var circle = new b2.CircleShape();
circle.SetPosition({x: 1, y: 2});
log("circle: vertex 0 " + vec(circle.GetVertex(0)) + ", vertex 1 " + vec(circle.GetVertex(1)) +
    ", vertex true " + vec(circle.GetVertex(true)) + ", count " + circle.GetVertexCount() +
    ", support " + circle.GetSupport({x: 1, y: 0}) + " " +
    vec(circle.GetSupportVertex({x: -1, y: 3})));
log("refused: " + vec(circle.GetVertex("0")) + " " + vec(circle.GetSupportVertex({x: 1})) + " " +
    circle.GetSupport(1));

// A chain: ghost vertices at its ends, its edges copied into a script-made edge.
var chain = new b2.ChainShape();
chain.CreateChain([{x: 0, y: 0}, {x: 1, y: 0}, {x: 2, y: 1}], 3);
chain.SetPrevVertex({x: -5, y: 0});
chain.SetNextVertex({x: 3, y: 3});
chain.SetPrevVertex(1);
chain.SetNextVertex({x: 1});
chain.SetNextVertex(null);
log("chain of 3 points: " + chain.GetChildCount() + " children; edge 0:");
chain.GetChildEdge(edge, 0);
dumpAsFixture(edge);
log("edge 1:");
chain.GetChildEdge(edge, 1);
dumpAsFixture(edge);
chain.GetChildEdge(edge, 2);
chain.GetChildEdge(edge, -1);
chain.GetChildEdge(null, 0);
chain.GetChildEdge(undefined, 0);
chain.GetChildEdge(circle, 0);
chain.GetChildEdge(edge, "0");
new b2.ChainShape().GetChildEdge(edge, 0);
log("edge 1 unchanged by the refusals:");
dumpAsFixture(edge);

// Clear empties a chain script made; a fixture's chain keeps its edges.
var fixtureChain = holder.CreateFixture(chain, 0).GetShape();
chain.Clear();
fixtureChain.Clear();
log("after Clear: script's chain " + chain.GetChildCount() + " children, the fixture's " +
    fixtureChain.GetChildCount());

// Members whose arguments have no script form: refused with the right count, counted otherwise.
var failing = {ComputeMass: 2, RayCast: 4, ComputeAABB: 3, TestPoint: 2, Clone: 1};
[new b2.CircleShape(), new b2.EdgeShape(), new b2.PolygonShape(), new b2.ChainShape()]
    .forEach(function (shape) {
  Object.keys(failing).forEach(function (name) {
    var args = [];
    for (var i = 0; i < failing[name]; i++) args.push(i === 1 ? {x: 0, y: 0} : null);
    if (shape[name].apply(shape, args) !== undefined) log(name + " answered");
  });
});
log("b2.Shape's own: " + b2.Shape.prototype.GetType.call(box) + " " +
    b2.Shape.prototype.GetChildCount.call(chain) + " " +
    b2.Shape.prototype.TestPoint.call(box, {}, {x: 0, y: 0}));
box.ComputeMass({});
circle.Clone();
