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
  kept.push(opened, slow, timed);
  log("restarting with two requests in flight");
  __restartVM();
}

function second() {
  net.get("/wait?id=plain", function () {
    net.get("/wait?id=timed", function () {
      net.afterFrames(10, function () {
        log("both old requests ended; nothing reached this lifetime");
        close();
      });
    });
  });
}

net.get("/lifetime", function (text) {
  log("lifetime " + text);
  if (text === "1") first(); else second();
});
