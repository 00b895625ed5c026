// Steps of the audio games, run by a node of their one scene: each step runs in a frame, in
// order; `until` steps wait (in real time, as sound plays) for their condition, logging when
// they give up; the game closes after the last.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
function show(label, value) { log(label + ": " + JSON.stringify(value)); }
function near(a, b, within) { return Math.abs(a - b) <= within; }

var steps = [];
function step(label, fn) { steps.push({ label: label, fn: fn }); }
function until(what, condition, limit) { steps.push({ what: what, until: condition, limit: limit || 3000 }); }
function pause(ms) { var end; steps.push({ fn: function () { end = performance.now() + ms; } });
  until(ms + " ms", function () { return performance.now() >= end; }, ms + 1000); }
(function () {
  var runner = new ge.Node(), waiting = null;
  runner.update = function () {
    while (steps.length) {
      var s = steps[0];
      if (s.until) {
        if (waiting === null) waiting = performance.now();
        if (!s.until()) {
          if (performance.now() - waiting < s.limit) return;
          log("timed out waiting for " + s.what);
        }
        waiting = null;
        steps.shift();
        return;  // the next step runs in a later frame
      }
      steps.shift();
      if (s.label) log("-- " + s.label);
      s.fn();
    }
    close();
  };
  scene.addChild(runner);
  runner.scheduleUpdate();
})();
