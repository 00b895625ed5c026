// Text where the font libraries are missing (the test hides FreeType, or fontconfig alone): the
// library is reported once, every font that cannot be loaded is reported as a missing font and
// its text shows nothing, and the game goes on drawing. Without fontconfig a font file still
// loads (no family does). /proc/self/maps tells which of the two libraries the process holds:
// a font file needs FreeType alone.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
var FONT = "res/font.ttf";

function describe(label) {
  if (!(label instanceof ge.Label)) return String(label);
  var size = label.getContentSize();
  return "a label, " + (size.width > 0 && size.height > 0 ? "with its text's size" : "empty");
}
function texture(font) {
  var t = new ge.Texture2D();
  var ok = t.initWithString("Hi", font, 20, { width: 0, height: 0 }, 0, 0, true, 0);
  return ok + (ok ? ", " + (t.getPixelsWide() > 0 && t.getPixelsHigh() > 0 ? "with pixels" : "none")
                  : "");
}
function mapped(prefix) {
  var maps = ge.FileUtils.getInstance().getStringFromFile("/proc/self/maps");
  return maps.split("\n").some(function (line) {
    return line.slice(line.lastIndexOf("/") + 1).indexOf(prefix) === 0;
  });
}

function libraries() {
  return "FreeType " + (mapped("libfreetype.so") ? "loaded" : "not loaded") + ", fontconfig " +
         (mapped("libfontconfig.so") ? "loaded" : "not loaded");
}

// Each twice: a font that failed fails the same way the second time.
var labels = [];
[1, 2].forEach(function (n) {
  var fromFile = ge.Label.createWithTTF("Hi", FONT, 20, { width: 0, height: 0 }, 0, 0);
  log("label from a font file (" + n + "): " + describe(fromFile));
  if (n === 1) log("after a font file: " + libraries());
  var system = ge.Label.createWithSystemFont("Hi", "sans-serif", 20);
  log("label in a system font (" + n + "): " + describe(system));
  [fromFile, system].forEach(function (label) { if (label) labels.push(label); });
});
// A label given its family after it was made loads the font when it is first measured or drawn.
var later = ge.Label.create();
later.setString("Hi");
later.setSystemFontName("serif");
log("label given a system font later: " + describe(later));
labels.push(later);
log("texture from text in a font file: " + texture(FONT));
log("texture from text in a system font: " + texture("sans-serif"));
labels.forEach(function (label, i) {
  label.setPosition(100, 100 + 40 * i);
  scene.addChild(label);
});
scene.scheduleOnce(function () {
  log("drawn; " + libraries());
  close();
}, 0);
