// Benchmark of the vector-graphics node driven from script (a program, not a test): a frame
// clears a ge.GraphicsNode and rebuilds 500 round rectangles, each filled and stroked with its
// own colours, against the same calls made on a studio::GraphicsNode in C++ in the same run.
// Both nodes must end with the same triangles, or the figures are not printed. The frame is
// the rebuild (paths, tessellation, stroke geometry); drawing is the renderer's and the same
// for both. Each figure is the median of several rounds; the rounds alternate between the two.
// Usage: graphics_bench [SHAPES (500)] [FRAMES (20)]
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/script_bench_util.h"
#include "bindings/auto/jsb_studio_graphics_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/studio/GraphicsNode.h"

using namespace bench;

namespace {

// Where shape i lies and its colours: the script below computes the same numbers.
struct Shape {
  float x, y;
  gale::Color4F fill, stroke;
};

Shape shapeAt(int i) {
  const float shade = static_cast<float>(i % 7) / 7.0f;
  return {static_cast<float>(i % 25) * 16.0f, static_cast<float>(i / 25) * 30.0f,
          gale::Color4F(shade, 0.5f, 1.0f - shade, 1.0f), gale::Color4F(0, 0, 0, 1)};
}

void nativeFrame(studio::GraphicsNode* node, int shapes) {
  node->clear(false);
  for (int i = 0; i < shapes; ++i) {
    const Shape s = shapeAt(i);
    node->beginPath();
    node->roundRect(s.x, s.y, 14, 26, 4);
    node->setFillColor(s.fill);
    node->fill();
    node->setStrokeColor(s.stroke);
    node->setLineWidth(2);
    node->stroke();
  }
}

std::string scriptFrame(int shapes) {
  return "function frame() { g.clear(false);"
         "  for (var i = 0; i < " +
         std::to_string(shapes) +
         "; i++) {"
         "    var shade = (i % 7) / 7;"
         "    g.beginPath();"
         "    g.roundRect((i % 25) * 16, Math.floor(i / 25) * 30, 14, 26, 4);"
         "    g.setFillColor({r: shade * 255, g: 127.5, b: (1 - shade) * 255, a: 255});"
         "    g.fill();"
         "    g.setStrokeColor(black);"
         "    g.setLineWidth(2);"
         "    g.stroke(); } }"
         "var g = new ge.GraphicsNode(), black = {r: 0, g: 0, b: 0, a: 255};";
}

bool registerGraphics(se::Object* global) { return js_studio_graphics_register_all(global); }

}  // namespace

int main(int argc, char** argv) {
  const int shapes = positiveArgument(argc, argv, 1, 500);
  const int frames = positiveArgument(argc, argv, 2, 20);
  std::vector<double> scriptTimes, nativeTimes, ratios;
  size_t scriptTriangles = 0, nativeTriangles = 0;
  {
    QuietStdout quiet;
    prepareScriptHost();
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(registerGraphics);
    if (!engine->start() || !engine->evalString(scriptFrame(shapes).c_str())) return 1;
    se::Value node;
    engine->evalString("g", -1, &node);
    auto* scripted = static_cast<studio::GraphicsNode*>(node.toObject()->getPrivateData());
    auto* native = new studio::GraphicsNode();
    for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
      Clock::time_point start = Clock::now();
      for (int f = 0; f < frames; ++f) engine->evalString("frame()");
      const double s = secondsSince(start) / frames;
      start = Clock::now();
      for (int f = 0; f < frames; ++f) nativeFrame(native, shapes);
      const double n = secondsSince(start) / frames;
      if (round < kWarmupRounds) continue;
      scriptTimes.push_back(s);
      nativeTimes.push_back(n);
      ratios.push_back(s / n);
    }
    scriptTriangles = scripted->triangleCount();
    nativeTriangles = native->triangleCount();
    native->release();
    engine->cleanup();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  if (scriptTriangles != nativeTriangles || nativeTriangles == 0) {
    std::fprintf(stderr,
                 "graphics_bench: the nodes differ: %zu triangles from script, %zu native\n",
                 scriptTriangles, nativeTriangles);
    return 1;
  }
  std::printf(
      "graphics_bench: %d filled and stroked round rectangles rebuilt per frame "
      "(%zu triangles)\n",
      shapes, nativeTriangles);
  std::printf("  from script  %8.3f ms per frame\n", median(scriptTimes) * 1e3);
  std::printf("  C++          %8.3f ms per frame\n", median(nativeTimes) * 1e3);
  std::printf("  ratio        %8.2f (goal <= 1.5)\n", median(ratios));
  return 0;
}
