// A small game for the host: runs a scene with one moving node and says what it does.
log("hello from " + __getOS() + " (platform " + __getPlatform() + "), engine " + __getVersion());

var director = ge.Director.getInstance();
var size = director.getWinSize();
log("window " + size.width + "x" + size.height + ", script engine " + scriptEngineType);

var Mover = ge.Node.extend({
  ctor: function () {
    this._super();
    this.elapsed = 0;
    this.setPosition(size.width / 2, size.height / 2);
  },
  onEnter: function () {
    this._super();
    this.scheduleUpdate();
    log("the mover entered the scene");
  },
  update: function (dt) {
    this.elapsed += dt;
    // Once round a circle every four seconds.
    var angle = this.elapsed * Math.PI / 2;
    this.setPosition(size.width / 2 + 100 * Math.cos(angle), size.height / 2 + 100 * Math.sin(angle));
    if (director.getTotalFrames() % 60 === 0) {
      var p = this.getPosition();
      log("frame " + director.getTotalFrames() + ": mover at (" + Math.round(p.x) + ", " +
          Math.round(p.y) + ")");
    }
  },
});

var scene = new ge.Scene();
scene.addChild(new Mover());
director.runWithScene(scene);
console.log("running; close the window to end the game");
