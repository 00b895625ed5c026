// Track entries and the six listeners of a playing skeleton (ten times faster than real time,
// so a 1 s animation takes six frames): the order start, event, complete, then end and dispose;
// one TrackEntry object per entry across setAnimation, listeners and getCurrent; entries without
// a native once freed; a listener that changes tracks, one that throws and one that tries to
// give the node new data.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
function frame() { return "frame " + director.getTotalFrames() + ": "; }

var skel = new sp.SkeletonAnimation("res/chain.json", "res/chain.atlas");
scene.addChild(skel);
skel.setTimeScale(10);
var entries = {};
function describe(entry) { return entry.animation.name + "@" + entry.trackIndex; }
skel.setStartListener(function (entry) {
  entries[describe(entry)] = entry;
  log(frame() + "start " + describe(entry) + ", this is the node: " + (this === skel));
});
skel.setEventListener(function (entry, event) {
  log(frame() + "event " + describe(entry) + ": " + JSON.stringify(event));
  // New data would pull the state from under its own delivery: refused.
  skel.initWithJsonFile("res/chain.json", "res/chain.atlas");
  sp._initSkeletonRenderer(skel, "res/chain.json", "", {}, 1);
});
skel.setCompleteListenerNative(function (entry) {
  log(frame() + "complete " + describe(entry) + ", trackTime " + entry.trackTime.toFixed(3));
  // Changing tracks from a listener: its events follow in the same delivery.
  if (entry.animation.name === "swing") skel.setAnimation(0, "idle", true);
});
skel.setInterruptListener(function (entry) {
  log(frame() + "interrupt " + describe(entry));
  throw new Error("a listener that throws");
});
var ended = [];
skel.setEndListener(function (entry) {
  ended.push(entry);
  log(frame() + "end " + describe(entry));
});
skel.setDisposeListener(function (entry) {
  log(frame() + "dispose " + describe(entry) + ", still readable: " + entry.animation.name +
      ", end came first: " + (ended.indexOf(entry) >= 0));
});

var swing = skel.setAnimation(0, "swing", false);
log("setAnimation gives the started entry: " + (swing === entries["swing@0"]) + ", getCurrent: " +
    (skel.getCurrent() === swing) + "/" + (skel.getCurrent(0) === swing) + ", next " + swing.next() +
    ", mixingFrom " + swing.mixingFrom() + ", loop " + swing.loop + ", trackEnd " + swing.trackEnd +
    ", animation twice: " + (swing.animation !== swing.animation) + " " +
    (JSON.stringify(swing.animation) === JSON.stringify(swing.animation)));
swing.loop = 5;
log("assigning does not reach the entry: loop " + swing.loop + ", getCurrent(9) " + skel.getCurrent(9));

scene.schedule(function () {
  var f = director.getTotalFrames();
  if (f === 10) {
    log(frame() + "swing after its dispose: " + swing.trackTime);
    var idle = skel.getCurrent();
    log(frame() + "current " + describe(idle) + ", the started one: " + (idle === entries["idle@0"]) +
        ", loop " + idle.loop);
    skel.clearTrack();
    log(frame() + "after clearTrack: " + skel.getCurrent() + ", idle " + idle.animation);
  } else if (f === 11) {
    var mixed = skel.setAnimation(1, "idle", true);
    skel.setMix("idle", "raise", 0.5);
    var queued = skel.addAnimation(1, "raise", false);
    log(frame() + "queued: next " + (mixed.next() === queued) + ", delay " + queued.delay +
        ", mixDuration " + queued.mixDuration + ", five arguments:");
    skel.addAnimation(1, "raise", false, 0, 1);
    // New data drops every entry without a listener call.
    skel.initWithJsonFile("res/chain.json", "res/chain.atlas");
    log(frame() + "after new data: " + skel.getCurrent(1) + ", queued " + queued.delay);
    // A listener slot given something that is not a function is cleared.
    skel.setStartListener(null);
    skel.setEndListener(5);
    skel.setDisposeListener({});
    skel.setAnimation(0, "tint", false);
    skel.clearTracks();
    var made = new TrackEntry();
    log(frame() + "new TrackEntry: " + (made instanceof TrackEntry) + ", next");
    made.next();
    made.trackTime;
  } else if (f === 12) {
    // A listener set anew lets go of the one it replaces: a round that sets its listeners
    // again must not keep every earlier round's functions alive for the node's life.
    setters.forEach(function (name) {
      for (var round = 0; round < 20; ++round) {
        var old = function () { log("a replaced listener ran"); };
        replaced.push(new WeakRef(old));
        skel[name](old);
      }
    });
    // Only the native slot holds the current start listener.
    skel.setStartListener(function (entry) { log(frame() + "current listener: start " + describe(entry)); });
    log(frame() + "functions the node keeps: " + keptFunctions());
  } else if (f === 13) {
    forceGC();
    var alive = replaced.filter(function (w) { return w.deref() !== undefined; }).length;
    log(frame() + "replaced listeners still alive after a collection: " + alive + " of " + replaced.length);
    skel.setAnimation(0, "tint", false);
  }
}, 0);
var setters = ["setStartListener", "setInterruptListener", "setEndListener",
               "setCompleteListenerNative", "setDisposeListener", "setEventListener"];
var replaced = [];
function keptFunctions() {
  return (skel.__nativeRefs || []).filter(function (o) { return typeof o === "function"; }).length;
}
