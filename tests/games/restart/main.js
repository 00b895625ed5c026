// Every lifetime starts from the same state; the frame cap ends the chain of restarts. The
// restart is asked for from a callback (a promise job), not from the top of the script.
log("lifetime: leaked=" + typeof globalThis.leaked + ", ge keys " + Object.keys(ge).length +
    ", bound objects " + __jsc__.getJSBindingObjectCount() + ", now < 1000 ms: " +
    (performance.now() < 1000));
globalThis.leaked = true;
Promise.resolve().then(function () {
  __restartVM();
  log("restart requested from a callback; it happens at the next frame");
});
