// The global functions, their results and their messages.
log("os " + __getOS() + ", platform " + __getPlatform() + ", version " + __getVersion());
__getOS(1);
log("performance.now is a number: " + (typeof performance.now() === "number"));
var p = { x: 1, y: 2 }, q = { x: 3, y: 5 };
log("pAdd " + JSON.stringify(ge.pAdd(p, q)) + " pSub " + JSON.stringify(ge.pSub(q, p)));
log("pMult " + JSON.stringify(ge.pMult(p, 2.5)) + " pDot " + ge.pDot(p, q) + " pCross " + ge.pCross(p, q));
log("pLength " + ge.pLength({ x: 3, y: 4 }) + " pDistance " + ge.pDistance(p, q));
log("pNormalize " + JSON.stringify(ge.pNormalize({ x: 0, y: 5 })));
ge.pAdd(p);
ge.pAdd(p, 7);
ge.assert(true, "not shown");
ge.assert(false, "shown");
log("objects bound to natives: " + __jsc__.getJSBindingObjectCount());
log("valid: " + __isObjectValid({}));
close();
