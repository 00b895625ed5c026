// How a request ends besides a response: the timeout (and what may follow it), abort before and
// after send, and sends that are refused. Late answers arrive and are ignored.
require("port.js");
require("net_test.js");

var kept = [];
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
