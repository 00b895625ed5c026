// Pictures a game inspects and drops frame after frame, as script code lets objects go, with no
// call for a collection anywhere: decoded files, pictures read back from a render texture and
// textures made from them. The collector is told what each one holds, so the process stays
// within a few hundred MB; a collector that saw only the small script objects would let them
// pile up (4 MiB a picture, 16 a frame). Then the largest picture the decoder allows, dropped:
// it is freed while the game goes on.
var director = ge.Director.getInstance();
var scheduler = director.getScheduler();
var files = ge.FileUtils.getInstance();
director.runWithScene(new ge.Scene());

// A figure of /proc/self/status in KiB.
function status(name) {
  var m = new RegExp("^" + name + ":\\s*(\\d+) kB", "m").exec(
      files.getStringFromFile("/proc/self/status"));
  return m ? Number(m[1]) : NaN;
}
var MiB = 1024;
function picture(path) {
  var image = new ge.Image();
  return image.initWithImageFile(path) ? image : null;
}

// Growth allowed: generous over the collector's own slack (about 100 MiB), far below what piles
// up when the collector is not told (over 700 MiB of the 960 MiB made in 60 frames). Both grow
// by the memory scale of the sanitizer builds: a bound 4 times as high still has 4 times as many
// pictures piling up over it when they are not collected.
require("memory_scale.js");
var kFrames = 60 * MEMORY_SCALE;
var kBound = 400 * MiB * MEMORY_SCALE;
var target = new ge.RenderTexture();
log("render texture: " + target.initWithWidthAndHeight(1024, 1024, 2));
var start = status("VmRSS");
log("memory readable: " + (start > 0));

var frame = 0, peak = 0, wrong = 0, afterLargest = 0;
var game = {
  update: function () {
    ++frame;
    if (frame <= kFrames) {
      var a = picture("res/grey1024.png"), b = picture("res/grey1024.png");
      var tiny = picture("res/grey1.png");
      var read = target.newImage();
      var texture = new ge.Texture2D();
      if (!a || !b || !tiny || !read || !texture.initWithImage(a) || a.getDataLen() !== 4194304 ||
          read.getDataLen() !== 4194304 || tiny.getDataLen() !== 4)
        ++wrong;
      // One picture loaded twice: the second load replaces what the first held.
      if (!b.initWithImageFile("res/grey1.png") || b.getDataLen() !== 4) ++wrong;
      peak = Math.max(peak, status("VmRSS") - start);
      return;
    }
    if (frame === kFrames + 1) {
      log("60 frames of pictures (times the memory scale), wrong results " + wrong +
          ", growth within 400 MiB (times the memory scale): " + (peak < kBound) +
          (peak < kBound ? "" : " (" + Math.round(peak / MiB) + " MiB)"));
      var largest = picture("res/grey8192.png");
      log("largest picture: " + largest.getWidth() + " x " + largest.getHeight() + ", " +
          largest.getDataLen() + " bytes");
      largest = null;
      afterLargest = status("VmRSS");
      return;
    }
    // The game goes on inspecting pictures; the largest is freed once at least half of its 256
    // MiB left the process. The frame cap is the guard.
    picture("res/grey1024.png");
    if (status("VmRSS") < afterLargest - 128 * MiB) {
      log("largest picture freed after it was dropped: true");
      scheduler.unscheduleUpdate(game);
      close();
    }
  }
};
scheduler.scheduleUpdate(game, 0, false);
