// The player's position from a location service on the bus (tests/tools/geoclue_test_bus.py via
// server.py): the first request is refused, the second gives a fix, the third cannot be read,
// later ones never answer. Each getLocation starts a request when none runs; a running one is never started twice,
// and a text shows the state of the last request that answered.
// The script stays busy for a second after the first request, long enough for the service's
// refusal to arrive: its answer and its line reach the game only at the next frame, so the
// running script still sees the state it started with.
var C = GaleWin32Extra;
log("first getLocation (starts the first request): " + C.getLocation());
for (var until = Date.now() + 1000; Date.now() < until;) {}
log("startLocation while it runs: " + C.startLocation());

var director = ge.Director.getInstance();
var scene = new ge.Scene();
var ticker = new ge.Node();
scene.addChild(ticker);
director.runWithScene(scene);

// Each step polls getLocation until its test holds.
var steps = [
  ["refused", function (a) { return a.errcode === 7; }],
  ["a fix", function (a) { return a.gpsStat === "open" && a.gpsLat !== 0; }],
  ["unreadable", function (a) { return a.errcode === 6; }],
];
var started = Date.now();
ticker.update = function () {
  if (Date.now() - started > 45000) {  // a guard against a hang (the frame cap allows a minute)
    log("no answer in time: " + C.getLocation());
    close();
    return;
  }
  var text = C.getLocation();
  if (!steps[0][1](JSON.parse(text))) return;
  log(steps[0][0] + ": " + text);
  if (steps[0][0] === "refused")
    log("startLocation after the refusal: " + C.startLocation());
  steps.shift();
  if (steps.length) return;
  C.getLocation(1);
  C.startLocation(null);
  C.openGPSSetting("settings");
  close();
};
ticker.scheduleUpdate();
