// Script callbacks on the scheduler, frame by frame: a per-frame update that stops when it is
// unscheduled, a one-shot callback, a timer with repeats, pause and resume (of a target and of
// the director), and a node's schedules, which wait until it enters the running scene.
var director = ge.Director.getInstance();
var scheduler = director.getScheduler();
var scene = new ge.Scene();
director.runWithScene(scene);
function frame() { return "frame " + director.getTotalFrames(); }

// A node's update and one-shot callback, scheduled before the node is in the running scene.
var hero = new ge.Node();
hero.update = function (dt) {
  log(frame() + ": hero update dt " + dt.toFixed(6) + ", running " + this.isRunning());
  if (director.getTotalFrames() === 4) {
    this.unscheduleUpdate();
    log(frame() + ": hero unscheduled its update");
  }
};
function once(dt) {
  log(frame() + ": hero once, this is hero: " + (this === hero) + ", dt " + dt.toFixed(6));
}
hero.scheduleUpdate();
hero.scheduleOnce(once, 0);
log("before entering the scene: hero paused " + scheduler.isTargetPaused(hero) +
    ", once scheduled " + hero.isScheduled(once));

// A plain object driven through ge.Scheduler: a timer every 2 frames with 2 repeats.
var clock = { ticks: 0 };
function tick(dt) {
  this.ticks++;
  log(frame() + ": clock tick " + this.ticks + ", dt " + dt.toFixed(6));
}
scheduler.schedule(clock, tick, 2 / 60, 2, 0, false);
log("clock scheduled " + scheduler.isScheduled(tick, clock));

var late = {
  calls: 0,
  update: function () { this.calls++; log(frame() + ": late update " + this.calls); }
};

// What happens at which frame, from a timer that runs every frame.
var actions = {
  1: function () {
    log(frame() + ": adding hero to the running scene");
    scene.addChild(hero);
  },
  6: function () {
    log(frame() + ": clock scheduled " + scheduler.isScheduled(tick, clock) + " after " +
        clock.ticks + " ticks, once scheduled " + hero.isScheduled(once));
    scheduler.scheduleUpdate(late, 0, false);
  },
  8: function () {
    scheduler.pauseTarget(late);
    log(frame() + ": late paused " + scheduler.isTargetPaused(late));
  },
  10: function () {
    scheduler.resumeTarget(late);
    director.pause();
    log(frame() + ": late resumed, director paused " + director.isPaused());
  },
  11: function () { log("never: a paused director does not update the scheduler"); },
  14: function () {
    scheduler.unscheduleUpdate(late);
    log(frame() + ": late unscheduled after " + late.calls + " calls");
  },
};
var driver = {};
scheduler.schedule(function () {
  var action = actions[director.getTotalFrames()];
  if (action) action();
}, driver, 0, false);

// A paused director still draws: the scene's visit resumes it three frames later.
scene.setBeforeVisitCallback(function () {
  if (director.isPaused() && director.getTotalFrames() === 13) {
    log(frame() + ": resuming the director from the scene's visit");
    director.resume();
  }
});
