"use strict";
// jsb.AudioEngine and jsb.AudioProfile on the output's stand-in (VELQUIST_AUDIO_DEVICE names a
// file: the samples land in the writable folder's playback.wav): ids, states, durations,
// positions across pause and resume, loops, volumes, finish and preload callbacks (on the main
// thread, after the engine's own state changed, safe to stop, uncache and play from), limits of
// the engine and of profiles, the enabled switch, files that are not sounds, end() inside a
// callback, a sine found in the output, and the fixed report lines. Lengths are measured in
// sound time (the output's stand-in follows the fixed frame step).
var A = jsb.AudioEngine;
require("audio_steps.js");

var finished = [];
function onFinish(id, path) { finished.push(id + " " + path + " this " + this); }

step("reports", function () {
  A.play2d();
  A.play2d("res/beep.wav", false, 1, null, 5);
  A.play2d("res/beep.wav", false, "loud");
  A.play2d("res/beep.wav", false, 1, {});
  A.setFinishCallback("1", function () {});
  A.preload();
  A.getProfile();
  A.setVolume(0);
  A.lazyInit(1);
  var p = new jsb.AudioProfile();
  p.maxInstances = "x";
  log("minDelay of the prototype: " + jsb.AudioProfile.prototype.minDelay);
  log("reports end");
});

var beep, long, loop, sine;
step("play and states", function () {
  show("lazyInit", A.lazyInit());
  show("enabled", A.isEnabled());
  beep = A.play2d("res/beep.wav");
  show("first id", beep);
  show("state when the samples are not decoded yet", A.getState(beep));
  show("duration while the file is opened", A.getDuration(beep));
  A.setFinishCallback(beep, onFinish);
  show("ids that never existed", [A.getState(99), A.getDuration(99), A.getVolume(99),
                                  A.isLoop(99), A.getCurrentTime(99), A.setCurrentTime(99, 0)]);
  A.pause(99); A.resume(99); A.stop(99); A.setLoop(99, true); A.setVolume(99, 1);
  A.setFinishCallback(99, function () {});
});
until("beep playing", function () { return A.getState(beep) === 1; });
step("playing", function () {
  show("state", A.getState(beep));
  show("duration", A.getDuration(beep));
  show("playing count", A.getPlayingAudioCount());
});
until("beep's end", function () { return finished.length > 0; });
step("finished", function () {
  show("finish callbacks", finished);
  show("state after the end", A.getState(beep));
  finished = [];
  // Cached now: a second play starts at once; ids keep counting.
  var again = A.play2d("res/beep.wav", false, 0.5);
  show("cached: id, state, volume", [again, A.getState(again), A.getVolume(again)]);
  A.stop(again);
  show("stopped: state", A.getState(again));
});

// A file that is not a sound is found out on the worker thread: its play ends with the finish
// callback; it is then known as failed and refused at once.
var notSounds = ["res/damaged.wav", "res/empty.wav", "res/notes.txt"], stereo8;
step("files that are not sounds", function () {
  ["res/missing.wav", "", new Array(300).join("x")].forEach(function (path) {
    show(path.length > 40 ? path.length + " characters" : path, A.play2d(path));
  });
  notSounds.forEach(function (path) {
    var id = A.play2d(path);
    A.setFinishCallback(id, function (i, p) { finished.push(p); });
    show(path + " handed an id", id >= 0);
  });
  stereo8 = A.play2d("res/stereo8.wav", true);
});
// The worker opens the looping WAV after the three: its duration is known once it is open.
until("the three ends", function () {
  return finished.length === 3 && A.getDuration(stereo8) !== -1;
});
step("not sounds, known", function () {
  show("finish callbacks", finished.sort());
  finished = [];
  notSounds.forEach(function (path) { show(path + " again", A.play2d(path)); });
  show("stereo, 8 bits", A.getDuration(stereo8));
  A.stop(stereo8);
});

var positions = {};
step("pause and resume", function () {
  long = A.play2d("res/long.wav");
  A.setFinishCallback(long, onFinish);
});
until("long playing", function () { return A.getState(long) === 1; });
pause(300);
step("pause", function () {
  A.pause(long);
  positions.paused = A.getCurrentTime(long);
  show("state", A.getState(long));
  show("played 0.3 s", near(positions.paused, 0.3, 0.04));
});
pause(300);
step("still paused", function () {
  show("position kept while paused", A.getCurrentTime(long) === positions.paused);
  A.resume(long);
  show("state", A.getState(long));
});
pause(300);
var movedAt;
step("resumed", function () {
  var now = A.getCurrentTime(long);
  show("0.3 s more after resume", near(now - positions.paused, 0.3, 0.04));
  show("setCurrentTime in, past the end, negative, NaN",
       [A.setCurrentTime(long, 1.5), A.setCurrentTime(long, 3), A.setCurrentTime(long, -1),
        A.setCurrentTime(long, NaN)]);
  movedAt = soundTime();
  show("moved to 1.5", near(A.getCurrentTime(long), 1.5, 0.01));
  show("volumes: set 0.25, 2, NaN, -1", [0.25, 2, NaN, -1].map(function (v) {
    A.setVolume(long, v);
    return A.getVolume(long);
  }));
});
until("long's end", function () { return finished.length > 0; });
step("long ended from 1.5", function () {
  show("finish callbacks", finished);
  show("after the last half second", near(soundTime() - movedAt, 0.5, 0.04));
  finished = [];
});

step("loop", function () {
  loop = A.play2d("res/beep.wav", 1);
  A.setFinishCallback(loop, onFinish);
  show("loop", A.isLoop(loop));
});
var unloopedAt;
pause(700);
step("looped past its length", function () {
  show("still playing, no finish", [A.getState(loop), finished.length]);
  A.setLoop(loop, false);
  unloopedAt = soundTime();
  show("loop off", A.isLoop(loop));
});
until("loop's end once unlooped", function () { return finished.length > 0; });
step("unlooped", function () {
  show("finish callbacks", finished);
  show("within the round it was in", soundTime() - unloopedAt <= 0.25 + 0.04);
  finished = [];
});

var preloads = [];
step("preload", function () {
  A.preload("res/sine.wav", function (ok) { preloads.push("sine " + ok + " this " + this); });
  A.preload("res/missing.wav", function (ok) { preloads.push("missing " + ok); });
  A.preload("res/damaged.wav", function (ok) { preloads.push("damaged " + ok); });
  A.preload("res/long.wav", 5);
  A.preload("res/long.wav");
  show("no callback before the next update", preloads.length);
});
until("three preload callbacks", function () { return preloads.length === 3; });
step("preloaded", function () {
  show("preload callbacks", preloads.sort());
  preloads = [];
  A.preload("res/sine.wav", function (ok) { preloads.push("cached " + ok); });
});
until("the cached preload", function () { return preloads.length === 1; });
step("cached preload", function () { show("preload callbacks", preloads); });

step("callbacks kept by the engine alone", function () {
  var id = A.play2d("res/beep.wav");
  A.setFinishCallback(id, function (i, path) { finished.push("collected? no: " + path); });
  forceGC();
});
until("the kept callback", function () { return finished.length > 0; });
step("kept", function () {
  show("finish callbacks", finished);
  finished = [];
});

var inside = [];
step("a finish callback that stops, uncaches and plays", function () {
  var other = A.play2d("res/long.wav");
  var first = A.play2d("res/beep.wav");
  A.setFinishCallback(first, function (id) {
    A.stop(other);
    A.uncache("res/beep.wav");
    A.uncache("res/long.wav");
    inside.push("other stopped: " + (A.getState(other) === -1));
    var next = A.play2d("res/beep.wav");
    inside.push("played again: " + (next > id) + ", state " + A.getState(next));
    A.setFinishCallback(next, function () { inside.push("the new play ended"); A.end(); });
  });
});
until("the chain", function () { return inside.length === 3; });
step("chain", function () {
  show("inside the callbacks", inside);
  show("after end: playing count", A.getPlayingAudioCount());
});

// end() drops every callback: none of the same update runs after it. Plays and preloads of a
// file found out on the worker end together, in one update: preload callbacks first, then the
// finish callbacks in the order of the plays.
var calls = [];
step("end() inside a finish callback", function () {
  A.preload("res/notes2.txt", function (ok) { calls.push("preload " + ok); });
  [0, 1, 2].forEach(function (n) {
    var id = A.play2d("res/notes2.txt");
    A.setFinishCallback(id, function () {
      calls.push("finish " + n);
      if (n === 1) A.end();
    });
  });
});
until("the first finish callbacks", function () { return calls.length >= 3; });
pause(100);
step("after end() in a finish callback", function () { show("callbacks", calls); });
step("end() inside a preload callback", function () {
  calls = [];
  var id = A.play2d("res/notes3.txt");
  A.setFinishCallback(id, function () { calls.push("finish"); });
  A.preload("res/notes3.txt", function (ok) { calls.push("preload a " + ok); A.end(); });
  A.preload("res/notes3.txt", function (ok) { calls.push("preload b " + ok); });
});
until("the first preload callback", function () { return calls.length >= 1; });
pause(100);
step("after end() in a preload callback", function () { show("callbacks", calls); });

step("instance limits", function () {
  show("max", A.getMaxAudioInstance());
  show("set 2, 0, -3", [A.setMaxAudioInstance(2), A.setMaxAudioInstance(0), A.setMaxAudioInstance(-3)]);
  var ids = [A.play2d("res/long.wav"), A.play2d("res/long.wav"), A.play2d("res/long.wav")];
  show("third refused", ids.map(function (id) { return id >= 0; }));
  A.stopAll();
  A.setMaxAudioInstance(24);
  show("max again", A.getMaxAudioInstance());
});

step("profiles", function () {
  var p = new jsb.AudioProfile();
  show("fresh profile", [p.name, p.maxInstances, p.minDelay]);
  p.maxInstances = true;
  p.name = 5;
  p.minDelay = "1";
  show("after true, 5 and \"1\"", [p.name, p.maxInstances, p.minDelay]);
  p.name = "ui";
  var first = A.play2d("res/long.wav", false, 1, p), second = A.play2d("res/long.wav", false, 1, p);
  show("one instance of ui", [first >= 0, second]);
  var held = A.getProfile("ui");
  show("the engine's ui profile", [held.name, held.maxInstances, held !== p, A.getProfile("ui") === held]);
  show("getProfile(3), of a name never used", A.getProfile(3));
  var slow = new jsb.AudioProfile();
  slow.name = "slow";
  slow.minDelay = 10;
  show("min delay 10 s", [A.play2d("res/beep.wav", false, 1, slow) >= 0,
                          A.play2d("res/beep.wav", false, 1, slow)]);
  var d = A.getDefaultProfile();
  show("default profile", [d === A.getDefaultProfile(), d.name, d.maxInstances, d.minDelay]);
  A.play2d("res/beep.wav", false, 1, new ge.Node());
  A.stopAll();
});

step("enabled switch", function () {
  var id = A.play2d("res/long.wav");
  A.setEnabled(false);
  show("off: playing one stopped, play2d", [A.getState(id), A.play2d("res/beep.wav"), A.isEnabled()]);
  A.setEnabled(true);
  show("on", A.isEnabled());
});

// Longer than ten seconds: streamed from the file while it plays.
var streamed;
step("a long sound streams", function () {
  streamed = A.play2d("res/twelve.wav");
  A.setFinishCallback(streamed, onFinish);
  show("state at once, duration", [A.getState(streamed), A.getDuration(streamed)]);
});
until("the streamed play", function () { return A.getState(streamed) === 1; });
pause(300);
step("streamed moved near its end", function () {
  show("duration", A.getDuration(streamed));
  var t = A.getCurrentTime(streamed);
  show("played 0.3 s", near(t, 0.3, 0.04));
  show("setCurrentTime 11.5, 12", [A.setCurrentTime(streamed, 11.5), A.setCurrentTime(streamed, 12)]);
  movedAt = soundTime();
  show("at 11.5", near(A.getCurrentTime(streamed), 11.5, 0.01));
});
until("the streamed end", function () { return finished.length > 0; });
step("streamed ended", function () {
  show("finish callbacks", finished);
  show("after the last half second", near(soundTime() - movedAt, 0.5, 0.04));
  finished = [];
  streamed = A.play2d("res/twelve.wav", true);
  A.setFinishCallback(streamed, onFinish);
  A.setCurrentTime(streamed, 11.8);
});
pause(600);
step("streamed looped", function () {
  var t = A.getCurrentTime(streamed);
  show("looping: 0.4 s into its start again, no finish",
       [A.getState(streamed), near(t, 0.4, 0.04), finished.length]);
  A.stop(streamed);
});

step("a sine into playback.wav", function () {
  sine = A.play2d("res/sine.wav");
  A.setFinishCallback(sine, onFinish);
});
until("the sine's end", function () { return finished.length > 0; });
pause(200);
step("the output", function () {
  var bytes = ge.FileUtils.getInstance().getDataFromFile(
      ge.FileUtils.getInstance().getWritablePath() + "playback.wav");
  var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  show("RIFF WAVE, 44100 Hz, 2 channels, 16 bits",
       [String.fromCharCode(bytes[0], bytes[1], bytes[2], bytes[3], bytes[8], bytes[9], bytes[10], bytes[11]),
        view.getUint32(24, true), view.getUint16(22, true), view.getUint16(34, true)]);
  // The sine is the last sound: a quarter of a second of it, ending 0.15 s before its last
  // loud sample, holds 250 rising zero crossings of the left channel at 1 kHz.
  var frames = (bytes.byteLength - 44) / 4, last = -1;
  function left(i) { return view.getInt16(44 + i * 4, true); }
  for (var i = frames - 1; i >= 0; i--) if (Math.abs(left(i)) > 8000) { last = i; break; }
  var crossings = 0;
  for (var j = Math.max(0, last - 17640); j > 0 && j < last - 6615; j++)
    if (left(j) < 0 && left(j + 1) >= 0) crossings++;
  show("a 1 kHz sine is in it", crossings >= 248 && crossings <= 252);
});
