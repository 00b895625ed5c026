// Benchmark of program states (a program, not a test). It needs an X display (DISPLAY).
//   (a) one frame of SPRITES sprites, each with a state of its own holding one float uniform
//       (the same value, so the states batch; and, as the worst case, two values alternating,
//       so every sprite is a draw call of its own), next to the same sprites sharing the default
//       program's state: draw calls and time per frame, and the ratios;
//   (b) GLProgramState.setUniformFloat(name, value) called from script next to a bare V8
//       function that makes the same engine call, and their ratio.
// Pairs run in alternating rounds; figures are medians.
// Usage: program_bench [SPRITES (1000)] [CALLS_PER_ROUND (100000)]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "bench/frame_bench_util.h"
#include "bench/script_bench_util.h"
#include "bindings/jsbridge/v8/se.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

using namespace bench;

namespace {

const char* const kVertex =
    "attribute vec4 a_position;\nattribute vec2 a_texCoord;\nattribute vec4 a_color;\n"
    "varying vec2 v_uv;\nvarying vec4 v_color;\n"
    "void main() { gl_Position = GE_PMatrix * a_position; v_uv = a_texCoord; v_color = a_color; "
    "}\n";
const char* const kFragment =
    "uniform float u_level;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n"
    "void main() { gl_FragColor = v_color * texture2D(GE_Texture0, v_uv) * u_level; }\n";

// The state of the benchmark's script: a program and one state of it.
gale::GLProgramState* g_state = nullptr;

// setUniformFloat(name, value) with nothing around it.
void bareSetUniformFloat(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::String::Utf8Value name(isolate, info[0]);
  g_state->setUniformFloat(std::string(*name, static_cast<size_t>(name.length())),
                           static_cast<float>(info[1]->NumberValue(context).FromMaybe(0)));
}

bool registerBare(se::Object* global) {
  return global->defineFunction("bareSetUniformFloat", bareSetUniformFloat);
}

const char* const kScript = R"(
var state = ge.GLProgramState.create(ge.GLProgram.createWithByteArrays(vertex, fragment));
function loopBinding(n) { for (var i = 0; i < n; i++) state.setUniformFloat("u_level", i); return n; }
function loopBare(n) { for (var i = 0; i < n; i++) bareSetUniformFloat("u_level", i); return n; }
state.getUniformCount() === 0 ? 1 : 0;
)";

// loopBinding(calls) against loopBare(calls) in alternating rounds; ns per call.
PairFigures measureScript(se::ScriptEngine* engine, int calls) {
  return alternatingPair([&](int k) {
    const std::string call =
        std::string(k == 0 ? "loopBinding(" : "loopBare(") + std::to_string(calls) + ")";
    se::Value result;
    const Clock::time_point start = Clock::now();
    if (!engine->evalString(call.c_str(), -1, &result) || !result.isNumber()) return -1.0;
    return secondsSince(start) * 1e9 / calls;
  });
}

// Frames of `sprites` sprites: with states of their own (one float each) or the shared default.
struct FrameFigures {
  double seconds[3] = {-1, -1, -1};  // own states equal, own states alternating, shared
  unsigned batches[3] = {0, 0, 0};
  double ratio[2] = {-1, -1};  // the own states' against the shared one
};

FrameFigures measureFrames(int sprites) {
  gale::Director* director = gale::Director::getInstance();
  gale::Scene* scene = gale::Scene::create();
  director->runWithScene(scene);
  const unsigned char white[4] = {255, 255, 255, 255};
  auto* texture = new gale::Texture2D();
  texture->initWithData(white, 4, gale::Texture2D::PixelFormat::RGBA8888, 1, 1, gale::Size(1, 1));
  gale::GLProgram* program = gale::GLProgram::createWithByteArrays(kVertex, kFragment);
  if (program == nullptr) return {};
  std::vector<gale::Sprite*> all;
  std::vector<gale::GLProgramState*> states[2];
  for (int i = 0; i < sprites; ++i) {
    gale::Sprite* sprite = gale::Sprite::createWithTexture(texture);
    sprite->setPosition(gale::Vec2(static_cast<float>(i % 400), static_cast<float>(i / 400 * 8)));
    sprite->setScale(8);
    scene->addChild(sprite);
    all.push_back(sprite);
    for (int k = 0; k < 2; ++k) {
      gale::GLProgramState* state = gale::GLProgramState::create(program);
      state->setUniformFloat("u_level", k == 0 || i % 2 == 0 ? 0.5f : 0.75f);
      state->retain();
      states[k].push_back(state);
    }
  }
  gale::GLProgramState* shared = gale::GLProgramState::getOrCreateWithGLProgramName(
      gale::GLProgram::SHADER_NAME_TEXTURE_COLOR);
  auto use = [&](int k) {
    for (int i = 0; i < sprites; ++i) all[i]->setGLProgramState(k < 2 ? states[k][i] : shared);
  };
  std::vector<double> rounds[3], ratios[2];
  const int frames = 10;
  FrameFigures figures;
  for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
    double seconds[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      use(k);
      director->mainLoop();
      const Clock::time_point start = Clock::now();
      for (int f = 0; f < frames; ++f) director->mainLoop();
      seconds[k] = secondsSince(start) / frames;
      figures.batches[k] = director->getRenderer()->getDrawnBatches();
    }
    if (round < kWarmupRounds) continue;
    for (int k = 0; k < 3; ++k) rounds[k].push_back(seconds[k]);
    for (int k = 0; k < 2; ++k) ratios[k].push_back(seconds[k] / seconds[2]);
  }
  for (auto& list : states) {
    for (gale::GLProgramState* state : list) state->release();
  }
  texture->release();
  for (int k = 0; k < 3; ++k) figures.seconds[k] = median(rounds[k]);
  for (int k = 0; k < 2; ++k) figures.ratio[k] = median(ratios[k]);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int sprites = positiveArgument(argc, argv, 1, 1000);
  const int calls = positiveArgument(argc, argv, 2, 100000);
  if (!haveDisplay("program_bench")) return 2;
  FrameFigures frames;
  PairFigures script;
  {
    QuietStdout quiet;
    gale::GLViewImpl* view = openWindow();
    if (view == nullptr) return 1;
    frames = measureFrames(sprites);

    prepareScriptHost(registerBare);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    se::Value ready;
    const std::string setUp = std::string("var vertex = ") + "\"" + "attribute vec4 a_position;" +
                              "void main() { gl_Position = a_position; }\";" +
                              "var fragment = \"uniform float u_level;" +
                              "void main() { gl_FragColor = vec4(u_level); }\";" + kScript;
    if (!engine->start() || !engine->evalString(setUp.c_str(), -1, &ready) ||
        ready.toNumber() != 1) {
      std::fprintf(stderr, "program_bench: the script did not set up\n");
      return 1;
    }
    se::Value state;
    engine->evalString("state", -1, &state);
    g_state = state.isObject()
                  ? static_cast<gale::GLProgramState*>(state.toObject()->getPrivateData())
                  : nullptr;
    if (g_state == nullptr) return 1;
    script = measureScript(engine, calls);
    engine->cleanup();
    gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  if (frames.ratio[0] < 0 || script.ratio < 0) return 1;
  std::printf("program_bench: medians of %d alternating rounds\n", kRounds);
  std::printf("  frame, %d sprites, own states, one value   %8.3f ms, %u draw calls\n", sprites,
              frames.seconds[0] * 1e3, frames.batches[0]);
  std::printf("  frame, own states, two values alternating  %8.3f ms, %u draw calls\n",
              frames.seconds[1] * 1e3, frames.batches[1]);
  std::printf("  frame, shared default state                %8.3f ms, %u draw calls\n",
              frames.seconds[2] * 1e3, frames.batches[2]);
  std::printf("  ratio, one value / shared                  %8.2f  (goal: at most 3)\n",
              frames.ratio[0]);
  std::printf("  ratio, alternating / shared                %8.2f\n", frames.ratio[1]);
  std::printf("  setUniformFloat(name) from script          %8.1f ns per call\n", script.first);
  std::printf("  bare V8 function, same engine call         %8.1f ns per call\n", script.second);
  std::printf("  ratio                                      %8.2f  (goal: at most 5)\n",
              script.ratio);
  return 0;
}
