// An XMLHttpRequest called again from inside its own events (docs/ARCHITECTURE.md, XHR): every
// event handler x what it calls on its own object (send(), open() and send(), abort()). What is
// accepted is a request that ends exactly once (load, error, timeout or abort, then loadend), in
// order; what the object cannot take at that moment is refused with a line (expected.stderr),
// never accepted and lost; nothing is raised after the object's last loadend, and the object is
// collected once its requests ended. Then re-entry at depth, collections inside every handler,
// objects dropped by script inside their handlers, and the retries of twenty objects at once.
require("port.js");
require("net_test.js");

var EVENTS = ["onloadstart", "onreadystatechange", "onload", "onerror", "ontimeout", "onabort",
              "onloadend"];
var serial = 0;

// Opens a request whose answer comes after `ms`, with an id of its own that `rec` remembers
// when the open is accepted, so that the case waits for that answer; open's result.
function openSlow(xhr, rec, ms) {
  var id = "s" + ++serial;
  var opened = xhr.open("GET", net.url("/slow?id=" + id + "&ms=" + ms));
  if (opened) rec.ids.push(id);
  return opened;
}

// How the first request goes, so that the handler under test comes:
//   load     answered at once (its timer of 2 s never runs out)
//   timeout  150 ms timeout, answered after 1000 ms (the late answer must raise nothing)
//   error    a closed port (a transport failure)
//   abort    the game aborts right after send; answered after 1000 ms
//   long     1 s timeout, answered after 2 s (time for a collection while it is in flight)
var KINDS = {
  long: function (xhr, rec) { xhr.timeout = 1000; openSlow(xhr, rec, 2000); },
  load: function (xhr, rec) { xhr.timeout = 2000; openSlow(xhr, rec, 0); },
  timeout: function (xhr, rec) { xhr.timeout = 150; openSlow(xhr, rec, 1000); },
  error: function (xhr) { xhr.timeout = 2000; xhr.open("GET", net.url("/", SERVER_PORTS.closed)); },
  abort: function (xhr, rec) { xhr.timeout = 150; openSlow(xhr, rec, 1000); },
};

// What a handler calls on its own object; a retry takes a timeout of 5 s and an answer that
// comes after 200 ms, so it loads.
var CALLS = {
  "send()": function (xhr) {
    xhr.timeout = 5000;
    xhr.send();
  },
  "open() + send()": function (xhr, rec) {
    log("    open: " + openSlow(xhr, rec, 200));
    xhr.timeout = 5000;
    xhr.send();
  },
  "abort()": function (xhr) { xhr.abort(); },
};

// Runs one case (net.run logs its title): a fresh object, reachable from script only through `rec` (dropped at the end)
// and its own handlers' `this`. Every event is logged; `hooks[name]` (optional) runs inside the
// handler `name` after the log line, with the object, the record and the count of that event.
function runCase(kind, hooks, done) {
  var rec = { xhr: new XMLHttpRequest(), ids: [], counts: {}, loadstarts: 0, loadends: 0,
              finishing: false, after: 0 };
  EVENTS.forEach(function (name) {
    rec.counts[name] = 0;
    rec.xhr[name] = function () {
      var n = ++rec.counts[name];
      if (name === "onloadstart") ++rec.loadstarts;
      if (name === "onloadend") ++rec.loadends;
      if (rec.finishing) ++rec.after;
      log("  " + name.substring(2) + ", readyState " + this.readyState + ", status " +
          this.status + (rec.finishing ? "  <- after the last loadend" : ""));
      if (hooks[name]) hooks[name](this, rec, n);
      if (name === "onloadend" && rec.loadends === rec.loadstarts && !rec.finishing) {
        rec.finishing = true;
        net.afterFrames(1, finish);
      }
    };
  });
  KINDS[kind](rec.xhr, rec);
  // A send made by the handler of open's readystatechange has already started the request.
  if (rec.loadstarts === 0) rec.xhr.send();
  if (kind === "abort") rec.xhr.abort();
  if (hooks.afterSend) hooks.afterSend(rec);

  // Every slow answer of the case is out, and a few frames more: whatever it could still raise
  // has been raised by then.
  function finish() {
    var ids = rec.ids.slice();
    (function next() {
      if (ids.length > 0) {
        net.get("/wait?id=" + ids.shift(), next);
        return;
      }
      net.afterFrames(10, report);
    })();
  }
  function report() {
    var c = rec.counts;
    log("  => sends accepted " + rec.loadstarts + ", loadends " + rec.loadends + " (load " +
        c.onload + ", error " + c.onerror + ", timeout " + c.ontimeout + ", abort " + c.onabort +
        "); raised after the last loadend: " + rec.after);
    rec.xhr = null;
    log("  forceGC: the object is collected");
    forceGC();
    done();
  }
}

// The table: the handler, the first request that brings it, and which of its calls acts.
var HANDLERS = [
  ["onloadstart", "timeout"],
  ["onreadystatechange", "load", "of open (readyState 1)", function (xhr) { return xhr.readyState === 1; }],
  ["onreadystatechange", "load", "of the answer (readyState 4)", function (xhr) { return xhr.readyState === 4; }],
  ["onload", "load"],
  ["onerror", "error"],
  ["ontimeout", "timeout"],
  ["onreadystatechange", "abort", "of abort (readyState 4)", function (xhr) { return xhr.readyState === 4; }],
  ["onabort", "abort"],
  ["onloadend", "load", "after a load"],
  ["onloadend", "error", "after a transport failure"],
  ["onloadend", "timeout", "after a timeout"],
  ["onloadend", "abort", "after an abort"],
];

var steps = [];
HANDLERS.forEach(function (h) {
  Object.keys(CALLS).forEach(function (callName) {
    var title = h[0] + (h[2] ? " " + h[2] : "") + " calls " + callName + " (" + h[1] + ")";
    steps.push([title, function (done) {
      var hooks = {};
      var acted = false;
      hooks[h[0]] = function (xhr, rec) {
        if (acted || (h[3] && !h[3](xhr))) return;
        acted = true;
        log("    " + callName);
        CALLS[callName](xhr, rec);
        log("    back: readyState " + xhr.readyState);
      };
      runCase(h[1], hooks, done);
    }]);
  });
});

// Re-entry at depth.
steps.push(["a retry that times out and retries again, twice, then loads", function (done) {
  runCase("timeout", {
    ontimeout: function (xhr) {
      log("    send() from ontimeout");
      xhr.send();
    },
    onloadend: function (xhr, rec, n) {
      if (xhr.readyState !== 0) return;
      log("    open: " + openSlow(xhr, rec, n < 3 ? 1000 : 200));
      xhr.timeout = n < 3 ? 150 : 5000;
      xhr.send();
    },
  }, done);
}]);
steps.push(["an abort inside the retry's onloadstart", function (done) {
  runCase("timeout", {
    onloadstart: function (xhr, rec, n) {
      if (n !== 2) return;
      log("    abort() from the retry's onloadstart");
      xhr.abort();
      log("    send() after it: refused");
      xhr.send();
    },
    onloadend: function (xhr, rec, n) {
      if (n !== 1) return;
      log("    open: " + openSlow(xhr, rec, 200));
      xhr.send();
    },
  }, done);
}]);

// Collections inside every handler of objects that script dropped, also from inside a handler.
function collecting(then) {
  var hooks = {};
  EVENTS.forEach(function (name) {
    hooks[name] = function (xhr, rec, n) {
      forceGC();
      log("    forceGC inside " + name + ": the object is still here, readyState " +
          xhr.readyState);
      if (then[name]) then[name](xhr, rec, n);
    };
  });
  hooks.afterSend = then.afterSend;
  return hooks;
}
steps.push(["a collection inside every handler and one in flight: a timeout, then a retry",
            function (done) {
  runCase("long", collecting({
    onloadstart: function (xhr, rec, n) {
      if (n !== 1) return;
      rec.xhr = null;
      net.afterFrames(1, function () {
        log("    forceGC while the request is in flight");
        forceGC();
      });
    },
    onloadend: function (xhr, rec, n) {
      if (n !== 1) return;
      openSlow(xhr, rec, 200);
      xhr.timeout = 5000;
      xhr.send();
    },
  }), done);
}]);
steps.push(["a collection inside every handler: an abort from onloadstart", function (done) {
  runCase("timeout", collecting({
    afterSend: function (rec) { rec.xhr = null; },
    onloadstart: function (xhr) { xhr.abort(); forceGC(); },
  }), done);
}]);
steps.push(["a collection inside every handler: a transport failure, retried once from onloadend",
            function (done) {
  runCase("error", collecting({
    afterSend: function (rec) { rec.xhr = null; },
    onloadend: function (xhr, rec, n) { if (n === 1) xhr.send(); },
  }), done);
}]);

// Twenty objects at once, dropped by script, each retrying as games do;
// `retry` is the object's ontimeout or onloadend hook.
function twenty(title, hookName, retry) {
  steps.push([title, function (done) {
    var totals = { loadstart: 0, loadend: 0, load: 0, timeout: 0 };
    var ids = [];
    var left = 20;
    // Opens with an answer after `ms` that is waited for when the open is accepted.
    function openSlow(xhr, ms) {
      var id = "t" + ++serial;
      var opened = xhr.open("GET", net.url("/slow?id=" + id + "&ms=" + ms));
      if (opened) ids.push(id);
      return opened;
    }
    for (var i = 0; i < 20; ++i) {
      (function () {
        var xhr = new XMLHttpRequest();
        var mine = { loadstart: 0, loadend: 0 };
        xhr.onloadstart = function () { ++totals.loadstart; ++mine.loadstart; };
        xhr.onload = function () { ++totals.load; };
        xhr.ontimeout = function () {
          ++totals.timeout;
          if (hookName === "ontimeout") retry(this, openSlow);
        };
        xhr.onloadend = function () {
          ++totals.loadend;
          ++mine.loadend;
          if (hookName === "onloadend") retry(this, openSlow);
          if (mine.loadend === mine.loadstart && --left === 0) net.afterFrames(1, waitAll);
        };
        xhr.timeout = 150;
        openSlow(xhr, 1000);
        xhr.send();
      })();
    }
    function waitAll() {
      if (ids.length > 0) {
        net.get("/wait?id=" + ids.shift(), waitAll);
        return;
      }
      net.afterFrames(10, function () {
        log("loadstart " + totals.loadstart + ", loadend " + totals.loadend + ", load " +
            totals.load + ", timeout " + totals.timeout);
        log("forceGC twice: the twenty objects are collected");
        forceGC();
        forceGC();
        done();
      });
    }
  }]);
}
twenty("twenty retries from ontimeout: timeout = 5000; send() (refused)", "ontimeout",
       function (xhr) {
  xhr.timeout = 5000;
  xhr.send();
});
twenty("twenty retries from ontimeout: open(); timeout = 5000; send() (refused)", "ontimeout",
       function (xhr, openSlow) {
  openSlow(xhr, 200);
  xhr.timeout = 5000;
  xhr.send();
});
twenty("twenty retries from onloadend after the timeout: open and send", "onloadend",
       function (xhr, openSlow) {
  if (xhr.readyState !== 0) return;
  openSlow(xhr, 200);
  xhr.timeout = 5000;
  xhr.send();
});

net.run(steps);
