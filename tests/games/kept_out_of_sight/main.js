// Nodes out of sight that native code still holds keep what script gave them. Pages of a
// multiplex with a touch listener and an onEnter that schedules their update are switched away
// while no variable holds them; after collections they are switched back: their listener, their
// onEnter and their update run. A clipping node's stencil with a schedule of its own is kept the
// same way. Then the scene is left: its pages and stencil, whose handlers reach the scene, are
// freed with it.
var director = ge.Director.getInstance();
var d = director.getEventDispatcher();
var kPages = 10;

var touch = new ge.Touch();
touch.setTouchInfo(0, 10, 10);
var touchEvent = new ge.EventTouch();
touchEvent.setTouches([touch]);
function touchDown(label) {
  log(label);
  touchEvent.setEventCode(0);  // began
  d.dispatchEvent(touchEvent);
}

function collect() {
  forceGC();
  forceGC();
  return __jsc__.getJSBindingObjectCount();
}

var Page = ge.Layer.extend({
  ctor: function (name, scene) {
    this._super();
    this.name = name;
    var page = this;
    var listener = ge.EventListenerTouchOneByOne.create();
    listener.onTouchBegan = function () {
      log("  " + page.name + " touched, in its scene " + (page.getParent().getParent() === scene));
      return false;
    };
    d.addEventListenerWithSceneGraphPriority(listener, this);
  },
  onEnter: function () {
    this._super();
    this.ticks = 0;
    this.scheduleUpdate();
  },
  update: function () { this.ticks++; }
});

// Only these variables hold the scene's nodes.
var multiplex = null;
var clipper = null;
var stencilTicks = 0;
var baseline = 0;

function shown() { return multiplex.getChildren()[0]; }

var steps = [
  function build() {
    baseline = collect();
    var scene = new ge.Scene();
    var pages = [];
    for (var i = 0; i < kPages; ++i) pages.push(new Page("page " + i, scene));
    multiplex = new ge.LayerMultiplex();
    multiplex.initWithArray(pages);
    scene.addChild(multiplex);
    clipper = new ge.ClippingNode();
    var stencil = new ge.Node();
    stencil.schedule(function () {
      if (clipper && stencil.getParent() === null && clipper.getParent() === scene) ++stencilTicks;
    }, 0);
    clipper.setStencil(stencil);
    scene.addChild(clipper);
    director.replaceScene(scene);
  },
  function firstPage() {
    touchDown("page 0 shown:");
    log("  page 0 updated " + (shown().ticks > 0));
    multiplex.switchTo(kPages - 1);
  },
  function away() { collect(); },
  function stillAway() { collect(); },
  function back() {
    collect();
    multiplex.switchTo(0);
    stencilTicks = 0;
  },
  function again() {
    touchDown("page 0 shown again:");
    log("  the stencil's schedule ran " + (stencilTicks > 0));
    log("  page 0 is a Page " + (shown() instanceof Page) + ", updated again " + (shown().ticks > 0));
  },
  function leave() {
    multiplex = null;
    clipper = null;
    director.replaceScene(new ge.Scene());
  },
  function left() {
    collect();
    var after = collect();
    var freed = after <= baseline + 4;
    log("the left scene freed: " + freed + (freed ? "" : " (" + after + " against " + baseline + ")"));
    close();
  },
];

var step = 0;
director.runWithScene(new ge.Scene());
director.getScheduler().schedule(function () {
  if (step < steps.length) steps[step++]();
}, {}, 0, 1e9, 0, false);
