// Social login through the real browser window against the test server, which stands in for
// the dialog host and the API host: success, the error forms, the window closing itself, an
// address outside the redirect address, a wrong state, profile answers without "id" or empty, a
// token with a quote, a second login while a window is open, and every logout code.
require("port.js");
require("net_test.js");

var redirect = "http://127.0.0.1:" + SERVER_PORT + "/cb";

// Logs each result the callback gets (with what the text means as JSON) and goes on.
function login(appId, done) {
  GaleWin32Extra.facebookLogin(appId, redirect, function (text) {
    var parsed;
    try { parsed = JSON.stringify(JSON.parse(text)); } catch (e) { parsed = "not JSON"; }
    log("result " + appId + ": " + text + " = " + parsed);
    if (done) done();
  });
}

function showSeen(done) {
  net.get("/seen", function (text) {
    log("server saw " + text);
    done();
  });
}

function logouts(n, done) {
  for (var i = 0; i < n; ++i) log("facebookLogout: " + GaleWin32Extra.facebookLogout());
  done();
}

net.run([
  ["logout without a token", function (done) { logouts(1, done); }],
  ["success", function (done) { login("ok", function () { showSeen(done); }); }],
  ["an error code", function (done) { login("error", done); }],
  ["an error that is not a number", function (done) { login("error-text", done); }],
  ["the page closes the window", function (done) { login("close", done); }],
  ["an address outside the redirect address first",
   function (done) { login("elsewhere", function () { showSeen(done); }); }],
  ["a wrong state", function (done) { login("bad-state", done); }],
  ["a profile without id", function (done) { login("no-id", done); }],
  ["an empty profile", function (done) { login("empty", done); }],
  ["a token with a quote",
   function (done) { login("quote", function () { showSeen(done); }); }],
  ["a second login while a window is open", function (done) {
    login("stay", function () { log("the dropped login answered"); });
    net.afterFrames(30, function () { login("ok", done); });
  }],
  ["the logout codes", function (done) {
    logouts(10, function () { showSeen(done); });
  }],
  ["hostile arguments", function (done) {
    var cases = [[], [1], ["a", "b"], ["a", "b", 1, 2], [{}, NaN, "not a function"],
                 [new Proxy({}, {}), "x", new Proxy(function () {}, {})]];
    cases.forEach(function (args) {
      log("facebookLogin(" + args.length + " arguments): " +
          GaleWin32Extra.facebookLogin.apply(null, args));
    });
    log("facebookLogout(1): " + GaleWin32Extra.facebookLogout(1));
    GaleWin32Extra.facebookLogin("stay", "https://game.invalid/" + "x".repeat(1 << 20), null);
    net.afterFrames(30, done);
  }],
]);
