// A request's timeout counts the game's time: 0.5 s is 30 frames at the fixed step, whatever the
// game does to schedulers meanwhile (swaps from updates, timers and events, every target paused
// by a pause menu), and 60 at time scale 0.5. The server holds every answer 6 s, past the
// engine's own limit (timeout + 2 s of wall time): a timeout that was lost or late by more than
// about 100 frames shows up as an error.
require("port.js");
require("net_test.js");

var director = ge.Director.getInstance();
var game = director.getScheduler();
var dispatcher = director.getEventDispatcher();
var kept = [];
var serial = 0;

// A request with a timeout; `ended` gets how it ended and the frames since its send.
function request(timeoutMs, ended) {
  var xhr = new XMLHttpRequest();
  kept.push(xhr);
  var sentAt = director.getTotalFrames();
  function report(how) { return function () { ended.call(this, how, director.getTotalFrames() - sentAt); }; }
  xhr.ontimeout = report("timeout");
  xhr.onerror = report("error");
  xhr.onload = report("load");
  xhr.timeout = timeoutMs;
  xhr.open("GET", net.url("/slow?id=" + ++serial + "&ms=6000"));
  xhr.send();
  return xhr;
}

// Runs fn after n frames counted by the after-draw event, which comes whatever the schedulers do
// and also while the director is paused.
function afterDrawn(n, fn) {
  var listener = dispatcher.addCustomListener("director_after_draw", function () {
    if (--n > 0) return;
    dispatcher.removeListener(listener);
    fn();
  });
}

function swap(menu) { director.setScheduler(director.getScheduler() === game ? menu : game); }

// Where a hook acts from, every `n` frames; each installs itself and returns its removal.
function fromUpdate(n, act) {
  return function (menu) {
    var count = 0;
    var targets = [game, menu].map(function (s) {
      var target = { update: function () { if (++count % n === 0) act(menu); } };
      s.scheduleUpdate(target, 0, false);
      return [s, target];
    });
    return function () { targets.forEach(function (p) { p[0].unscheduleUpdate(p[1]); }); };
  };
}
function fromTimer(n, act) {
  return function (menu) {
    var count = 0;
    var tick = function () { if (++count % n === 0) act(menu); };
    var targets = [game, menu].map(function (s) {
      var target = {};
      s.schedule(tick, target, 0, false);
      return [s, target];
    });
    return function () { targets.forEach(function (p) { p[0].unschedule(tick, p[1]); }); };
  };
}
function fromEvent(name, n, act) {
  return function (menu) {
    var count = 0;
    var listener = dispatcher.addCustomListener(name, function () {
      if (++count % n === 0) act(menu);
    });
    return function () { dispatcher.removeListener(listener); };
  };
}

// A pause menu: every target of the game's scheduler paused (optionally with the menu's own
// scheduler installed), and five frames later every target the array gives resumed.
function pauseMenu(withScheduler) {
  return function (menu) {
    var paused = game.pauseAllTargets();
    if (withScheduler) director.setScheduler(menu);
    afterDrawn(5, function () {
      paused.forEach(function (target) { if (target) game.resumeTarget(target); });
      director.setScheduler(game);
    });
    return function () {};
  };
}

var rows = [
  ["no swap", function () { return function () {}; }],
  ["a swap every frame from a per-frame update", fromUpdate(1, swap)],
  ["a swap every frame from a script timer (interval 0)", fromTimer(1, swap)],
  ["a swap every frame from director_before_update", fromEvent("director_before_update", 1, swap)],
  ["a swap every 2 frames from a per-frame update", fromUpdate(2, swap)],
  ["a swap every 3 frames from a per-frame update", fromUpdate(3, swap)],
  ["a swap every 4 frames from director_before_update", fromEvent("director_before_update", 4, swap)],
  ["a swap every frame from director_after_update", fromEvent("director_after_update", 1, swap)],
  ["pauseAllTargets, then resumeTarget for every target it returned", pauseMenu(false)],
  ["the same with the menu's scheduler installed meanwhile", pauseMenu(true)],
  ["the game's scheduler at time scale 0.5", function () {
    game.setTimeScale(0.5);
    return function () { game.setTimeScale(1); };
  }],
];

// What a first request (0.25 s) does in its last events while a second (0.5 s) runs: the second
// still ends once, 30 frames after its send, later only by the frames the game's time stood.
var inEnds = [
  ["ontimeout installs another scheduler", "ontimeout", function () {
    director.setScheduler(new ge.Scheduler());
    afterDrawn(3, function () { director.setScheduler(game); });
  }],
  ["onloadend pauses every target of the game's scheduler", "onloadend", function () {
    var paused = game.pauseAllTargets();
    afterDrawn(3, function () { paused.forEach(function (t) { if (t) game.resumeTarget(t); }); });
  }],
  // Held for the ten frames after the one that ends the first request.
  ["ontimeout pauses the director for ten frames", "ontimeout", function () {
    director.pause();
    afterDrawn(11, function () { director.resume(); });
  }],
  ["onloadend sets time scale 0 for ten frames", "onloadend", function () {
    game.setTimeScale(0);
    afterDrawn(11, function () { game.setTimeScale(1); });
  }],
  ["onloadend opens and sends it again; its onreadystatechange swaps schedulers", "onloadend",
   function () {
     var menu = new ge.Scheduler();
     this.onreadystatechange = function () { swap(menu); };
     this.open("GET", net.url("/slow?id=" + ++serial + "&ms=6000"));
     this.send();
     afterDrawn(3, function () { director.setScheduler(game); });
   }],
];

var steps = rows.map(function (row) {
  return [row[0], function (done) {
    var remove;
    request(500, function (how, frames) {
      log(how + " after " + frames + " frames");
      remove();
      director.setScheduler(game);
      afterDrawn(10, done);
    });
    remove = row[1](new ge.Scheduler());
  }];
});
inEnds.forEach(function (c) {
  steps.push([c[0], function (done) {
    var firstEnds = 0;
    var first = request(250, function (how, frames) {
      log("first: " + how + " after " + frames + " frames");
      ++firstEnds;
    });
    var handler = first[c[1]];
    first[c[1]] = function () {
      if (handler) handler.call(this);
      if (firstEnds === 1) c[2].call(this);
    };
    request(500, function (how, frames) {
      log("second: " + how + " after " + frames + " frames");
      afterDrawn(20, done);
    });
  }]);
});
// Every request is sent from a per-frame update, so each counts from the next frame.
net.afterFrames(1, function () { net.run(steps); });
