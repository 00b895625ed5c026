// Entry 5 gives the engine's reference-counted prototypes retain and release that do nothing.
var node = new ge.Node();
node.addChild(new ge.Node());
log("retain: " + node.retain() + ", release: " + node.release(1, 2));
log("scheduler has both: " + (typeof ge.Scheduler.prototype.retain) + " " +
    (typeof ge.Scheduler.prototype.release));
log("children after release: " + node.getChildrenCount());
close();
