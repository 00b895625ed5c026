// The capture device goes away during a recording (its sound server ends): the recording stops
// there, and what was captured becomes the voice.
require("port.js");
require("voice_test.js");
var C = voice.C, files = voice.files;
var folder = voice.folder();
function show(label, value) { log(label + ": " + value); }
// Held until cleanup, so its finalizer line never lands between the steps' lines.
var stopRequest = null;

voice.run([
  ["recording until the device goes away", function (done) {
    if (files.isDirectoryExist(folder)) files.removeDirectory(folder);
    show("startRecord", C.startRecord("kept"));
    voice.when(function () { return voice.recorded(2); }, 30, function () {
      var xhr = stopRequest = new XMLHttpRequest();
      xhr.open("GET", "http://127.0.0.1:" + SERVER_PORT + "/stop-pulse");
      xhr.onloadend = function () {
        show("the sound server ended", this.responseText);
        voice.after(1, done);
      };
      xhr.send();
    });
  }],
  ["what was captured stays", function (done) {
    show("finishRecord", C.finishRecord());
    var amr = voice.bytes(folder + "kept");
    show("the voice holds at least half a second", amr.length >= 6 + 25 * 32 && (amr.length - 6) % 32 === 0);
    show("startRecord without the device", C.startRecord("again"));
    var played = voice.counter();
    show("play", C.play("kept", played.fn));
    voice.when(function () { return played.calls > 0; }, 30, function (ok) {
      show("the callback ran", ok);
      done();
    });
  }],
]);
