// A game that saves every frame, run three times on one writable folder: first it saves; then
// the folder is read-only (mounted so by the test, as a disk remounted read-only after errors):
// every saved item reads back, each save of every frame is refused with a line, and the game
// keeps drawing frames until it ends itself; then the folder is writable again and everything
// works as before. Which run this is the game finds out from the store itself.
var storage = sys.localStorage;
var director = ge.Director.getInstance();
var items = [
  ["best score", "4200"],
  ["quotes \"and\\ \n a line", "kept \u263a"],
  ["", "the empty key"],
];
function saved() {
  return items.map(function (item) {
    var value = storage.getItem(item[0]);
    return JSON.stringify(item[0]) + "=" + JSON.stringify(value) + (value === item[1] ? "" : " (!)");
  }).join(" ");
}

var run;
if (storage.getItem("best score") === null) {
  run = "first";
} else {
  storage.setItem("probe", "written");
  run = storage.getItem("probe") === "written" ? "writable again" : "read-only";
}
log(run + " run; saved items: " + saved());
if (run === "first") {
  items.forEach(function (item) { storage.setItem(item[0], item[1]); });
  storage.setItem("frames saved", "0");
}

var frames = 0;
var scene = new ge.Scene();
director.runWithScene(scene);
director.getScheduler().schedule(function () {
  ++frames;
  // The game's save of every frame.
  storage.setItem("frames saved", String(frames));
  if (frames < 5) return;
  log("after " + frames + " frames (drawn: " + director.getTotalFrames() + "), frames saved: " +
      storage.getItem("frames saved") + "; saved items: " + saved());
  if (run === "read-only") {
    storage.removeItem("best score");
    storage.clear();
    log("after removeItem and clear: " + saved());
  } else if (run === "writable again") {
    storage.setItem("best score", "4300");
    log("a new best score: " + storage.getItem("best score") + ", probe " + storage.getItem("probe"));
    storage.setItem("best score", "4200");  // as it was, so that this run can be repeated
  }
  close();
}, scene, 0, false);
