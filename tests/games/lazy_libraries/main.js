// Libraries that only one service needs are not part of the process until a game first uses
// that service; each is loaded by its first use. Each row: the library (a prefix of its file
// name), what first uses it and a function doing that (given `done` when it ends later).
require("port.js");
require("zip_update_test.js");
var request;  // the web request, kept to the end so its clean-up has one place in the log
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
  // A font file needs FreeType alone; a family name is looked up with fontconfig.
  ["libfreetype.so", "a label from a font file", function () {
    ge.Label.createWithTTF("Hi", "res/font.ttf", 20, { width: 0, height: 0 }, 0, 0).getContentSize();
  }],
  ["libfontconfig.so", "a label in a system font", function () {
    ge.Label.createWithSystemFont("Hi", "sans-serif", 20).getContentSize();
  }],
  // The hot update below downloads too: the web request comes first.
  ["libcurl.so", "a web request", function (done) {
    // Port 9 (discard) on loopback: nothing listens, the request fails without leaving the host.
    request = new XMLHttpRequest();
    request.onloadend = done;
    request.open("GET", "http://127.0.0.1:9/");
    request.send();
  }],
  ["libsqlite3.so", "storing an item", function () {
    sys.localStorage.setItem("lazy", "stored");
    sys.localStorage.getItem("lazy");
  }],
  ["libminizip.so", "an update extracting an archive", function (done) {
    zipUpdate(ge.FileUtils.getInstance().getWritablePath() + "update/", function (code) {
      if (code === 8 || code === 9) done();
    });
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
(function next(i) {
  if (i === services.length) return close();
  var row = services[i];
  function after() {
    log(row[0] + " after " + row[1] + ": " + (mapped(row[0]) ? "loaded" : "not loaded"));
    next(i + 1);
  }
  if (row[2].length > 0) return row[2](after);
  row[2]();
  after();
})(0);
