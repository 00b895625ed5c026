// Runs before the engine classes are registered: the class helper they are made extendable
// with. Written for this host; small on purpose.
(function () {
  var ge = (globalThis.ge = globalThis.ge || {});

  function Class() {}
  var initializing = false;

  // Class.extend(props): a subclass whose constructor runs props.ctor; methods can call the
  // overridden one as this._super(...).
  Class.extend = function extend(props) {
    var parent = this;
    initializing = true;
    var proto = Object.create(parent.prototype);
    initializing = false;
    Object.keys(props || {}).forEach(function (name) {
      var value = props[name];
      var overridden = parent.prototype[name];
      if (typeof value === "function" && typeof overridden === "function" &&
          /\b_super\b/.test(value.toString())) {
        proto[name] = function () {
          var saved = this._super;
          this._super = overridden;
          try {
            return value.apply(this, arguments);
          } finally {
            this._super = saved;
          }
        };
      } else {
        proto[name] = value;
      }
    });
    function Sub() {
      if (!initializing && this.ctor) this.ctor.apply(this, arguments);
    }
    Sub.prototype = proto;
    proto.constructor = Sub;
    Sub.extend = extend;
    return Sub;
  };
  ge.Class = Class;
})();
