// Moves along Bezier curves and splines given as arrays of points: where the node is at the ends
// of the curve and of each spline segment (and in between), what create and initWithDuration
// report for bad arguments, with their fixed lines.
function classOf(o) {
  if (o === null || o === undefined) return String(o);
  for (var k in ge) if (ge[k] && ge[k].prototype && Object.getPrototypeOf(o) === ge[k].prototype) return k;
  return "?";
}
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" ? "a " + classOf(value) : String(value)));
}
function r(v) { return Math.round(v * 1000) / 1000; }
var am = new ge.ActionManager();
// Runs `action` on a node starting at `from`, steps of `dts`; the positions after each.
function path(action, from, dts) {
  var n = new ge.Node(), seen = [];
  n.setPosition(from.x, from.y);
  am.addAction(action, n, false);
  dts.forEach(function (dt) { am.update(dt); var p = n.getPosition(); seen.push("(" + r(p.x) + ", " + r(p.y) + ")"); });
  am.removeAllActionsFromTarget(n);
  return seen.join(" ");
}
var origin = {x: 0, y: 0}, start = {x: 10, y: 20};
var curve = [{x: 0, y: 100}, {x: 100, y: 100}, {x: 100, y: 0}];
// Five points, four segments: with duration 4 and steps of 1 every segment end is hit exactly.
var square = [{x: 0, y: 0}, {x: 40, y: 0}, {x: 40, y: 40}, {x: 0, y: 40}, {x: 0, y: 0}];

log("-- Bezier");
var by = ge.BezierBy.create(2, curve);
show("BezierBy.create(2, three points)", by);
show("positions from (10, 20)", path(by, start, [0, 1, 1]));
show("reverse, from where it ended", path(by.reverse(), {x: 110, y: 20}, [0, 1, 1]));
show("BezierTo from (10, 20)", path(ge.BezierTo.create(2, curve), start, [0, 1, 1]));
show("BezierTo with a fourth point", path(ge.BezierTo.create(2, curve.concat([{x: 9, y: 9}])), start, [0, 2]));
show("BezierTo.reverse()", ge.BezierTo.create(2, curve).reverse());
var made = new ge.BezierBy();
show("new BezierBy().initWithDuration(1, points)", made.initWithDuration(1, curve));
show("its positions", path(made, origin, [0, 0.5, 0.5]));
show("a bare BezierTo runs", path(new ge.BezierTo(), start, [0, 1]));
show("BezierTo.create(1, two points)", ge.BezierTo.create(1, curve.slice(0, 2)));
show("BezierBy.create(1)", ge.BezierBy.create(1));
show("BezierBy.create('1', points)", ge.BezierBy.create("1", curve));
show("BezierBy.create(1, [{x: 1}, ...])", ge.BezierBy.create(1, [{x: 1}].concat(curve)));
show("BezierBy.create(1, a hole)", ge.BezierBy.create(1, [curve[0], , curve[2], curve[1]]));
show("BezierBy.create(1, 5)", ge.BezierBy.create(1, 5));
show("new BezierBy().initWithDuration(1)", new ge.BezierBy().initWithDuration(1));
show("new BezierTo().initWithDuration(1, 2, 3)", new ge.BezierTo().initWithDuration(1, 2, 3));
show("BezierTo's initWithDuration on a plain object", ge.BezierTo.prototype.initWithDuration.call({}, 1, curve));
show("BezierBy's initWithDuration on a MoveBy", ge.BezierBy.prototype.initWithDuration.call(ge.MoveBy.create(1, origin), 1, curve));

log("-- cardinal splines");
show("CardinalSplineTo, tension 0", path(ge.CardinalSplineTo.create(4, square, 0), start, [0, 1, 1, 1, 1]));
show("and between the points", path(ge.CardinalSplineTo.create(4, square, 0), start, [0, 0.5, 1, 1]));
show("tension 1 runs straight", path(ge.CardinalSplineTo.create(4, square, 1), start, [0, 0.5, 1]));
var splineBy = ge.CardinalSplineBy.create(4, square, 0);
show("CardinalSplineBy from (10, 20)", path(splineBy, start, [0, 1, 1, 1, 1]));
show("its reverse from (10, 20)", path(splineBy.reverse(), start, [0, 1, 1, 1, 1]));
show("its clone is a", splineBy.clone());
show("one point", path(ge.CardinalSplineTo.create(1, [{x: 5, y: 6}], 0), start, [0, 0.5, 0.5]));
var spline = new ge.CardinalSplineBy();
show("new CardinalSplineBy().initWithDuration(4, points, 0)", spline.initWithDuration(4, square, 0));
show("updatePosition({x: 1, y: 2}) before it runs", spline.updatePosition({x: 1, y: 2}));
show("updatePosition({x: 1})", spline.updatePosition({x: 1}));
show("CardinalSplineTo.create(1, [], 0)", ge.CardinalSplineTo.create(1, [], 0));
show("CardinalSplineTo.create(1, points)", ge.CardinalSplineTo.create(1, square));
show("CardinalSplineBy.create(null, points, 0)", ge.CardinalSplineBy.create(null, square, 0));
show("CardinalSplineBy.create(1, {}, 0)", ge.CardinalSplineBy.create(1, {}, 0));
show("CardinalSplineBy.create(1, points, 'x')", ge.CardinalSplineBy.create(1, square, "x"));
show("new CardinalSplineTo().initWithDuration(1, [], 0)", new ge.CardinalSplineTo().initWithDuration(1, [], 0));
show("CardinalSplineTo has ctor or extend", "ctor" in ge.CardinalSplineTo.prototype || "extend" in ge.CardinalSplineTo);

log("-- Catmull-Rom");
show("CatmullRomTo", path(ge.CatmullRomTo.create(4, square), start, [0, 1, 1, 1, 1]));
show("and between the points", path(ge.CatmullRomTo.create(4, square), start, [0, 0.5, 1]));
show("the same as tension 0.5", path(ge.CardinalSplineTo.create(4, square, 0.5), start, [0, 0.5, 1]));
var catmullBy = ge.CatmullRomBy.create(4, square);
show("CatmullRomBy from (10, 20)", path(catmullBy, start, [0, 1, 1, 1, 1]));
show("its reverse is a", catmullBy.reverse());
show("CatmullRomBy.create(1, points, 0.5)", ge.CatmullRomBy.create(1, square, 0.5));
show("CatmullRomTo.create(1, [])", ge.CatmullRomTo.create(1, []));
show("CatmullRomTo.create(1, [1, 2])", ge.CatmullRomTo.create(1, [1, 2]));
show("new CatmullRomTo() carries no action", new ge.CatmullRomTo().initWithDuration(1, square));
var catmull = ge.CatmullRomBy.create(1, square);
show("initWithDuration(2, points) again", catmull.initWithDuration(2, square) + ", duration " + catmull.getDuration());
show("CatmullRomBy's initWithDuration is its own",
     ge.CatmullRomBy.prototype.initWithDuration !== ge.CardinalSplineBy.prototype.initWithDuration);
log("still running");
close();
