// Benchmark of the gl functions (a program, not a test). It needs an X display (DISPLAY). In one
// run, with a linked program in use:
//   (a) gl.uniform4f(location, x, y, z, w) from script next to a bare V8 function making the
//       same glUniform4f call, and their ratio;
//   (b) gl.uniformMatrix4fv(location, false, m) with m a Float32Array next to m an Array of 16
//       numbers, and their ratio.
// Each pair runs in alternating rounds; figures are medians, in nanoseconds per call (the loop
// included), and the ratio is the median of the rounds' ratios.
// Usage: gl_bench [CALLS_PER_ROUND (1000000)]
#include "bindings/manual/jsb_opengl_conversions.h"  // GLEW first

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_opengl_functions.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"

using namespace bench;

namespace {

// glUniform4f from its arguments, with nothing around it.
void bareUniform4f(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  const GLint location = info[0]->Int32Value(context).FromMaybe(-1);
  glUniform4f(location, static_cast<GLfloat>(info[1]->NumberValue(context).FromMaybe(0)),
              static_cast<GLfloat>(info[2]->NumberValue(context).FromMaybe(0)),
              static_cast<GLfloat>(info[3]->NumberValue(context).FromMaybe(0)),
              static_cast<GLfloat>(info[4]->NumberValue(context).FromMaybe(0)));
}

bool registerGl(se::Object* global) {
  se::Object* gl = se::Object::createPlainObject();
  if (!gl) return false;
  global->setProperty("gl", se::Value(gl));
  js_opengl_define_functions(gl);
  gl->decRef();
  return global->defineFunction("bareUniform4f", bareUniform4f);
}

const char* const kSetUp = R"(
function shader(type, text) {
  var s = gl._createShader(type); gl._shaderSource(s, text); gl._compileShader(s); return s;
}
var program = gl._createProgram();
gl._attachShader(program, shader(0x8B31, "#version 100\nattribute vec4 a_position;\n" +
  "uniform mat4 u_matrix;\nvoid main() { gl_Position = u_matrix * a_position; }"));
gl._attachShader(program, shader(0x8B30, "#version 100\nprecision mediump float;\n" +
  "uniform vec4 u_colour;\nvoid main() { gl_FragColor = u_colour; }"));
gl._linkProgram(program);
gl._useProgram(program);
var colour = gl._getUniformLocation(program, "u_colour");
var matrix = gl._getUniformLocation(program, "u_matrix");
var typed = new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
var plain = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
function loopUniform4f(n) { for (var i = 0; i < n; i++) gl.uniform4f(colour, i, 0.5, 0.25, 1); return n; }
function loopBare(n) { for (var i = 0; i < n; i++) bareUniform4f(colour, i, 0.5, 0.25, 1); return n; }
function loopTyped(n) { for (var i = 0; i < n; i++) { typed[12] = i; gl.uniformMatrix4fv(matrix, false, typed); } return n; }
function loopArray(n) { for (var i = 0; i < n; i++) { plain[12] = i; gl.uniformMatrix4fv(matrix, false, plain); } return n; }
(colour >= 0 && matrix >= 0 && gl.getError() === 0) ? 1 : 0;
)";

using Pair = PairFigures;

// Runs `first(calls)` and `second(calls)` in alternating rounds; ns per call.
Pair measurePair(se::ScriptEngine* engine, const char* first, const char* second, int calls) {
  const std::string calls_ = "(" + std::to_string(calls) + ")";
  return alternatingPair([&](int k) {
    const std::string call = std::string(k == 0 ? first : second) + calls_;
    se::Value result;
    const Clock::time_point start = Clock::now();
    if (!engine->evalString(call.c_str(), -1, &result) || !result.isNumber()) return -1.0;
    glFinish();
    return secondsSince(start) * 1e9 / calls;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = positiveArgument(argc, argv, 1, 1000000);
  if (!haveDisplay("gl_bench")) return 2;
  Pair uniform, matrix;
  {
    QuietStdout quiet;
    gale::GLViewImpl* view = openWindow();
    if (view == nullptr) return 1;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(registerGl);
    se::Value ready;
    if (!engine->start() || !engine->evalString(kSetUp, -1, &ready) || ready.toNumber() != 1) {
      std::fprintf(stderr, "gl_bench: the program did not set up\n");
      return 1;
    }
    uniform = measurePair(engine, "loopUniform4f", "loopBare", calls);
    matrix = measurePair(engine, "loopTyped", "loopArray", calls);
    engine->cleanup();
    gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  if (uniform.ratio < 0 || matrix.ratio < 0) return 1;
  std::printf("gl_bench: median of %d alternating rounds of %d calls, ns per call\n", kRounds,
              calls);
  std::printf("  gl.uniform4f                      %8.1f\n", uniform.first);
  std::printf("  bare V8 function, glUniform4f     %8.1f\n", uniform.second);
  std::printf("  ratio                             %8.2f  (goal: at most 1.2)\n", uniform.ratio);
  std::printf("  gl.uniformMatrix4fv Float32Array  %8.1f\n", matrix.first);
  std::printf("  gl.uniformMatrix4fv Array         %8.1f\n", matrix.second);
  std::printf("  ratio typed / Array               %8.2f  (goal: at most 1)\n", matrix.ratio);
  return 0;
}
