// sys.localStorage across a restart of the virtual machine: the first lifetime stores, the
// second reads what it stored. "phase" tells the lifetimes apart (and a run that stopped half
// way starts over).
var storage = sys.localStorage;
var phase = storage.getItem("phase");
log((phase === "restarted" ? "second" : "first") + " lifetime; sys kept " + sys.platformName + ", functions " +
    ["getItem", "removeItem", "setItem", "clear"].map(function (n) {
      return typeof storage[n];
    }).join(" "));
var items = [
  ["plain", "value"],
  ["quotes '\"`", "it's \"quoted\""],
  ["nul\u0000inside", "a\u0000b\u0000"],
  ["", "the empty key"],
  ["empty value", ""],
  ["unicode \u263a", "\ud83d\ude00"],
  ["sql", "'); DROP TABLE data; --"],
];
function show() {
  return items.map(function (item) {
    var value = storage.getItem(item[0]);
    return JSON.stringify(item[0]) + "=" + JSON.stringify(value) + (value === item[1] ? "" : " (!)");
  }).join(" ");
}
if (phase !== "restarted") {
  storage.clear();
  items.forEach(function (item) { storage.setItem(item[0], item[1]); });
  storage.setItem(5, 6);
  storage.setItem("big", new Array(100001).join("x"));
  storage.setItem("gone", "soon");
  storage.removeItem("gone");
  log("stored: " + show());
  log("numbers are text: " + JSON.stringify(storage.getItem(5)) + " " +
      JSON.stringify(storage.getItem("5")) + ", missing " + storage.getItem("never stored") +
      ", removed " + storage.getItem("gone") + ", big " + storage.getItem("big").length);
  storage.getItem();
  storage.removeItem();
  storage.setItem("only a key");
  storage.clear("with an argument");
  log("not cleared: " + storage.getItem("plain"));
  storage.setItem("phase", "restarted");
  __restartVM();
} else {
  log("after the restart: " + show() + ", big " + storage.getItem("big").length);
  storage.setItem("phase", "done");
  close();
}
