// Shared program states across purges and restarts. Each lifetime keeps one program in the
// shader cache across restarts (made and added by the first), gives the program's shared state
// a uniform callback of its own run and draws a sprite with it; makes a new program per effect
// whose shared states nothing else holds, which purgeCachedData frees; holds a state whose
// program the shader cache let go of and still uses it; then restarts. Every lifetime starts
// with the same bound objects: nothing of a run, its callbacks least of all, reaches the next.
var kLifetimes = 8;
var kEffects = 100;
var director = ge.Director.getInstance();
var cache = ge.ShaderCache.getInstance();

function collect() {
  forceGC();
  forceGC();
  return __jsc__.getJSBindingObjectCount();
}

function makeProgram() {
  return ge.GLProgram.createWithByteArrays(
      "attribute vec4 a_position;\nvoid main() { gl_Position = GE_PMatrix * a_position; }\n",
      "uniform float u_level;\nvoid main() { gl_FragColor = vec4(u_level, 0.0, 0.0, 1.0); }\n");
}

// The lifetimes so far, counted by programs the shader cache keeps across restarts.
var run = 0;
while (cache.getProgram("life.run" + run)) ++run;
cache.addProgram(makeProgram(), "life.run" + run);
var kept = cache.getProgram("life.kept");
if (!kept) {
  kept = makeProgram();
  cache.addProgram(kept, "life.kept");
  cache.addProgram(makeProgram(), "life.dropped");
}

// A shared state of a kept program starts afresh: the callbacks of the last run went with it.
log("lifetime " + run + ": the kept program's shared state starts without values " +
    (ge.GLProgramState.getOrCreateWithGLProgram(kept).getUniformCount() === 0));
var scene = new ge.Scene();
director.runWithScene(scene);
var calls = { count: 0 };
var sprite = new ge.Sprite();
sprite.initWithFile("res/white.png");
sprite.setPosition(100, 100);
sprite.setScale(8);
sprite.setGLProgramState(ge.GLProgramState.getOrCreateWithGLProgram(kept));
scene.addChild(sprite);
// The bound objects now, but for the programs that count the lifetimes: the same in every
// lifetime.
log("  bound objects " + (collect() - run));

var steps = {
  // Drawn once with the state as the run found it, then with this run's callback.
  1: function () {
    ge.GLProgramState.getOrCreateWithGLProgram(kept).setUniformCallback("u_level", function (p, uniform) {
      calls.count++;
      p.setUniformLocationF32(uniform.location, 1);
    });
  },
  2: function () {
    log("  the shared state's callback of this run was called " + (calls.count > 0));
    // A new program per effect, its shared state held by nothing else.
    var before = collect();
    for (var i = 0; i < kEffects; ++i) ge.GLProgramState.getOrCreateWithGLProgram(makeProgram());
    var made = collect() - before;
    director.purgeCachedData();
    var left = collect() - before;
    log("  " + kEffects + " effects: objects made " + made + ", left after purgeCachedData " + left);
    // The kept program's shared state stays: the shader cache holds its program.
    log("  the kept program's shared state is the sprite's still " +
        (ge.GLProgramState.getOrCreateWithGLProgram(kept) === sprite.getGLProgramState()));
  },
  3: function () {
    // A state held by script whose program the shader cache no longer holds.
    var program = makeProgram();
    cache.addProgram(program, "life.dropped");
    var state = ge.GLProgramState.getOrCreateWithGLProgram(program);
    program = null;
    cache.addProgram(makeProgram(), "life.dropped");
    director.purgeCachedData();
    collect();
    state.setUniformFloat("u_level", 0.5);
    log("  a state whose program left the shader cache still has it " + (state.getGLProgram() !== null) +
        " and is the program's shared state again " +
        (ge.GLProgramState.getOrCreateWithGLProgram(state.getGLProgram()) === state));
  },
  4: function () {
    if (run + 1 < kLifetimes) {
      log("  restart");
      __restartVM();
    } else {
      log("done");
      director.end();
    }
  },
};

var frames = 0;
director.getScheduler().schedule(function () {
  var step = steps[++frames];
  if (step) step();
}, {}, 0, 1e9, 0, false);
