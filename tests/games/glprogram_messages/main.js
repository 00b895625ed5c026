// The members of ge.GLProgram, ge.ShaderCache and ge.GLProgramState given odd arguments: which
// form each overload takes (the engine's own log line tells a location from a name), the
// reports of bad counts and values, and the objects the statics give.
var director = ge.Director.getInstance();
director.runWithScene(new ge.Scene());
var show = function (v) { return JSON.stringify(v); };

var vertexSource =
    "attribute vec4 a_position;\nattribute vec2 a_texCoord;\nvarying vec2 v_uv;\n" +
    "void main() { gl_Position = GE_PMatrix * a_position; v_uv = a_texCoord; }\n";
var fragmentSource =
    "uniform int u_count;\nuniform float u_level;\nuniform vec2 u_points[3];\nuniform vec3 u_axes[2];\n" +
    "uniform mat4 u_matrix;\nuniform sampler2D u_extra;\nvarying vec2 v_uv;\n" +
    "void main() { gl_FragColor = vec4(u_points[0] + u_points[2] + v_uv, u_level, float(u_count)) +\n" +
    "    u_matrix[0] + vec4(u_axes[0] + u_axes[1], 0.0) + texture2D(u_extra, v_uv); }\n";
var program = ge.GLProgram.createWithByteArrays(vertexSource, fragmentSource);
var where = function (name) { return program.getUniformLocation(name); };
var read = function (name) { return Array.prototype.slice.call(gl._getUniform(program.getProgram(), where(name))); };

// --- GLProgram -------------------------------------------------------------------------------
log("A program " + (program instanceof ge.GLProgram) + " u_level " + show(program.getUniform("u_level")));
program.setUniformLocationF32(where("u_level"));
program.setUniformLocationF32(where("u_level"), 1, 2, 3, 4, 5);
program.setUniformLocationF32(where("u_level"), "a");
program.setUniformLocationI32(where("u_count"), 1.7);
program.setUniformLocationF32(where("u_level"), 0.5);
log("B int 1.7 -> " + read("u_count") + ", float " + read("u_level"));
program.setUniformLocationF32(where("u_points"), 1, 2);
program.setUniformLocationF32(where("u_axes"), 1, 2, 3);
log("C two floats " + read("u_points") + ", three floats " + read("u_axes"));
program.setUniformLocationF32(where("u_points"), 1, 2, 3);
program.setUniformLocationF32(12345, 1);
log("D a location of no uniform is ignored");
var fromNumber = new ge.GLProgram();
log("E initWithString(5, ...) compiles the text \"5\": " + fromNumber.initWithString(5, "void main() {}") +
    ", init with four arguments " + fromNumber.init("a", "b", "c", "d"));
ge.GLProgram.prototype.addAttribute("a_extra", 5);
var subclass = ge.GLProgram.extend({ ctor: function () { this._super(); this.made = true; } });
var made = new subclass();
log("F a subclass " + made.made + " " + (made instanceof ge.GLProgram) + ", no program yet " +
    made.getProgram() + ", use of an unlinked program");
made.use();
made.use();
log("G builtins with a matrix " + program.setUniformsForBuiltins(
    [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]) + ", with a bad one " +
    program.setUniformsForBuiltins("no matrix"));
program.reset();
log("H after reset: handle " + program.getProgram() + ", uniform " + program.getUniform("u_level"));

// --- ShaderCache -----------------------------------------------------------------------------
var cache = ge.ShaderCache.getInstance();
var own = new ge.ShaderCache();
log("I shared twice the same " + (ge.ShaderCache.getInstance() === cache) + ", own another " +
    (own !== cache) + ", own starts empty " + own.getProgram("gale.color") + ", missing key " +
    cache.getProgram("no such key"));
own.loadDefaultShaders();
var ownColor = own.getProgram("gale.color");
log("J own after loading " + (ownColor instanceof ge.GLProgram) + " not the shared one " +
    (ownColor !== cache.getProgram("gale.color")));
var colour = cache.getProgram("gale.color");
var handle = colour.getProgram();
cache.reloadDefaultShaders();
cache.reloadDefaultGLProgramsRelativeToLights();
log("K reloaded into the same object " + (cache.getProgram("gale.color") === colour) +
    ", a new GL program " + (colour.getProgram() !== handle));
var mine = ge.GLProgram.createWithByteArrays("void main() { gl_Position = vec4(0.0); }",
                                             "void main() { gl_FragColor = vec4(1.0); }");
cache.addProgram(mine, "mine");
cache.addProgram(null, "mine");
cache.addProgram({}, "mine");
log("L added " + (cache.getProgram("mine") === mine));
cache.notifyAllGLProgramsCreated();
ge.ShaderCache.destroyInstance();
var fresh = ge.ShaderCache.getInstance();
log("M after destroyInstance: a new cache " + (fresh !== cache) + " with the defaults " +
    (fresh.getProgram("gale.color") instanceof ge.GLProgram) + ", the old object empty " +
    cache.getProgram("gale.color") + " but usable " + (cache.addProgram(mine, "again"), cache.getProgram("again") === mine));

// --- GLProgramState: forms -------------------------------------------------------------------
program = ge.GLProgram.createWithByteArrays(vertexSource, fragmentSource);
var state = ge.GLProgramState.create(program);
log("N forms: location 300, the name \"u_gone\", true as location 1 unless a uniform is there");
state.setUniformInt(300, 7);
state.setUniformInt("u_gone", 7);
state.setUniformInt("u_count", "x");
state.setUniformFloat(300, "x");
state.setUniformInt("u_count", 7);
state.setUniformFloat("u_level", 0.25);
log("O values " + state.getUniformCount());
log("P types are checked");
state.setUniformFloat("u_count", 1);
state.setUniformVec2("u_level", { x: 1, y: 2 });
state.setUniformMat4("u_level", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
state.setUniformInt("u_level", 1);
log("Q still " + state.getUniformCount());
state.setUniformVec2v("u_points", 3, [{ x: 1, y: 2 }, { x: 3, y: 4 }, { x: 5, y: 6 }]);
state.setUniformVec2v("u_points", 4, [{ x: 1, y: 2 }]);
state.setUniformVec2v("u_points", -1, []);
state.setUniformVec3v("u_axes", 2, [{ x: 1, y: 0, z: 0 }, { x: 0, y: 1, z: 0 }]);
state.setUniformVec3v("u_axes", 1, null);
state.setUniformVec3v("u_axes", 3, [{ x: 1, y: 0, z: 0 }, { x: 0, y: 1, z: 0 }, { x: 0, y: 0, z: 1 }]);
state.setUniformFloatv("u_level", 1, [1]);
state.setUniformMat4(where("u_matrix"), [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2]);
log("R arrays and matrix " + state.getUniformCount());
var tex = new ge.Texture2D();
state.setUniformTexture(3, tex);
state.setUniformTexture("u_extra", 5);
log("S texture id " + state.getUniformCount());
state.setUniformTexture("u_extra", null);
log("T null removes it " + state.getUniformCount());
state.setUniformTexture("u_extra", "x");
state.setUniformTexture("u_extra", director);
state.setUniformCallback("u_level", 42);
log("U a callback that is no function clears the value " + state.getUniformCount());
state.applyUniforms();
log("V applied: u_count " + read("u_count") + ", u_points " + read("u_points") + ", u_matrix[0] " +
    read("u_matrix")[0]);

// --- GLProgramState: the rest ----------------------------------------------------------------
state.setVertexAttribCallback("a_texCoord", function (attribute) {
  log("W attribute " + show(attribute) + " this " + (this === state));
});
state.setVertexAttribCallback("a_none", function () {});
log("X attributes " + state.getVertexAttribCount() + " flags " + state.getVertexAttribsFlags());
state.applyAttributes();
state.applyAttributes(false, 1);
state.setVertexAttribCallback("a_texCoord", null);
log("Y cleared " + state.getVertexAttribCount() + " " + state.getVertexAttribsFlags());
state.apply([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
state.applyGLProgram("x");
log("Z create twice two objects " + (ge.GLProgramState.create(program) !== ge.GLProgramState.create(program)) +
    ", shared twice one " + (ge.GLProgramState.getOrCreateWithGLProgram(program) === ge.GLProgramState.getOrCreateWithGLProgram(program)) +
    ", by a name " + (ge.GLProgramState.getOrCreateWithGLProgramName("gale.color") instanceof ge.GLProgramState) +
    ", by a missing name " + ge.GLProgramState.getOrCreateWithGLProgramName("no such program") +
    ", create(null) " + ge.GLProgramState.create(null) + ", create('x') " + ge.GLProgramState.create("x"));
log("a node binding " + state.getNodeBinding() + "; the program " + (state.getGLProgram() === program));
state.setParameterAutoBinding("u_level", "NO_SUCH_BINDING");
state.setNodeBinding(new ge.Node());
state.applyAutoBinding("u_count", "NODE_OPACITY");
state.applyAutoBinding("u_level", "NODE_OPACITY");
state.setGLProgram(null);
log("b without a program: values " + state.getUniformCount() + ", applying does nothing");
state.apply([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
state.applyUniforms();
var unbound = new ge.GLProgramState();
unbound.clone();
log("c wrong receivers: " + ge.GLProgramState.prototype.getUniformCount.call(program));

// --- Hostile values --------------------------------------------------------------------------
var trap = new Proxy({}, { get: function () { throw new Error("a trap"); } });
var huge = new Array(1 << 20).join("x");
state = ge.GLProgramState.create(program);
state.setUniformVec2("u_level", trap);
state.setUniformInt(NaN, 1);
state.setUniformFloat(where("u_level"), NaN);
state.setUniformVec2v("u_points", 1, trap);
state.setUniformCallback(trap, trap);
program.getUniformLocation(huge);
program.addAttribute(trap, NaN);
log("d hostile values reported, values " + state.getUniformCount() + ", a compiled huge source " +
    new ge.GLProgram().initWithString(huge, huge));
