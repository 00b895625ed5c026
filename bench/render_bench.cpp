// Benchmark of the renderer (a program, not a test). It needs an X server (DISPLAY). In one run:
//   (a) a director frame of N textured quads (test drawables, like sprites) of one texture, and of
//       two and of eight textures alternating from quad to quad: frame time and draw calls;
//   (b) the same quads drawn by a hand-written GL loop from one prebuilt vertex and index
//       buffer with the same program: one draw call for one texture, one per quad when the two
//       textures alternate;
//   (c) the eight alternating textures drawn by the hand-written loop in one call with the
//       renderer's own eight-sampler texture-set program (slots in a prebuilt buffer): the
//       least that way of drawing costs on this GL;
//   and the ratios of (a) to (b) and (c). Every frame ends with glFinish, so GL's work is in the
//   time.
// Each figure is the median of several rounds.
// Usage: render_bench [QUADS (10000)] [FRAMES_PER_ROUND (20)]
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "bench/hand_written_quads.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureSetPrograms.h"
#include "engine/renderer/VertexTypes.h"
#include "tests/support/quad_node.h"

using namespace bench;

namespace {

gale::Texture2D* makeTexture(const gale::Color4B& color) {
  std::vector<gale::Color4B> texels(16 * 16, color);
  auto* texture = new gale::Texture2D();
  texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size() * 4),
                        gale::Texture2D::PixelFormat::RGBA8888, 16, 16, gale::Size(16, 16), true);
  return texture;
}

// One way of drawing a frame of the quads.
struct Contender {
  Contender(const char* contenderName, std::function<void()> frameFunction)
      : name(contenderName), frame(std::move(frameFunction)) {}
  const char* name;
  std::function<void()> frame;
  unsigned drawCalls = 0;
  std::vector<double> rounds;
};

// A layer of the quads in the director's scene, shown only while its contender runs; quad i has
// texture i modulo their count.
gale::Node* quadLayer(gale::Scene* scene, const std::vector<gale::Texture2D*>& textures,
                      int quads) {
  gale::Node* layer = gale::Node::create();
  for (int i = 0; i < quads; ++i) {
    auto* quad = test_support::QuadNode::create(gale::Size(kQuadSize, kQuadSize),
                                                gale::Color4B(255, 255, 255, 255),
                                                textures[static_cast<size_t>(i) % textures.size()]);
    quad->setPosition(quadPosition(i));
    layer->addChild(quad);
  }
  layer->setVisible(false);
  scene->addChild(layer);
  return layer;
}

}  // namespace

int main(int argc, char** argv) {
  const int quads = positiveArgument(argc, argv, 1, 10000);
  const int frames = positiveArgument(argc, argv, 2, 20);
  if (!haveDisplay("render_bench")) return 2;
  std::vector<Contender> contenders;
  {
    QuietStdout quiet;
    gale::GLViewImpl* view = openBenchWindow();
    if (view == nullptr) return 1;
    gale::Director* director = gale::Director::getInstance();
    std::vector<gale::Texture2D*> eight;
    for (int i = 0; i < 8; ++i) {
      eight.push_back(makeTexture(
          gale::Color4B(static_cast<uint8_t>(255 - 30 * i), 0, static_cast<uint8_t>(30 * i), 255)));
    }
    gale::Texture2D* red = eight[0];
    gale::Texture2D* blue = eight[7];
    gale::Texture2D* const one[2] = {red, red};
    gale::Texture2D* const two[2] = {red, blue};
    gale::Scene* scene = gale::Scene::create();
    gale::Node* oneLayer = quadLayer(scene, {red}, quads);
    gale::Node* twoLayer = quadLayer(scene, {red, blue}, quads);
    gale::Node* eightLayer = quadLayer(scene, eight, quads);
    director->runWithScene(scene);
    HandWrittenQuads handWritten(quads);
    gale::Renderer* renderer = director->getRenderer();
    // The renderer's own texture-set programs, built from the same sources in this context.
    gale::TextureSetPrograms setPrograms;
    gale::GLProgram* eightProgram =
        setPrograms.program(gale::GLProgram::TextureSetKind::TextureColor, 8);
    if (eightProgram == nullptr) {
      std::fprintf(stderr, "render_bench: no texture-set program of eight textures here\n");
      return 1;
    }

    const auto directorFrame = [director](gale::Node* shown) {
      shown->setVisible(true);
      director->mainLoop();
      shown->setVisible(false);
    };
    contenders.emplace_back("renderer, one texture", [&] { directorFrame(oneLayer); });
    contenders.emplace_back("renderer, two alternating textures", [&] { directorFrame(twoLayer); });
    contenders.emplace_back("renderer, eight alternating textures",
                            [&] { directorFrame(eightLayer); });
    contenders.emplace_back("hand-written GL, one texture", [&] { handWritten.frame(view, one); });
    contenders.emplace_back("hand-written GL, two alternating",
                            [&] { handWritten.frame(view, two); });
    contenders.emplace_back("hand-written GL, eight in one call", [&] {
      handWritten.frameOfSet(view, eightProgram, gale::TextureSetPrograms::kSlotAttrib, eight);
    });
    // Rounds of each contender in turn, so a busy machine slows them alike.
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      for (Contender& contender : contenders) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i) contender.frame();
        if (round >= 0) contender.rounds.push_back(secondsSince(start) / frames);
        if (&contender - contenders.data() < 3) contender.drawCalls = renderer->getDrawnBatches();
      }
    }
    contenders[3].drawCalls = 1;
    contenders[4].drawCalls = static_cast<unsigned>(quads);
    contenders[5].drawCalls = 1;
    for (gale::Texture2D* texture : eight) texture->release();
    gale::Director::destroyInstance();
  }
  std::printf("%d textured quads, median of %d rounds of %d frames\n", quads, kRounds, frames);
  std::printf("%-40s %10s %11s\n", "", "ms/frame", "draw calls");
  std::vector<double> ms;
  for (const Contender& contender : contenders) {
    ms.push_back(median(contender.rounds) * 1e3);
    std::printf("%-40s %10.3f %11u\n", contender.name, ms.back(), contender.drawCalls);
  }
  std::printf("ratio, one texture (renderer / hand-written):                 %.2f (goal <= 1.25)\n",
              ms[0] / ms[3]);
  std::printf("ratio, two textures (renderer / hand-written, one texture):   %.2f (goal <= 2)\n",
              ms[1] / ms[3]);
  std::printf("ratio, eight textures (renderer / hand-written, one texture): %.2f (goal <= 2)\n",
              ms[2] / ms[3]);
  std::printf("ratio, two textures (renderer / hand-written, alternating):   %.2f\n",
              ms[1] / ms[4]);
  std::printf(
      "ratio, eight textures (hand-written in one call / one texture): %.2f (the floor "
      "of the eight-texture ratio)\n",
      ms[5] / ms[3]);
  std::printf("ratio, eight textures (renderer / hand-written in one call):   %.2f\n",
              ms[2] / ms[5]);
  return 0;
}
