// Hostile values that once crashed, hung or ended the process: each case logs what it saw, and
// the refused ones log their report. Steps run one after another (net_test.js).
require("port.js");
require("net_test.js");
require("ws_test.js");
require("box2d_test.js");

function tryIt(label, fn) {
  try {
    log(label + " -> " + String(fn()));
  } catch (e) {
    log(label + " threw " + e);
  }
}
function show(v) { return "(" + v.x + ", " + v.y + ")"; }
var kept = [];

net.run([
  ["physics: non-finite numbers are refused and a world never steps with one", function (done) {
    var world = new b2.World({ x: 0, y: -10 });
    kept.push(world);
    var ground = b2test.body(world, 0, 0, 0);
    var edge = new b2.EdgeShape();
    edge.Set({ x: -5, y: 0 }, { x: 5, y: 0 });
    [[{ x: Infinity, y: NaN }, { x: NaN, y: Infinity }], [{ x: 1e39, y: 0 }, { x: 1, y: 0 }],
     [{ x: -Infinity, y: 0 }, { x: 1, y: 0 }]].forEach(function (ends) {
      tryIt("EdgeShape.Set " + JSON.stringify(ends), function () { return edge.Set(ends[0], ends[1]); });
    });
    ground.CreateFixture(edge, 0);
    var ball = b2test.body(world, 2, 0, 1);
    var circle = new b2.CircleShape();
    circle.SetRadius(0.5);
    ball.CreateFixture(circle, 1);
    var cases = [
      ["SetTransform NaN", function () { return ball.SetTransform({ x: NaN, y: 0 }, 0); }],
      ["SetTransform angle Infinity", function () { return ball.SetTransform({ x: 0, y: 1 }, Infinity); }],
      ["SetLinearVelocity Infinity", function () { return ball.SetLinearVelocity({ x: Infinity, y: 0 }); }],
      ["SetAngularVelocity NaN", function () { return ball.SetAngularVelocity(NaN); }],
      ["ApplyForce -Infinity", function () { return ball.ApplyForce({ x: -Infinity, y: 0 }, { x: 0, y: 0 }, true); }],
      ["ApplyTorque NaN", function () { return ball.ApplyTorque(NaN, true); }],
      ["SetGravity NaN", function () { return world.SetGravity({ x: NaN, y: 0 }); }],
      ["Step NaN", function () { return world.Step(NaN, 8, 3); }],
      ["Step Infinity", function () { return world.Step(Infinity, 8, 3); }],
    ];
    cases.forEach(function (c) { tryIt(c[0], c[1]); });
    // Optimised code hands the numbers to the fast layers: the same refusal.
    function spin(v) { return ball.SetAngularVelocity(v); }
    for (var i = 0; i < 20000; i++) spin(0);
    tryIt("SetAngularVelocity NaN from optimised code", function () { return spin(NaN); });
    for (i = 0; i < 60; i++) world.Step(1 / 60, 8, 3);
    var rest = ball.GetPosition();
    log("after 60 steps the ball rests on the unchanged edge: " +
        (Math.abs(rest.x) < 0.01 && Math.abs(rest.y - 0.5) < 0.02) + ", angular velocity " +
        ball.GetAngularVelocity());
    // A speed past the float range (a huge impulse on a light body) stops the world.
    var light = b2test.body(world, 2, 3, 3);
    var dot = new b2.CircleShape();
    dot.SetRadius(0.01);
    light.CreateFixture(dot, 0.001);
    light.ApplyLinearImpulse({ x: 3e38, y: 0 }, light.GetWorldCenter(), true);
    log("the light body's speed: " + light.GetLinearVelocity().x);
    tryIt("Step with an infinite speed in the world", function () { return world.Step(1 / 60, 8, 3); });
    log("nothing moved: " + show(light.GetPosition()));
    world.DestroyBody(light);
    tryIt("without it the world steps again", function () { return world.Step(1 / 60, 8, 3); });
    log("the ball is still finite: " + isFinite(ball.GetPosition().y));
    done();
  }],
  ["constructors bind only into objects of their class", function (done) {
    var world = new b2.World({ x: 0, y: 0 });
    var body = b2test.body(world, 2, 0, 0);
    world.DestroyBody(body);
    var plain = {};
    var receivers = [
      ["a TrackEntry", function () { return new TrackEntry(); }],
      ["a destroyed b2.Body", function () { return body; }],
      ["a plain object", function () { return plain; }],
      ["a ge.Scene", function () { return new ge.Scene(); }],
      ["an object made from ge.Node's prototype", function () { return Object.create(ge.Node.prototype); }],
    ];
    receivers.forEach(function (r) {
      var self = r[1]();
      tryIt("ge.Node.call on " + r[0], function () { return ge.Node.call(self); });
      tryIt("ge.Sprite.prototype.ctor on " + r[0], function () { return ge.Sprite.prototype.ctor.call(self); });
    });
    var entry = receivers[0][1]();
    ge.Node.call(entry);
    tryIt("its animation", function () { return entry.animation; });
    var constructed = Reflect.construct(ge.Node, [], TrackEntry);
    tryIt("the animation of a ge.Node made with TrackEntry as new.target",
          function () { return constructed.animation; });
    tryIt("the body's position", function () { return body.GetPosition(); });
    tryIt("getPosition of the plain object", function () { return ge.Node.prototype.getPosition.call(plain); });
    // A script subclass still binds into its own objects.
    var Sub = ge.Node.extend({ ctor: function () { ge.Node.prototype.ctor.call(this); this.setTag(7); } });
    log("a subclass object: tag " + new Sub().getTag());
    done();
  }],
  ["gl draws and images checked before GL sees them", function (done) {
    var b = gl._createBuffer();
    gl._bindBuffer(0x8892, b);
    gl.bufferData(0x8892, new Float32Array(4), 0x88E4);
    gl.vertexAttribPointer(0, 1, 0x1406, 0, 0, 0);
    gl.enableVertexAttribArray(0);
    tryIt("drawArrays within the buffer", function () { return gl.drawArrays(0, 0, 4); });
    tryIt("drawArrays past the buffer", function () { return gl.drawArrays(0, 0, 5); });
    [[-1, 65536], [NaN, 2], [Infinity, 2], [0, -1], [0, NaN], [2147483647, 2], [0, 0]].forEach(function (c) {
      tryIt("drawArrays first " + c[0] + " count " + c[1], function () { return gl.drawArrays(0, c[0], c[1]); });
    });
    tryIt("drawElements count -1", function () { return gl.drawElements(0, -1, 0x1401, new Uint8Array(4)); });
    gl._deleteBuffer(b);
    tryIt("drawArrays after the buffer was deleted", function () { return gl.drawArrays(0, 0, 1); });
    gl._useProgram(0);
    tryIt("drawArrays NaN with no program", function () { return gl.drawArrays(0, NaN, 2147483647); });
    gl.disableVertexAttribArray(0);
    var t = gl._createTexture();
    gl._bindTexture(0x0DE1, t);
    var images = [
      ["compressedTexImage2D 2147483647 wide", function () {
        return gl.compressedTexImage2D(0x0DE1, 0, 0x83F0, 2147483647, 1, 0, 0, new Uint16Array(3)); }],
      ["compressedTexImage2D with blocks past the data", function () {
        return gl.compressedTexImage2D(0x0DE1, 0, 0x83F0, 64, 64, 0, 6, new Uint16Array(3)); }],
      ["compressedTexSubImage2D past the largest texture", function () {
        return gl.compressedTexSubImage2D(0x0DE1, 0, 2147483644, 0, 4, 4, 0x83F0, 6, new Uint16Array(3)); }],
      ["texImage2D 2147483647 wide and 0 high", function () {
        return gl._texImage2D(0x0DE1, 0, 0x1908, 2147483647, 0, 0, 0x1908, 0x1401, new Uint8Array(4)); }],
      ["texImage2D 1 x 1", function () {
        return gl._texImage2D(0x0DE1, 0, 0x1908, 1, 1, 0, 0x1908, 0x1401, new Uint8Array(4)); }],
      ["texSubImage2D at 2147483647", function () {
        return gl._texSubImage2D(0x0DE1, 0, 2147483647, 0, 1, 1, 0x1908, 0x1401, new Uint8Array(4)); }],
      ["texImage2D on mipmap level 40", function () {
        return gl._texImage2D(0x0DE1, 40, 0x1908, 1, 1, 0, 0x1908, 0x1401, new Uint8Array(4)); }],
      ["copyTexImage2D 2147483647 high", function () { return gl.copyTexImage2D(0x0DE1, 0, 0x1908, 0, 0, 1, 2147483647, 0); }],
      ["copyTexSubImage2D at 2147483647", function () { return gl.copyTexSubImage2D(0x0DE1, 0, 2147483647, 2147483647, 0, 0, 1, 1); }],
      ["readPixels 2147483647 wide from an empty row", function () {
        return gl.readPixels(0, 0, 2147483647, 0, 0x1908, 0x1401, new Uint8Array(4)); }],
      ["readPixels 1 x 1", function () { return gl.readPixels(0, 0, 1, 1, 0x1908, 0x1401, new Uint8Array(4)); }],
    ];
    images.forEach(function (c) { tryIt(c[0], c[1]); });
    gl._deleteTexture(t);
    done();
  }],
  ["window sizes within what the display takes", function (done) {
    var view = ge.Director.getInstance().getOpenGLView();
    var before = view.getFrameSize();
    [[2147483647, 2147483647], [100000, 10], [1e-9, 100]].forEach(function (s) {
      tryIt("setFrameSize " + s[0] + " x " + s[1], function () { return view.setFrameSize(s[0], s[1]); });
    });
    [2 ** 53 + 1, 1e-12].forEach(function (z) {
      tryIt("setFrameZoomFactor " + z, function () { return view.setFrameZoomFactor(z); });
    });
    var after = view.getFrameSize();
    log("the frame is unchanged: " + (before.width === after.width && before.height === after.height) +
        ", zoom " + view.getFrameZoomFactor());
    done();
  }],
  ["sub-protocol lists and URLs that cannot be used", function (done) {
    // Refused by its length: reading the elements, first to last or last to first, would start
    // with one of the two that count their reads.
    var p = [], reads = 0;
    p.length = 4294967295;
    [0, 4294967294].forEach(function (i) {
      Object.defineProperty(p, i, { get: function () { ++reads; return "chat"; } });
    });
    tryIt("4294967295 sub-protocols", function () { return new WebSocket("ws://127.0.0.1:1/", p).readyState; });
    log("refused before an element is read: " + (reads === 0));
    var urls = [["a Symbol", Symbol("u")], ["a Proxy", new Proxy({}, {})], ["undefined", undefined]];
    urls.forEach(function (u) {
      tryIt("WebSocket with " + u[0], function () { return new WebSocket(u[1]).readyState; });
      tryIt("XMLHttpRequest.open with " + u[0], function () {
        var x = new XMLHttpRequest();
        return x.open("GET", u[1]);
      });
      tryIt("Downloader file task with " + u[0], function () {
        return new jsb.Downloader().createDownloadFileTask(u[1], "never", "id");
      });
      tryIt("loadRemoteImg with " + u[0], function () {
        return jsb.loadRemoteImg(u[1], function () { log("never called"); });
      });
      tryIt("SocketIO.connect with " + u[0], function () { return SocketIO.connect(u[1]); });
    });
    done();
  }],
  ["a header the network library refuses becomes the socket's error and close", function (done) {
    var ws = new WebSocket(wsTest.url("/ws"), "x".repeat(100000));
    kept.push(ws);
    ws.onopen = function () { log("opened"); };
    ws.onerror = function () { log("error, readyState " + this.readyState); };
    ws.onclose = function () { log("close, readyState " + this.readyState); done(); };
  }],
]);
