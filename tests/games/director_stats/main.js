// The director's statistics overlay: off by default, on from the first frame, off again from
// frame 20. expected.captures checks its panel and text in the bottom-left corner of frame 10
// and the bare clear colour there in frame 30.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 255, g: 0, b: 0, a: 255 });
log("off by default: " + director.isDisplayStats());
director.setDisplayStats(true);
log("on: " + director.isDisplayStats());
var sprite = ge.LayerColor.create({ r: 0, g: 255, b: 0, a: 255 }, 100, 100);
sprite.setPosition(200, 400);
scene.addChild(sprite);
var runner = new ge.Node();
scene.addChild(runner);
runner.update = function () {
  // The update of frame 21: frame 20 was the last one drawn with the statistics.
  if (director.getTotalFrames() === 20) {
    director.setDisplayStats(false);
    log("off after frame 20: " + director.isDisplayStats());
  }
};
runner.scheduleUpdate();
