// Every lifetime starts from the same state; the frame cap ends the chain of restarts. The
// restart is asked for from a callback (a promise job), not from the top of the script.
// performance.now() counts from the start of each lifetime: its origin lies after the moment
// the previous lifetime asked for the restart (kept in the storage, which outlives lifetimes;
// a value left by an earlier run is older still, so the first lifetime passes as well).
var storage = sys.localStorage;
var origin = Date.now() - performance.now();
var askedAt = Number(storage.getItem("restart.askedAt") || 0);
log("lifetime: leaked=" + typeof globalThis.leaked + ", ge keys " + Object.keys(ge).length +
    ", bound objects " + __jsc__.getJSBindingObjectCount() + ", clock restarted: " +
    (origin >= askedAt - 2));
globalThis.leaked = true;
Promise.resolve().then(function () {
  storage.setItem("restart.askedAt", String(Date.now()));
  __restartVM();
  log("restart requested from a callback; it happens at the next frame");
});
