// Runs once per engine lifetime: every lifetime starts from the same fresh state.
log("cycle " + __seRunCycle + ": leaked=" + (typeof globalThis.leaked) + " window=" +
    (window === globalThis) + " type=" + scriptEngineType + " private=" + typeof __PrivateData);
globalThis.leaked = true;
var objects = [];
for (var i = 0; i < 100; i++) objects.push({ i: i });
