// Loads on other threads in flight while the game restarts, ends, or changes the PNG premultiply
// setting: large pictures on the director's texture loader and on the loader of a cache of the
// script's own, jsb.initTextureAsync's worker, and a render texture's save on the task pool.
// What these runs check lies mostly in the host's exit status and in the ThreadSanitizer build:
// no worker reaches for the script engine or for what the main thread rewrites. Answers that may
// or may not come before a restart or the end (by how fast the decodes are) log nothing.
//   restart      a restart after 0, 1 and 2 frames of the loads (a collection forced at each
//                of those frames); the last run waits for every answer
//   exit         the frame cap ends the game while 8192 x 8192 pictures decode
//   premultiply  the setting flips at every frame while the loads run; then it holds, each way,
//                for a load of the 4x2 picture, which has alpha: premultiplied as it says
var director = ge.Director.getInstance();
var fu = ge.FileUtils.getInstance();
director.runWithScene(new ge.Scene());

// Starts the five kinds of load of two pictures; `answer(kind, text)` gets each result.
function startLoads(pictures, answer) {
  var own = new ge.TextureCache();
  var sizeOf = function (texture) {
    return texture ? texture.getPixelsWide() + "x" + texture.getPixelsHigh() : "null";
  };
  director.getTextureCache().addImageAsync(pictures[0], function (texture) {
    answer("director's cache, " + pictures[0], sizeOf(texture));
  });
  director.getTextureCache().addImageAsync(pictures[1], function (texture) {
    answer("director's cache, " + pictures[1], sizeOf(texture));
  });
  own.addImageAsync(pictures[0], function (texture) {
    answer("a cache of the script's own, " + pictures[0], sizeOf(texture));
  });
  var filled = new ge.Texture2D();
  jsb.initTextureAsync(filled, pictures[1], function (ok) {
    answer("initTextureAsync, " + pictures[1], ok + " " + sizeOf(filled));
  });
  var target = ge.RenderTexture.create(1024, 1024);
  target.beginWithClear(0.2, 0.4, 0.6, 1);
  target.end();
  target.saveToFile("in_flight.png", 1, true, function (texture, path) {
    answer("render texture's save", "written " + fu.isFileExist(path));
  });
}

// Calls `each(frame)` at every frame from the next one on, until it returns true.
function everyFrame(each) {
  var frame = 0;
  var ticker = {
    update: function () {
      if (each(++frame)) director.getScheduler().unscheduleUpdate(ticker);
    }
  };
  director.getScheduler().scheduleUpdate(ticker, 0, false);
}

// Logs the answers in a fixed order once all `count` are in, then calls `then`.
function collect(count, then) {
  var answers = {};
  return function (kind, text) {
    answers[kind] = text;
    if (Object.keys(answers).length < count) return;
    Object.keys(answers).sort().forEach(function (name) { log("  " + name + ": " + answers[name]); });
    then();
  };
}

var kRestarts = 3;
var runs = {
  restart: function () {
    // The run's number goes to the writable folder, which the harness empties before the game.
    var marker = fu.getWritablePath() + "in_flight_run";
    var run = fu.isFileExist(marker) ? Number(fu.getStringFromFile(marker)) + 1 : 1;
    fu.writeStringToFile(String(run), marker);
    // Textures a former run left in the director's cache would answer at once: decoded again.
    director.getTextureCache().removeAllTextures();
    if (run <= kRestarts) {
      startLoads(["res/big_a.png", "res/big_b.png"], function () {});
      log("run " + run + ": loads started, a restart after " + (run - 1) + " frames");
      if (run === 1) {
        __restartVM();
        return;
      }
      everyFrame(function (frame) {
        forceGC();
        if (frame < run - 1) return false;
        __restartVM();
        return true;
      });
      return;
    }
    fu.removeFile(marker);
    log("run " + run + ": loads started, answered:");
    startLoads(["res/big_a.png", "res/big_b.png"], collect(5, close));
  },
  exit: function () {
    startLoads(["res/huge_a.png", "res/huge_b.png"], function () {});
    log("loads of 8192 x 8192 pictures started; the frame cap ends the game");
  },
  premultiply: function () {
    var flips = 0;
    var loading = true;
    everyFrame(function () {
      if (!loading) return true;
      ge.Image.setPNGPremultipliedAlphaEnabled(++flips % 2 === 0);
      return false;
    });
    startLoads(["res/big_a.png", "res/big_b.png"], collect(5, function () {
      loading = false;
      loadEachWay([false, true]);
    }));
    log("loads started; the setting flips at every frame until they are answered");
  },
};

// The 4x2 picture loaded through the director's cache with the setting held each way in turn.
function loadEachWay(settings) {
  if (settings.length === 0) {
    close();
    return;
  }
  var premultiply = settings[0];
  ge.Image.setPNGPremultipliedAlphaEnabled(premultiply);
  var cache = director.getTextureCache();
  cache.removeTextureForKey("res/4x2.png");
  cache.addImageAsync("res/4x2.png", function (texture) {
    var image = new ge.Image();
    image.initWithImageFile("res/4x2.png");
    log("setting " + premultiply + ": a texture loaded meanwhile premultiplied " +
        texture.hasPremultipliedAlpha() + ", a picture decoded now " + image.hasPremultipliedAlpha());
    loadEachWay(settings.slice(1));
  });
}

runs[TEXTURES_RUN]();
