// ge.Image: loading, the getters, the two switches, saving (straight alpha in the files, only
// below the writable folder; expected.captures checks the files), images handed to textures,
// and the messages of its members.
var fu = ge.FileUtils.getInstance();
var W = fu.getWritablePath();
["copy.png", "copy_rgb.png", "copy_straight.png", "copy.jpg"].forEach(function (name) {
  if (fu.isFileExist(W + name)) fu.removeFile(W + name);  // what an earlier run left
});
function describe(img) {
  return [img.getWidth() + " by " + img.getHeight(), "type " + img.getFileType(),
          "format " + img.getRenderFormat(), "bpp " + img.getBitPerPixel(),
          "bytes " + img.getDataLen(), "alpha " + img.hasAlpha(),
          "premultiplied " + img.hasPremultipliedAlpha(), "mipmaps " + img.getNumberOfMipmaps(),
          "compressed " + img.isCompressed()].join(", ");
}

var empty = new ge.Image();
log("new: " + describe(empty) + ", path '" + empty.getFilePath() + "', saved " +
    empty.saveToFile("empty.png"));
var img = new ge.Image();
log("load: " + img.initWithImageFile("res/4x2.png") + ", " + describe(img));
log("path ends with res/4x2.png: " + /res\/4x2\.png$/.test(img.getFilePath()));
// Premultiplied in memory, straight in the file: the half-transparent red stays (255, 0, 0, 128).
log("save RGBA: " + img.saveToFile(W + "copy.png", false) + ", RGB by default: " +
    img.saveToFile("copy_rgb.png") + ", JPEG: " + img.saveToFile("copy.jpg"));

ge.Image.setPNGPremultipliedAlphaEnabled(false);
var straight = new ge.Image();
log("switch off: " + straight.initWithImageFile("res/4x2.png") + ", premultiplied " +
    straight.hasPremultipliedAlpha() + ", saved " + straight.saveToFile("copy_straight.png", false));
ge.Image.setPNGPremultipliedAlphaEnabled(true);
ge.Image.setPVRImagesHavePremultipliedAlpha("yes");

var jpeg = new ge.Image();
log("the JPEG back: " + jpeg.initWithImageFile(W + "copy.jpg") + ", " + describe(jpeg));

// --- refused: broken and missing files leave the image as it was; names outside the folder
var broken = new ge.Image();
log("broken: " + broken.initWithImageFile("res/broken.png") + ", " + describe(broken));
log("a number as the name: " + broken.initWithImageFile(7));
log("kept after a failed load: " + img.initWithImageFile("res/missing.png") + ", " + describe(img));
log("outside the writable folder: " + img.saveToFile("../up.png") + " " +
    img.saveToFile("/tmp/elsewhere.png") + " " + img.saveToFile(W + "a/../b.png") + " " +
    img.saveToFile("shot.bmp"));
log("a missing folder: " + img.saveToFile("no/such/dir.png"));

// --- images to textures
var texture = new ge.Texture2D();
log("initWithImage: " + texture.initWithImage(img) + ", " + texture.getPixelsWide() + "x" +
    texture.getPixelsHigh() + "; with a format: " + new ge.Texture2D().initWithImage(img, 4));
var cache = ge.Director.getInstance().getTextureCache();
var keyed = cache.addImage(img, "image-key");
log("addImage: " + (keyed instanceof ge.Texture2D) + ", same again " +
    (cache.addImage(img, "image-key") === keyed) + ", by key " + (cache.getTextureForKey("image-key") === keyed));
log("an empty image: " + new ge.Texture2D().initWithImage(empty) + " " + cache.addImage(empty, "none"));

// --- the class and its messages
log("extend " + typeof ge.Image.extend + ", ctor " + ("ctor" in img) + ", a parent " +
    (Object.getPrototypeOf(ge.Image.prototype) !== Object.prototype));
log("saveToFile() " + img.saveToFile());
log("saveToFile(path, true, 1) " + img.saveToFile("p.png", true, 1));
log("getWidth(1) " + img.getWidth(1));
log("setPNGPremultipliedAlphaEnabled() " + ge.Image.setPNGPremultipliedAlphaEnabled());
log("on another this " + ge.Image.setPNGPremultipliedAlphaEnabled.call({}, true));
log("initWithImageFile on a plain object " + ge.Image.prototype.initWithImageFile.call({}, "x"));
ge.Director.getInstance().end();
