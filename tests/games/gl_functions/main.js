// The gl functions against the window's GL context (current while main.js runs): names and
// order, conversions and their reports, the size checks that keep GL inside script memory, the
// array forms, uniforms of every family read back, shader and program queries.
var GL = {
  DEPTH_BUFFER_BIT: 0x100, COLOR_BUFFER_BIT: 0x4000, TRIANGLES: 4, NO_ERROR: 0,
  INVALID_ENUM: 0x500, INVALID_OPERATION: 0x502, BLEND: 0x0BE2, DEPTH_TEST: 0x0B71,
  UNSIGNED_BYTE: 0x1401, UNSIGNED_SHORT: 0x1403, FLOAT: 0x1406, RGB: 0x1907, RGBA: 0x1908,
  TEXTURE_2D: 0x0DE1, TEXTURE_MIN_FILTER: 0x2801, NEAREST: 0x2600, TEXTURE_BORDER_COLOR: 0x1004,
  UNPACK_ALIGNMENT: 0x0CF5, PACK_ALIGNMENT: 0x0D05, ARRAY_BUFFER: 0x8892,
  ELEMENT_ARRAY_BUFFER: 0x8893, STATIC_DRAW: 0x88E4, FRAGMENT_SHADER: 0x8B30,
  VERTEX_SHADER: 0x8B31, COMPILE_STATUS: 0x8B81, LINK_STATUS: 0x8B82,
  COMPRESSED_RGB_S3TC_DXT1: 0x83F0,
};
function show(label, value) { log(label + ": " + value); }
function list(typed) { return Array.prototype.join.call(typed, ","); }

// ---- Names: the 127 functions in registration order, nothing else on gl.
var expectedNames = [
  "getSupportedExtensions", "activeTexture", "_attachShader", "_bindAttribLocation",
  "_bindBuffer", "_bindFramebuffer", "_bindRenderbuffer", "_bindTexture", "blendColor",
  "blendEquation", "blendEquationSeparate", "blendFunc", "blendFuncSeparate", "bufferData",
  "bufferSubData", "checkFramebufferStatus", "clear", "clearColor", "clearDepthf", "clearStencil",
  "colorMask", "_compileShader", "compressedTexImage2D", "compressedTexSubImage2D",
  "copyTexImage2D", "copyTexSubImage2D", "_createProgram", "_createShader", "cullFace",
  "_deleteBuffer", "_deleteFramebuffer", "_deleteProgram", "_deleteRenderbuffer", "_deleteShader",
  "_deleteTexture", "depthFunc", "depthMask", "depthRangef", "detachShader", "disable",
  "disableVertexAttribArray", "drawArrays", "drawElements", "enable", "enableVertexAttribArray",
  "finish", "flush", "framebufferRenderbuffer", "framebufferTexture2D", "frontFace",
  "_createBuffer", "_createFramebuffer", "_createRenderbuffer", "_createTexture",
  "generateMipmap", "_getActiveAttrib", "_getActiveUniform", "_getAttachedShaders",
  "_getAttribLocation", "getError", "_getProgramInfoLog", "_getProgramParameter",
  "_getShaderInfoLog", "_getShaderSource", "_getShaderParameter", "getTexParameter",
  "_getUniformLocation", "_getUniform", "hint", "isBuffer", "isEnabled", "isFramebuffer",
  "isProgram", "isRenderbuffer", "isShader", "isTexture", "lineWidth", "_linkProgram",
  "pixelStorei", "polygonOffset", "readPixels", "releaseShaderCompiler", "renderbufferStorage",
  "sampleCoverage", "scissor", "_shaderSource", "stencilFunc", "stencilFuncSeparate",
  "stencilMask", "stencilMaskSeparate", "stencilOp", "stencilOpSeparate", "_texImage2D",
  "texParameterf", "texParameteri", "_texSubImage2D", "uniform1f", "uniform1fv", "uniform1i",
  "uniform1iv", "uniform2f", "uniform2fv", "uniform2i", "uniform2iv", "uniform3f", "uniform3fv",
  "uniform3i", "uniform3iv", "uniform4f", "uniform4fv", "uniform4i", "uniform4iv",
  "uniformMatrix2fv", "uniformMatrix3fv", "uniformMatrix4fv", "_useProgram", "_validateProgram",
  "vertexAttrib1f", "vertexAttrib1fv", "vertexAttrib2f", "vertexAttrib2fv", "vertexAttrib3f",
  "vertexAttrib3fv", "vertexAttrib4f", "vertexAttrib4fv", "vertexAttribPointer", "viewport"
];
var names = Object.keys(gl);
show("gl names", names.length + ", in order: " + (names.join() === expectedNames.join()) +
     ", all functions: " + names.every(function (n) { return typeof gl[n] === "function"; }) +
     ", constants: " + (gl.TEXTURE_2D === undefined && gl.ARRAY_BUFFER === undefined ? "none" : "some"));

// ---- Clear and read back (the origin is the bottom left).
gl.clearColor(0.25, 0.5, 0.75, 1);
gl.clear(GL.COLOR_BUFFER_BIT);
var pixel = new Uint8Array(4);
gl.readPixels(0, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, pixel);
show("cleared", list(pixel));
// GL booleans: true, false, 1 and 256 (whose low 8 bits are 0).
gl.clearColor(0, 0, 0, 0);
gl.clear(GL.COLOR_BUFFER_BIT);
gl.colorMask(true, false, 1, 256);
gl.clearColor(1, 1, 1, 1);
gl.clear(GL.COLOR_BUFFER_BIT);
gl.readPixels(0, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, pixel);
show("colorMask(true, false, 1, 256)", list(pixel));
gl.colorMask(1, 1, 1, 1);
// Results: GL booleans as numbers, names as unsigned numbers, GL's own errors for getError.
gl.enable(GL.BLEND);
show("isEnabled", gl.isEnabled(GL.BLEND) + " " + typeof gl.isEnabled(GL.BLEND) + " " +
     gl.isEnabled(GL.DEPTH_TEST));
gl.disable(GL.BLEND);
gl.enable(true);  // true is the number 1, an enumeration GL refuses
show("enable(true) then getError", gl.getError() === GL.INVALID_ENUM);

// ---- Reports: a wrong count, a failed conversion, the array conversions' own lines.
show("clear()", gl.clear());
gl.enable(GL.BLEND, 2);
gl._bindBuffer(GL.ARRAY_BUFFER, null);
gl.uniform1fv(0, []);
gl.uniform1fv(0, new Float32Array(0));
gl.uniform1fv(0, new Array(16777217));
gl.uniform1iv(0, { length: 2, 0: 1, 1: 2 });
gl.bufferData(GL.ARRAY_BUFFER, 1024, GL.STATIC_DRAW);
gl._texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, null);
gl.drawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, 7);
show("after the refused calls", "getError " + gl.getError());
// Strings: any value by its text form.
var program0 = gl._createProgram();
show("_getUniformLocation of a missing name", gl._getUniformLocation(program0, 5) +
     " (an unlinked program: getError " + gl.getError() + ")");
gl._deleteProgram(program0);

// ---- Sizes: GL never reads or writes past a typed array.
var texture = gl._createTexture();
gl._bindTexture(GL.TEXTURE_2D, texture);
[
  ["readPixels 1x1 RGBA into 3 bytes", function () {
    gl.readPixels(0, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(3)); }],
  ["readPixels 2x2 RGB into 14 bytes (rows of 8 at alignment 4)", function () {
    gl.readPixels(0, 0, 2, 2, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(14)); }],
  ["readPixels 2x2 RGB into 12 bytes at pack alignment 1", function () {
    gl.pixelStorei(GL.PACK_ALIGNMENT, 1);
    gl.readPixels(0, 0, 2, 2, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(12));
    gl.pixelStorei(GL.PACK_ALIGNMENT, 4); }],
  ["readPixels 1x1 RGBA into 4 bytes, 2 rows of 1000 pixels skipped", function () {
    gl.pixelStorei(0x0D02, 1000);  // PACK_ROW_LENGTH
    gl.pixelStorei(0x0D03, 2);     // PACK_SKIP_ROWS
    gl.readPixels(0, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(4));
    gl.pixelStorei(0x0D02, 0);
    gl.pixelStorei(0x0D03, 0); }],
  ["_texImage2D 1x3 RGBA from 64 bytes at unpack row length 2^30", function () {
    gl.pixelStorei(0x0CF2, 1 << 30);  // UNPACK_ROW_LENGTH
    gl._texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1, 3, 0, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(64));
    gl.pixelStorei(0x0CF2, 0); }],
  ["_texImage2D 3x2 RGB from 20 bytes", function () {
    gl._texImage2D(GL.TEXTURE_2D, 0, GL.RGB, 3, 2, 0, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(20)); }],
  ["_texImage2D 3x2 RGB from 21 bytes", function () {
    gl._texImage2D(GL.TEXTURE_2D, 0, GL.RGB, 3, 2, 0, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(21)); }],
  ["_texImage2D 2x2 of an unknown type", function () {
    gl._texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, 0x9999, new Uint8Array(64)); }],
  ["_texSubImage2D 2x2 RGBA from 15 bytes", function () {
    gl._texSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(15)); }],
  ["compressedTexImage2D with imageSize 16 from 8 bytes", function () {
    gl.compressedTexImage2D(GL.TEXTURE_2D, 0, GL.COMPRESSED_RGB_S3TC_DXT1, 4, 4, 0, 16, new Uint8Array(8)); }],
  ["vertexAttrib4fv with 3 floats", function () { gl.vertexAttrib4fv(1, [1, 2, 3]); }],
  ["vertexAttrib4fv with 4 floats", function () { gl.vertexAttrib4fv(1, [1, 2, 3, 4]); }],
  ["vertexAttribPointer without an array buffer", function () {
    gl.vertexAttribPointer(1, 2, GL.FLOAT, false, 0, 0); }],
].forEach(function (c) {
  c[1]();
  show(c[0], "getError " + gl.getError());
});

// Draws: every enabled array reads from a buffer that holds every vertex drawn; client-side
// indices only while no element array buffer is bound. They run with a program of their own in
// use (drawing with none is refused: gl_node shows it).
function drawingProgram() {
  function shader(type, source) {
    var made = gl._createShader(type);
    gl._shaderSource(made, "#version 100\n" + source);
    gl._compileShader(made);
    return made;
  }
  var made = gl._createProgram();
  gl._attachShader(made, shader(GL.VERTEX_SHADER,
      "attribute vec2 a_xy; void main() { gl_Position = vec4(a_xy, 0.0, 1.0); }"));
  gl._attachShader(made, shader(GL.FRAGMENT_SHADER,
      "precision mediump float; void main() { gl_FragColor = vec4(1.0); }"));
  gl._bindAttribLocation(made, 1, "a_xy");
  gl._linkProgram(made);
  return made;
}
var drawing = drawingProgram();
gl._useProgram(drawing);
var buffer = gl._createBuffer();
gl._bindBuffer(GL.ARRAY_BUFFER, buffer);
gl.bufferData(GL.ARRAY_BUFFER, new Float32Array(6), GL.STATIC_DRAW);  // three 2-float vertices
gl.vertexAttribPointer(1, 2, GL.FLOAT, false, 0, 0);
gl.enableVertexAttribArray(1);
[
  ["drawArrays of vertices 0-2", function () { gl.drawArrays(GL.TRIANGLES, 0, 3); }],
  ["drawArrays of vertices 1-3", function () { gl.drawArrays(GL.TRIANGLES, 1, 3); }],
  ["drawElements with indices 0, 1, 2", function () {
    gl.drawElements(GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, new Uint16Array([0, 1, 2])); }],
  ["drawElements with index 3", function () {
    gl.drawElements(GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, new Uint16Array([0, 1, 3])); }],
  ["drawElements of 3 indices from 2", function () {
    gl.drawElements(GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, new Uint16Array([0, 1])); }],
  ["drawElements while an element array buffer is bound", function () {
    var elements = gl._createBuffer();
    gl._bindBuffer(GL.ELEMENT_ARRAY_BUFFER, elements);
    gl.drawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, new Uint8Array([0, 1, 2]));
    gl._bindBuffer(GL.ELEMENT_ARRAY_BUFFER, 0);
    gl._deleteBuffer(elements); }],
  ["drawArrays with an array enabled without a buffer", function () {
    gl.enableVertexAttribArray(5);
    gl.drawArrays(GL.TRIANGLES, 0, 3);
    gl.disableVertexAttribArray(5); }],
].forEach(function (c) {
  c[1]();
  show(c[0], "getError " + gl.getError());
});
gl.disableVertexAttribArray(1);
gl._bindBuffer(GL.ARRAY_BUFFER, 0);
gl._useProgram(0);
gl._deleteProgram(drawing);
show("buffer " + (buffer > 0), "isBuffer " + gl.isBuffer(buffer));
gl._deleteBuffer(buffer);
show("deleted buffer", "isBuffer " + gl.isBuffer(buffer));

// ---- Object names and texture parameters.
show("_createBuffer(1)", gl._createBuffer(1));
gl._deleteTexture("x");
gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, GL.NEAREST);
show("getTexParameter MIN_FILTER", gl.getTexParameter(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER));
show("getTexParameter BORDER_COLOR (four values, the first returned)",
     gl.getTexParameter(GL.TEXTURE_2D, GL.TEXTURE_BORDER_COLOR));
gl.getTexParameter(GL.TEXTURE_2D);
gl.getTexParameter(GL.TEXTURE_2D, "x");
show("isTexture", gl.isTexture(texture));
gl._deleteTexture(texture);
show("deleted texture", "isTexture " + gl.isTexture(texture));

// ---- Shaders and programs.
var vsSource = [
  "#version 100",
  "attribute vec2 a_position;",
  "attribute vec4 a_unused;",
  "uniform mat2 u_m2; uniform mat3 u_m3; uniform mat4 u_m4; uniform vec2 u_v2; uniform float u_f;",
  "void main() {",
  "  vec3 p = u_m3 * vec3(u_m2 * a_position, 1.0);",
  "  gl_Position = u_m4 * vec4(p.xy * u_v2 * u_f, 0.0, 1.0);",
  "}"].join("\n");
var fsSource = [
  "#version 100",
  "precision mediump float;",
  "uniform vec3 u_v3; uniform vec4 u_v4; uniform int u_i; uniform ivec2 u_i2; uniform ivec3 u_i3;",
  "uniform ivec4 u_i4; uniform sampler2D u_tex;",
  "void main() {",
  "  float n = float(u_i + u_i2.x + u_i3.y + u_i4.w);",
  "  gl_FragColor = vec4(u_v3, 1.0) * u_v4 * n * texture2D(u_tex, vec2(0.5));",
  "}"].join("\n");
function compile(type, source) {
  var shader = gl._createShader(type);
  gl._shaderSource(shader, source);
  gl._compileShader(shader);
  return shader;
}
var vs = compile(GL.VERTEX_SHADER, vsSource);
var fs = compile(GL.FRAGMENT_SHADER, fsSource);
show("compiled", gl._getShaderParameter(vs, GL.COMPILE_STATUS) + " " +
     gl._getShaderParameter(fs, GL.COMPILE_STATUS) + ", info logs " +
     JSON.stringify(gl._getShaderInfoLog(vs)) + " " + JSON.stringify(gl._getShaderInfoLog(fs)) +
     ", source kept: " + (gl._getShaderSource(vs) === vsSource));
var bad = compile(GL.FRAGMENT_SHADER, "#version 100\nvoid main() { nothing_here; }");
var badLog = gl._getShaderInfoLog(bad);
show("a bad shader", "status " + gl._getShaderParameter(bad, GL.COMPILE_STATUS) +
     ", log names the error: " + /error/i.test(badLog) + ", ends in NUL: " + /\0/.test(badLog));
gl._shaderSource(bad, 42);
show("_shaderSource(42)", JSON.stringify(gl._getShaderSource(bad)));
gl._deleteShader(bad);
show("deleted shader", "isShader " + gl.isShader(bad) + " (the deleted name), " +
     JSON.stringify(gl._getShaderInfoLog(bad)) + ", source " + JSON.stringify(gl._getShaderSource(bad)));

var program = gl._createProgram();
show("attached before", JSON.stringify(gl._getAttachedShaders(program)));
gl._attachShader(program, vs);
gl._attachShader(program, fs);
gl._bindAttribLocation(program, 3, "a_position");
gl._linkProgram(program);
gl._validateProgram(program);
show("linked", gl._getProgramParameter(program, GL.LINK_STATUS) + ", log " +
     JSON.stringify(gl._getProgramInfoLog(program)) + ", isProgram " + gl.isProgram(program) +
     ", attached " + JSON.stringify(gl._getAttachedShaders(program).map(function (s) {
       return s === vs ? "vs" : s === fs ? "fs" : s; }).sort()));
show("a_position", "location " + gl._getAttribLocation(program, "a_position") + ", " +
     JSON.stringify(gl._getActiveAttrib(program, 0)) + "; index 9 " +
     JSON.stringify(gl._getActiveAttrib(program, 9)) + "; missing " +
     gl._getAttribLocation(program, "a_nothing"));
var uniformNames = [];
for (var i = 0; i < 12; i++) {
  var u = gl._getActiveUniform(program, i);
  uniformNames.push(u.name + ":" + u.size + ":" + u.type);
}
show("active uniforms", uniformNames.sort().join(" "));
show("active uniform 99", JSON.stringify(gl._getActiveUniform(program, 99)));

// ---- Uniforms of every family, written and read back.
gl.getError();  // the rejected indices above
gl._useProgram(program);
function loc(name) { return gl._getUniformLocation(program, name); }
function back(name) {
  var v = gl._getUniform(program, loc(name));
  return v === undefined ? "undefined" : v.constructor.name + " " + list(v);
}
[
  ["uniform1f(0.5)", "u_f", function (l) { gl.uniform1f(l, 0.5); }],
  ["uniform1fv([0.25])", "u_f", function (l) { gl.uniform1fv(l, [0.25]); }],
  ["uniform2f(1, 2)", "u_v2", function (l) { gl.uniform2f(l, 1, 2); }],
  ["uniform2fv(Float64Array [1.5, -2.25])", "u_v2", function (l) {
    gl.uniform2fv(l, new Float64Array([1.5, -2.25])); }],
  ["uniform3f(1, 2, 3)", "u_v3", function (l) { gl.uniform3f(l, 1, 2, 3); }],
  ["uniform3fv of 2 values (count 0)", "u_v3", function (l) { gl.uniform3fv(l, [7, 8]); }],
  ["uniform3fv of 5 values (count 1)", "u_v3", function (l) { gl.uniform3fv(l, [4, 5, 6, 7, 8]); }],
  ["uniform3fv of 7 values (count 2)", "u_v3", function (l) { gl.uniform3fv(l, [1, 1, 1, 1, 1, 1, 1]); }],
  ["uniform4f(1, 2, 3, 4)", "u_v4", function (l) { gl.uniform4f(l, 1, 2, 3, 4); }],
  ["uniform4fv([true, '7', null, 2.5])", "u_v4", function (l) { gl.uniform4fv(l, [true, "7", null, 2.5]); }],
  ["uniform1i(3)", "u_i", function (l) { gl.uniform1i(l, 3); }],
  ["uniform1iv(Int32Array [9])", "u_i", function (l) { gl.uniform1iv(l, new Int32Array([9])); }],
  ["uniform2i(4, 5)", "u_i2", function (l) { gl.uniform2i(l, 4, 5); }],
  ["uniform2iv(Uint32Array [6, 7])", "u_i2", function (l) { gl.uniform2iv(l, new Uint32Array([6, 7])); }],
  ["uniform3i(1, 2, 3)", "u_i3", function (l) { gl.uniform3i(l, 1, 2, 3); }],
  ["uniform3iv([1.9, -1.9, true])", "u_i3", function (l) { gl.uniform3iv(l, [1.9, -1.9, true]); }],
  ["uniform4i(1, 2, 3, 4)", "u_i4", function (l) { gl.uniform4i(l, 1, 2, 3, 4); }],
  ["uniform4iv(Float32Array [1.5, 2.5, -3.5, 4])", "u_i4", function (l) {
    gl.uniform4iv(l, new Float32Array([1.5, 2.5, -3.5, 4])); }],
  ["uniform4iv(Int16Array [1, 2, 3, 4])", "u_i4", function (l) {
    gl.uniform4iv(l, new Int16Array([1, 2, 3, 4])); }],
  ["uniformMatrix2fv(false, [1, 2, 3, 4])", "u_m2", function (l) {
    gl.uniformMatrix2fv(l, false, [1, 2, 3, 4]); }],
  ["uniformMatrix3fv(false, 1..9)", "u_m3", function (l) {
    gl.uniformMatrix3fv(l, false, [1, 2, 3, 4, 5, 6, 7, 8, 9]); }],
  ["uniformMatrix4fv(false, Float32Array of 20: count 1)", "u_m4", function (l) {
    var m = new Float32Array(20); for (var k = 0; k < 20; k++) m[k] = k; gl.uniformMatrix4fv(l, false, m); }],
  ["uniformMatrix4fv(false, Float32Array of 32: count 2)", "u_m4", function (l) {
    gl.uniformMatrix4fv(l, false, new Float32Array(32)); }],
].forEach(function (c) {
  c[2](loc(c[1]));
  show(c[0], back(c[1]) + ", getError " + gl.getError());
});
show("_getUniform of the sampler", back("u_tex"));
show("_getUniform of location -1", gl._getUniform(program, -1));

// ---- Number functions called from optimised code (V8 then calls their fast C functions) give
// what the first, interpreted calls gave: values sent, truth values, errors, conversions.
var hotV4 = loc("u_v4"), hotI = loc("u_i");
function hotRound(i) {
  gl.uniform4f(hotV4, i, i + 0.5, -i, 1e40);
  gl.uniform1i(hotI, 2.9 + i);
  gl.enable(GL.BLEND);
  var on = gl.isEnabled(GL.BLEND);
  gl.disable(GL.BLEND);
  var off = gl.isEnabled(GL.BLEND);
  gl.enable(0x1234);  // not a capability
  return [back("u_v4"), back("u_i"), on, off, gl.getError(), gl.getError()].join(" ");
}
// The first 64 rounds run before V8 optimises hotRound; later rounds must repeat them.
var hotFirst = [];
for (var i = 0; i < 64; i++) hotFirst.push(hotRound(i));
var hotWrong = 0;
for (var i = 0; i < 5000; i++) if (hotRound(i % 64) !== hotFirst[i % 64]) hotWrong++;
show("number functions in a hot loop", "round 3 " + hotFirst[3] + ", rounds unlike the first " + hotWrong);
var constructed = [gl.uniform4f, gl.isEnabled, gl.getSupportedExtensions].map(function (f) {
  try { new f(); return "made"; } catch (e) { return e.name; }
});
show("new on number functions", constructed.join(" "));
gl._getUniform(program);
gl._getUniform("x", 0);
gl._useProgram(0);
gl.detachShader(program, fs);
show("after detachShader", gl._getAttachedShaders(program).length + " attached");
gl._deleteProgram(program);
gl._deleteShader(vs);
gl._deleteShader(fs);

// ---- The extension list.
var extensions = gl.getSupportedExtensions();
show("extensions", "an Array: " + Array.isArray(extensions) + ", more than 10: " + (extensions.length > 10) +
     ", every one a GL_ name: " + extensions.every(function (e) { return /^GL_\w+$/.test(e); }) +
     ", ES 2 compatibility: " + (extensions.indexOf("GL_ARB_ES2_compatibility") >= 0));
show("getError at the end", gl.getError());

// ---- Hostile arguments against every function: reports, never a crash or an escaping exception.
// Numbers stay small, so no call asks GL for a huge image or a draw of billions of vertices.
var hostile = [0, -1, 1, 2, 3.7, NaN, Infinity, -Infinity, 65536, "", "text", "x".repeat(100000),
  true, false, null, undefined, {}, [], [1, 2], [NaN, "a", {}], new Uint8Array(4),
  new Float64Array(3), new Float32Array(0), new Int32Array(16), new DataView(new ArrayBuffer(8)),
  function () {}, new ge.Node(), { valueOf: function () { throw new Error("valueOf"); } },
  { toString: function () { throw new Error("toString"); } },
  new Proxy({}, { get: function () { throw new Error("trap"); } }),
  new Proxy([1, 2, 3], { get: function () { throw new Error("trap"); } }),
  new Proxy(new Float32Array(4), {})];
var seed = 11;
function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return (seed >>> 16) % n; }
var calls = 0, escaped = 0;
names.forEach(function (name) {
  for (var t = 0; t < 12; t++) {
    var args = [];
    for (var k = rnd(10); k > 0; k--) args.push(hostile[rnd(hostile.length)]);
    try {
      calls++;
      gl[name].apply(rnd(4) === 0 ? hostile[rnd(hostile.length)] : gl, args);
    } catch (e) {
      escaped++;
    }
  }
});
log("sweep: " + calls + " calls, " + escaped + " escaped");
close();
