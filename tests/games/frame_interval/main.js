// A long animation interval keeps the loop responsive: it waits for the next frame in slices,
// so the frame limit ends this run within a few slices instead of after 1e9 seconds. Intervals
// that are not finite or not above 0 are refused and the old one stays.
var director = ge.Director.getInstance();
[NaN, Infinity, -Infinity, 0, -1, 1e39].forEach(function (interval) {
  director.setAnimationInterval(interval);
});
log("after the refused ones: " + director.getAnimationInterval().toFixed(4));
director.setAnimationInterval(1e9);
log("interval " + director.getAnimationInterval());
var scene = new ge.Scene();
director.runWithScene(scene);
// The first frame comes at once; one that waited for the interval would come after 1e9 s, so
// the bound leaves all the room a loaded machine needs.
var started = performance.now();
scene.update = function () {
  log("frame " + director.getTotalFrames() + ", within 30 s of the start: " +
      (performance.now() - started < 30000));
};
scene.scheduleUpdate();
