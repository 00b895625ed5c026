"use strict";
// Files the sound libraries refuse (empty, a PNG named .wav, a WAV cut inside its header, an AAC
// in an MP4 box, a folder), played and preloaded every frame for 300 frames while the texture
// loader and the image pool read good PNGs (ge.TextureCache.addImageAsync, jsb.initTextureAsync)
// and XHRs fetch 64 KiB bodies: a refusal closes only its own file, so every good image,
// texture and body loads, and the game ends normally. Then each refusal once more, alone, with
// its reason.
require("port.js");
var A = jsb.AudioEngine;
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
var tc = director.getTextureCache();

var REFUSED = ["res/empty.wav", "res/image.wav", "res/header.wav", "res/song.m4a", "res/folder.wav"];
var IMAGES = [["res/red.png", 16, 16], ["res/green.png", 8, 4], ["res/wide.png", 4, 2]];
var FRAMES = 300;

var counts = { images: 0, imagesGood: 0, textures: 0, texturesGood: 0, bodies: 0, bodiesGood: 0,
               plays: 0, preloads: 0, preloadAnswers: 0, preloadsTrue: 0 };
var kept = [];

function expectedByte(i, n) { return (i * 7 + n) % 256; }
function bodyOk(xhr, n) {
  if (xhr.status !== 200 || !xhr.response || xhr.response.byteLength !== 65536) return false;
  var bytes = new Uint8Array(xhr.response);
  for (var i = 0; i < bytes.length; i += 97) if (bytes[i] !== expectedByte(i, n)) return false;
  return bytes[65535] === expectedByte(65535, n);
}

function startFrame(frame) {
  // Every refused file is opened afresh: uncached, then played or preloaded.
  REFUSED.forEach(function (path) {
    A.uncache(path);
    if (frame % 2 === 0) {
      A.play2d(path, false, 0.5);
      counts.plays++;
    } else {
      counts.preloads++;
      A.preload(path, function (ok) {
        counts.preloadAnswers++;
        if (ok) counts.preloadsTrue++;
      });
    }
  });
  // Two images through the cache (removed once loaded, so the next one reads its file again).
  [frame % 3, (frame + 1) % 3].forEach(function (which) {
    var image = IMAGES[which];
    tc.addImageAsync(image[0], function (texture) {
      counts.images++;
      if (texture && texture.getPixelsWide() === image[1] && texture.getPixelsHigh() === image[2])
        counts.imagesGood++;
      if (texture) tc.removeTextureForKey(image[0]);
    });
  });
  var own = IMAGES[(frame + 2) % 3], target = new ge.Texture2D();
  kept.push(target);
  jsb.initTextureAsync(target, own[0], function (filled) {
    counts.textures++;
    if (filled === true && target.getPixelsWide() === own[1] && target.getPixelsHigh() === own[2])
      counts.texturesGood++;
  });
  var n = frame % 256, xhr = new XMLHttpRequest();
  kept.push(xhr);
  xhr.open("GET", "http://127.0.0.1:" + SERVER_PORT + "/body?n=" + n);
  xhr.responseType = "arraybuffer";
  xhr.onloadend = function () {
    counts.bodies++;
    if (bodyOk(this, n)) counts.bodiesGood++;
  };
  xhr.send();
}

function allAnswered() {
  return counts.images === 2 * FRAMES && counts.textures === FRAMES && counts.bodies === FRAMES;
}

// Each refusal alone, in turn: its reason, and the preload's answer.
var alone = REFUSED.slice();
function refuseAlone() {
  var path = alone.shift();
  if (!path) {
    log("all done");
    close();
    return;
  }
  A.uncache(path);
  A.preload(path, function (ok) {
    log(path + " preloaded: " + ok);
    refuseAlone();
  });
}

var frame = 0, summed = false;
var runner = {
  update: function () {
    if (frame < FRAMES) {
      startFrame(frame++);
      return;
    }
    if (summed || !allAnswered()) return;
    summed = true;
    director.getScheduler().unscheduleUpdate(runner);
    log("frames: " + frame);
    log("images: " + counts.imagesGood + " of " + counts.images + " loaded with their size");
    log("textures: " + counts.texturesGood + " of " + counts.textures + " filled with their size");
    log("bodies: " + counts.bodiesGood + " of " + counts.bodies + " whole");
    log("refused files played " + counts.plays + " times, preloaded " + counts.preloads +
        " times; a preload said true " + counts.preloadsTrue + " times; answers at most one each: " +
        (counts.preloadAnswers <= counts.preloads));
    A.uncacheAll();
    refuseAlone();
  }
};
director.getScheduler().scheduleUpdate(runner, 0, false);
