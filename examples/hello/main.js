// Crate Drop: click or tap to drop a crate; crates fall, tumble and stack under Box2D, each
// landing knocks and counts. The art and the sound come from make_assets.py beside this file.
"use strict";

var director = ge.Director.getInstance();
var size = director.getWinSize();
var audio = jsb.AudioEngine;

var PTM = 32;  // pixels per metre of the physics world
var GROUND_TOP = 96;  // the ground's surface, in pixels from the bottom
var CRATE = 40;  // a crate's side in pixels
var DROP_Y = 520;  // where crates start falling
var STEP = 1 / 60;  // the physics step: the world advances in equal steps whatever the frame rate
var CRATE_FRAMES = ["crate_wood.png", "crate_teal.png", "crate_red.png"];
// The labels' font: found by its family name among the system's fonts (scripts/setup.sh installs
// fonts-liberation); a game that ships its own font names the .ttf file here instead.
var FONT = "Liberation Sans:bold";
var FONT_SIZE = { width: 0, height: 0 };

ge.SpriteFrameCache.getInstance().addSpriteFrames("res/sheet.plist");
audio.preload("res/thud.wav");

function spriteOf(frameName) {
  var sprite = new ge.Sprite();
  sprite.initWithSpriteFrameName(frameName);
  return sprite;
}

function sequence(actions) {
  var s = new ge.Sequence();
  s.init(actions);
  return s;
}

// `action` and then `back`, each eased in and out, repeated for ever.
function swing(action, back) {
  return sequence([ge.EaseSineInOut.create(action), ge.EaseSineInOut.create(back)]).repeatForever();
}

function label(text, fontSize, x, y) {
  var l = ge.Label.createWithTTF(text, FONT, fontSize, FONT_SIZE, 1, 1);
  l.setPosition(x, y);
  return l;
}

var CrateDrop = ge.Layer.extend({
  ctor: function () {
    this._super();
    this.crates = [];
    this.dropped = 0;
    this.landed = 0;
    this.lag = 0;
    this.world = new b2.World({ x: 0, y: -10 });
    this.buildScenery();
    this.buildGround();
    this.buildLabels();
    this.listenForDrops();
  },

  buildScenery: function () {
    var sky = ge.LayerGradient.create({ r: 58, g: 110, b: 190, a: 255 },
                                      { r: 176, g: 218, b: 242, a: 255 });
    this.addChild(sky, -10);

    var sun = spriteOf("sun.png");
    sun.setPosition(335, 575);
    this.addChild(sun, -5);
    sun.runAction(ge.RotateBy.create(12, 360).repeatForever());
    sun.runAction(swing(ge.ScaleTo.create(1.5, 1.12), ge.ScaleTo.create(1.5, 1)));

    var clouds = [[90, 470, 1, 4, 160], [300, 410, 0.7, 5.5, -120]];
    clouds.forEach(function (c) {
      var cloud = spriteOf("cloud.png");
      cloud.setPosition(c[0], c[1]);
      cloud.setScale(c[2]);
      this.addChild(cloud, -4);
      cloud.runAction(swing(ge.MoveBy.create(c[3], { x: c[4], y: 0 }),
                            ge.MoveBy.create(c[3], { x: -c[4], y: 0 })));
    }, this);
  },

  buildGround: function () {
    this.addChild(ge.LayerColor.create({ r: 121, g: 85, b: 58, a: 255 }, size.width,
                                       GROUND_TOP - 28), -3);
    // Ground tiles and crates are frames of one sheet: the batch draws them all at once.
    this.batch = ge.SpriteBatchNode.create("res/sheet.png");
    this.addChild(this.batch);
    for (var x = 0; x < size.width; x += 64) {
      var tile = spriteOf("ground.png");
      tile.setAnchorPoint({ x: 0, y: 1 });
      tile.setPosition(x, GROUND_TOP);
      this.batch.addChild(tile);
    }
    var ground = this.world.CreateBody({
      type: 0, position: { x: size.width / 2 / PTM, y: GROUND_TOP / 2 / PTM }, angle: 0,
      linearVelocity: { x: 0, y: 0 }, angularVelocity: 0, linearDamping: 0, angularDamping: 0,
      bullet: false });
    var shape = new b2.PolygonShape();
    shape.SetAsBox(size.width / 2 / PTM, GROUND_TOP / 2 / PTM);
    ground.CreateFixture(shape, 0);
  },

  buildLabels: function () {
    var title = label("Crate Drop", 44, size.width / 2, 672);
    title.setTextColor({ r: 255, g: 255, b: 255, a: 255 });
    title.enableOutline({ r: 28, g: 52, b: 96, a: 255 }, 3);
    this.addChild(title, 10);

    var hint = label("Click or tap to drop a crate", 18, size.width / 2, 630);
    hint.setTextColor({ r: 255, g: 250, b: 220, a: 255 });
    this.addChild(hint, 10);
    hint.runAction(swing(ge.FadeTo.create(1.2, 110), ge.FadeTo.create(1.2, 255)));

    this.score = label("Crates: 0", 26, 18, 590);
    this.score.setAnchorPoint({ x: 0, y: 0.5 });
    this.score.setTextColor({ r: 255, g: 255, b: 255, a: 255 });
    this.score.enableShadow({ r: 20, g: 40, b: 80, a: 200 }, { width: 2, height: -2 }, 0);
    this.addChild(this.score, 10);
  },

  listenForDrops: function () {
    var self = this;
    // The handlers live on the listener's script object, so the layer keeps that object.
    this.touches = ge.EventListenerTouchOneByOne.create();
    this.touches.onTouchBegan = function (touch) {
      self.drop(touch.getLocation().x);
      return true;
    };
    director.getEventDispatcher().addEventListenerWithSceneGraphPriority(this.touches, this);
  },

  drop: function (x) {
    x = Math.max(CRATE / 2, Math.min(size.width - CRATE / 2, x));
    var number = ++this.dropped;
    var sprite = spriteOf(CRATE_FRAMES[(number - 1) % CRATE_FRAMES.length]);
    sprite.setPosition(x, DROP_Y);
    this.batch.addChild(sprite);
    // A slight tilt, different from crate to crate, so crates land on a corner and tumble.
    var tilt = ((number * 7) % 5 - 2) * 0.06;
    var body = this.world.CreateBody({
      type: 2, position: { x: x / PTM, y: DROP_Y / PTM }, angle: tilt,
      linearVelocity: { x: 0, y: 0 }, angularVelocity: 0, linearDamping: 0, angularDamping: 0.1,
      bullet: false, fixedRotation: false });
    var shape = new b2.PolygonShape();
    shape.SetAsBox(CRATE / 2 / PTM, CRATE / 2 / PTM);
    body.CreateFixture({ shape: shape, density: 1, friction: 0.6, restitution: 0.15,
                         isSensor: false, filter: {} });
    this.crates.push({ number: number, body: body, sprite: sprite, fallSpeed: 0, landed: false });
    log("crate " + number + " dropped at (" + Math.round(x) + ", " + DROP_Y + ")");
  },

  onEnter: function () {
    this._super();
    this.scheduleUpdate();
  },

  update: function (dt) {
    // Equal steps of the world; a long frame (a stall, a dragged window) catches up at most 1/6 s.
    this.lag = Math.min(this.lag + dt, 10 * STEP);
    while (this.lag >= STEP * 0.999) {
      this.lag -= STEP;
      this.world.Step(STEP, 8, 3);
      this.crates.forEach(this.watchLanding, this);
    }
    this.crates = this.crates.filter(this.place, this);
  },

  // A crate lands when something stops its fall: its downward speed drops at once by far more
  // than gravity changes it in one step.
  watchLanding: function (crate) {
    var speed = -crate.body.GetLinearVelocity().y;
    if (!crate.landed && crate.fallSpeed > 2 && crate.fallSpeed - speed > 1.5) {
      crate.landed = true;
      this.landed++;
      this.score.setString("Crates: " + this.landed);
      audio.play2d("res/thud.wav", false, Math.min(1, crate.fallSpeed / 8));
      var p = crate.body.GetPosition();
      log("crate " + crate.number + " landed at (" + Math.round(p.x * PTM) + ", " +
          Math.round(p.y * PTM) + "); the score reads \"" + this.score.getString() + "\"");
    }
    crate.fallSpeed = speed;
  },

  // Moves the crate's sprite onto its body; false (and the crate is gone) once it fell off.
  place: function (crate) {
    var p = crate.body.GetPosition();
    if (p.y * PTM < -CRATE) {
      this.world.DestroyBody(crate.body);
      this.batch.removeChild(crate.sprite, true);
      log("crate " + crate.number + " fell off the ground");
      return false;
    }
    crate.sprite.setPosition(p.x * PTM, p.y * PTM);
    crate.sprite.setRotation(-crate.body.GetAngle() * 180 / Math.PI);
    return true;
  },
});

var scene = new ge.Scene();
scene.addChild(new CrateDrop());
director.runWithScene(scene);
log("Crate Drop: click or tap to drop a crate; close the window to end the game");
