// Sprites drawn with programs of the game's own over a dark blue background (expected.captures
// checks frame 2). Each 40x40 sprite shows one way of giving its program values: a uniform set
// by name, by location, by a uniform callback, by an auto-binding from the node, a callback
// that throws (the frame goes on), a program of shader files with a define, a second texture
// on its own unit, and a program that did not link (nothing drawn).
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
var white = director.getTextureCache().addImage("res/white.png");
var strip = director.getTextureCache().addImage("res/strip.png");
strip.setAliasTexParameters();

// Window pixels from the top: a sprite at (x, y) covers x .. x + 40 and 680 - y .. 720 - y.
function sprite(x, y) {
  var s = new ge.Sprite();
  s.initWithTexture(white);
  s.setAnchorPoint({ x: 0, y: 0 });
  s.setPosition(x, y);
  s.setScale(40);
  scene.addChild(s);
  return s;
}

// --- a program of shader files, linked by hand --------------------------------------------
var tint = new ge.GLProgram();
log("init from files " + tint.init("shaders/tint.vsh", "shaders/tint.fsh") + ", link " + tint.link() +
    ", handle a number " + (typeof tint.getProgram() === "number" && tint.getProgram() > 0));
tint.updateUniforms();
var colorAt = tint.getUniformLocation("u_color");
var levelAt = tint.getUniformLocationForName("u_level");
log("uniform u_color " + JSON.stringify(tint.getUniform("u_color")) + ", none for a missing name " +
    tint.getUniform("u_missing") + ", attribute a_position at " + tint.getAttribLocation("a_position"));

// Red, by name.
var byName = ge.GLProgramState.create(tint);
byName.setUniformVec3("u_color", { x: 1, y: 0, z: 0 });
byName.setUniformFloat("u_level", 1);
sprite(20, 600).setGLProgramState(byName);

// Green, by location.
var byLocation = ge.GLProgramState.create(tint);
byLocation.setUniformVec3(colorAt, { x: 0, y: 1, z: 0 });
byLocation.setUniformFloat(levelAt, 1);
sprite(80, 600).setGLProgramState(byLocation);

// Blue, set by a callback each time the state is applied.
var byCallback = ge.GLProgramState.create(tint);
byCallback.setUniformFloat("u_level", 1);
var callbackRuns = 0;
byCallback.setUniformCallback("u_color", function (program, uniform) {
  if (callbackRuns++ === 0) {
    log("callback: this is the state " + (this === byCallback) + ", the program " + (program === tint) +
        ", the uniform " + JSON.stringify(uniform) + ", arguments " + arguments.length);
  }
  program.setUniformLocationF32(uniform.location, 0, 0, 1);
});
sprite(140, 600).setGLProgramState(byCallback);

// Grey: white times the node's opacity (128), through the auto-binding of the bound node.
var byNode = ge.GLProgramState.create(tint);
byNode.setUniformVec3("u_color", { x: 1, y: 1, z: 1 });
byNode.setParameterAutoBinding("u_level", "NODE_OPACITY");
var faded = sprite(200, 600);
faded.setOpacity(128);
faded.setGLProgramState(byNode);
log("node binding before " + byNode.getNodeBinding());
byNode.setNodeBinding(faded);
log("node binding after " + (byNode.getNodeBinding() === faded));

// Magenta: the callback sets it, then throws at its first run; the report does not stop the frame.
var throwing = ge.GLProgramState.create(tint);
throwing.setUniformFloat("u_level", 1);
var thrown = false;
throwing.setUniformCallback(colorAt, function (program, uniform) {
  program.setUniformLocationF32(uniform.location, 1, 0, 1);
  if (!thrown) {
    thrown = true;
    throw new Error("a uniform callback that throws");
  }
});
sprite(260, 600).setGLProgramState(throwing);

// Half grey: the shared state of the files' program with a define, from the program cache.
var halved = ge.GLProgramState.getOrCreateWithShaders("shaders/tint.vsh", "shaders/tint.fsh",
                                                      "#define LEVEL_HALF\n");
halved.setUniformVec3("u_color", { x: 1, y: 1, z: 1 });
halved.setUniformFloat("u_level", 1);
sprite(320, 600).setGLProgramState(halved);
log("shared state of shader files again the same " +
    (ge.GLProgramState.getOrCreateWithShaders("shaders/tint.vsh", "shaders/tint.fsh", "#define LEVEL_HALF\n") === halved) +
    ", missing files " + ge.GLProgramState.getOrCreateWithShaders("shaders/none.vsh", "shaders/tint.fsh", ""));

// Yellow: a program from source text sampling a second texture on its own unit.
var sampler = ge.GLProgram.createWithByteArrays(
    "attribute vec4 a_position;\nvoid main() { gl_Position = GE_PMatrix * a_position; }\n",
    "uniform sampler2D u_extra;\nvoid main() { gl_FragColor = texture2D(u_extra, vec2(0.75, 0.5)); }\n");
var withTexture = ge.GLProgramState.create(sampler);
withTexture.setUniformTexture("u_extra", strip);
sprite(20, 520).setGLProgramState(withTexture);

// A program that does not compile: false, the log kept, no link; a sprite with it draws nothing.
var broken = new ge.GLProgram();
log("broken: init " + broken.initWithString(
    "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n",
    "void main() {\n  gl_FragColor = nope;\n}\n") +
    ", fragment log names line 2 " + (broken.getFragmentShaderLog().indexOf("0:2(") >= 0) +
    ", vertex log empty " + (broken.getVertexShaderLog() === "") + ", link " + broken.link());
var unlinkable = new ge.GLProgram();
log("unlinkable: init " + unlinkable.initWithString(
    "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n",
    "varying vec4 v_never;\nvoid main() { gl_FragColor = v_never; }\n") +
    ", link " + unlinkable.link() + ", program log kept " + (unlinkable.getProgramLog().length > 0));
var empty = new ge.GLProgram();
log("empty source " + empty.initWithString("", "void main() {}") + ", vertex log \"" +
    empty.getVertexShaderLog() + "\"; created from bad text " +
    ge.GLProgram.createWithByteArrays("nonsense", "nonsense"));
var missing = new ge.GLProgram();
log("missing file " + missing.init("shaders/none.vsh", "shaders/tint.fsh"));
var nothing = sprite(80, 520);
nothing.setShaderProgram(unlinkable);

// --- the same script objects ---------------------------------------------------------------
var cache = ge.ShaderCache.getInstance();
var textured = cache.getProgram("gale.texture_color");
textured.mark = "kept";
var shared = ge.GLProgramState.getOrCreateWithGLProgram(tint);
shared.mark = "kept";
var plain = sprite(140, 520);
var drawnPlain = sprite(200, 520);
forceGC();
log("after a collection: the cache " + (ge.ShaderCache.getInstance() === cache) + ", its program " +
    cache.getProgram("gale.texture_color").mark + ", the shared state " +
    ge.GLProgramState.getOrCreateWithGLProgram(tint).mark + ", the texture's program " +
    (white.getShaderProgram() === textured));
plain.setShaderProgram(tint);
log("a node given a program has its shared state " + (plain.getGLProgramState() === shared) +
    "; create gives a new object each call " +
    (ge.GLProgramState.create(tint) !== ge.GLProgramState.create(tint)) + ", clone too " +
    (byName.clone() !== byName) + " with the values " + byName.clone().getUniformCount());
plain.setGLProgramState(byName.clone());

var checker = new ge.Node();
checker.update = function () {
  if (director.getTotalFrames() !== 2) return;
  log("after two frames the callback ran in both: " + (callbackRuns >= 2) + ", the throwing one " +
      thrown + "; a sprite that drew has the default program " +
      (drawnPlain.getShaderProgram() === textured));
};
checker.scheduleUpdate();
scene.addChild(checker);
