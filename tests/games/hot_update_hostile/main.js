// Every member of the downloader and hot-update classes, and the image functions, called with
// hostile values: Proxies, objects of another class as `this`, NaN, a huge string, too few and
// too many arguments. Nothing may crash or throw into script; the reports themselves are checked
// by the other games, so only the end is compared here.
var huge = new Array(1 << 16).join("x");
var values = [undefined, null, NaN, -1, 1e300, huge, {}, [], new Proxy({}, {}),
              new Proxy(function () {}, {}), function () { return NaN; }, new ge.Node()];
var writable = ge.FileUtils.getInstance().getWritablePath();
var instances = {
  Downloader: new jsb.Downloader(),
  AssetsManager: new ge.AssetsManager("none.manifest", writable + "hostile"),
  Manifest: new ge.Manifest(),
  EventListenerAssetsManager: new ge.EventListenerAssetsManager(),
};
instances.EventAssetsManager = new ge.EventAssetsManager("e", instances.AssetsManager, 1);
// Members that would start transfers or write files are called with wrong receivers only.
var acting = {createDownloadFileTask: 1, checkUpdate: 1, update: 1, downloadFailedAssets: 1,
              prepareUpdate: 1, parseFile: 1};
var classes = {Downloader: jsb.Downloader, AssetsManager: ge.AssetsManager, Manifest: ge.Manifest,
               EventAssetsManager: ge.EventAssetsManager,
               EventListenerAssetsManager: ge.EventListenerAssetsManager};
var threw = 0, calls = 0;
function attempt(fn, self, args) {
  calls++;
  try { fn.apply(self, args); } catch (e) { threw++; log("threw: " + e); }
}
Object.keys(classes).forEach(function (name) {
  var proto = classes[name].prototype;
  Object.getOwnPropertyNames(proto).forEach(function (member) {
    var fn = proto[member];
    if (typeof fn !== "function" || member === "constructor") return;
    [new ge.Node(), new Proxy({}, {}), undefined].forEach(function (self) { attempt(fn, self, [1, 2]); });
    if (acting[member]) return;
    for (var n = 0; n <= 4; n++) {
      values.forEach(function (v) {
        var args = [];
        for (var i = 0; i < n; i++) args.push(v);
        attempt(fn, instances[name], args);
      });
    }
  });
  values.forEach(function (v) {
    attempt(function (a) { new classes[name](a, a, a); }, null, [v]);
    attempt(function (a) { new classes[name](a, a); }, null, [v]);
    attempt(function (a) { new classes[name](a); }, null, [v]);
  });
});
[jsb.loadRemoteImg, jsb.initRemoteImg, jsb.initTextureAsync].forEach(function (fn) {
  values.forEach(function (v) {
    attempt(fn, jsb, [v]);
    attempt(fn, jsb, [v, v, v, v]);
    attempt(fn, jsb, [v, v, v]);
  });
});
attempt(ge.EventListenerAssetsManager.create, null, [instances.AssetsManager, new Proxy({}, {})]);
attempt(ge.AssetsManager.create, null, [new Proxy({}, {}), huge]);
log("hostile calls made: " + (calls > 1000) + ", exceptions that reached script: " + threw);
ge.Director.getInstance().getScheduler().scheduleUpdate({update: function () {
  log("a frame later: still running");
  close();
}}, 0, false);
