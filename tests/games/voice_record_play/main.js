// Recording from the capture device (a private PulseAudio server hearing a 440 Hz tone) into a
// voice file, playing it through OpenAL's wave output (a file), the finish callback, what
// stops what, a link at the recording's working file, and a restart while a recording runs.
require("voice_test.js");
var C = voice.C, files = voice.files;
var marker = files.getWritablePath() + "restart-marker.txt";
var folder = voice.folder();
var frames = 0;  // of the recorded voice

function show(label, value) { log(label + ": " + value); }

function afterRestart() {
  files.removeFile(marker);
  show("after the restart, finishRecord", C.finishRecord());
  show("the voice recorded before the restart exists", files.isFileExist(folder + "v4"));
  // Longer than the voice whose playback the restart cut: its callback never comes.
  voice.after(1.5, function () {
    log("nothing of the earlier lifetime reached this one");
    close();
  });
}

var steps = [
  ["a recording", function (done) {
    // fixtures.py left a link to a file of the player's at the temporary file's name.
    show("startRecord", C.startRecord("v1"));
    show("the temporary file exists while recording", files.isFileExist(folder + "temp_record.wav"));
    show("the player's file the link named is untouched",
         files.getStringFromFile(files.getWritablePath() + "players-own.wav") === "the player's own file");
    show("the voice file exists while recording", files.isFileExist(folder + "v1"));
    // Recorded sound, not time: the voice is three and a half seconds long however late the
    // capture runs.
    voice.when(function () { return voice.recorded(3.5); }, 30, function () {
      show("finishRecord", C.finishRecord());
      var wav = voice.bytes(folder + "temp_record.wav");
      var data = wav.length - 46;
      show("RIFF WAVE, fmt of 18 bytes, data", voice.text(wav, 0, 4) + " " + voice.text(wav, 8, 8) +
           " " + voice.u32(wav, 16) + " " + voice.text(wav, 38, 4));
      show("format, channels, rate, byte rate, block, bits, extra",
           [voice.u16(wav, 20), voice.u16(wav, 22), voice.u32(wav, 24), voice.u32(wav, 28),
            voice.u16(wav, 32), voice.u16(wav, 34), voice.u16(wav, 36)].join(", "));
      show("sizes fixed at the stop", voice.u32(wav, 4) === wav.length - 8 && voice.u32(wav, 42) === data);
      // The tone (amplitude 8000) arrives a moment after the start.
      var pcm = voice.samples(wav), loud = 0;
      for (var i = 0; i < pcm.length; ++i) if (Math.abs(pcm[i]) > 6000) ++loud;
      show("at least half a second of the tone was recorded", loud > 8000 * 0.5);
      var amr = voice.bytes(folder + "v1");
      frames = (amr.length - 6) / 32;
      var headers = true;
      for (var f = 0; f < frames; ++f) headers = headers && amr[6 + 32 * f] === 0x3C;
      show("the voice file", voice.text(amr, 0, 6) === "#!AMR\n" ? "#!AMR magic" : "no magic");
      show("whole 12.2 kbit/s frames, one per 320 recorded bytes",
           frames === Math.floor(data / 320) && headers && frames >= 50);
      done();
    });
  }],
  ["playing it", function (done) {
    var played = voice.counter();
    show("play", C.play("v1", played.fn));
    show("callback calls when play returned", played.calls);
    var length = frames * 20;
    voice.when(function () { return played.calls > 0; }, 30, function () {
      show("the callback came after the sound", played.elapsed >= length - 200);
      voice.after(0.6, function () {
        show("callback calls", played.calls);
        var decoded = voice.samples(voice.bytes(folder + "temp_record.wav"));
        show("the temporary file holds the decoded voice", decoded.length === frames * 160);
        var out = voice.samples(voice.bytes(files.getWritablePath() + "played.wav"));
        var start = 0;
        while (start < decoded.length && decoded[start] === 0) ++start;
        var at = voice.find(out, decoded.slice(start, start + 64));
        show("the output played the decoded voice sample for sample",
             at >= 0 && voice.find(out.slice(at, at + decoded.length - start), decoded.slice(start)) === 0);
        done();
      });
    });
  }],
  ["nothing to finish", function (done) {
    show("finishRecord", C.finishRecord());
    show("cancelRecord", C.cancelRecord());
    done();
  }],
  ["play during a recording", function (done) {
    show("startRecord", C.startRecord("v2"));
    voice.after(1, function () {
      var played = voice.counter("the callback");
      show("play", C.play("v1", played.fn));
      show("finishRecord (the recording was cancelled)", C.finishRecord());
      show("the cancelled voice exists", files.isFileExist(folder + "v2"));
      show("cancelRecord", C.cancelRecord());
      show("callback calls when cancelRecord returned", played.calls);
      voice.after(0.5, done);
    });
  }],
  ["a playback replaced, then stopped by startRecord", function (done) {
    var first = voice.counter("the replaced playback's callback");
    var second = voice.counter("the second playback's callback");
    show("play", C.play("v1", first.fn));
    show("play again", C.play("v1", second.fn));
    voice.after(0.3, function () {
      show("callback calls before the stop", first.calls + ", " + second.calls);
      show("startRecord", C.startRecord("v3"));
      voice.after(0.5, function () {
        show("cancelRecord", C.cancelRecord());
        done();
      });
    });
  }],
  ["a stopped playback's callback comes after a new play", function (done) {
    var stopped = voice.counter("the stopped playback's callback");
    var next = voice.counter("the next playback's callback");
    show("play", C.play("v1", stopped.fn));
    show("cancelRecord", C.cancelRecord());
    show("play", C.play("v1", next.fn));
    voice.after(0.3, function () {
      show("callback calls", stopped.calls + ", " + next.calls);
      show("cancelRecord", C.cancelRecord());
      voice.after(0.3, done);
    });
  }],
  ["play from inside the callback", function (done) {
    var inner = voice.counter("the inner callback");
    show("play", C.play("v1", function () {
      log("the outer callback ran");
      show("play from the callback", C.play("v1", inner.fn));
      show("play from the callback with a bad name", C.play("", function () {
        log("the bad name's callback ran at once");
      }));
    }));
    show("cancelRecord", C.cancelRecord());
    voice.after(0.5, function () {
      show("cancelRecord", C.cancelRecord());
      voice.after(0.5, done);
    });
  }],
  ["a voice folder that cannot be made", function (done) {
    var writable = files.getWritablePath();
    files.setWritablePath(folder + "v1/");  // below a file
    show("startRecord", C.startRecord("x"));
    files.setWritablePath(writable);
    done();
  }],
  ["a restart while playing and recording", function (done) {
    show("play", C.play("v1", function () { log("the callback of the earlier lifetime ran"); }));
    show("startRecord", C.startRecord("v4"));
    files.writeStringToFile("restarted", marker);
    __restartVM();
  }],
];

// The harness empties the writable folder before each run: the marker is there only after the
// restart of this run.
if (files.isFileExist(marker)) afterRestart();
else voice.run(steps);
