// Every easing curve against the table in curves.js: each row's ease, made by its class and
// (for the 34 tags) by easing(), moves a fresh node 1000 points to the right; the node's x at
// each time, over 1000, must be the table's eased time. Only the counts and any mismatch are
// printed, so the output stays exact.
require("curves.js");

var am = new ge.ActionManager();
var kTolerance = 1e-5;

// The ease of a table row around `inner`.
function easeOfRow(row, inner) {
  var C = ge[row[0]], args = row[1];
  if (row[0] === "EaseBezierAction") {
    var bezier = C.create(inner);
    if (args.length) bezier.setBezierParamer.apply(bezier, args);
    return bezier;
  }
  return C.create.apply(C, [inner].concat(args));
}

// The eased time at `time` of the action `make()` gives (made afresh for each time).
function easedAt(make, time) {
  var node = new ge.Node();
  am.addAction(make(), node, false);
  am.update(0);
  am.update(time);
  am.removeAllActionsFromTarget(node);
  return node.getPositionX() / 1000;
}
function move() { return ge.MoveBy.create(1, {x: 1000, y: 0}); }

// Compares one way of making a row's ease with the row; returns the number of times checked.
function check(label, row, make) {
  var checked = 0;
  row.slice(2).forEach(function (pair) {
    var seen = easedAt(make, pair[0]);
    if (!(Math.abs(seen - pair[1]) <= kTolerance))
      log("MISMATCH " + label + " at " + pair[0] + ": " + seen + ", table " + pair[1]);
    checked++;
  });
  return checked;
}

var times = 0, classes = {};
EASE_CURVES.forEach(function (row) {
  classes[row[0]] = true;
  times += check(row[0] + JSON.stringify(row[1]), row, function () { return easeOfRow(row, move()); });
});
log(EASE_CURVES.length + " rows of " + Object.keys(classes).length + " classes, " + times +
    " times checked by class");

// easing() builds the same curves from tags; each tag's description and its table row.
var tagged = [
  ["EaseIn", {param: 2}], ["EaseOut", {param: 2}], ["EaseInOut", {param: 2}],
  ["EaseExponentialIn"], ["EaseExponentialOut"], ["EaseExponentialInOut"],
  ["EaseSineIn"], ["EaseSineOut"], ["EaseSineInOut"],
  ["EaseElasticIn"], ["EaseElasticOut"], ["EaseElasticInOut", {param: 0.45}],
  ["EaseBounceIn"], ["EaseBounceOut"], ["EaseBounceInOut"],
  ["EaseBackIn"], ["EaseBackOut"], ["EaseBackInOut"],
  ["EaseBezierAction", {param: 0, param2: 0.5, param3: 1.2, param4: 1}],
  ["EaseQuadraticActionIn"], ["EaseQuadraticActionOut"], ["EaseQuadraticActionInOut"],
  ["EaseQuarticActionIn"], ["EaseQuarticActionOut"], ["EaseQuarticActionInOut"],
  ["EaseQuinticActionIn"], ["EaseQuinticActionOut"], ["EaseQuinticActionInOut"],
  ["EaseCircleActionIn"], ["EaseCircleActionOut"], ["EaseCircleActionInOut"],
  ["EaseCubicActionIn"], ["EaseCubicActionOut"], ["EaseCubicActionInOut"]];
// The row whose arguments match the description's parameters (none: the row without any).
function rowFor(name, description) {
  var wanted = description ? [description.param, description.param2, description.param3,
                              description.param4].filter(function (p) { return p !== undefined; }) : [];
  return EASE_CURVES.filter(function (row) {
    return row[0] === name && JSON.stringify(row[1]) === JSON.stringify(wanted);
  })[0];
}
// The class an action object's native belongs to: its clone is an object of that class.
function nativeClass(action) {
  var copy = action.clone();
  for (var k in ge) if (ge[k] && ge[k].prototype && Object.getPrototypeOf(copy) === ge[k].prototype) return k;
  return "?";
}
var tagTimes = 0;
tagged.forEach(function (entry, tag) {
  var description = {tag: tag};
  for (var k in entry[1]) description[k] = entry[1][k];
  var sample = move();
  sample.easing(description);
  if (nativeClass(sample) !== entry[0]) log("MISMATCH tag " + tag + " makes " + nativeClass(sample));
  tagTimes += check("tag " + tag, rowFor(entry[0], entry[1]), function () {
    var action = move();
    action.easing(description);
    return action;
  });
});
log(tagged.length + " tags, " + tagTimes + " times checked through easing");
close();
