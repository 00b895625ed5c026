// The window shows the director's clear colour, frame by frame: the test captures frames 1, 2,
// 3 and 5 and checks their pixels (expected.captures). A colour set during a frame's update is
// the colour of that frame; frame N is the one after which getTotalFrames() gives N.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 255, g: 0, b: 0, a: 255 });

var colours = {
  1: { r: 0, g: 255, b: 0, a: 255 },
  2: { r: 0, g: 0, b: 255, a: 255 },
  4: { r: 10, g: 20, b: 30, a: 255 },
};
var painter = new ge.Node();
painter.update = function () {
  var before = director.getTotalFrames();
  var colour = colours[before];
  if (!colour) return;
  director.setClearColor(colour);
  log("frame " + (before + 1) + " clears to " + colour.r + ", " + colour.g + ", " + colour.b);
};
painter.scheduleUpdate();
scene.addChild(painter);
