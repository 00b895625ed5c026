// The player's position where GIO cannot be loaded: the test's bus (server.py) would give a fix,
// but every request fails at once as without a location service (errcode 5), after one line
// naming the library; nothing waits or crashes. Run "available" asks the same bus with GIO there.
// GIO is not part of the process until the first request.
var C = GaleWin32Extra;

function mapped(prefix) {
  var maps = ge.FileUtils.getInstance().getStringFromFile("/proc/self/maps");
  return maps.split("\n").some(function (line) {
    return line.slice(line.lastIndexOf("/") + 1).indexOf(prefix) === 0;
  });
}

log("libgio-2.0.so at start: " + (mapped("libgio-2.0.so") ? "loaded" : "not loaded"));
log("first getLocation: " + C.getLocation());
log("startLocation: " + C.startLocation());

var director = ge.Director.getInstance();
var scene = new ge.Scene();
var ticker = new ge.Node();
scene.addChild(ticker);
director.runWithScene(scene);

// Polls (each poll starts a request when none runs) until a request has answered; 45 s is a
// guard against a hang (the frame cap allows a minute).
var started = Date.now();
ticker.update = function () {
  var text = C.getLocation();
  var answer = JSON.parse(text);
  if (answer.errcode === 0 && answer.gpsLat === 0 && Date.now() - started < 45000) return;
  log("answer: " + text);
  log("startLocation after it: " + C.startLocation());
  log("libgio-2.0.so: " + (mapped("libgio-2.0.so") ? "loaded" : "not loaded"));
  close();
};
ticker.scheduleUpdate();
