// How a request ends besides a response: the timeout (and what may follow it), abort before and
// after send, and sends that are refused. Late answers arrive and are ignored.
require("port.js");
require("net_test.js");

var kept = [];
var director = ge.Director.getInstance();
var game = director.getScheduler();
function make(label) {
  var xhr = net.trace(new XMLHttpRequest(), label);
  kept.push(xhr);
  return xhr;
}
// Waits until the server has written the slow answer `id`, then a few frames more so that the
// answer has reached the game (and been ignored).
function afterAnswer(id, then) {
  net.get("/wait?id=" + id, function () { net.afterFrames(10, then); });
}

net.run([
  ["a timeout, then the same object opened and sent again", function (done) {
    var xhr = make("a");
    xhr.timeout = 150;
    log("timeout reads " + xhr.timeout);
    xhr.open("GET", net.url("/slow?id=a&ms=800"));
    var ended = xhr.onloadend;
    xhr.onloadend = function () {
      ended.call(this);
      xhr.onloadend = ended;
      log("open after the timeout: " + this.open("GET", net.url("/hello")));
      afterAnswer("a", function () {
        log("the late answer changed nothing: readyState " + xhr.readyState + ", status " +
            xhr.status + ", responseText " + JSON.stringify(xhr.responseText));
        xhr.timeout = 0;
        xhr.onload = function () { log("second request: " + this.responseText); done(); };
        xhr.send();
      });
    };
    xhr.send();
  }],
  ["a timed-out request's late answer does not end the next request", function (done) {
    var xhr = make("b");
    xhr.timeout = 150;
    xhr.open("GET", net.url("/slow?id=b&ms=600"));
    var ended = xhr.onloadend;
    xhr.onloadend = function () {
      ended.call(this);
      if (this.readyState !== 0) {
        log("answer: " + this.responseText);
        done();
        return;
      }
      this.timeout = 0;
      this.open("GET", net.url("/slow?id=c&ms=1200"));
      this.send();
    };
    xhr.send();
  }],
  ["abort before send", function (done) {
    var xhr = make("d");
    xhr.open("GET", net.url("/hello"));
    xhr.abort();
    log("after abort: readyState " + xhr.readyState);
    done();
  }],
  ["abort after send: no timeout follows, the late answer is ignored", function (done) {
    var xhr = make("e");
    xhr.timeout = 200;
    xhr.open("GET", net.url("/slow?id=e&ms=500"));
    xhr.send();
    xhr.abort();
    log("after abort: readyState " + xhr.readyState);
    afterAnswer("e", function () {
      xhr.abort();
      log("a second abort changes nothing: readyState " + xhr.readyState + ", open again: " +
          xhr.open("GET", net.url("/hello")));
      xhr.send();
      done();
    });
  }],
  ["abort from onreadystatechange while the answer is handled", function (done) {
    var xhr = make("f");
    var traced = xhr.onreadystatechange;
    xhr.onreadystatechange = function () {
      traced.call(this);
      if (this.readyState === 4) this.abort();
    };
    xhr.onloadend = function () { log("f: loadend once, status " + this.status); done(); };
    xhr.open("GET", net.url("/hello"));
    xhr.send();
  }],
  // A pause menu installs a scheduler of its own and later puts the game's back: the timeout
  // belongs to its request, not to the scheduler installed at the time, so it comes once, on
  // time, and never after the request ended otherwise. The slow answers come after the engine's
  // own limit (timeout + 2 s), which would end the request as an error if the timeout were lost.
  ["a timeout while another scheduler is installed", function (done) {
    var menu = new ge.Scheduler();
    var xhr = make("h");
    xhr.timeout = 300;
    xhr.open("GET", net.url("/slow?id=h&ms=2600"));
    var ended = xhr.onloadend;
    xhr.onloadend = function () {
      ended.call(this);
      log("h: ended under the menu's scheduler: " + (director.getScheduler() === menu));
      director.setScheduler(game);
      afterAnswer("h", done);
    };
    xhr.send();
    director.setScheduler(menu);
  }],
  ["a swap and a swap back: one timeout", function (done) {
    var xhr = make("i");
    xhr.timeout = 300;
    xhr.open("GET", net.url("/slow?id=i&ms=2600"));
    var timedOut = xhr.ontimeout;
    xhr.ontimeout = function () {
      timedOut.call(this);
      // A swap inside the handler changes nothing for the request that ends.
      director.setScheduler(new ge.Scheduler());
    };
    var ended = xhr.onloadend;
    xhr.onloadend = function () {
      ended.call(this);
      director.setScheduler(game);
      afterAnswer("i", done);
    };
    xhr.send();
    var menu = new ge.Scheduler();
    director.setScheduler(menu);
    net.afterFrames(3, function () { director.setScheduler(game); }, menu);
  }],
  ["abort after a swap: no timeout later", function (done) {
    var xhr = make("j");
    xhr.timeout = 300;
    xhr.open("GET", net.url("/slow?id=j&ms=800"));
    xhr.send();
    var menu = new ge.Scheduler();
    director.setScheduler(menu);
    net.afterFrames(2, function () {
      xhr.abort();
      director.setScheduler(game);
      afterAnswer("j", done);
    }, menu);
  }],
  ["forty requests time out across swaps, each once", function (done) {
    var counts = { timeout: 0, loadend: 0, error: 0, load: 0 };
    var left = 40;
    for (var n = 0; n < 40; ++n) {
      var xhr = new XMLHttpRequest();
      kept.push(xhr);
      xhr.timeout = 250 + 10 * (n % 4);
      xhr.ontimeout = function () { ++counts.timeout; };
      xhr.onerror = function () { ++counts.error; };
      xhr.onload = function () { ++counts.load; };
      xhr.onloadend = function () {
        ++counts.loadend;
        if (--left > 0) return;
        director.setScheduler(game);
        afterAnswer("k39", function () {
          log("timeouts " + counts.timeout + ", loadends " + counts.loadend + ", errors " +
              counts.error + ", loads " + counts.load);
          done();
        });
      };
      xhr.open("GET", net.url("/slow?id=k" + n + "&ms=2600"));
      xhr.send();
    }
    // Back and forth every two frames until the last request ended.
    var schedulers = [new ge.Scheduler(), game, new ge.Scheduler()];
    var turn = 0;
    (function swapOn() {
      if (left === 0) return;
      var next = schedulers[++turn % schedulers.length];
      director.setScheduler(next);
      net.afterFrames(2, swapOn, next);
    })();
  }],
  ["sends that are refused", function (done) {
    var xhr = make("g");
    xhr.send();
    xhr.open("GET", net.url("/slow?id=g&ms=100"));
    xhr.send();
    xhr.send("again");
    var ended = xhr.onloadend;
    xhr.onloadend = function () {
      ended.call(this);
      log("send after the end:");
      this.send();
      done();
    };
  }],
]);
