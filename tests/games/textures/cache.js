// Textures through the director's texture cache and caches of script's own: one texture (and
// one script object) per path, loads on the loader thread answered in request order at a
// frame, failures as null with one log line, the texture's own members and their messages.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
var tc = director.getTextureCache();
var show = function (v) { return JSON.stringify(v); };

// --- synchronous loads and identity -------------------------------------------------------
var t = tc.addImage("res/4x2.png");
log("A " + (t instanceof ge.Texture2D) + " " + t.getPixelsWide() + "x" + t.getPixelsHigh() +
    " same again " + (tc.addImage("res/4x2.png") === t) + " by key " + (tc.getTextureForKey("res/4x2.png") === t) +
    " by full path " + (tc.getTextureForKey(tc.getTextureFilePath(t)) === t) +
    " size " + show(t.getContentSize()) + " premultiplied " + t.hasPremultipliedAlpha() +
    " format " + t.getPixelFormat() + " named " + (t.getName() > 0) + " path ends " +
    /res\/4x2.png$/.test(t.getPath()));
var size = t.getContentSize();
size.width = 99;
log("getContentSize gives a copy: " + t.getContentSize().width);
log("B missing, truncated, not an image -> " + tc.addImage("res/missing.png") + ", " +
    tc.addImage("res/truncated.png") + ", " + tc.addImage("res/notimage.png") + "; cached: " +
    tc.getAllTextures().length);
var own = new ge.TextureCache();
log("C a cache of its own is separate: " + own.getTextureForKey("res/4x2.png") + ", empty " +
    show(own.getAllTextures()) + "; its texture is another " + (own.addImage("res/4x2.png") !== t));

// --- texture members ------------------------------------------------------------------------
log("D default alpha format " + ge.Texture2D.getDefaultAlphaPixelFormat());
ge.Texture2D.setDefaultAlphaPixelFormat(true);
log("  after true " + ge.Texture2D.getDefaultAlphaPixelFormat());
ge.Texture2D.setDefaultAlphaPixelFormat("x");
ge.Texture2D.setDefaultAlphaPixelFormat(12);
ge.Texture2D.setDefaultAlphaPixelFormat(99);
log("  after a string, a compressed and an unknown format " + ge.Texture2D.getDefaultAlphaPixelFormat());
ge.Texture2D.setDefaultAlphaPixelFormat(2);
log("E getShaderProgram the default program " +
    (t.getShaderProgram() === ge.ShaderCache.getInstance().getProgram("gale.texture_color")) +
    ", engine names absent: " +
    [typeof t.releaseGLTexture, typeof t.getGLProgram, typeof t.setGLProgram].join(",") +
    ", retain/release " + t.retain() + "/" + t.release());
log("F getName(1) -> " + t.getName(1));
log("G mipmaps " + t.hasMipmaps() + " -> " + (t.generateMipmap(), t.hasMipmaps()));
t.setTexParameters(0x2600, 0x2600, 0x812F, 0x812F);
t.setTexParameters(0x2600, 0x2600, 0x812F);
t.setTexParameters(0x2600, "linear", 0x812F, 0x812F);
var text = new ge.Texture2D();
log("H text " + text.initWithString("hi", "DejaVu Sans", 24) + " wide " + (text.getPixelsWide() > 0) +
    " premultiplied " + text.hasPremultipliedAlpha());
var lines = new ge.Texture2D();
lines.initWithString("one two three four", "DejaVu Sans", 20, { width: 60, height: 0 }, 0, 0, true, 3);
var single = new ge.Texture2D();
single.initWithString("one two three four", "DejaVu Sans", 20);
log("  wrapped into a 60 wide box: width " + lines.getPixelsWide() + ", taller than one line " +
    (lines.getPixelsHigh() > 2 * single.getPixelsHigh()));
var definition = new ge.Texture2D();
log("  font definition " + definition.initWithString("x", { fontName: "DejaVu Sans", fontSize: 30 }) +
    " boolean alignment " + new ge.Texture2D().initWithString("x", "DejaVu Sans", 12, { width: 0, height: 0 }, true));
var wide = text.getPixelsWide();
log("I bad initWithString: size a string -> " + text.initWithString("a", "b", "big") +
    ", nine arguments -> " + text.initWithString("a", "b", 1, { width: 0, height: 0 }, 0, 0, true, 0, 9) +
    ", text and a number -> " + text.initWithString("a", 5) + "; the texture unchanged " +
    (text.getPixelsWide() === wide));
log("J initWithImage(null) -> " + new ge.Texture2D().initWithImage(null) + ", with a string format -> " +
    new ge.Texture2D().initWithImage(null, "x"));
log("K addImage('x', 'k') -> " + tc.addImage("x", "k") + ", addImageAsync('p') -> " + tc.addImageAsync("p"));

// --- removal ----------------------------------------------------------------------------------
var dot = tc.addImage("res/dot.png");
tc.renameTextureWithKey("res/dot.png", "dot-key");
log("L renamed: " + (tc.getTextureForKey("dot-key") === dot) + ", old key " + tc.getTextureForKey("res/dot.png"));
tc.removeTextureForKey("dot-key");
log("  removed: " + tc.getTextureForKey("dot-key") + ", the object still works " + dot.getPixelsWide());
dot = null;
tc.addImage("res/dot.png");
var user = new ge.Sprite();
user.initWithTexture(t);
tc.removeUnusedTextures();
log("  unused removal keeps what a sprite shows: 4x2 " + (tc.getTextureForKey("res/4x2.png") === t) +
    ", drops what only script objects hold: dot " + tc.getTextureForKey("res/dot.png"));
log("  reloadTexture " + tc.reloadTexture("res/4x2.png") + " same object " + (tc.getTextureForKey("res/4x2.png") === t) +
    ", still 4 wide " + t.getPixelsWide());
tc.addImage("res/b.png");

// --- asynchronous loads -------------------------------------------------------------------------
var order = [];
var asked = 0;
function done(name) {
  return function (texture) {
    order.push(name + ":" + (texture === null ? "null" : texture.getPixelsWide()) +
               (this === ge.Director.getInstance().getTextureCache() ? "" : " (wrong this)"));
    if (order.length === asked) finish();
  };
}
// b.png is cached already: its answer still waits for the load asked for before it.
var requests = ["res/dot.png", "res/b.png", "res/missing.png", "res/truncated.png", "res/dot.png"];
requests.forEach(function (path, i) {
  ++asked;
  // Nothing keeps the cache's script object but the loads.
  ge.Director.getInstance().getTextureCache().addImageAsync(path, done(i + " " + path));
});
tc = null;
forceGC();
ge.Director.getInstance().getTextureCache().addImageAsync("res/dot.png", 5);
ge.Director.getInstance().getTextureCache().addImageAsync("res/4x2.png", function () { log("unbound, never called"); });
ge.Director.getInstance().getTextureCache().unbindImageAsync("res/4x2.png");
log("M nothing answered before a frame: " + order.length);

function finish() {
  log("N answered in request order: " + order.join(", "));
  var cache = ge.Director.getInstance().getTextureCache();
  log("  the loaded texture is cached: " + (cache.getTextureForKey("res/dot.png") !== null));
  log(cache.getDescription());
  // A few frames more, so that no drain the loader asked for is left when the game ends.
  var frames = 0;
  var closer = new ge.Node();
  closer.update = function () { if (++frames === 3) close(); };
  closer.scheduleUpdate();
  scene.addChild(closer);
}
