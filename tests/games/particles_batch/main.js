// Particles on screen (expected.captures checks frame 3 over a dark blue background): a system
// whose texture is embedded in its particle file (a red square at 100, 600), and a batch node
// drawing two systems of its texture (a green square at 250, 600 and a blue one at 330, 600), and
// a system showing the right half of a two-colour texture (a magenta square at 100, 450).
// Then the batch node's child operations, its refusals and the atlas indices they keep.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });

var square = ge.ParticleSystem.create("fx/square.plist");
square.addParticles(1);
scene.addChild(square);
log("embedded texture " + square.getTexture().getPixelsWide() + "x" + square.getTexture().getPixelsHigh() +
    " at " + JSON.stringify(square.getPosition()));

var halves = director.getTextureCache().addImage("fx/halves.png");
halves.setAliasTexParameters();
var half = ge.ParticleSystem.create({ maxParticles: 1, particleLifespan: 100, startParticleSize: 20,
  startColorRed: 1, startColorGreen: 1, startColorBlue: 1, startColorAlpha: 1, positionType: 2,
  sourcePositionx: 100, sourcePositiony: 450 });
half.setTextureWithRect(halves, { x: 1, y: 0, width: 1, height: 1 });
half.setTextureWithRect(null, { x: 0, y: 0, width: 1, height: 1 });
half.setDisplayFrame(null);
half.addParticles(1);
scene.addChild(half);
log("texture with a rectangle: " + (half.getTexture() === halves));

var batch = ge.ParticleBatchNode.create("fx/white.png");
scene.addChild(batch);
function still(colour, x, total) {
  var s = ge.ParticleSystem.create({ maxParticles: total, particleLifespan: 100, startParticleSize: 30,
    startColorRed: colour[0], startColorGreen: colour[1], startColorBlue: colour[2], startColorAlpha: 1,
    positionType: 2, sourcePositionx: x, sourcePositiony: 600 });
  s.setTexture(batch.getTexture());
  s.setEmissionRate(0);
  return s;
}
var green = still([0, 1, 0], 250, 2);
var blue = still([0, 0, 1], 330, 3);
batch.addChild(green);
batch.addChild(blue);
green.addParticles(1);
blue.addParticles(1);
function indices() {
  return [green.getAtlasIndex(), blue.getAtlasIndex()].join(",");
}
log("children " + batch.getChildrenCount() + ", their batch node " + (green.getBatchNode() === batch) +
    " " + (blue.getBatchNode() === batch) + ", atlas indices " + indices() + ", blend " +
    JSON.stringify(batch.getBlendFunc()));

// Refusals: a node that is not a particle system, a system of another texture, a system that
// is not a child, indices outside the atlas or the children, a null atlas.
var sprite = new ge.Sprite();
sprite.initWithFile("fx/white.png");
batch.addChild(sprite);
var foreign = still([1, 1, 1], 0, 1);
foreign.setTexture(director.getTextureCache().addImage("fx/other.png"));
batch.addChild(foreign);
var stranger = still([1, 1, 1], 0, 1);
stranger.setBatchNode(batch);
batch.insertChild(stranger, 0);
batch.insertChild(green, 99);
batch.removeChildAtIndex(99, true);
batch.disableParticle(99);
batch.disableParticle(-1);
batch.setTextureAtlas(null);
green.setTexture(director.getTextureCache().addImage("fx/other.png"));
log("refused: sprite parent " + sprite.getParent() + ", other texture's parent " + foreign.getParent() +
    ", stranger's batch " + stranger.getBatchNode() + "; still " + batch.getChildrenCount() +
    " children, indices " + indices() + ", green's texture kept " + (green.getTexture() === batch.getTexture()));
batch.insertChild(green, 0);
batch.disableParticle(0);
log("argument counts: create with 3 " + ge.ParticleBatchNode.create("fx/white.png", 1, 2) +
    ", capacity 0 " + (ge.ParticleBatchNode.create("fx/white.png", 0) instanceof ge.ParticleBatchNode) +
    ", capacity -1 " + ge.ParticleBatchNode.create("fx/white.png", -1) + ", a missing image " +
    ge.ParticleBatchNode.create("fx/missing.png") + ", createWithTexture " +
    (ge.ParticleBatchNode.createWithTexture(batch.getTexture()) instanceof ge.ParticleBatchNode) +
    ", extendable " + (ge.ParticleBatchNode.extend === ge.Class.extend));

var checker = new ge.Node();
checker.update = function () {
  var frame = director.getTotalFrames();
  if (frame !== 4) return;
  // After the capture: the children's operations keep the atlas in step (also after an index
  // was set from outside).
  blue.setAtlasIndex(1000000);
  blue.updateWithNoTime();
  log("an index set from outside is stored: " + blue.getAtlasIndex());
  batch.reorderChild(blue, -1);
  log("blue drawn first: indices " + indices());
  green.setTotalParticles(5);
  log("green grows to 5: indices " + indices());
  batch.removeChild(blue);
  log("blue removed: its batch node " + blue.getBatchNode() + ", green's index " + green.getAtlasIndex() +
      ", children " + batch.getChildrenCount());
  batch.addChild(blue, 3);
  batch.removeChildAtIndex(0, true);
  log("green removed by index: children " + batch.getChildrenCount() + ", blue's index " + blue.getAtlasIndex() +
      ", green's batch node " + green.getBatchNode());
  batch.removeAllChildrenWithCleanup(true);
  log("all removed: " + batch.getChildrenCount() + ", blue's batch node " + blue.getBatchNode());
};
checker.scheduleUpdate();
scene.addChild(checker);
