// The director's statistics overlay: off by default, on from the first frame, off again from
// frame 20. expected.captures checks its panel and text in the bottom-left corner of frame 10
// and the bare clear colour there in frame 30. Its figures count what script draws through
// `gl` with the renderer's draws: the layer (4 vertices) and a ge.GLNode's strip of 4.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 255, g: 0, b: 0, a: 255 });
log("off by default: " + director.isDisplayStats());
director.setDisplayStats(true);
log("on: " + director.isDisplayStats());
var sprite = ge.LayerColor.create({ r: 0, g: 255, b: 0, a: 255 }, 100, 100);
sprite.setPosition(200, 400);
scene.addChild(sprite);
// A white 20x20 square drawn by script at (300, 300).
var GL = { TRIANGLE_STRIP: 5, FLOAT: 0x1406, ARRAY_BUFFER: 0x8892, STATIC_DRAW: 0x88E4,
  VERTEX_SHADER: 0x8B31, FRAGMENT_SHADER: 0x8B30 };
function shader(type, source) {
  var s = gl._createShader(type);
  gl._shaderSource(s, "#version 100\n" + source);
  gl._compileShader(s);
  return s;
}
var program = gl._createProgram();
gl._attachShader(program, shader(GL.VERTEX_SHADER, "attribute vec2 a_position;\n" +
  "uniform mat4 u_mvp;\nvoid main() { gl_Position = u_mvp * vec4(a_position, 0.0, 1.0); }"));
gl._attachShader(program, shader(GL.FRAGMENT_SHADER,
  "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }"));
gl._linkProgram(program);
var buffer = gl._createBuffer();
gl._bindBuffer(GL.ARRAY_BUFFER, buffer);
gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([300, 300, 320, 300, 300, 320, 320, 320]),
              GL.STATIC_DRAW);
gl._bindBuffer(GL.ARRAY_BUFFER, 0);
var square = new ge.GLNode();
square.draw = function () {
  gl._useProgram(program);
  gl.uniformMatrix4fv(gl._getUniformLocation(program, "u_mvp"), false,
                      new Float32Array(director.getMatrix(1)));
  var position = gl._getAttribLocation(program, "a_position");
  gl._bindBuffer(GL.ARRAY_BUFFER, buffer);
  gl.vertexAttribPointer(position, 2, GL.FLOAT, false, 0, 0);
  gl.enableVertexAttribArray(position);
  gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4);
  gl.disableVertexAttribArray(position);
};
scene.addChild(square);

var runner = new ge.Node();
scene.addChild(runner);
runner.update = function () {
  // The update of frame 21: frame 20 was the last one drawn with the statistics.
  if (director.getTotalFrames() === 20) {
    director.setDisplayStats(false);
    log("off after frame 20: " + director.isDisplayStats());
  }
};
runner.scheduleUpdate();
