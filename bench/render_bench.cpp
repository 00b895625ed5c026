// Benchmark of the renderer (a program, not a test). It needs an X server (DISPLAY). In one run:
//   (a) a director frame of N textured quads (test drawables, like sprites) of one texture, and of
//       two textures alternating from quad to quad: frame time and draw calls;
//   (b) the same quads drawn by a hand-written GL loop from one prebuilt vertex and index
//       buffer with the same program: one draw call for one texture, one per quad when the two
//       textures alternate;
//   and the ratios of (a) to (b). Every frame ends with glFinish, so GL's work is in the time.
// Each figure is the median of several rounds.
// Usage: render_bench [QUADS (10000)] [FRAMES_PER_ROUND (20)]
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "bench/bench_util.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/VertexTypes.h"
#include "tests/support/quad_node.h"

using namespace bench;

namespace {

constexpr float kQuadSize = 8.0f;
constexpr int kColumns = 50;

gale::Texture2D* makeTexture(const gale::Color4B& color) {
  std::vector<gale::Color4B> texels(16 * 16, color);
  auto* texture = new gale::Texture2D();
  texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size() * 4),
                        gale::Texture2D::PixelFormat::RGBA8888, 16, 16, gale::Size(16, 16), true);
  return texture;
}

// Where quad i sits: a grid of kColumns columns over the window, rows wrapping back to the bottom.
gale::Vec2 quadPosition(int i) {
  const int column = i % kColumns;
  const int row = (i / kColumns) % 88;
  return gale::Vec2(static_cast<float>(column) * kQuadSize, static_cast<float>(row) * kQuadSize);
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

// A layer of the quads in the director's scene, shown only while its contender runs.
gale::Node* quadLayer(gale::Scene* scene, gale::Texture2D* const textures[2], int quads) {
  gale::Node* layer = gale::Node::create();
  for (int i = 0; i < quads; ++i) {
    auto* quad = test_support::QuadNode::create(gale::Size(kQuadSize, kQuadSize),
                                                gale::Color4B(255, 255, 255, 255), textures[i % 2]);
    quad->setPosition(quadPosition(i));
    layer->addChild(quad);
  }
  layer->setVisible(false);
  scene->addChild(layer);
  return layer;
}

// The same quads from one vertex and one index buffer filled once, with the texture-colour
// program: one draw call, or one per quad when the textures alternate.
class HandWrittenQuads {
 public:
  HandWrittenQuads(int quads) : _quads(quads) {
    std::vector<gale::V3F_C4B_T2F> vertices;
    for (int i = 0; i < quads; ++i) {
      gale::V3F_C4B_T2F_Quad quad;
      const gale::Color4B white(255, 255, 255, 255);
      quad.tl = {gale::Vec3(0, kQuadSize, 0), white, {0, 0}};
      quad.bl = {gale::Vec3(0, 0, 0), white, {0, 1}};
      quad.tr = {gale::Vec3(kQuadSize, kQuadSize, 0), white, {1, 0}};
      quad.br = {gale::Vec3(kQuadSize, 0, 0), white, {1, 1}};
      const gale::Vec2 at = quadPosition(i);
      quad = gale::transformQuad(gale::Mat4::createTranslation(at.x, at.y, 0), quad);
      const auto base = static_cast<uint32_t>(vertices.size());
      vertices.insert(vertices.end(), {quad.tl, quad.bl, quad.tr, quad.br});
      for (unsigned short index : gale::kQuadIndices) _indices.push_back(base + index);
    }
    glGenBuffers(2, _buffers);
    glBindBuffer(GL_ARRAY_BUFFER, _buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof vertices[0]),
                 vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_indices.size() * 4),
                 _indices.data(), GL_STATIC_DRAW);
  }
  ~HandWrittenQuads() { glDeleteBuffers(2, _buffers); }

  void frame(gale::GLViewImpl* view, gale::Texture2D* const textures[2]) {
    gale::GLProgram* program = gale::GLProgramCache::getInstance()->getGLProgram(
        gale::GLProgram::SHADER_NAME_TEXTURE_COLOR);
    const gale::Mat4 projection =
        gale::Director::getInstance()->getMatrix(gale::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glUseProgram(program->getProgram());
    glUniformMatrix4fv(program->getBuiltinUniformLocation(gale::GLProgram::UNIFORM_MVP_MATRIX), 1,
                       GL_FALSE, projection.m);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindBuffer(GL_ARRAY_BUFFER, _buffers[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffers[1]);
    const GLsizei stride = sizeof(gale::V3F_C4B_T2F);
    for (GLuint attribute = 0; attribute < 3; ++attribute) glEnableVertexAttribArray(attribute);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
    glActiveTexture(GL_TEXTURE0);
    if (textures[0] == textures[1]) {
      glBindTexture(GL_TEXTURE_2D, textures[0]->getName());
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(_indices.size()), GL_UNSIGNED_INT, nullptr);
    } else {
      for (int i = 0; i < _quads; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i % 2]->getName());
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(i) * 6 * 4));
      }
    }
    glFinish();
    view->swapBuffers();
    // The renderer must not trust what it last set.
    gale::GLStateCache::getInstance().invalidate();
  }

 private:
  int _quads;
  GLuint _buffers[2] = {0, 0};
  std::vector<uint32_t> _indices;
};

}  // namespace

int main(int argc, char** argv) {
  const int quads = positiveArgument(argc, argv, 1, 10000);
  const int frames = positiveArgument(argc, argv, 2, 20);
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "render_bench: needs an X display (DISPLAY)\n");
    return 2;
  }
  std::vector<Contender> contenders;
  {
    QuietStdout quiet;
    gale::GLView::setGLContextAttrs({8, 8, 8, 8, 24, 8, 0});
    gale::GLViewImpl* view =
        gale::GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 405, 720), 1.0f, false);
    if (view == nullptr) return 1;
    gale::Director* director = gale::Director::getInstance();
    director->setOpenGLView(view);
    director->setFixedDeltaTime(1.0f / 60.0f);
    // Every frame waits for GL to finish, before the swap.
    director->setFrameDrawnCallback([](uint32_t) { glFinish(); });
    gale::Texture2D* red = makeTexture(gale::Color4B(255, 0, 0, 255));
    gale::Texture2D* blue = makeTexture(gale::Color4B(0, 0, 255, 255));
    gale::Texture2D* const one[2] = {red, red};
    gale::Texture2D* const two[2] = {red, blue};
    gale::Scene* scene = gale::Scene::create();
    gale::Node* oneLayer = quadLayer(scene, one, quads);
    gale::Node* twoLayer = quadLayer(scene, two, quads);
    director->runWithScene(scene);
    HandWrittenQuads handWritten(quads);
    gale::Renderer* renderer = director->getRenderer();

    const auto directorFrame = [director](gale::Node* shown) {
      shown->setVisible(true);
      director->mainLoop();
      shown->setVisible(false);
    };
    contenders.emplace_back("renderer, one texture", [&] { directorFrame(oneLayer); });
    contenders.emplace_back("renderer, two alternating textures", [&] { directorFrame(twoLayer); });
    contenders.emplace_back("hand-written GL, one texture", [&] { handWritten.frame(view, one); });
    contenders.emplace_back("hand-written GL, two alternating",
                            [&] { handWritten.frame(view, two); });
    // Rounds of each contender in turn, so a busy machine slows them alike.
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      for (Contender& contender : contenders) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i) contender.frame();
        if (round >= 0) contender.rounds.push_back(secondsSince(start) / frames);
        if (&contender - contenders.data() < 2) contender.drawCalls = renderer->getDrawnBatches();
      }
    }
    contenders[2].drawCalls = 1;
    contenders[3].drawCalls = static_cast<unsigned>(quads);
    red->release();
    blue->release();
    gale::Director::destroyInstance();
  }
  std::printf("%d textured quads, median of %d rounds of %d frames\n", quads, kRounds, frames);
  std::printf("%-40s %10s %11s\n", "", "ms/frame", "draw calls");
  std::vector<double> ms;
  for (const Contender& contender : contenders) {
    ms.push_back(median(contender.rounds) * 1e3);
    std::printf("%-40s %10.3f %11u\n", contender.name, ms.back(), contender.drawCalls);
  }
  std::printf("ratio, one texture (renderer / hand-written):               %.2f (goal <= 1.25)\n",
              ms[0] / ms[2]);
  std::printf("ratio, two textures (renderer / hand-written, one texture): %.2f (goal <= 2)\n",
              ms[1] / ms[2]);
  std::printf("ratio, two textures (renderer / hand-written, alternating): %.2f\n", ms[1] / ms[3]);
  return 0;
}
