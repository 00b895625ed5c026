// Decoded images hold the samples their files store (fixtures.py describes each file): every
// image is loaded with ge.Image, saved as an 8-bit PNG with its alpha, and expected.captures
// checks the saved samples; two are also drawn as sprites (frame 2). PNG alpha is kept straight
// here, so the saved samples are the decoded ones.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
var fu = ge.FileUtils.getInstance();
ge.Image.setPNGPremultipliedAlphaEnabled(false);

["grey16.png", "rgba16.png", "palette_gamma1.png", "grey_gamma1.png", "rgba_gamma1.png",
 "rgb16_gamma1.png", "interlaced.png", "grey2_trns.png", "cmyk_adobe.jpg", "cmyk_plain.jpg"
].forEach(function (name) {
  var saved = "out_" + name.replace(/\.\w+$/, ".png");
  if (fu.isFileExist(fu.getWritablePath() + saved)) fu.removeFile(fu.getWritablePath() + saved);
  var image = new ge.Image();
  var loaded = image.initWithImageFile("res/" + name);
  log(name + ": loaded " + loaded + ", " + image.getWidth() + " by " + image.getHeight() +
      ", alpha " + image.hasAlpha() + ", saved " + image.saveToFile(saved, false));
});

// Sizes are checked before anything is allocated, for CMYK as for the rest.
["cmyk_claims_16384.jpg", "cmyk_claims_8192.jpg"].forEach(function (name) {
  log(name + ": loaded " + new ge.Image().initWithImageFile("res/" + name));
});

// Textures from files decode the same way: the CMYK file 4 times as large at (100, 100) and
// the 16-bit grey 10 times as large at (100, 200), both from their bottom left, sampled without
// filtering.
function sprite(file, x, y, scale) {
  var s = new ge.Sprite();
  s.initWithFile(file);
  s.getTexture().setAliasTexParameters();
  s.setAnchorPoint({ x: 0, y: 0 });
  s.setPosition(x, y);
  s.setScale(scale);
  scene.addChild(s);
}
sprite("res/cmyk_adobe.jpg", 100, 100, 4);
sprite("res/grey16.png", 100, 200, 10);
