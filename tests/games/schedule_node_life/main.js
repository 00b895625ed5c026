// Node life-cycle steps reaching script overrides, and what they do to a node's schedules: an
// override that calls _super runs the native step (children enter, schedules resume); one that
// does not leaves the native step undone; a node's schedules pause while it is off the running
// scene and are gone after its cleanup.
var director = ge.Director.getInstance();
function frame() { return "frame " + director.getTotalFrames(); }

var Unit = ge.Node.extend({
  ctor: function (name) {
    this._super();
    this.setName(name);
  },
  onEnter: function () {
    log(frame() + ": " + this.getName() + " onEnter, running before _super " + this.isRunning());
    this._super();
    log(frame() + ": " + this.getName() + " after _super, running " + this.isRunning());
  },
  onExit: function () {
    log(frame() + ": " + this.getName() + " onExit");
    this._super();
  },
  cleanup: function () {
    log(frame() + ": " + this.getName() + " cleanup");
    this._super();
  },
  update: function () {
    log(frame() + ": " + this.getName() + " update");
  }
});
// An override that does not call _super keeps the native step from running.
var Stubborn = ge.Node.extend({
  onEnter: function () { log(frame() + ": stubborn onEnter without _super"); }
});

var level = new ge.Scene();
var scout = new Unit("scout");
var wing = new Unit("wing");
scout.addChild(wing);
level.addChild(scout);
var stubborn = new Stubborn();
var child = new ge.Node();
stubborn.addChild(child);
level.addChild(stubborn);
scout.scheduleUpdate();
function wingTimer() { log(frame() + ": wing timer"); }
wing.schedule(wingTimer, 0);
log("scheduled before the scene runs: scout paused " + director.getScheduler().isTargetPaused(scout));
// A node script keeps no reference to: its schedule keeps its script object, and with it the
// update script put on it, alive through a collection.
var collected = false;
(function () {
  var lone = new ge.Node();
  lone.update = function () { if (collected) log(frame() + ": unreferenced node update"); };
  lone.scheduleUpdate();
  level.addChild(lone);
})();
director.runWithScene(level);

var menu = new ge.Scene();
var actions = {
  2: function () {
    log(frame() + ": stubborn running " + stubborn.isRunning() + ", its child running " + child.isRunning() +
        ", a plain node's onEnter is the bound function: " + (child.onEnter === ge.Node.prototype.onEnter));
    log(frame() + ": pushing another scene");
    director.pushScene(menu);
  },
  4: function () {
    log(frame() + ": popping back");
    director.popScene();
  },
  6: function () {
    log(frame() + ": removing wing with cleanup");
    scout.removeChild(wing, true);
    __jsc__.garbageCollect();
    collected = true;
    log(frame() + ": wing's timer scheduled " + wing.isScheduled(wingTimer) + ", scout's update paused " +
        director.getScheduler().isTargetPaused(scout));
  },
  8: function () {
    log(frame() + ": ending");
    director.end();
  }
};
var driver = {};
director.getScheduler().schedule(function () {
  var action = actions[director.getTotalFrames()];
  if (action) action();
}, driver, 0, false);
