// A restart of the script engine asked for from inside a request's own ontimeout, whose retry
// (sent from onloadend, the documented retry) is in flight when the restart comes: the retry
// ends in the next lifetime without reaching it (one "onloadend after restart" line), the first
// request's late answer raises nothing, and the send tried inside ontimeout was refused, not
// lost. The server holds its answers until the second lifetime has asked which lifetime it is.
require("port.js");
require("net_test.js");

var kept = [];
function first() {
  var xhr = net.trace(new XMLHttpRequest(), "a");
  var timedOut = xhr.ontimeout;
  xhr.ontimeout = function () {
    timedOut.call(this);
    log("a: restart asked for inside ontimeout; send() there is refused");
    __restartVM();
    this.timeout = 5000;
    this.send();
  };
  var ended = xhr.onloadend;
  xhr.onloadend = function () {
    ended.call(this);
    if (this.readyState !== 0) return;
    log("a: open from onloadend: " + this.open("GET", net.url("/slow?id=retry&ms=100")));
    this.send();
  };
  xhr.timeout = 150;
  xhr.open("GET", net.url("/slow?id=first&ms=0"));
  xhr.send();
  kept.push(xhr);
}

function second() {
  net.get("/wait?id=first", function () {
    net.get("/wait?id=retry", function () {
      net.afterFrames(10, function () {
        log("both answers came; nothing reached this lifetime");
        close();
      });
    });
  });
}

net.get("/lifetime", function (text) {
  log("lifetime " + text);
  if (text === "1") first(); else second();
});
