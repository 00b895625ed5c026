// Every lifetime starts from the same state; the frame cap ends the chain of restarts.
log("lifetime: leaked=" + typeof globalThis.leaked + ", ge keys " + Object.keys(ge).length +
    ", bound objects " + __jsc__.getJSBindingObjectCount() + ", now < 1000 ms: " +
    (performance.now() < 1000));
globalThis.leaked = true;
__restartVM();
log("restart requested; it happens at the next frame");
