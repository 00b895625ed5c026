// A restart of the script engine while the login window is open closes the window and drops
// the login: its callback never reaches either lifetime, and a new login works.
require("port.js");
require("net_test.js");

var redirect = "http://127.0.0.1:" + SERVER_PORT + "/cb";

function first() {
  GaleWin32Extra.facebookLogin("stay", redirect, function (text) {
    log("the dropped login answered " + text);
  });
  net.afterFrames(20, function () {
    log("restarting with the window open");
    __restartVM();
  });
}

function second() {
  GaleWin32Extra.facebookLogin("ok", redirect, function (text) {
    log("result " + text);
    net.afterFrames(20, function () {
      log("logout: " + GaleWin32Extra.facebookLogout());
      close();
    });
  });
}

net.get("/lifetime", function (text) {
  log("lifetime " + text);
  if (text === "1") first(); else second();
});
