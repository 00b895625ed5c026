// ge.GLNode in the render pass: a ge.GLNode.extend subclass compiles a #version 100 shader pair
// and draws a green 100x100 square in its own place (the top of the model-view stack is its
// node-to-world transform), reads it back inside draw, and the frame capture shows it. Nodes
// whose draw is missing, not a function or throwing draw nothing and leave the stacks as they
// were; a node dropped before its queued command runs is skipped safely. Draws with no program
// in use draw nothing and record INVALID_OPERATION, as WebGL does.
var GL = { COLOR_BUFFER_BIT: 0x4000, TRIANGLE_STRIP: 5, FLOAT: 0x1406, RGBA: 0x1908,
  UNSIGNED_BYTE: 0x1401, ARRAY_BUFFER: 0x8892, STATIC_DRAW: 0x88E4, VERTEX_SHADER: 0x8B31,
  FRAGMENT_SHADER: 0x8B30, LINK_STATUS: 0x8B82, NO_ERROR: 0, INVALID_VALUE: 0x501,
  INVALID_OPERATION: 0x502 };
var MODELVIEW = 0, PROJECTION = 1;
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 255, a: 255 });

function multiply(a, b) {  // column-major 4x4
  var r = [];
  for (var c = 0; c < 4; c++)
    for (var row = 0; row < 4; row++) {
      var v = 0;
      for (var k = 0; k < 4; k++) v += a[k * 4 + row] * b[c * 4 + k];
      r.push(v);
    }
  return r;
}
function same(a, b) {
  return a.length === b.length && a.every(function (v, i) { return Math.abs(v - b[i]) < 1e-4; });
}

var Square = ge.GLNode.extend({
  ctor: function () {
    this._super();
    var vs = gl._createShader(GL.VERTEX_SHADER);
    gl._shaderSource(vs, "#version 100\nattribute vec2 a_position;\nuniform mat4 u_mvp;\n" +
      "uniform mat3 u_tint;\nvarying vec3 v_colour;\nvoid main() {\n" +
      "  v_colour = u_tint * vec3(0.0, 1.0, 0.0);\n  gl_Position = u_mvp * vec4(a_position, 0.0, 1.0);\n}");
    gl._compileShader(vs);
    var fs = gl._createShader(GL.FRAGMENT_SHADER);
    gl._shaderSource(fs, "#version 100\nprecision mediump float;\nvarying vec3 v_colour;\n" +
      "void main() { gl_FragColor = vec4(v_colour, 1.0); }");
    gl._compileShader(fs);
    this.program = gl._createProgram();
    gl._attachShader(this.program, vs);
    gl._attachShader(this.program, fs);
    gl._linkProgram(this.program);
    log("program linked: " + gl._getProgramParameter(this.program, GL.LINK_STATUS));
    this.buffer = gl._createBuffer();
    gl._bindBuffer(GL.ARRAY_BUFFER, this.buffer);
    gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([0, 0, 100, 0, 0, 100, 100, 100]), GL.STATIC_DRAW);
    gl._bindBuffer(GL.ARRAY_BUFFER, 0);
    this.draws = 0;
  },
  draw: function () {
    this.draws++;
    var modelView = director.getMatrix(MODELVIEW);
    var p = this.program;
    gl._useProgram(p);
    gl.uniformMatrix4fv(gl._getUniformLocation(p, "u_mvp"), false,
                        new Float32Array(multiply(director.getMatrix(PROJECTION), modelView)));
    gl.uniformMatrix3fv(gl._getUniformLocation(p, "u_tint"), false, [1, 0, 0, 0, 1, 0, 0, 0, 1]);
    var position = gl._getAttribLocation(p, "a_position");
    gl._bindBuffer(GL.ARRAY_BUFFER, this.buffer);
    gl.vertexAttribPointer(position, 2, GL.FLOAT, false, 0, 0);
    gl.enableVertexAttribArray(position);
    gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4);
    gl.disableVertexAttribArray(position);
    if (this.draws > 1) return;
    log("in draw: this is the node: " + (this === square) + ", model-view top is its " +
        "node-to-world transform: " + same(modelView, this.getNodeToWorldTransform3D()));
    var inside = new Uint8Array(4), outside = new Uint8Array(4);
    gl.readPixels(100, 110, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, inside);
    gl.readPixels(10, 10, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, outside);
    log("read back in draw: inside " + inside.join(",") + ", outside " + outside.join(","));
    var tint = gl._getUniform(p, gl._getUniformLocation(p, "u_tint"));
    log("u_tint: " + tint.constructor.name + " " + tint.length);
  },
});
var square = new Square();
square.setPosition(50, 60);
square.setLocalZOrder(5);
scene.addChild(square);

// Drawn before the square: one that throws (after unbalancing the model-view stack), one whose
// draw is a number, one without a draw of its own, one made with create.
var thrower = new ge.GLNode();
thrower.draw = function () {
  director.pushMatrix(MODELVIEW);
  throw new Error("draw failed");
};
scene.addChild(thrower, 1);
var numbered = new ge.GLNode();
numbered.draw = 5;
scene.addChild(numbered, 2);
scene.addChild(new ge.GLNode(), 3);
var created = ge.GLNode.create();
log("create: " + (created instanceof ge.GLNode) + ", " + (created instanceof ge.Node));
scene.addChild(created, 4);
log("create(1): " + ge.GLNode.create(1));

// A node dropped while its command waits: the one before it in the queue removes it and
// collects it, so its command finds no script object and draws nothing.
var dropper = new ge.GLNode();
var victim = new ge.GLNode();
victim.draw = function () { log("the dropped node drew"); };
dropper.draw = function () {
  if (!victim) return;
  victim.removeFromParent();
  victim = null;
  __jsc__.garbageCollect();
  log("dropper: the next node was removed and collected before its command ran");
};
scene.addChild(dropper, 6);
scene.addChild(victim, 7);

// Drawn last, every frame: the square's vertices with no program in use. The compatibility
// context would draw them through the fixed-function pipeline, a white square over the top-right
// quarter of the window (clip space 0..1); expected.captures finds the clear colour there.
var errorNames = {};
errorNames[GL.NO_ERROR] = "none";
errorNames[GL.INVALID_VALUE] = "INVALID_VALUE";
errorNames[GL.INVALID_OPERATION] = "INVALID_OPERATION";
function errors() {
  var first = gl.getError(), second = gl.getError();
  return (errorNames[first] || first) + " then " + (errorNames[second] || second);
}
var programless = new ge.GLNode();
programless.draw = function () {
  var quiet = this.drew;
  this.drew = true;
  gl._bindBuffer(GL.ARRAY_BUFFER, square.buffer);
  gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);
  gl.enableVertexAttribArray(0);
  var gone = gl._createProgram();
  gl._deleteProgram(gone);
  [
    ["drawArrays after _useProgram(0)", function () {
      gl._useProgram(0);
      gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4);
    }],
    ["drawElements after _useProgram(0)", function () {
      gl._useProgram(0);
      gl.drawElements(GL.TRIANGLE_STRIP, 4, GL.UNSIGNED_BYTE, new Uint8Array([0, 1, 2, 3]));
    }],
    ["_useProgram of a deleted program", function () { gl._useProgram(gone); }],
    ["drawArrays after it", function () { gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4); }],
    ["drawElements after it", function () {
      gl.drawElements(GL.TRIANGLE_STRIP, 4, GL.UNSIGNED_BYTE, new Uint8Array([0, 1, 2, 3]));
    }],
    ["drawArrays with the square's program", function () {
      gl._useProgram(square.program);
      gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4);
      gl._useProgram(0);
    }],
  ].forEach(function (c) {
    c[1]();
    var found = errors();
    if (!quiet) log("no program: " + c[0] + ": getError " + found);
  });
  gl.disableVertexAttribArray(0);
};
scene.addChild(programless, 8);

var checker = new ge.Node();
checker.update = function () {
  var frame = director.getTotalFrames();
  if (frame === 2) {
    log("after frame 2: the square drew " + square.draws + " times, model-view top is the " +
        "identity: " + same(director.getMatrix(MODELVIEW), [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]));
  }
};
checker.scheduleUpdate();
scene.addChild(checker);
