// Helpers of the voice-message games. Steps run as the network games' do (net.run: one after
// another, each once the previous one called done(); the game closes after the last). Waits are
// in real time (sound devices run in it), checked every frame.
require("net_test.js");
var voice = (function () {
  var scheduler = ge.Director.getInstance().getScheduler();
  var files = ge.FileUtils.getInstance();
  var C = GaleWin32Extra;

  // Runs fn once `seconds` have passed.
  function after(seconds, fn) {
    var start = Date.now();
    var waiter = {
      update: function () {
        if (Date.now() - start < seconds * 1000) return;
        scheduler.unscheduleUpdate(this);
        fn();
      }
    };
    scheduler.scheduleUpdate(waiter, 0, false);
  }

  // Runs fn once test() is true (checked every frame), or with false after `limit` seconds: a
  // guard against a hang, so give it tens of seconds.
  function when(test, limit, fn) {
    var start = Date.now();
    var waiter = {
      update: function () {
        var ok = test();
        if (!ok && Date.now() - start < limit * 1000) return;
        scheduler.unscheduleUpdate(this);
        fn(ok);
      }
    };
    scheduler.scheduleUpdate(waiter, 0, false);
  }

  function folder() { return files.getWritablePath() + "voicemsgs/"; }
  // Whether the recording's temporary file holds `seconds` of sound (8 kHz, 16 bits, one
  // channel, after a header of 46 bytes): the recorder writes what it captures as it goes.
  function recorded(seconds) {
    return files.getFileSize(folder() + "temp_record.wav") >= 46 + seconds * 16000;
  }
  function bytes(name) { return files.getDataFromFile(name); }
  function u16(b, at) { return b[at] | b[at + 1] << 8; }
  function u32(b, at) { return (b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24) >>> 0; }
  function text(b, at, n) { return String.fromCharCode.apply(null, Array.prototype.slice.call(b, at, at + n)); }
  // The 16-bit samples of a WAV file's data chunk (found by its tag), as far as the file goes.
  function samples(b) {
    for (var at = 12; at + 8 <= b.length; at += 8 + u32(b, at + 4)) {
      if (text(b, at, 4) !== "data") continue;
      var out = [];
      for (var i = at + 8; i + 1 < b.length; i += 2) out.push((u16(b, i) << 16) >> 16);
      return out;
    }
    return [];
  }
  // Where `part` first occurs in `whole` (arrays of numbers), or -1.
  function find(whole, part) {
    outer: for (var i = 0; i + part.length <= whole.length; ++i) {
      for (var j = 0; j < part.length; ++j) if (whole[i + j] !== part[j]) continue outer;
      return i;
    }
    return -1;
  }
  // A finish callback that counts its calls and notes how long after `start` the first came.
  function counter(label) {
    var c = { calls: 0, start: Date.now(), elapsed: -1 };
    c.fn = function () {
      if (c.calls++ === 0) c.elapsed = Date.now() - c.start;
      if (label) log(label + " ran (call " + c.calls + ")");
    };
    return c;
  }

  return { C: C, files: files, after: after, when: when, run: net.run, folder: folder,
           recorded: recorded, bytes: bytes,
           u16: u16, u32: u32, text: text, samples: samples, find: find, counter: counter };
})();
