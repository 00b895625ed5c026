// Objects dropped by script: one never sent is collected at once; one whose request runs stays
// alive (and its events come) until the request ends; one whose request was aborted is collected
// while the transfer still runs, and the late answer finds nothing to call.
require("port.js");
require("net_test.js");

function wait(id, then) {
  net.get("/wait?id=" + id, function () { net.afterFrames(10, then); });
}

net.run([
  ["objects never sent", function (done) {
    for (var i = 0; i < 3; ++i) new XMLHttpRequest().open("GET", net.url("/slow"));
    log("forceGC");
    forceGC();
    log("after forceGC");
    done();
  }],
  ["requests in flight keep their objects", function (done) {
    var left = 2;
    [["one", 300], ["two", 600]].forEach(function (request) {
      var xhr = new XMLHttpRequest();
      xhr.onload = function () { log(this.responseText + ": load"); };
      xhr.onloadend = function () {
        log(this.responseText + ": loadend");
        if (--left === 0) net.afterFrames(2, collectAfterEnd);
      };
      xhr.open("GET", net.url("/slow?ms=" + request[1] + "&id=" + request[0]));
      xhr.send();
    });
    log("forceGC with two requests in flight");
    forceGC();
    log("after forceGC");
    function collectAfterEnd() {
      log("forceGC after both ended");
      forceGC();
      log("after forceGC");
      done();
    }
  }],
  ["an aborted object is collected while its transfer runs", function (done) {
    (function () {
      var xhr = new XMLHttpRequest();
      xhr.onloadend = function () { log("aborted: loadend"); };
      xhr.onload = function () { log("never: load"); };
      xhr.open("GET", net.url("/slow?ms=300&id=aborted"));
      xhr.send();
      xhr.abort();
    })();
    log("forceGC after the abort");
    forceGC();
    log("after forceGC");
    wait("aborted", function () { log("the late answer came"); done(); });
  }],
  // A pause menu sets the game's scheduler aside; a request sent before it ends (refused at once)
  // and is collected and destroyed meanwhile; then the game's scheduler comes back. Nothing of the request may
  // be left on it: 30 frames (half a second) give a timer of 200 ms that stayed there the time
  // to run on the freed object.
  ["ten pause menus: a request ends and is collected while the game's scheduler is set aside",
   function (done) {
    var director = ge.Director.getInstance();
    var game = director.getScheduler();
    var round = 0;
    function oneRound() {
      ++round;
      var menu = new ge.Scheduler();
      (function () {
        var xhr = new XMLHttpRequest();
        xhr.timeout = 200;
        xhr.onerror = function () { log("round " + round + ": refused"); };
        xhr.ontimeout = function () { log("round " + round + ": timeout"); };
        xhr.onloadend = function () {
          net.afterFrames(1, function () {
            forceGC();
            // The collected object is destroyed at the end of this frame, the menu's still.
            net.afterFrames(2, function () {
              director.setScheduler(game);
              net.afterFrames(30, round < 10 ? oneRound : done);
            }, menu);
          }, menu);
        };
        xhr.open("GET", net.url("/", SERVER_PORTS.closed));
        xhr.send();
      })();
      director.setScheduler(menu);
    }
    oneRound();
  }],
]);
