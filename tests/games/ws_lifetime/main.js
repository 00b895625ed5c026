// Sockets that script does not keep in a variable: one with event handlers lives until its close
// event has run, whatever collections come meanwhile; one without handlers, or whose handlers
// were cleared again, is collected (and closed). Nothing of a socket stays once it is closed and
// dropped: the bound objects come back to their count, and so does the memory after 1,000.
require("port.js");
require("net_test.js");
require("ws_test.js");
require("memory_scale.js");

var closedUrl = "ws://127.0.0.1:" + SERVER_PORTS.closed + "/";

function boundObjects() {
  forceGC();
  forceGC();
  return __jsc__.getJSBindingObjectCount();
}

// Resident memory in KiB, from the kernel's view of this process.
function residentKiB() {
  var status = ge.FileUtils.getInstance().getStringFromFile("/proc/self/status");
  var match = /VmRSS:\s+(\d+)/.exec(status);
  return match ? Number(match[1]) : -1;
}

// Opens `count` sockets at once, none kept by script; each sends one message, closes on its echo
// and reports its close to `closed`. With a label, what each socket saw goes to `seen[n]`: the
// sockets run side by side, so their events interleave in any order.
function openUnkept(count, label, closed, seen) {
  for (var i = 0; i < count; ++i) {
    (function (n) {
      if (label) seen[n] = [];
      var ws = new WebSocket(wsTest.url("/echo"));
      ws.onopen = function () { this.send(label + " " + n); };
      ws.onmessage = function (event) {
        if (label) seen[n].push(label + " " + n + ": echo " + event.data);
        this.close();
      };
      ws.onclose = function () {
        if (label) seen[n].push(label + " " + n + ": close, readyState " + this.readyState);
        closed();
      };
    })(i);
  }
}

var baseline = 0;

net.run([
  ["two sockets kept by nobody, collected for right after their constructors", function (done) {
    baseline = boundObjects();
    var left = 2, seen = [];
    openUnkept(2, "unkept", function () {
      if (--left > 0) return;
      seen.forEach(function (lines) { lines.forEach(function (line) { log(line); }); });
      net.afterFrames(2, function () {
        log("bound objects back after both closed: " + (boundObjects() === baseline));
        done();
      });
    }, seen);
    forceGC();
    forceGC();
    log("bound objects while they run: " + (__jsc__.getJSBindingObjectCount() - baseline));
  }],
  ["a socket without handlers is collected, and closed", function (done) {
    (function () { new WebSocket(wsTest.url("/tracked")); })();
    log("collected at once: " + (boundObjects() === baseline));
    done();
  }],
  ["handlers set and cleared again before the socket opens", function (done) {
    (function () {
      var ws = new WebSocket(wsTest.url("/echo"));
      ws.onopen = function () { log("never: open"); };
      ws.onclose = function () { log("never: close"); };
      ws.onopen = null;
      ws.onclose = undefined;
      log("handlers read back: " + ws.onopen + ", " + ws.onclose + ", " + ws.onmessage);
    })();
    log("collected at once: " + (boundObjects() === baseline));
    net.afterFrames(30, done);
  }],
  ["a handler that is not a function keeps nothing alive", function (done) {
    (function () {
      var ws = new WebSocket(wsTest.url("/echo"));
      ws.onmessage = 42;
      log("onmessage reads " + ws.onmessage);
    })();
    log("collected at once: " + (boundObjects() === baseline));
    done();
  }],
  ["a socket closed from its own onerror", function (done) {
    (function () {
      var ws = new WebSocket(closedUrl);
      ws.onerror = function () {
        log("error, readyState " + this.readyState + "; close()");
        this.close();
      };
      ws.onclose = function () {
        log("close, readyState " + this.readyState);
        net.afterFrames(2, function () {
          log("bound objects back: " + (boundObjects() === baseline));
          done();
        });
      };
    })();
    forceGC();
  }],
  ["1,000 sockets opened, used, closed and dropped, six times", function (done) {
    // The first rounds warm the allocator up (the sanitizer build's takes four); what a socket
    // left behind would still add up over the last two: 2,000 sockets' worth, where the bound
    // (8 MiB, times the memory scale of the sanitizer builds) is 4 KiB (16 KiB) a socket.
    var rounds = 6;
    var growthBound = 8192 * MEMORY_SCALE;
    var afterWarmUp = 0;
    (function round() {
      var left = 1000;
      openUnkept(1000, "", function () {
        if (--left > 0) return;
        net.afterFrames(2, function () {
          var bound = boundObjects();
          var rss = residentKiB();
          if (--rounds === 2) afterWarmUp = rss;
          log("round done: bound objects back " + (bound === baseline));
          if (rounds > 0) return round();
          var growth = rss - afterWarmUp;
          log("resident memory read: " + (rss > 0) + "; back after two more rounds (growth under " +
              "8 MiB times the memory scale): " + (growth < growthBound));
          if (growth >= growthBound) log("growth " + growth + " KiB");
          done();
        });
      });
      forceGC();
    })();
  }],
]);
