"use strict";
// Sound files as tools write them, heard through the output's stand-in (VELQUIST_AUDIO_DEVICE
// names a file: what is played lands in the writable folder's playback.wav): float WAVs at the
// level of their 16-bit twin and clipped past full scale, a 5.1 file's centre, an MP3 without a
// length frame played to its last frame and looped whole, an MP3 that changes its format, cut Ogg
// files, moves and opens that do not hold up the frame, a file that fails and is remembered, one
// cut while it streams, and more plays than the output has sources.
var A = jsb.AudioEngine, files = ge.FileUtils.getInstance();
require("audio_steps.js");
var lengths = JSON.parse(files.getStringFromFile("res/lengths.json"));

// What the output rendered since frame `from`: the peaks of both sides, and the rising zero
// crossings of the left side between its first and last loud sample.
function output() {
  var bytes = files.getDataFromFile(files.getWritablePath() + "playback.wav");
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}
function renderedFrames() { return (output().byteLength - 44) / 4; }
function heard(from) {
  var view = output(), count = (view.byteLength - 44) / 4, peakL = 0, peakR = 0, first = -1, last = -1;
  for (var i = from; i < count; i++) {
    var l = view.getInt16(44 + i * 4, true), r = view.getInt16(46 + i * 4, true);
    peakL = Math.max(peakL, Math.abs(l));
    peakR = Math.max(peakR, Math.abs(r));
    if (Math.abs(l) > 300) { if (first < 0) first = i; last = i; }
  }
  var crossings = 0;
  for (var j = Math.max(first, 0); j < last; j++)
    if (view.getInt16(44 + j * 4, true) < 0 && view.getInt16(48 + j * 4, true) >= 0) crossings++;
  return { peakL: peakL, peakR: peakR, crossings: crossings };
}

// Plays a file to its end and gives what was heard of it.
var played = {};
function playAndHear(name, path) {
  var from, ended;
  step(null, function () {
    from = renderedFrames();
    ended = false;
    var id = A.play2d(path);
    A.setFinishCallback(id, function () { ended = true; });
  });
  until(path + "'s end", function () { return ended; });
  pause(150);
  step(null, function () { played[name] = heard(from); });
}

// The output opens (and playback.wav starts) before the first sound is measured.
step("float WAVs", function () { A.lazyInit(); });
pause(100);
playAndHear("int16", "res/tone16.wav");
playAndHear("float32", "res/tone32.wav");
playAndHear("float64", "res/tone64.wav");
playAndHear("hostile", "res/hostile.wav");
step("float WAVs heard", function () {
  var base = played.int16.peakL;
  show("the 16-bit tone is loud", base > 5000);
  show("float peaks over the 16-bit one (32, 64 bit)",
       [played.float32.peakL / base, played.float64.peakL / base].map(function (x) { return x.toFixed(2); }));
  show("the same tone (1 kHz crossings)", [played.int16.crossings, played.float32.crossings, played.float64.crossings]);
  // Six times full scale and NaNs: clipped to a full-scale 1 kHz wave, never wrapped.
  var h = played.hostile;
  show("past full scale: clipped, louder than the half-scale tone, still 1 kHz",
       [h.peakL > base * 1.5, h.crossings >= 298 && h.crossings <= 301]);
});

playAndHear("centre", "res/centre51.wav");
step("5.1 centre", function () {
  var c = played.centre;
  show("heard on both sides alike", [c.peakL > 2000, near(c.peakL, c.peakR, c.peakL * 0.02)]);
  show("the centre's tone", c.crossings >= 298 && c.crossings <= 301);
});

var vbr, finishedAt, movedAt, from, ended;
step("an MP3 without a length frame", function () {
  vbr = A.play2d("res/vbr.mp3");
  A.setFinishCallback(vbr, function () { ended = true; finishedAt = performance.now(); });
});
until("the MP3 playing", function () { return A.getState(vbr) === 1; });
step("near its end", function () {
  var d = A.getDuration(vbr);
  show("duration, the frames' length", [d.toFixed(3), near(d, lengths.vbr, 0.0005)]);
  movedAt = performance.now();
  show("moved 1.2 s before its end", A.setCurrentTime(vbr, d - 1.2));
});
// Past what was rendered of its start before the move; still before its last tone.
pause(300);
step(null, function () { from = renderedFrames(); });
until("the MP3's end", function () { return ended; });
pause(150);
step("its last frames", function () {
  show("finished after the rest played", finishedAt - movedAt > 1100);
  show("the tone of its last half second heard", near(heard(from).crossings, 500, 3));
  vbr = A.play2d("res/vbr.mp3", true);
  ended = false;
  A.setFinishCallback(vbr, function () { ended = true; });
  A.setCurrentTime(vbr, A.getDuration(vbr) - 0.3);
});
pause(600);
step("looped whole", function () {
  var t = A.getCurrentTime(vbr);
  show("from its start again, no finish", [A.getState(vbr), t > 0.1 && t < 0.5, ended]);
  A.stop(vbr);
});

var changes;
step("an MP3 that changes its format", function () {
  changes = A.play2d("res/changes.mp3");
  ended = false;
  A.setFinishCallback(changes, function () { ended = true; });
});
until("it plays", function () { return A.getState(changes) === 1; });
step("its first part", function () {
  show("duration: the first part's frames", near(A.getDuration(changes), lengths.changes, 0.0005));
});
until("its end", function () { return ended; });
step("ended", function () { show("finished", ended); });

var cut, cutLong;
step("cut Ogg Vorbis files", function () {
  cut = A.play2d("res/cut.ogg");
  cutLong = A.play2d("res/cutlong.ogg");
});
until("both play", function () { return A.getState(cut) === 1 && A.getState(cutLong) === 1; });
step("their lengths", function () {
  show("short: the length that decodes", near(A.getDuration(cut), lengths.cut, 0.0005));
  show("setCurrentTime 5, 1e10, 0.5", [A.setCurrentTime(cut, 5), A.setCurrentTime(cut, 1e10),
                                      A.setCurrentTime(cut, 0.5)]);
  show("long: unknown, not moved in", [A.getDuration(cutLong), A.setCurrentTime(cutLong, 1)]);
  A.stopAll();
});

var long, noise, openMs;
step("a long file opens and moves without holding up the frame", function () {
  var t = performance.now();
  long = A.play2d("res/long.mp3");
  openMs = performance.now() - t;
  ended = false;
  A.setFinishCallback(long, function () { ended = true; });
});
until("the long file playing", function () { return A.getState(long) === 1; });
step("moved near its end", function () {
  var d = A.getDuration(long);
  show("opened at once", openMs < 20);
  show("duration: the frames' length", near(d, lengths.long, 0.001));
  var t = performance.now();
  var moved = A.setCurrentTime(long, d - 1);
  var ms = performance.now() - t;
  show("moved, at once", [moved, ms < 20]);
  show("position", near(A.getCurrentTime(long), d - 1, 0.05));
});
until("the long file's end", function () { return ended; });
step("ended", function () { show("finished", ended); });

var noiseEnded = false, preloaded = [];
step("random bytes named .mp3", function () {
  var t = performance.now();
  noise = A.play2d("res/noise.mp3");
  show("an id at once", [noise >= 0, performance.now() - t < 20]);
  A.setFinishCallback(noise, function (id, path) { noiseEnded = path; });
});
until("its end", function () { return noiseEnded; });
step("remembered as failed", function () {
  show("finish callback", noiseEnded);
  var t = performance.now();
  show("played again: refused at once", [A.play2d("res/noise.mp3"), performance.now() - t < 20]);
  A.preload("res/noise.mp3", function (ok) { preloaded.push(ok); });
});
until("the preload's answer", function () { return preloaded.length === 1; });
step("changed on disk", function () {
  show("preloaded", preloaded);
  files.writeDataToFile(files.getDataFromFile("res/blip.wav"), files.fullPathForFilename("res/noise.mp3"));
  noise = A.play2d("res/noise.mp3");
  noiseEnded = false;
  A.setFinishCallback(noise, function () { noiseEnded = true; });
});
until("it plays", function () { return A.getState(noise) === 1; });
step("opened again", function () { show("duration", A.getDuration(noise)); });
until("its end", function () { return noiseEnded; });

// A long sound streams from its file at each play: one replaced by a shorter file since it was
// opened plays what is there and ends early, with a line.
var streamed, whole = files.getDataFromFile("res/twelve.wav");
var copy = files.getWritablePath() + "twelve.wav";
step("a streamed file cut short", function () {
  files.writeDataToFile(whole, copy);
  streamed = A.play2d(copy);
});
until("it streams", function () { return A.getState(streamed) === 1; });
step("cut to three seconds, played again from 2.5", function () {
  A.stop(streamed);
  files.writeDataToFile(whole.subarray(0, 44 + 8000 * 2 * 3), copy);
  streamed = A.play2d(copy);
  ended = false;
  A.setFinishCallback(streamed, function () { ended = true; });
  show("duration as opened, moved", [A.getDuration(streamed), A.setCurrentTime(streamed, 2.5)]);
});
until("its end", function () { return ended; }, 2000);
step("ended", function () {
  show("finished early", ended);
  A.uncache(copy);
});

var ids = [], refused = 0, ends = {};
step("more plays than the output has sources", function () {
  show("setMaxAudioInstance(1000)", A.setMaxAudioInstance(1000));
  show("max", A.getMaxAudioInstance());
  for (var i = 0; i < 300; i++) {
    var id = A.play2d("res/blip.wav");
    if (id < 0) { refused++; continue; }
    ids.push(id);
    A.setFinishCallback(id, function (i) { ends[i] = (ends[i] || 0) + 1; });
  }
  show("ids, refused", [ids.length, refused]);
});
until("every id's end", function () { return Object.keys(ends).length === ids.length; }, 5000);
pause(200);
step("each ended once", function () {
  show("finish callbacks once each", ids.every(function (id) { return ends[id] === 1; }));
  A.setMaxAudioInstance(24);
});
