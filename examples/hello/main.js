// A small game for the host: says what it runs on and keeps its window open until closed.
log("hello from " + __getOS() + " (platform " + __getPlatform() + "), engine " + __getVersion());
log("script engine: " + scriptEngineType + ", started " + Math.round(performance.now()) + " ms ago");
var a = { x: 3, y: 4 };
log("point math: length of (3, 4) is " + ge.pLength(a));
console.log("the window stays open; close it to end the game");
