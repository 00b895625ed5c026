// Requests in flight when the script engine restarts end in the next lifetime without reaching
// it: the old objects are retained until then, and their events go nowhere. The server holds
// their answers until the second lifetime has asked which lifetime it is.
require("port.js");
require("net_test.js");

var kept = [];
function first() {
  var opened = new XMLHttpRequest();  // never sent: nothing keeps it across the restart
  opened.open("GET", net.url("/slow?id=never"));
  var slow = net.trace(new XMLHttpRequest(), "slow");
  slow.open("GET", net.url("/slow?id=plain&ms=100"));
  slow.send();
  var timed = net.trace(new XMLHttpRequest(), "timed");
  timed.timeout = 2000;  // the restart (at the next frame) removes this timer
  timed.open("GET", net.url("/slow?id=timed&ms=200"));
  timed.send();
  var swapped = net.trace(new XMLHttpRequest(), "swapped");
  swapped.timeout = 2000;  // its timer follows the pause menu's scheduler; the restart removes it
  swapped.open("GET", net.url("/slow?id=swapped&ms=100"));
  swapped.send();
  var director = ge.Director.getInstance();
  // An object made under the game's event dispatcher and collected while another one is
  // installed leaves no reset listener behind in the game's, which the restart then raises.
  var gameDispatcher = director.getEventDispatcher();
  (function () { new XMLHttpRequest(); })();
  director.setEventDispatcher(new ge.EventDispatcher());
  forceGC();
  kept.push(opened, slow, timed, swapped);
  net.afterFrames(2, function () {
    director.setEventDispatcher(gameDispatcher);
    director.setScheduler(new ge.Scheduler());
    log("restarting with three requests in flight under a pause menu's scheduler");
    __restartVM();
  });
}

function second() {
  net.get("/wait?id=plain", function () {
    net.get("/wait?id=timed", function () {
      net.get("/wait?id=swapped", function () {
        net.afterFrames(10, function () {
          log("the old requests ended; nothing reached this lifetime");
          close();
        });
      });
    });
  });
}

net.get("/lifetime", function (text) {
  log("lifetime " + text);
  if (text === "1") first(); else second();
});
