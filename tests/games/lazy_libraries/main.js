// Libraries that only one service needs are not part of the process until a game first uses
// that service; each is loaded by its first use. Each row: the library (a prefix of its file
// name) and what first uses it.
var services = [
  ["libGLU.so", "a filled path", function () {
    var g = ge.GraphicsNode.create();
    g.rect(0, 0, 10, 10);
    g.fill();
  }],
  ["libXss.so", "keeping the screen on", function () {
    ge.Device.setKeepScreenOn(true);
    ge.Device.setKeepScreenOn(false);
  }],
  ["libopenal.so", "opening the sound output", function () {
    jsb.AudioEngine.lazyInit();
  }],
  ["libsndfile.so", "preloading a sound", function () {
    jsb.AudioEngine.preload("res/tone.wav");
  }],
  ["libopencore-amrnb.so", "playing a voice message", function () {
    // One frame without speech ("|" is its header byte).
    var folder = ge.FileUtils.getInstance().getWritablePath() + "voicemsgs/";
    ge.FileUtils.getInstance().createDirectory(folder);
    ge.FileUtils.getInstance().writeStringToFile("#!AMR\n|", folder + "silence");
    GaleWin32Extra.play("silence", function () {});
  }],
  ["libgio-2.0.so", "a location request", function () {
    // To the test's location service (server.py), which never answers: nothing is logged.
    GaleWin32Extra.getLocation();
  }],
];

function mapped(prefix) {
  var maps = ge.FileUtils.getInstance().getStringFromFile("/proc/self/maps");
  return maps.split("\n").some(function (line) {
    var file = line.slice(line.lastIndexOf("/") + 1);
    return file.indexOf(prefix) === 0;
  });
}

services.forEach(function (row) {
  log(row[0] + " at start: " + (mapped(row[0]) ? "loaded" : "not loaded"));
});
services.forEach(function (row) {
  row[2]();
  log(row[0] + " after " + row[1] + ": " + (mapped(row[0]) ? "loaded" : "not loaded"));
});
close();
