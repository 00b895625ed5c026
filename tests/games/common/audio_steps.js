// Steps of the audio games, run by a node of their one scene: each step runs in a frame, in
// order; the game closes after the last. The games run with a fixed frame step, which the sound
// output's stand-in follows: `soundTime()` (seconds of frames run) is the output's own clock, so
// `pause` waits for sound time and lengths are measured on it. `until` steps wait for their
// condition; their limit is only a guard (20 s of real time) that logs when it gives up.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
function show(label, value) { log(label + ": " + JSON.stringify(value)); }
function near(a, b, within) { return Math.abs(a - b) <= within; }

var frameSeconds = 0;
function soundTime() { return frameSeconds; }
var steps = [];
function step(label, fn) { steps.push({ label: label, fn: fn }); }
function until(what, condition) { steps.push({ what: what, until: condition, limit: 20000 }); }
function pause(ms) { var end; steps.push({ fn: function () { end = frameSeconds + ms / 1000; } });
  until(ms + " ms of sound", function () { return frameSeconds >= end - 1e-6; }); }
(function () {
  var runner = new ge.Node(), waiting = null;
  runner.update = function (dt) {
    frameSeconds += dt;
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
