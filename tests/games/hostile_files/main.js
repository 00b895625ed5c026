// Hostile files through the script calls that load them: each is refused with one log line
// (never a crash, an abort, a hang or a memory blow-up) and the good files beside them still
// load. fixtures.py writes the files; the damaged JPEGs are made here from one the engine saved.
var fu = ge.FileUtils.getInstance();
var W = fu.getWritablePath();
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);

// --- JSON nested 200,000 levels deep, in every reader of JSON
var deep = fu.getStringFromFile("res/deep.json");
log("deep JSON of " + deep.length + " characters");
var factory = dragonBones.GEFactory.getInstance();
log("DragonBones data: " + factory.parseDragonBonesData(deep));
log("DragonBones atlas: " + factory.parseTextureAtlasData(deep, "res/tile.png"));
var skeleton = new sp.SkeletonAnimation("res/deep.json", "res/chain.atlas", 1);
log("Spine skeleton has data: " + (skeleton.getSkeleton() !== null));
var manifest = new ge.Manifest();
manifest.parseJSONString(deep, "root");
log("manifest loaded: " + manifest.isLoaded());
var good = new sp.SkeletonAnimation("res/chain.json", "res/chain.atlas", 1);
log("a good skeleton still loads: " + (good.findBone("hand") !== null));

// --- tile maps placing more tiles than are drawn: refused up front
log("TMX with a 4096 x 4096 layer: " + ge.TMXTiledMap.create("maps/big-layer.tmx"));
log("TMX whose three layers place 3 million tiles: " + ge.TMXTiledMap.create("maps/many-layers.tmx"));
log("a good map still loads: " + (ge.TMXTiledMap.create("maps/ortho.tmx") instanceof ge.TMXTiledMap));
log("TileMapAtlas of 4096 x 4096 tiles: " + ge.TileMapAtlas.create("maps/tiles.png", "maps/big.tga", 8, 8));

// --- images declaring more than they hold
var image = new ge.Image();
log("PNG of 16384 x 16384 without pixels: " + image.initWithImageFile("res/empty-huge.png"));
log("PNG over the decoded-size limit: " + image.initWithImageFile("res/over-limit.png"));
log("noise PNG: " + image.initWithImageFile("res/noise.png") + ", saved as JPEG " +
    image.saveToFile("noise.jpg"));
var jpeg = fu.getDataFromFile(W + "noise.jpg");
// The entropy-coded data starts after the start-of-scan segment (0xFFDA, then its length).
var scan = 0, frame = 0;
for (var i = 2; i + 1 < jpeg.length; ++i) {
  if (jpeg[i] !== 0xff) continue;
  if (jpeg[i + 1] === 0xc0 && !frame) frame = i;
  if (jpeg[i + 1] === 0xda) { scan = i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]); break; }
}
log("JPEG of " + jpeg.length + " bytes, frame header found " + (frame > 0) + ", data found " +
    (scan > 0 && scan < jpeg.length - 100));
fu.writeDataToFile(jpeg.slice(0, scan + ((jpeg.length - scan) >> 1)), W + "cut.jpg");
log("JPEG cut inside its data: " + new ge.Image().initWithImageFile(W + "cut.jpg"));
var claims = jpeg.slice();
claims[frame + 5] = 0x40; claims[frame + 6] = 0;  // height 16384
claims[frame + 7] = 0x40; claims[frame + 8] = 0;  // width 16384
fu.writeDataToFile(claims, W + "claims.jpg");
log("JPEG whose frame claims 16384 x 16384: " + new ge.Image().initWithImageFile(W + "claims.jpg"));
var sprite = new ge.Sprite();
log("Sprite.initWithFile of the cut JPEG: " + sprite.initWithFile(W + "cut.jpg"));
log("the whole JPEG still loads: " + new ge.Image().initWithImageFile(W + "noise.jpg"));
