// A script that fills the heap (here a callback that a native calls, inside a per-frame update)
// gets one out-of-memory report; the running script is terminated and no script runs after it;
// the engine is cleaned up and the process exits with status 3.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
var frames = 0;
scene.update = function () {
  frames++;
  log("update in frame " + frames);
  if (frames < 2) return;
  var holder = new ge.Node();
  holder.addChild(new ge.Node());
  holder.enumerateChildren(".*", function () {
    var kept = [];
    for (;;) kept.push(new Array(1000).fill(kept.length));
  });
  log("never: after the callback");
};
scene.scheduleUpdate();
scene.schedule(function () { log("timer in frame " + frames); }, 0);
