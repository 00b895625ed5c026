// Voice functions without a capture device (OpenAL's null output has none): the result codes,
// names that are refused, voices that cannot be played, a voice played on the null output (or,
// in the run without any output, refused), and hostile arguments.
require("voice_test.js");
var C = voice.C, files = voice.files;
var folder = voice.folder();
function show(label, value) { log(label + ": " + value); }

if (files.isDirectoryExist(folder)) files.removeDirectory(folder);
files.createDirectory(folder);
// 25 frames of type 15 (no data): half a second of silence. "|" is the header byte 0x7C.
files.writeStringToFile("#!AMR\n" + new Array(26).join("|"), folder + "silence");
files.writeStringToFile("#!AMR\n", folder + "empty");
files.writeStringToFile("hello", folder + "damaged");

// Calls play and tells whether its callback ran before it returned.
function play(name, extra) {
  var ran = 0;
  var result = C.play(name, function () { ++ran; });
  return result + (ran ? ", callback at once" : ", no callback yet") + (extra || "");
}

voice.run([
  ["nothing recorded", function (done) {
    show("finishRecord", C.finishRecord());
    show("cancelRecord", C.cancelRecord());
    done();
  }],
  ["no capture device", function (done) {
    show("startRecord", C.startRecord("a"));
    show("finishRecord", C.finishRecord());
    show("a temporary file was made", files.isFileExist(folder + "temp_record.wav"));
    done();
  }],
  ["names that are refused", function (done) {
    ["", ".", "..", "a/b", "../escape", "/absolute", "nul\0byte", "temp_record.wav",
     new Array(257).join("a"),
     new Array(1000001).join("x")].forEach(function (name) {
      var label = name.length > 20 ? name.length + " characters" : JSON.stringify(name);
      log(label + ": startRecord " + C.startRecord(name) + ", play " + play(name));
    });
    done();
  }],
  ["names that pass (no capture device: -1)", function (done) {
    [new Array(256).join("a"), "...", ".hidden", "voix d'été", "a\\b"].forEach(function (name) {
      var label = name.length > 20 ? name.length + " characters" : JSON.stringify(name);
      log(label + ": startRecord " + C.startRecord(name));
    });
    done();
  }],
  ["voices that cannot be played", function (done) {
    log("missing: play " + play("missing"));
    log("damaged: play " + play("damaged"));
    log("the temporary file after a voice that did not decode: " +
        files.isFileExist(folder + "temp_record.wav"));
    done();
  }],
  ["a silent voice on the output", function (done) {
    var played = voice.counter();
    var result = C.play("silence", played.fn);
    show("play", result);
    show("callback calls when play returned", played.calls);
    voice.when(function () { return played.calls > 0; }, 30, function () {
      // Only a voice that plays (0) is timed: it cannot end before its half second has played
      // out. Without an output the callback ran within play, shown above; the time that took is
      // the decode's, however slow the machine is.
      if (result === 0) show("the callback came after the half second", played.elapsed >= 300);
      voice.after(0.3, function () {
        show("callback calls", played.calls);
        var empty = voice.counter();
        show("empty voice: play", C.play("empty", empty.fn) + ", callback calls " + empty.calls);
        voice.after(0.3, function () {
          show("empty voice: callback calls", empty.calls);
          done();
        });
      });
    });
  }],
  ["hostile arguments", function (done) {
    show("play()", C.play());
    show("play(\"missing\")", C.play("missing"));
    show("startRecord()", C.startRecord());
    show("startRecord(\"a\", \"b\")", C.startRecord("a", "b"));
    show("cancelRecord(1)", C.cancelRecord(1));
    show("finishRecord(null)", C.finishRecord(null));
    show("play(\"missing\", 5)", C.play("missing", 5));
    show("play(\"missing\", {})", C.play("missing", {}));
    show("play of a proxy name", play(new Proxy({}, {})));
    show("play with a proxy callback", C.play("..", new Proxy(function () { log("the proxy was called"); }, {})));
    show("startRecord(NaN)", C.startRecord(NaN));
    show("startRecord(undefined)", C.startRecord(undefined));
    show("startRecord of a throwing name", C.startRecord({ toString: function () { throw new Error("no"); } }));
    show("play.call(5, \"..\", null)", C.play.call(5, "..", null));
    done();
  }],
]);
