// jsb.loadRemoteImg, jsb.initRemoteImg and jsb.initTextureAsync: textures from the test server and
// from local files, the cache answering at once, failures, their messages, and the image pool
// made again after a restart of the director.
require("port.js");
require("net_test.js");

function show(v) { return JSON.stringify(v); }
function size(t) { return t.getPixelsWide() + "x" + t.getPixelsHigh(); }
function args(list) {
  return Array.prototype.map.call(list, function (a) {
    return a instanceof ge.Texture2D ? "texture " + size(a) : show(a);
  }).join(", ");
}

net.run([
  ["messages", function (done) {
    var cb = function () { log("a callback ran!"); };
    jsb.loadRemoteImg(net.url("/wide.png"), cb, 3);
    jsb.loadRemoteImg(net.url("/wide.png"), "not a function");
    jsb.initRemoteImg(new ge.Texture2D(), net.url("/wide.png"));
    jsb.initRemoteImg({}, net.url("/wide.png"), cb);
    jsb.initTextureAsync(new ge.Texture2D(), "res/4x2.png");
    jsb.initTextureAsync(5, "res/4x2.png", cb);
    jsb.initTextureAsync(new ge.Texture2D(), "res/4x2.png", new Proxy({}, {}));
    log("retain and release: " + ge.AssetsManager.prototype.retain() + " " + ge.Manifest.prototype.release());
    net.afterFrames(3, done);
  }],
  ["a remote image, then the same URL from the cache", function (done) {
    jsb.loadRemoteImg(net.url("/wide.png"), function (ok, texture) {
      log("first: " + args(arguments) + ", is a ge.Texture2D " + (texture instanceof ge.Texture2D));
      log("before");
      jsb.loadRemoteImg(net.url("/wide.png"), function (ok2, again) {
        log("second, at once: " + args(arguments) + ", the same object " + (again === texture));
      });
      log("after");
      done();
    });
    log("the call returned");
  }],
  ["remote failures", function (done) {
    jsb.loadRemoteImg(net.url("/text.png"), function () {
      log("not an image: " + args(arguments) + " (" + arguments.length + " argument)");
      jsb.loadRemoteImg(net.url("/missing.png"), function () {
        log("404: " + args(arguments) + " (" + arguments.length + " argument)");
        done();
      });
    });
  }],
  ["initRemoteImg", function (done) {
    var texture = new ge.Texture2D();
    jsb.initRemoteImg(texture, net.url("/tall.png"), function () {
      log("filled: " + args(arguments) + ", texture now " + size(texture));
      jsb.initRemoteImg(texture, net.url("/text.png"), function () {
        log("with bytes that are no image: " + args(arguments) + ", texture still " + size(texture));
        var sync = true;
        jsb.initRemoteImg(null, net.url("/tall.png"), function () {
          log("a null texture: " + args(arguments) + ", synchronously " + sync);
          done();
        });
        sync = false;
      });
    });
  }],
  ["initTextureAsync", function (done) {
    var texture = new ge.Texture2D();
    var sync = true;
    jsb.initTextureAsync(texture, "res/4x2.png", function () {
      log("local file: " + args(arguments) + ", texture now " + size(texture) + ", synchronously " + sync);
      jsb.initTextureAsync(new ge.Texture2D(), "res/notimage.png", function () {
        log("not an image: " + args(arguments));
        var later = true;
        jsb.initTextureAsync(new ge.Texture2D(), "res/missing.png", function () {
          log("missing file: " + args(arguments) + ", synchronously " + !later);
          done();
        });
        later = true;
      });
    });
    sync = false;
  }],
  ["a texture dropped by script while it is filled", function (done) {
    (function () {
      jsb.initTextureAsync(new ge.Texture2D(), "res/4x2.png", function (ok) {
        log("the dropped texture was filled: " + ok);
        done();
      });
    })();
    forceGC();
  }],
]);
