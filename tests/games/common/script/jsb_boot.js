// Runs after every module is registered: the keep-alive links native code asks for.
(function () {
  var jsb = (globalThis.jsb = globalThis.jsb || {});
  var key = "__nativeRefs";
  jsb.registerNativeRef = function (owner, target) {
    if (!owner || !target) return;
    var refs = owner[key];
    if (!refs) {
      refs = [];
      Object.defineProperty(owner, key, { value: refs, enumerable: false });
    }
    if (refs.indexOf(target) < 0) refs.push(target);
  };
  jsb.unregisterNativeRef = function (owner, target) {
    var refs = owner && owner[key];
    if (!refs) return;
    var i = refs.indexOf(target);
    if (i >= 0) refs.splice(i, 1);
  };
})();
