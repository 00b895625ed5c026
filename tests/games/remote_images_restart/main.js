// The image pool across restarts: a decode pending when the director resets calls nothing in
// the new run (whether the scheduler still held its result at the reset varies: the expected
// output accepts its note), and the next jsb.initTextureAsync makes a new pool that works. The
// first run leaves a file in the writable folder, so the second knows it is the second.
var fu = ge.FileUtils.getInstance();
var marker = fu.getWritablePath() + "second-run";
var second = fu.isFileExist(marker);
log("run " + (second ? 2 : 1));
if (!second) {
  fu.writeStringToFile("yes", marker);
  jsb.initTextureAsync(new ge.Texture2D(), "res/4x2.png", function (ok) {
    log("first run: filled " + ok);
    jsb.initTextureAsync(new ge.Texture2D(), "res/4x2.png", function () {
      log("a callback of the first run was called after the restart!");
    });
    __restartVM();
  });
} else {
  fu.removeFile(marker);
  var texture = new ge.Texture2D();
  jsb.initTextureAsync(texture, "res/4x2.png", function (ok) {
    log("second run: filled " + ok + ", " + texture.getPixelsWide() + "x" + texture.getPixelsHigh());
    close();
  });
}
