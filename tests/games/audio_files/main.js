"use strict";
// Sound files as tools write them, heard through the output's stand-in (VELQUIST_AUDIO_DEVICE
// names a file: what is played lands in the writable folder's playback.wav): float WAVs at the
// level of their 16-bit twin and clipped past full scale, a 5.1 file's centre, an MP3 without a
// length frame played to its last frame and looped whole, an MP3 that changes its format, a cut
// variable-rate MP3 (whose decoder's warnings stay off stderr), cut Ogg files, moves and opens
// that do not hold up the frame, end() while a long file is still being opened, a file that fails
// and is remembered, files that change on disk between plays, one cut in place while it streams,
// and more plays than the output has sources. Times are sound time: the output's stand-in follows the fixed frame step.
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
  A.setFinishCallback(vbr, function () { ended = true; finishedAt = soundTime(); });
});
until("the MP3 playing", function () { return A.getState(vbr) === 1; });
step("near its end", function () {
  var d = A.getDuration(vbr);
  show("duration, the frames' length", [d.toFixed(3), near(d, lengths.vbr, 0.0005)]);
  movedAt = soundTime();
  show("moved 1.2 s before its end", A.setCurrentTime(vbr, d - 1.2));
});
// Past what was rendered of its start before the move; still before its last tone.
pause(300);
step(null, function () { from = renderedFrames(); });
until("the MP3's end", function () { return ended; });
pause(150);
step("its last frames", function () {
  show("finished after the rest played (1.2 s)", near(finishedAt - movedAt, 1.2, 0.05));
  show("the tone of its last half second heard", near(heard(from).crossings, 500, 3));
  vbr = A.play2d("res/vbr.mp3", true);
  ended = false;
  A.setFinishCallback(vbr, function () { ended = true; });
  A.setCurrentTime(vbr, A.getDuration(vbr) - 0.3);
});
pause(600);
step("looped whole", function () {
  var t = A.getCurrentTime(vbr);
  show("0.3 s into its start again, no finish", [A.getState(vbr), near(t, 0.3, 0.05), ended]);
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

// A variable-rate MP3 cut in half: its length frame promises twice what is there.
var cutVbr;
step("a cut variable-rate MP3", function () {
  cutVbr = A.play2d("res/cutvbr.mp3");
  ended = false;
  A.setFinishCallback(cutVbr, function () { ended = true; });
});
until("it plays", function () { return A.getState(cutVbr) === 1; });
step("its frames' length", function () {
  show("duration", near(A.getDuration(cutVbr), lengths.cutvbr, 0.0005));
  A.setCurrentTime(cutVbr, A.getDuration(cutVbr) - 0.2);
});
until("its end", function () { return ended; });

// Opened first, so that both play at once (the short one would end while the long one opens).
var cut, cutLong, opened = 0;
step("cut Ogg Vorbis files", function () {
  A.preload("res/cut.ogg", function () { opened++; });
  A.preload("res/cutlong.ogg", function () { opened++; });
});
until("both opened", function () { return opened === 2; });
step(null, function () {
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

// The half-hour MP3 is scanned on the worker thread: end() meanwhile cuts the scan off (nothing
// of it reaches the game) and the next play opens the file again.
var long, noise, endedBefore;
step("end() while a long file is still being opened", function () {
  long = A.play2d("res/long.mp3");
  show("still being opened: state, duration", [A.getState(long), A.getDuration(long)]);
  A.end();
  show("after end(): state, playing count", [A.getState(long), A.getPlayingAudioCount()]);
});
pause(100);
step("a long file opens and moves without holding up the frame", function () {
  long = A.play2d("res/long.mp3");
  show("opened on the worker: state, duration", [A.getState(long), A.getDuration(long)]);
  ended = false;
  A.setFinishCallback(long, function () { ended = true; });
});
until("the long file playing", function () { return A.getState(long) === 1; });
step("moved near its end", function () {
  var d = A.getDuration(long);
  show("duration: the frames' length", near(d, lengths.long, 0.001));
  var moved = A.setCurrentTime(long, d - 1);
  movedAt = soundTime();
  show("moved, still playing", [moved, A.getState(long)]);
  show("position", near(A.getCurrentTime(long), d - 1, 0.01));
});
until("the long file's end", function () { return ended; });
step("ended", function () { show("finished after its last second", near(soundTime() - movedAt, 1, 0.05)); });

var noiseEnded = false, preloaded = [];
step("random bytes named .mp3", function () {
  noise = A.play2d("res/noise.mp3");
  show("an id, the file not opened yet", [noise >= 0, A.getState(noise)]);
  A.setFinishCallback(noise, function (id, path) { noiseEnded = path; });
});
until("its end", function () { return noiseEnded; });
step("remembered as failed", function () {
  show("finish callback", noiseEnded);
  show("played again: refused, not opened again", [A.play2d("res/noise.mp3"), A.getPlayingAudioCount()]);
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

// Files replaced on disk between plays are opened anew, as if uncached: a cached short sound
// plays its new tone, a streamed one its new format and length; one that is no longer a sound
// ends its play with a line.
var changing = files.getWritablePath() + "changing.wav", streamCopy = files.getWritablePath() + "twelve.wav";
var change;
function playChanging(path) {
  step(null, function () {
    from = renderedFrames();
    change = A.play2d(path);
    ended = false;
    A.setFinishCallback(change, function () { ended = true; });
  });
  until(path + " playing or ended", function () { return A.getState(change) === 1 || ended; });
}
step("a cached file changed on disk", function () {
  files.writeDataToFile(files.getDataFromFile("res/blip.wav"), changing);
});
playChanging(changing);
step(null, function () { show("first: duration", A.getDuration(change)); });
until("its end", function () { return ended; });
step("replaced by another tone", function () {
  files.writeDataToFile(files.getDataFromFile("res/tone16.wav"), changing);
});
playChanging(changing);
step(null, function () { show("opened anew: duration", A.getDuration(change)); });
until("its end", function () { return ended; });
pause(150);
step("heard", function () { var c = heard(from).crossings; show("the new tone (1 kHz crossings)", c >= 298 && c <= 301); });
step("a streamed file replaced by one of another format", function () {
  files.writeDataToFile(files.getDataFromFile("res/twelve.wav"), streamCopy);
});
playChanging(streamCopy);
step(null, function () {
  show("first: duration", A.getDuration(change));
  A.stop(change);
  files.writeDataToFile(files.getDataFromFile("res/eleven.wav"), streamCopy);
});
playChanging(streamCopy);
step(null, function () {
  show("opened anew: duration, moved", [A.getDuration(change), A.setCurrentTime(change, 10.5)]);
  movedAt = soundTime();
});
until("its end", function () { return ended; });
step(null, function () { show("ended after its last half second", near(soundTime() - movedAt, 0.5, 0.05)); });
step("replaced by bytes that are not a sound", function () {
  files.writeStringToFile("not a sound", changing);
});
playChanging(changing);
step(null, function () {
  show("ended with its finish callback", [ended, A.getState(change)]);
  A.uncache(changing);
  A.uncache(streamCopy);
});

// A streamed file cut on disk while it plays (the driver, cut.py, truncates it in place between
// two markers in the writable folder): the play goes on from where it is moved, ends where the
// file now ends, and the decoding thread's line about it comes after the script's line of the
// frame of the move, even when the script keeps working after the move. Paused first, so the
// decoding thread stays well before the cut until the move.
var cutCopy = files.getWritablePath() + "cut.wav", cutNow = files.getWritablePath() + "cut-now";
var cutDone = files.getWritablePath() + "cut-done", streamed;
step("a streamed file cut on disk while it plays", function () {
  files.writeDataToFile(files.getDataFromFile("res/twelve.wav"), cutCopy);
  streamed = A.play2d(cutCopy);
  ended = false;
  A.setFinishCallback(streamed, function () { ended = true; });
});
until("it streams", function () { return A.getState(streamed) === 1; });
step(null, function () {
  A.pause(streamed);
  files.writeStringToFile("cut", cutNow);
});
until("the file cut to three seconds", function () { return files.isFileExist(cutDone); });
step("cut to three seconds, moved to 2.5 s", function () {
  A.resume(streamed);
  var moved = A.setCurrentTime(streamed, 2.5);
  movedAt = soundTime();
  // Busy work in the frame of the move: the decoding thread meets the cut meanwhile.
  for (var t = performance.now(); performance.now() - t < 5;) {}
  show("duration as opened, moved", [A.getDuration(streamed), moved]);
});
until("its end", function () { return ended; });
step("ended", function () {
  show("finished after the half second left", near(soundTime() - movedAt, 0.5, 0.05));
  A.uncache(cutCopy);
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
until("every id's end", function () { return Object.keys(ends).length === ids.length; });
pause(200);
step("each ended once", function () {
  show("finish callbacks once each", ids.every(function (id) { return ends[id] === 1; }));
  A.setMaxAudioInstance(24);
});
