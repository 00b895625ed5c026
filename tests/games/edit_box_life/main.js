// Scenes with edit boxes are freed when left. A login layer with five geui.EditBox children,
// the delegate of each (box.setDelegate(this)), is replaced by a new copy of itself thirty
// times; then a form whose boxes each have a small delegate object holding its box. After two
// collections the bound objects are about what one scene holds. Then, with input played into
// the window (input.txt): a delegate that no variable holds, on a box that no variable holds,
// hears typing and Enter; a box removed without cleanup and added again keeps its delegate; bad
// delegates, delegates that throw or replace themselves, setDelegate while the box's scene is
// replaced, all freed with their scene; and a restart that starts as clean as the first lifetime.
require("scene_replacement.js");
var director = ge.Director.getInstance();
log("lifetime: bound objects " + __jsc__.getJSBindingObjectCount());

var kBoxes = 5;
var kScenes = 30;
var kFramesPerScene = 3;

// A box 200 x 40 at window x 102..302 whose middle is at window y `row`.
function addBox(parent, row) {
  var box = geui.EditBox.create({ width: 200, height: 40 }, "res/box.png");
  box.setPosition(202, 720 - row);
  parent.addChild(box);
  return box;
}

function addSprite(parent) {
  var sprite = new ge.Sprite();
  sprite.initWithFile("res/box.png");
  parent.addChild(sprite);
}

// The layer is the delegate of its boxes, and holds them.
var LoginLayer = ge.Layer.extend({
  ctor: function () {
    this._super();
    addSprite(this);
    this.boxes = [];
    for (var i = 0; i < kBoxes; ++i) {
      var box = addBox(this, 100 + 60 * i);
      box.setDelegate(this);
      this.boxes.push(box);
    }
  },
  editBoxEditingDidBegin: function (box) { this.editing = box; },
  editBoxTextChanged: function (box, text) { this.typed = text; },
  editBoxEditingDidEnd: function () { this.editing = null; },
  editBoxEditingReturn: function () { this.submitted = this.typed; },
});

function loginScene() {
  var scene = new ge.Scene();
  scene.addChild(new LoginLayer());
  return scene;
}

// Each box has a delegate object of its own that holds the box.
function formScene() {
  var scene = new ge.Scene();
  var layer = new ge.Layer();
  scene.addChild(layer);
  addSprite(layer);
  for (var i = 0; i < kBoxes; ++i) {
    var box = addBox(layer, 100 + 60 * i);
    box.setDelegate({
      box: box,
      editBoxTextChanged: function (sender, text) { this.box.setTag(text.length); },
    });
  }
  return scene;
}

var phases = [
  { name: "the layer as delegate", make: loginScene },
  { name: "a delegate object holding its box", make: formScene },
];

// The cases after the phases, at fixed frames (input.txt plays into them).
var kept = {};
var before = 0;

function heard(name) {
  return function (sender, text) {
    log("  " + name + (text === undefined ? "" : " \"" + text + "\""));
  };
}

function replacingDelegate(name) {
  return {
    editBoxTextChanged: function (sender, text) {
      log("  " + name + " heard \"" + text + "\", replaces itself");
      sender.setDelegate({
        editBoxTextChanged: heard("its replacement changed"),
        editBoxEditingReturn: heard("its replacement return"),
      });
    },
    editBoxEditingReturn: heard(name + " return (never)"),
  };
}

// A layer that gives its box a delegate while its scene is being replaced.
var LeavingLayer = ge.Layer.extend({
  onExit: function () {
    this.box.setDelegate({ editBoxTextChanged: heard("set on exit (never)"), layer: this });
    this._super();
  },
});

function throwingProxy() {
  var fail = function () { throw new Error("trap"); };
  return new Proxy({}, { has: fail, get: fail, getOwnPropertyDescriptor: fail });
}

function badDelegates() {
  var revocable = Proxy.revocable({ editBoxTextChanged: heard("revoked (never)") }, {});
  revocable.revoke();
  var fn = function () { log("  the function called (never)"); };
  fn.editBoxEditingReturn = heard("the function's own return");
  return [
    { name: "a number", delegate: 5 },
    { name: "a string", delegate: "editBoxTextChanged" },
    { name: "a function", delegate: fn },
    { name: "a Proxy whose traps throw", delegate: throwingProxy() },
    { name: "a revoked Proxy", delegate: revocable.proxy },
    { name: "the box itself", self: true },
    { name: "methods that throw", delegate: {
      editBoxTextChanged: function () { throw new Error("changed failed"); },
      editBoxEditingReturn: function () { throw new Error("return failed"); },
    } },
    { name: "replaced from inside", delegate: replacingDelegate("the first") },
    { name: "dropped from inside", delegate: {
      editBoxTextChanged: function (sender, text) {
        log("  heard \"" + text + "\", drops itself");
        sender.setDelegate(null);
      },
      editBoxEditingReturn: heard("dropped return (never)"),
    } },
  ];
}

var cases = {
  200: function liveBoxes() {
    // No variable holds the first box or its delegate; the second box is held, not its delegate.
    var scene = new ge.Scene();
    addBox(scene, 100).setDelegate({
      editBoxTextChanged: heard("unheld delegate changed"),
      editBoxEditingReturn: heard("unheld delegate return"),
    });
    kept.away = addBox(scene, 200);
    kept.away.setDelegate({
      editBoxTextChanged: heard("re-added box changed"),
      editBoxEditingReturn: heard("re-added box return"),
    });
    kept.scene = scene;
    director.replaceScene(scene);
  },
  203: function () {
    collectTwice();
    log("a delegate no variable holds, on a box no variable holds:");
  },
  212: function () { kept.away.removeFromParent(false); },
  213: function () { collectTwice(); },
  215: function () {
    collectTwice();
    kept.scene.addChild(kept.away);
    log("the box removed without cleanup, added again:");
  },
  // A shown box whose delegates are bound objects: one replaced goes, null drops the last.
  224: function () {
    kept.nodeBox = addBox(kept.scene, 300);
    kept.nodeBox.setDelegate(new ge.Node());
  },
  225: function () {
    kept.count = collectTwice();
    kept.nodeBox.setDelegate(new ge.Node());
  },
  226: function () {
    log("a replaced delegate freed: " + (collectTwice() === kept.count));
    kept.nodeBox.setDelegate(null);
  },
  227: function () { log("a delegate dropped by null freed: " + (collectTwice() === kept.count - 1)); },
  228: function () {
    kept = {};
    director.replaceScene(new ge.Scene());
  },
  230: function () {
    before = collectTwice();
    var scene = new ge.Scene();
    var list = badDelegates();
    kept.boxes = [];
    for (var i = 0; i < list.length; ++i) {
      var box = addBox(scene, 60 + 60 * i);
      var delegate = list[i].self ? box : list[i].delegate;
      if (list[i].self) {
        box.editBoxTextChanged = function (sender, text) {
          log("  the box itself changed \"" + text + "\", sender is this " + (sender === this));
        };
      }
      box.setDelegate(delegate);
      kept.boxes.push(box);
    }
    var leaving = new LeavingLayer();
    leaving.box = addBox(leaving, 660);
    scene.addChild(leaving);
    director.replaceScene(scene);
  },
  233: function () {
    collectTwice();
    log("bad delegates (a box each, typed into from the top):");
  },
  // input.txt types "ab" and Enter into each box from frame 235 on, one box every 6 frames.
  300: function () {
    // The scene is being replaced; one of its boxes gets a delegate now, another in its layer's
    // onExit.
    director.replaceScene(new ge.Scene());
    kept.boxes[0].setDelegate({ editBoxTextChanged: heard("set while replaced (never)"), kept: kept });
    kept = {};
  },
  303: function () { collectTwice(); },
  305: function () {
    var after = collectTwice();
    var freed = after <= before + 1;
    log("the bad-input scene freed: " + freed + (freed ? "" : " (" + after + " against " + before + ")"));
    log("restart");
    __restartVM();
  },
};

var replacement = sceneReplacement(phases, kScenes, kFramesPerScene, false);

director.runWithScene(new ge.Scene());
director.getScheduler().schedule(function () {
  if (replacement.step()) return;
  var step = cases[director.getTotalFrames()];
  if (step) step();
}, {}, 0, 1e9, 0, false);
