// Engine objects asked for again after the collector took their previous script objects. A
// collection that allocation triggers finalizes its dead objects only later, in a task; every
// lookup in between must still give a live object of the right class, never a dead one.
var director = ge.Director.getInstance();
var getters = [
  ["scheduler", function () { return director.getScheduler(); }, ge.Scheduler],
  ["action manager", function () { return director.getActionManager(); }, ge.ActionManager],
  ["event dispatcher", function () { return director.getEventDispatcher(); }, ge.EventDispatcher],
];
var wrong = {};
var rounds = 200;
for (var round = 0; round < rounds; ++round) {
  var junk = [];
  for (var j = 0; j < 20000; ++j) junk.push({ n: j, list: [j] });
  junk = null;
  getters.forEach(function (g) {
    var o = g[1]();
    if (!(o instanceof g[2])) wrong[g[0]] = (wrong[g[0]] || 0) + 1;
  });
}
log(rounds + " rounds of garbage, then lookups; wrong or dead objects: " + JSON.stringify(wrong));
log("the same object while it lives: " + (director.getScheduler() === director.getScheduler()));
