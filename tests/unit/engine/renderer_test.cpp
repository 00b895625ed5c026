// The renderer with a real GL context: it needs an X server (scripts/test.sh starts Xvfb and
// exports DISPLAY). Pixels are read back from the window before its buffers are swapped.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/RenderTarget.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Shaders.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureSetPrograms.h"
#include "tests/support/quad_node.h"

namespace {

using gale::BlendFunc;
using gale::Color4B;
using gale::Color4F;
using gale::Director;
using gale::GLProgram;
using gale::GLProgramCache;
using gale::GLProgramState;
using gale::GLStateCache;
using gale::Mat4;
using gale::MATRIX_STACK_TYPE;
using gale::Rect;
using gale::Renderer;
using gale::Size;
using gale::Vec2;
using test_support::QuadNode;
using Pixels = gale::Renderer::PixelData;

constexpr MATRIX_STACK_TYPE kModelView = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;
constexpr MATRIX_STACK_TYPE kProjection = MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION;
const Color4B kRed(255, 0, 0, 255);
const Color4B kGreen(0, 255, 0, 255);
const Color4B kBlue(0, 0, 255, 255);
const Color4B kWhite(255, 255, 255, 255);

// Pixels are compared through this text and not field by field, so a failed check prints the four
// channels of both sides.
std::string describe(const Color4B& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a);
}

// A pixel of top-down rows, addressed from the bottom left as design points are.
Color4B pixelAt(const Pixels& pixels, int x, int y) {
  // Row 0 of the data is the top line, so in a 720-line window y = 0 is row 719 and y = 719 is row
  // 0. Both x and y must lie inside the picture.
  const int row = pixels.height - 1 - y;
  const unsigned char* p =
      pixels.rgba.data() + (static_cast<size_t>(row) * pixels.width + static_cast<size_t>(x)) * 4;
  return Color4B(p[0], p[1], p[2], p[3]);
}

// The channels are bytes, but each difference is computed as an int, so it can be negative before
// abs takes it. The tolerance holds for each channel apart, not for their sum.
bool near(const Color4B& a, const Color4B& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// Runs each test in a 405 x 720 window whose clear colour is opaque blue, so a blue pixel usually
// means that nothing was drawn there. Tests add quads to `scene`, call frame() and then look at
// the pixels and at the renderer's counters for the frame just drawn.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
    gale::GLView::setGLContextAttrs({8, 8, 8, 8, 24, 8, 0});
    view = gale::GLViewImpl::createWithRect("Velquist", Rect(0, 0, 405, 720), 1.0f, false);
    ASSERT_NE(view, nullptr);
    director = Director::getInstance();
    director->setOpenGLView(view);
    director->setFixedDeltaTime(1.0f / 60.0f);
    director->setClearColor(Color4F(0, 0, 1, 1));
    scene = gale::Scene::create();
    director->runWithScene(scene);
    renderer = director->getRenderer();
  }
  // The objects in `kept` are released last, after the director and the pool have let go of
  // theirs, so they stay valid for whatever still points at them until then. A SetUp that skipped
  // leaves the list empty, and the loop does nothing.
  void TearDown() override {
    Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    for (gale::Ref* object : kept) object->release();
  }

  // Keeps `object` until the end of the test (frames clear the autorelease pool).
  template <class T>
  T* keep(T* object) {
    // Null passes through unchanged, so the result of a create call can be wrapped in keep() and
    // checked afterwards.
    if (object != nullptr) {
      object->retain();
      kept.push_back(object);
    }
    return object;
  }

  // A texture of `w` x `h` RGBA pixels, rows from the top, with nearest filtering.
  gale::Texture2D* makeTexture(int w, int h, const std::vector<Color4B>& texels) {
    // The reference from new goes straight into `kept`, which gives it back at the end, so no
    // retain is needed here as it is in keep(). The data is four bytes for each texel, and
    // `texels` must have w * h entries.
    auto* texture = new gale::Texture2D();
    EXPECT_TRUE(texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size() * 4),
                                      gale::Texture2D::PixelFormat::RGBA8888, w, h,
                                      Size(static_cast<float>(w), static_cast<float>(h)), true));
    texture->setAliasTexParameters();
    kept.push_back(texture);
    return texture;
  }

  // Runs one frame and reads the window back before the swap.
  Pixels frame() {
    // The callback fills `pixels` during mainLoop, and the size checks below confirm that a whole
    // window was read. It refers to this local variable, so it is removed before the method
    // returns.
    Pixels pixels;
    director->setFrameDrawnCallback([&](uint32_t) { pixels = renderer->readPixels(); });
    director->mainLoop();
    director->setFrameDrawnCallback({});
    EXPECT_EQ(pixels.width, 405);
    EXPECT_EQ(pixels.height, 720);
    return pixels;
  }

  // `x` and `y` give the quad's bottom left corner. The scene holds the quad after addChild, so
  // the returned pointer is good until the quad is removed.
  QuadNode* addQuad(float x, float y, float w, float h, const Color4B& color,
                    gale::Texture2D* texture = nullptr) {
    QuadNode* quad = QuadNode::create(Size(w, h), color, texture);
    quad->setPosition(x, y);
    scene->addChild(quad);
    return quad;
  }

  gale::GLViewImpl* view = nullptr;
  Director* director = nullptr;
  gale::Scene* scene = nullptr;
  Renderer* renderer = nullptr;
  // Each entry stands for one reference that TearDown gives back.
  std::vector<gale::Ref*> kept;
};

// The quad at (10, 20) of 30 x 40 fills columns 10 to 39 and rows 20 to 59. The probes take its
// two outer corners and pixels just beyond its edges, so an error of a single pixel shows.
TEST_F(RendererTest, FlatQuadCoversExactlyItsPixels) {
  addQuad(10, 20, 30, 40, kRed);
  const Pixels pixels = frame();
  struct Probe {
    int x, y;
    Color4B expected;
  };
  const Probe probes[] = {
      {10, 20, kRed},  {39, 59, kRed},  {25, 40, kRed},  {9, 20, kBlue}, {40, 20, kBlue},
      {10, 19, kBlue}, {10, 60, kBlue}, {39, 60, kBlue}, {0, 0, kBlue},  {404, 719, kBlue},
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(describe(pixelAt(pixels, probe.x, probe.y)), describe(probe.expected))
        << "at " << probe.x << "," << probe.y;
  }
  EXPECT_EQ(renderer->getDrawnBatches(), 1u);
  // Two triangles take six indices, but they share two corners, so four vertices are counted.
  EXPECT_EQ(renderer->getDrawnVertices(), 4u);
}

TEST_F(RendererTest, HalfTransparentQuadsBlendWithTheirBlendFunction) {
  struct Case {
    Color4B color;
    BlendFunc blend;
    uint8_t alpha;  // straight blending multiplies the alpha by itself too
  };
  // Over opaque blue: red at half coverage, premultiplied {1, 771} or straight {770, 771}.
  const Case cases[] = {{Color4B(128, 0, 0, 128), BlendFunc::ALPHA_PREMULTIPLIED, 255},
                        {Color4B(255, 0, 0, 128), BlendFunc::ALPHA_NON_PREMULTIPLIED, 191}};
  // Both cases leave red at 128 and blue at 255 * (1 - 128/255) = 127. Alpha differs:
  // premultiplied gives 128 + 127 = 255, while straight blending gives 128 * 128/255 + 127, about
  // 191.
  float x = 10;
  for (const Case& c : cases) {
    addQuad(x, 10, 20, 20, c.color)->setBlendFunc(c.blend);
    x += 50;
  }
  const Pixels pixels = frame();
  for (int i = 0; i < 2; ++i) {
    const Color4B got = pixelAt(pixels, 20 + 50 * i, 20);
    EXPECT_TRUE(near(got, Color4B(128, 0, 127, cases[i].alpha), 1))
        << "case " << i << ": " << describe(got);
  }
}

TEST_F(RendererTest, TexturedQuadShowsDataRowZeroAtTheTop) {
  // Row 0: red, green; row 1: blue, white.
  gale::Texture2D* texture = makeTexture(2, 2, {kRed, kGreen, kBlue, kWhite});
  // Two texels span 20 pixels, so each covers 10 x 10. Pixel (105, 115) lies in the upper left
  // quarter and must show the first texel of the data.
  addQuad(100, 100, 20, 20, kWhite, texture);
  const Pixels pixels = frame();
  EXPECT_EQ(describe(pixelAt(pixels, 105, 115)), describe(kRed));
  EXPECT_EQ(describe(pixelAt(pixels, 115, 115)), describe(kGreen));
  EXPECT_EQ(describe(pixelAt(pixels, 105, 105)), describe(kBlue));
  EXPECT_EQ(describe(pixelAt(pixels, 115, 105)), describe(kWhite));
}

TEST_F(RendererTest, GlobalZOrdersDrawingAndEqualZKeepsVisitOrder) {
  struct Case {
    float firstZ, secondZ;
    Color4B onTop;
  };
  // The first quad is visited first; both cover the same pixels.
  const Case cases[] = {{0, 0, kGreen}, {1, 0, kRed}, {-1, -1, kGreen}, {0, -2, kRed}};
  // With z 0 and -2 the second quad is drawn first, so red ends on top although it was visited
  // first. With equal values, zero or negative, the quad visited later covers the earlier one.
  for (const Case& c : cases) {
    scene->removeAllChildren();
    addQuad(50, 50, 10, 10, kRed)->setGlobalZOrder(c.firstZ);
    addQuad(50, 50, 10, 10, kGreen)->setGlobalZOrder(c.secondZ);
    EXPECT_EQ(describe(pixelAt(frame(), 55, 55)), describe(c.onTop))
        << "global z " << c.firstZ << " then " << c.secondZ;
  }
}

TEST_F(RendererTest, ConsecutiveQuadsOfOneMaterialShareADrawCall) {
  gale::Texture2D* a = makeTexture(1, 1, {kRed});
  gale::Texture2D* b = makeTexture(1, 1, {kGreen});
  struct Case {
    std::vector<gale::Texture2D*> textures;
    unsigned drawCalls;
  };
  // Quads of the default texture program draw across their textures in one call too (see
  // QuadsOfSeveralTexturesShareADrawCallUpToTheTextureUnits).
  const Case cases[] = {
      {{a, a}, 1}, {{a, b}, 1}, {{a, a, a, a}, 1}, {{a, b, a}, 1}, {{a, a, b, b}, 1}};
  for (const Case& c : cases) {
    scene->removeAllChildren();
    float x = 0;
    // `x` is raised before it is used, so the first quad starts at 12 and spans columns 12 to 21.
    // Pixel (17, 15), checked below, lies in it, and each list begins with the red texture.
    for (gale::Texture2D* texture : c.textures) addQuad(x += 12, 10, 10, 10, kWhite, texture);
    const Pixels pixels = frame();
    EXPECT_EQ(renderer->getDrawnBatches(), c.drawCalls) << c.textures.size() << " quads";
    EXPECT_EQ(renderer->getDrawnVertices(), 4 * c.textures.size());
    EXPECT_EQ(describe(pixelAt(pixels, 17, 15)), describe(kRed));
  }
  // Another blend function is another material.
  scene->removeAllChildren();
  addQuad(10, 10, 10, 10, kWhite, a);
  // Both quads have the same texture and program, so the blend function alone accounts for the
  // second call.
  addQuad(30, 10, 10, 10, kWhite, a)->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
  frame();
  EXPECT_EQ(renderer->getDrawnBatches(), 2u);
}

TEST_F(RendererTest, QuadsOfSeveralTexturesShareADrawCallUpToTheTextureUnits) {
  // The GL's texture units, at most 16.
  const int setSize = gale::TextureSetPrograms().maxTextures();
  ASSERT_GE(setSize, 2);
  // Solid textures of distinct colours.
  std::vector<gale::Texture2D*> textures;
  std::vector<Color4B> colours;
  // One texture more than fits in a call is made, for the case that has to overflow. Red rises by
  // 10 with each index and green falls by 10, as far as 160 and 90 for 17 textures, so no two
  // colours are equal and no byte wraps.
  for (int i = 0; i < setSize + 1; ++i) {
    colours.emplace_back(static_cast<uint8_t>(10 * i), static_cast<uint8_t>(250 - 10 * i),
                         static_cast<uint8_t>(i % 2 == 0 ? 40 : 200), 255);
    textures.push_back(makeTexture(1, 1, {colours.back()}));
  }
  struct Case {
    int textures;  // quad q shows texture q % textures
    int quads;
    unsigned drawCalls;
  };
  const Case cases[] = {
      {2, 6, 1},
      {4, 8, 1},
      {8, 24, 1},
      {setSize, setSize, 1},
      // One more texture than units: the last quad starts a second call.
      {setSize + 1, setSize + 1, 2},
  };
  // Quads stand 12 points apart, 30 to a line, so a full line ends at 12 * 29 + 10 = 358, inside
  // the window's 405, and none is culled. Looking at the middle of each quad shows that its
  // vertices picked the right texture, which the number of calls alone would not tell.
  for (const Case& c : cases) {
    scene->removeAllChildren();
    for (int q = 0; q < c.quads; ++q)
      addQuad(static_cast<float>(12 * (q % 30)), static_cast<float>(12 * (q / 30)), 10, 10, kWhite,
              textures[static_cast<size_t>(q % c.textures)]);
    const Pixels pixels = frame();
    EXPECT_EQ(renderer->getDrawnBatches(), c.drawCalls) << c.textures << " textures";
    EXPECT_EQ(renderer->getDrawnVertices(), 4u * static_cast<unsigned>(c.quads));
    for (int q = 0; q < c.quads; ++q) {
      EXPECT_EQ(describe(pixelAt(pixels, 12 * (q % 30) + 5, 12 * (q / 30) + 5)),
                describe(colours[static_cast<size_t>(q % c.textures)]))
          << "quad " << q << " of " << c.textures << " textures";
    }
  }
}

TEST_F(RendererTest, DrawsAcrossTexturesKeepOrderAndBlending) {
  gale::Texture2D* red = makeTexture(1, 1, {kRed});
  gale::Texture2D* green = makeTexture(1, 1, {kGreen});
  // Three half-covering quads on one spot (premultiplied white at half coverage tints the
  // texture): red, green, red over the blue clear colour, in one call.
  const Color4B half(128, 128, 128, 128);
  // Red comes back after green on the same spot, so grouping the two red quads together would
  // change the colour: the call has to keep the order of the quads.
  for (gale::Texture2D* texture : {red, green, red}) addQuad(50, 50, 10, 10, half, texture);
  // Each step: colour = texel * tint + colour * (1 - 128/255).
  const float keep = 1.0f - 128.0f / 255.0f;
  float r = 0, g = 0, b = 255, a = 255;
  // From blue (0, 0, 255), red gives (128, 0, 127), green then (63.7, 128, 63.3) and red again
  // (159.7, 63.7, 31.5). The last quad weighs most, so a changed order would end in another
  // colour.
  for (const Color4B& texel : {kRed, kGreen, kRed}) {
    r = static_cast<float>(texel.r) * 128.0f / 255.0f + r * keep;
    g = static_cast<float>(texel.g) * 128.0f / 255.0f + g * keep;
    b = static_cast<float>(texel.b) * 128.0f / 255.0f + b * keep;
    a = 128.0f + a * keep;
  }
  const Pixels pixels = frame();
  EXPECT_EQ(renderer->getDrawnBatches(), 1u);
  // Alpha gains 128 at each step and keeps 127 of its 255, so it stays at 255. The min stops a
  // rounding error above that from wrapping to 0 in the cast.
  const Color4B expected(static_cast<uint8_t>(std::lround(r)), static_cast<uint8_t>(std::lround(g)),
                         static_cast<uint8_t>(std::lround(b)),
                         static_cast<uint8_t>(std::min(255L, std::lround(a))));
  EXPECT_TRUE(near(pixelAt(pixels, 55, 55), expected, 2))
      << describe(pixelAt(pixels, 55, 55)) << " against " << describe(expected);
}

// Draws quads of several textures with a texture-set program straight through GL, as the
// renderer draws a batch across textures: world-space vertices, each vertex's slot beside them.
void drawTextureSetByHand(GLProgram* program, const std::vector<gale::V3F_C4B_T2F_Quad>& quads,
                          const std::vector<int>& slots,
                          const std::vector<gale::Texture2D*>& textures) {
  // Each quad brings four vertices, so its slot is repeated four times and kQuadIndices is moved
  // on by 4 * q: quad 2 uses vertices 8 to 11. `slots` needs an entry for each quad, and each
  // entry must be an index into `textures`.
  std::vector<float> vertexSlots;
  std::vector<GLuint> indices;
  for (size_t q = 0; q < quads.size(); ++q) {
    vertexSlots.insert(vertexSlots.end(), 4, static_cast<float>(slots[q]));
    for (unsigned short index : gale::kQuadIndices)
      indices.push_back(static_cast<GLuint>(4 * q + index));
  }
  GLuint buffers[3];
  glGenBuffers(3, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads.size() * sizeof quads[0]),
               quads.data(), GL_STREAM_DRAW);
  const auto stride = static_cast<GLsizei>(sizeof(gale::V3F_C4B_T2F));
  // With a buffer bound the last argument is an offset into it, so null means its first byte. GL
  // notes the bound buffer at each of these calls, which is why the slots' pointer is set only
  // after the second buffer is bound.
  glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(offsetof(gale::V3F_C4B_T2F, colors)));
  glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(gale::V3F_C4B_T2F, texCoords)));
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexSlots.size() * sizeof(float)),
               vertexSlots.data(), GL_STREAM_DRAW);
  glVertexAttribPointer(gale::TextureSetPrograms::kSlotAttrib, 1, GL_FLOAT, GL_FALSE, 0, nullptr);
  for (GLuint attrib : {0u, 1u, 2u, gale::TextureSetPrograms::kSlotAttrib})
    glEnableVertexAttribArray(attrib);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
               indices.data(), GL_STREAM_DRAW);
  // Texture i goes to unit i, so the slot stored with a vertex is also the number of the unit its
  // quad samples from.
  for (size_t unit = 0; unit < textures.size(); ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, textures[unit]->getName());
  }
  glActiveTexture(GL_TEXTURE0);
  program->use();
  // The vertices are in world space already, so the model-view has to be the identity, or they
  // would be moved twice.
  program->setUniformsForBuiltins(Mat4::IDENTITY);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
  for (GLuint attrib : {0u, 1u, 2u, gale::TextureSetPrograms::kSlotAttrib})
    glDisableVertexAttribArray(attrib);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDeleteBuffers(3, buffers);
  // The calls above went to GL directly, past the cache. Without this it would go by its old
  // record and skip binds that GL needs.
  GLStateCache::getInstance().invalidate();
}

TEST_F(RendererTest, DrawsAcrossTexturesMatchDrawsOfOneTextureAtATime) {
  // The GL's texture units, at most 16.
  const int setSize = gale::TextureSetPrograms().maxTextures();
  ASSERT_GE(setSize, 2);
  // 4 x 4 textures of distinct texels, every other one filtered linearly.
  std::vector<gale::Texture2D*> textures;
  for (int t = 0; t < setSize; ++t) {
    // The cast lets the red sum wrap: 15 * 15 + 7 * 15 = 330 becomes 74. That does no harm, as the
    // steps of 16 in green already keep the 16 texels of one texture apart.
    std::vector<Color4B> texels;
    for (int i = 0; i < 16; ++i)
      texels.emplace_back(static_cast<uint8_t>(15 * t + 7 * i), static_cast<uint8_t>(255 - 16 * i),
                          static_cast<uint8_t>((37 * t + 53 * i) % 256), 255);
    textures.push_back(makeTexture(4, 4, texels));
    if (t % 2 == 1) textures.back()->setAntiAliasTexParameters();
  }
  GLProgram* textured =
      GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_TEXTURE_COLOR);
  // This state sets the sampler to the unit it reads anyway. The picture stays the same, but a
  // value of its own keeps a quad out of draws across textures, which gives the reference picture
  // its one call for each quad.
  GLProgramState* own = keep(GLProgramState::create(textured));
  own->setUniformInt("GE_Texture0", 0);
  // Overlapping, rotated quads at fractional places with translucent tints; quad q shows
  // texture (5 q) % setSize, so neighbours differ.
  std::vector<QuadNode*> quads;
  std::vector<int> slots;
  for (int q = 0; q < 3 * setSize; ++q) {
    const auto alpha = static_cast<uint8_t>(q % 3 == 0 ? 255 : 160);
    // With 16 units the slots run 0, 5, 10, 15, 4 and so on, so a quad that took its neighbour's
    // texture would be seen in the comparison.
    const int slot = (5 * q) % setSize;
    QuadNode* quad = addQuad(20.3f + 11.7f * static_cast<float>(q % 12),
                             30.6f + 13.1f * static_cast<float>(q / 12), 15.5f, 9.25f,
                             Color4B(alpha, alpha, alpha, alpha), textures[slot]);
    quad->setRotation(17.0f * static_cast<float>(q));
    quads.push_back(quad);
    slots.push_back(slot);
  }
  // One texture at a time: each quad's state has a value of its own.
  for (QuadNode* quad : quads) quad->setGLProgramState(own);
  const Pixels reference = frame();
  ASSERT_EQ(renderer->getDrawnBatches(), quads.size());
  int covered = 0;
  // Counts the pixels that are not the clear colour. Without the minimum below, two nearly empty
  // pictures could match and the comparisons would say little.
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x)
      covered += describe(pixelAt(reference, x, y)) != describe(kBlue);
  }
  ASSERT_GT(covered, 3000);
  // Counts bytes, up to four for a pixel, and not whole pixels; the checks ask for 0, so the unit
  // makes no difference. The picture passed in must be as large as the reference.
  const auto differingPixels = [&](const Pixels& pixels) {
    int differing = 0;
    for (size_t i = 0; i < pixels.rgba.size(); ++i)
      differing += pixels.rgba[i] != reference.rgba[i];
    return differing;
  };
  // The renderer across textures, in whichever form this GL gets.
  for (size_t q = 0; q < quads.size(); ++q)
    quads[q]->setTexture(textures[static_cast<size_t>(slots[q])]);
  // All the quads go into a single call here, yet each byte has to match the picture drawn with
  // one call per quad.
  EXPECT_EQ(differingPixels(frame()), 0);
  EXPECT_EQ(renderer->getDrawnBatches(), 1u);
  // Each form by hand, the same world-space quads over the same clear colour.
  std::vector<gale::V3F_C4B_T2F_Quad> world;
  for (QuadNode* quad : quads) {
    // Row 0 of a texture is at the top, so the upper corners take v = 0 and the lower ones v = 1.
    // Each quad has a rotation of its own while one call carries a single model-view, so the
    // corners are moved into world space beforehand.
    const float w = quad->getContentSize().width, h = quad->getContentSize().height;
    gale::V3F_C4B_T2F_Quad local;
    const Color4B color = quad->getQuadColor();
    local.tl = {gale::Vec3(0, h, 0), color, {0, 0}};
    local.bl = {gale::Vec3(0, 0, 0), color, {0, 1}};
    local.tr = {gale::Vec3(w, h, 0), color, {1, 0}};
    local.br = {gale::Vec3(w, 0, 0), color, {1, 1}};
    world.push_back(gale::transformQuad(quad->getNodeToWorldTransform(), local));
  }
  const bool indexedHere =
      gale::TextureSetPrograms().texelPick() == gale::shaders::TexelPick::Indexed;
  for (gale::shaders::TexelPick pick :
       {gale::shaders::TexelPick::Search, gale::shaders::TexelPick::Indexed}) {
    const bool indexed = pick == gale::shaders::TexelPick::Indexed;
    if (indexed && !indexedHere) continue;  // valid only where each triangle is shaded apart
    // A set made for the form asked for, whatever form the renderer uses on this GL. It stays in
    // scope until the frame below has been drawn with its program.
    gale::TextureSetPrograms forms(pick);
    GLProgram* program = forms.program(GLProgram::TextureSetKind::TextureColor, setSize);
    ASSERT_NE(program, nullptr) << (indexed ? "indexed" : "search");
    Pixels pixels;
    // The hidden scene leaves nothing but the clear colour in this frame. The callback then draws
    // the quads over it and reads the window back before the swap.
    director->setFrameDrawnCallback([&](uint32_t) {
      drawTextureSetByHand(program, world, slots, textures);
      pixels = renderer->readPixels();
    });
    scene->setVisible(false);
    director->mainLoop();
    scene->setVisible(true);
    director->setFrameDrawnCallback({});
    EXPECT_EQ(differingPixels(pixels), 0) << (indexed ? "indexed" : "search");
  }
}

TEST_F(RendererTest, OnlyTheSharedDefaultTextureProgramDrawsAcrossTextures) {
  gale::Texture2D* red = makeTexture(1, 1, {kRed});
  gale::Texture2D* green = makeTexture(1, 1, {kGreen});
  gale::Texture2D* mipmapped = makeTexture(2, 2, {kBlue, kBlue, kBlue, kBlue});
  mipmapped->generateMipmap();
  GLProgram* textured =
      GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_TEXTURE_COLOR);
  // A state of the default program with a value of its own (the sampler's unit it has anyway).
  GLProgramState* own = keep(GLProgramState::create(textured));
  own->setUniformInt("GE_Texture0", 0);
  // The count is 1 although the value equals the unit the sampler reads anyway: a value is kept
  // because it was set, not because it differs.
  ASSERT_EQ(own->getUniformCount(), 1);
  // A program of the script's own with the default sources is not a default program.
  GLProgram* copy = keep(GLProgram::createWithByteArrays(
      "attribute vec4 a_position; attribute vec2 a_texCoord; varying vec2 v;"
      " void main() { gl_Position = GE_MVPMatrix * a_position; v = a_texCoord; }",
      "varying vec2 v; void main() { gl_FragColor = texture2D(GE_Texture0, v); }"));
  ASSERT_NE(copy, nullptr);
  struct Case {
    const char* what;
    std::function<void()> middle;  // adds the second of three quads: red, ?, green
    unsigned drawCalls;
  };
  // The first case puts all three quads into one call. In the others the middle quad cannot join,
  // and since the drawing order is kept it also parts the red quad from the green one, which makes
  // three calls.
  const Case cases[] = {
      {"the shared state", [&] { addQuad(24, 10, 10, 10, kWhite, green); }, 1},
      {"a state with a value of its own",
       [&] { addQuad(24, 10, 10, 10, kWhite, green)->setGLProgramState(own); }, 3},
      {"another program",
       [&] {
         addQuad(24, 10, 10, 10, kWhite, green)->setGLProgramState(GLProgramState::create(copy));
       },
       3},
      {"a mipmapped texture", [&] { addQuad(24, 10, 10, 10, kWhite, mipmapped); }, 3},
  };
  for (const Case& c : cases) {
    scene->removeAllChildren();
    addQuad(12, 10, 10, 10, kWhite, red);
    c.middle();
    addQuad(36, 10, 10, 10, kWhite, green);
    const Pixels pixels = frame();
    EXPECT_EQ(renderer->getDrawnBatches(), c.drawCalls) << c.what;
    EXPECT_EQ(describe(pixelAt(pixels, 17, 15)), describe(kRed)) << c.what;
    EXPECT_EQ(describe(pixelAt(pixels, 41, 15)), describe(kGreen)) << c.what;
  }
  // A default program given other sources stops drawing across textures.
  scene->removeAllChildren();
  addQuad(12, 10, 10, 10, kWhite, red);
  addQuad(24, 10, 10, 10, kWhite, green);
  ASSERT_EQ(textured->getTextureSetKind(), GLProgram::TextureSetKind::TextureColor);
  // A reload builds the program again and keeps its kind. Sources handed in through
  // initWithByteArrays set the kind to None, and the same two quads then take two calls instead of
  // one.
  textured->reload();
  EXPECT_EQ(textured->getTextureSetKind(), GLProgram::TextureSetKind::TextureColor);
  frame();
  EXPECT_EQ(renderer->getDrawnBatches(), 1u);
  ASSERT_TRUE(textured->initWithByteArrays(gale::shaders::kTextureColorVert,
                                           gale::shaders::kTextureColorFrag));
  ASSERT_TRUE(textured->link());
  textured->updateUniforms();
  EXPECT_EQ(textured->getTextureSetKind(), GLProgram::TextureSetKind::None);
  frame();
  EXPECT_EQ(renderer->getDrawnBatches(), 2u);
}

// A node whose drawing is a custom command with its model-view: it records what the function
// sees and draws a 10 x 10 square in its own space with the default colour program.
class CustomNode : public gale::Node {
 public:
  static CustomNode* create() {
    auto* node = new CustomNode();
    node->autorelease();
    return node;
  }
  // Only queues the command; onDraw runs later, when the renderer reaches it. The command is a
  // member queued by address, and its function uses this node, so the node has to live until the
  // frame is drawn.
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override {
    _command.init(_globalZOrder, transform, flags);
    _command.setOwner(this);
    _command.func = [this] { onDraw(); };
    rendererOrDirectors(renderer)->addCommand(&_command);
  }
  void onDraw() {
    // Runs while the node's model-view is the current matrix of the director. The GL state is read
    // before any drawing, as `cleanStart` is to describe what the renderer left and not what this
    // function does.
    seenModelView = Director::getInstance()->getMatrix(kModelView);
    // The start values of -1 differ from the 0 that is expected, so a query that wrote nothing
    // could not pass for a clean state.
    GLint program = -1, arrayBuffer = -1, enabled = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    cleanStart = program == 0 && arrayBuffer == 0;
    // An attribute array left enabled would still be read by the next draw, so a clean start also
    // needs arrays 0 to 2 to be off.
    for (GLuint i = 0; i < 3; ++i) {
      glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
      cleanStart = cleanStart && enabled == 0;
    }
    // Draws from client memory with a program and state of its own.
    GLProgram* colour = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_COLOR);
    colour->use();
    colour->setUniformsForBuiltins();
    // Four corners in strip order: the two triangles share the diagonal from (10, 0) to (0, 10).
    static const float positions[] = {0, 0, 10, 0, 0, 10, 10, 10};
    static const unsigned char colours[] = {0, 255, 0, 255, 0, 255, 0, 255,
                                            0, 255, 0, 255, 0, 255, 0, 255};
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    // No array buffer is bound, so GL takes these pointers as addresses in client memory. With a
    // buffer left bound it would take them as offsets into it, which is why the clean start
    // matters here.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colours);
    glDisable(GL_BLEND);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The function returns with its program, attribute arrays and blend setting still in place.
    // Coping with that is the renderer's part, and the test checks it with a quad drawn
    // afterwards.
    ++runs;
  }
  // This and the next two fields are written by onDraw and read by the test after the frame. A
  // zero matrix cannot be taken for the transform of the node.
  Mat4 seenModelView = Mat4::ZERO;
  bool cleanStart = false;
  int runs = 0;

 private:
  gale::CustomCommand _command;
};

TEST_F(RendererTest, CustomCommandRunsWithItsNodesModelViewFromACleanState) {
  // A textured quad before and after, so the custom command sits between two batches that bind
  // a program, buffers and attribute arrays.
  gale::Texture2D* texture = makeTexture(1, 1, {kRed});
  addQuad(0, 0, 5, 5, kWhite, texture);
  CustomNode* custom = CustomNode::create();
  custom->setPosition(100, 200);
  custom->setScale(2.0f);
  scene->addChild(custom);
  addQuad(300, 300, 10, 10, kWhite, texture);
  const Pixels pixels = frame();
  EXPECT_EQ(custom->runs, 1);
  EXPECT_TRUE(custom->cleanStart);
  EXPECT_EQ(custom->seenModelView, custom->getNodeToWorldTransform());
  // Its square, 10 x 10 in its own space, covers 20 x 20 pixels at its position.
  EXPECT_EQ(describe(pixelAt(pixels, 101, 201)), describe(kGreen));
  // At scale 2 the square ends at (120, 220), so this pixel is the last one inside it on both
  // axes, and (121, 221) below lies outside.
  EXPECT_EQ(describe(pixelAt(pixels, 119, 219)), describe(kGreen));
  EXPECT_EQ(describe(pixelAt(pixels, 121, 221)), describe(kBlue));
  // The quad after it draws as usual: the renderer forgot what it knew of the GL state.
  EXPECT_EQ(describe(pixelAt(pixels, 305, 305)), describe(kRed));
  EXPECT_EQ(describe(pixelAt(pixels, 2, 2)), describe(kRed));
  // Both quads have the same material but stay two batches, because the custom command lies
  // between them; the command itself is not counted.
  EXPECT_EQ(renderer->getDrawnBatches(), 2u);
  // The model-view pushed for the command has been popped again.
  EXPECT_EQ(director->getMatrixStackDepth(kModelView), 1u);
}

TEST_F(RendererTest, GroupDrawsIntoATargetThatReadsBack) {
  gale::RenderTarget* target = keep(gale::RenderTarget::create(8, 8));
  ASSERT_NE(target, nullptr);
  gale::GLProgramState* colour =
      GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_COLOR);
  // A red 4 x 4 square at (2, 1) in the target's space, queued into a group.
  gale::V3F_C4B_T2F_Quad quad;
  quad.tl = {gale::Vec3(2, 5, 0), kRed, {}};
  quad.bl = {gale::Vec3(2, 1, 0), kRed, {}};
  quad.tr = {gale::Vec3(6, 5, 0), kRed, {}};
  quad.br = {gale::Vec3(6, 1, 0), kRed, {}};
  gale::GroupCommand group;
  gale::BeginTargetCommand begin;
  gale::TrianglesCommand triangles;
  gale::EndTargetCommand end;
  // Queues begin, square and end as one group: commands added between pushGroup and popGroup go
  // into the group's own queue. They are locals queued by address, so they are initialised anew
  // for each use and have to outlive the run that draws them.
  const auto queueGroup = [&] {
    group.init(0);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    // A range of 0 to 8 over 8 pixels makes one unit one pixel, so the square's corners fall on
    // pixel edges.
    begin.init(0, target, Mat4::createOrthographicOffCenter(0, 8, 0, 8, -1, 1));
    begin.setClear(GL_COLOR_BUFFER_BIT, Color4F(0, 1, 0, 1));
    renderer->addCommand(&begin);
    // The four corners of `quad` are passed as an array that starts at tl, and kQuadIndices counts
    // from there.
    triangles.init(0, nullptr, colour, BlendFunc::DISABLE, {&quad.tl, gale::kQuadIndices, 4, 6});
    renderer->addCommand(&triangles);
    end.init(0);
    renderer->addCommand(&end);
    renderer->popGroup();
  };
  const auto checkTarget = [&](const char* how) {
    const Pixels pixels = renderer->readPixels(target);
    ASSERT_EQ(pixels.width, 8) << how;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The square from (2, 1) to (6, 5) covers columns 2 to 5 and rows 1 to 4; everywhere else
        // the green of the target's clear has to remain.
        const bool inside = x >= 2 && x < 6 && y >= 1 && y < 5;
        EXPECT_EQ(describe(pixelAt(pixels, x, y)), describe(inside ? kRed : kGreen))
            << how << " at " << x << "," << y;
      }
    }
  };

  // Queued before a frame: drawn with it, and the window keeps its own picture.
  queueGroup();
  const Pixels window = frame();
  checkTarget("with the frame");
  // Pixel (3, 2) is where the square would appear if it had gone to the window. Blue also shows
  // that the target's green clear did not reach the window.
  EXPECT_EQ(describe(pixelAt(window, 3, 2)), describe(kBlue));
  EXPECT_EQ(director->getMatrixStackDepth(kProjection), 1u);

  // Run at once outside the frame: drawn now, and not again with the next frame.
  queueGroup();
  renderer->runGroupNow(group.getRenderQueueID());
  checkTarget("at once");
  EXPECT_EQ(director->getMatrixStackDepth(kProjection), 1u);
  frame();
  // The scene is empty, so a count above 0 would mean that the group was still queued after it had
  // run.
  EXPECT_EQ(renderer->getDrawnBatches(), 0u);
}

TEST_F(RendererTest, TwoDimensionalAndThreeDimensionalProjectionsAgreeAtDepthZero) {
  // Window position of design points under each projection.
  const auto windowPoints = [&](Director::Projection projection) {
    director->setProjection(projection);
    const Mat4 matrix = director->getMatrix(kProjection);
    std::vector<Vec2> points;
    for (float x : {0.0f, 0.5f, 101.25f, 202.5f, 404.0f, 405.0f}) {
      for (float y : {0.0f, 1.0f, 359.75f, 700.5f, 720.0f}) {
        gale::Vec4 clip;
        matrix.transformVector(gale::Vec4(x, y, 0, 1), &clip);
        // Dividing by w matters for the perspective matrix, where w need not be 1. The range -1 to
        // 1 is then spread over the window: a clip x of 0 gives (0 + 1) * 405 / 2 = 202.5.
        points.emplace_back((clip.x / clip.w + 1) * 405 / 2, (clip.y / clip.w + 1) * 720 / 2);
      }
    }
    return points;
  };
  const std::vector<Vec2> flat = windowPoints(Director::Projection::ORTHOGRAPHIC_2D);
  const std::vector<Vec2> deep = windowPoints(Director::Projection::PERSPECTIVE_3D);
  for (size_t i = 0; i < flat.size(); ++i) {
    EXPECT_NEAR(flat[i].x, deep[i].x, 0.5f) << i;
    EXPECT_NEAR(flat[i].y, deep[i].y, 0.5f) << i;
  }
  // And the same pixels for the same quads.
  addQuad(3, 7, 101, 203, kRed);
  // Reaches x = 250 + 155 = 405 and y = 400 + 320 = 720, the window's far corner, where a
  // difference in scale between the projections would be largest. The last check reads the pixel
  // in that corner.
  addQuad(250, 400, 155, 320, kGreen);
  director->setProjection(Director::Projection::ORTHOGRAPHIC_2D);
  const Pixels flatPixels = frame();
  director->setProjection(Director::Projection::PERSPECTIVE_3D);
  const Pixels deepPixels = frame();
  EXPECT_TRUE(flatPixels.rgba == deepPixels.rgba);
  EXPECT_EQ(describe(pixelAt(deepPixels, 404, 719)), describe(kGreen));
}

TEST_F(RendererTest, StateCacheSkipsWhatGLAlreadyHasUntilItForgets) {
  GLStateCache& cache = GLStateCache::getInstance();
  GLuint names[2];
  glGenTextures(2, names);
  // Drops whatever the cache has on record from earlier work, so the bind that follows is really
  // issued and the count taken after it is a fixed starting point.
  cache.invalidate();
  cache.bindTexture2D(0, names[0]);
  const uint64_t issued = cache.getIssuedCalls();
  cache.bindTexture2D(0, names[0]);
  EXPECT_EQ(cache.getIssuedCalls(), issued);
  // Someone binds behind the cache's back: the cache still skips...
  glBindTexture(GL_TEXTURE_2D, names[1]);
  // The cache has names[0] on record, so it issues nothing and GL keeps names[1]. Code that calls
  // GL directly therefore has to invalidate the cache afterwards, as drawTextureSetByHand does.
  cache.bindTexture2D(0, names[0]);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), names[1]);
  // ...until it is told to forget, as at the start of each frame.
  renderer->beginFrame(true);
  cache.bindTexture2D(0, names[0]);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), names[0]);

  // Blend: the same function twice is one call; (ONE, ZERO) switches blending off.
  cache.blendFunc(GL_SRC_ALPHA, GL_ONE);
  const uint64_t afterBlend = cache.getIssuedCalls();
  cache.blendFunc(GL_SRC_ALPHA, GL_ONE);
  EXPECT_EQ(cache.getIssuedCalls(), afterBlend);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  // Source times one plus destination times zero is a plain overwrite, so switching blending off
  // gives the same pixels.
  cache.blendFunc(GL_ONE, GL_ZERO);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  // Forgotten before it is deleted, because GL may hand out the same name again, and the cache
  // would then take the new texture for one already bound.
  cache.forgetTexture(names[0]);
  glDeleteTextures(2, names);
}

TEST_F(RendererTest, ProgramSendsOnlyChangedUniformValues) {
  GLProgram* program = GLProgram::createWithByteArrays(
      "attribute vec4 a_position; void main() { gl_Position = a_position; }",
      "uniform float u_value; void main() { gl_FragColor = vec4(u_value); }");
  ASSERT_NE(program, nullptr);
  const GLint location = program->getUniformLocation("u_value");
  ASSERT_GE(location, 0);
  const gale::Uniform* uniform = program->getUniform("u_value");
  ASSERT_NE(uniform, nullptr);
  EXPECT_EQ(uniform->type, static_cast<unsigned>(GL_FLOAT));
  EXPECT_EQ(uniform->size, 1);
  // Reads the value from GL itself and not from the program's record of it, since the two are made
  // to differ below.
  const auto valueInGL = [&] {
    GLfloat value = 0;
    glGetUniformfv(program->getProgram(), location, &value);
    return value;
  };
  program->setUniformLocationWith1f(location, 0.25f);
  EXPECT_EQ(valueInGL(), 0.25f);
  // GL is changed behind the program's back; the same value again is not sent...
  program->use();
  // glUniform1f writes to the program in use, hence the use() before it. GL now holds 0.75 while
  // the program has 0.25 on record, so sending 0.25 again is skipped and 0.75 stays.
  glUniform1f(location, 0.75f);
  program->setUniformLocationWith1f(location, 0.25f);
  EXPECT_EQ(valueInGL(), 0.75f);
  // ...another one is.
  program->setUniformLocationWith1f(location, 0.5f);
  EXPECT_EQ(valueInGL(), 0.5f);
  // Location -1 and a program without GL objects are ignored.
  program->setUniformLocationWith1f(-1, 1.0f);
  GLProgram empty;
  empty.setUniformLocationWith1f(location, 1.0f);
}

TEST_F(RendererTest, ShaderDialectPreludeUnlessTheSourceHasItsOwnVersion) {
  struct Case {
    const char* name;
    const char* vertex;
    bool links;
    const char* logPart;  // in the vertex shader log
  };
  // The third case declares its own version and gets no prelude, so GE_PMatrix is unknown and the
  // log names it. The last one has its error in the third line of the source, and "0:3(" shows
  // that the prelude does not shift the line numbers.
  const Case cases[] = {
      {"precision words and built-ins",
       "attribute vec4 a_position; varying lowp vec4 v; uniform highp float u_x;\n"
       "void main() { v = vec4(u_x); gl_Position = GE_MVPMatrix * GE_PMatrix * a_position; }",
       true, ""},
      {"own version and declarations",
       "#version 120\nuniform mat4 GE_PMatrix; attribute vec4 a_position;\n"
       "void main() { gl_Position = GE_PMatrix * a_position; }",
       true, ""},
      {"own version without the prelude",
       "// a comment first\n#version 120\nattribute vec4 a_position;\n"
       "void main() { gl_Position = GE_PMatrix * a_position; }",
       false, "GE_PMatrix"},
      {"errors counted from the source's first line",
       "attribute vec4 a_position;\nvoid main() {\n  gl_Position = undefined_name;\n}", false,
       "0:3("},
  };
  for (const Case& c : cases) {
    gale::GLProgram program;
    // link() is tried only when both shaders were accepted. The log is searched whether the
    // program was built or not; an empty `logPart` is found in any log.
    const bool built =
        program.initWithByteArrays(c.vertex, "void main() { gl_FragColor = vec4(1.0); }") &&
        program.link();
    EXPECT_EQ(built, c.links) << c.name << "\n" << program.getVertexShaderLog();
    EXPECT_NE(program.getVertexShaderLog().find(c.logPart), std::string::npos)
        << c.name << ": " << program.getVertexShaderLog();
  }
  // Compile-time defines come after the prelude.
  gale::GLProgram defined;
  EXPECT_TRUE(defined.initWithByteArrays(
                  "attribute vec4 a_position; void main() { gl_Position = a_position * SCALE; }",
                  "void main() { gl_FragColor = vec4(1.0); }", "#define SCALE 2.0") &&
              defined.link());
}

TEST_F(RendererTest, DefaultProgramsAreBuiltAtFirstUseAndReloadInPlace) {
  const char* const keys[] = {GLProgram::SHADER_NAME_TEXTURE_COLOR,
                              GLProgram::SHADER_NAME_TEXTURE_COLOR_ALPHA_TEST,
                              GLProgram::SHADER_NAME_COLOR, GLProgram::SHADER_NAME_LABEL};
  // A new shared cache with the view's context: nothing compiled until a key is asked for.
  GLProgramCache::destroyInstance();
  GLProgramCache* cache = GLProgramCache::getInstance();
  // findGLProgram looks an entry up without building it, while getGLProgram builds a default
  // program on demand. The checks use the first where they ask what exists, so that asking does
  // not change the answer.
  for (const char* key : keys) EXPECT_EQ(cache->findGLProgram(key), nullptr) << key;
  EXPECT_EQ(cache->getGLProgram("gale.no_such_program"), nullptr);
  EXPECT_EQ(cache->findGLProgram("gale.no_such_program"), nullptr) << "no entry for it";
  EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("gale.no_such_program"), nullptr);

  // The colour program, asked for first, is built then, once, and draws.
  GLProgram* colour = cache->getGLProgram(GLProgram::SHADER_NAME_COLOR);
  ASSERT_NE(colour, nullptr);
  EXPECT_TRUE(colour->isLinked());
  EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_COLOR), colour);
  EXPECT_EQ(cache->findGLProgram(GLProgram::SHADER_NAME_LABEL), nullptr) << "only what was asked";
  addQuad(10, 10, 20, 20, kRed);
  EXPECT_EQ(describe(pixelAt(frame(), 15, 15)), describe(kRed));

  // A reload rebuilds (in the same object) only the programs built; loading after the context's
  // programs were lost rebuilds only those, too.
  GLuint before = colour->getProgram();
  cache->reloadDefaultGLPrograms();
  EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_COLOR), colour);
  // The object is the same but its GL program is a new one, so pointers to the object stay good
  // across a reload while a GL name read earlier goes out of date.
  EXPECT_NE(colour->getProgram(), before);
  EXPECT_TRUE(colour->isLinked());
  EXPECT_EQ(cache->findGLProgram(GLProgram::SHADER_NAME_LABEL), nullptr);
  // This puts the program in the state that a lost context leaves: the entry is still in the
  // cache, but the program is not linked.
  colour->reset();
  ASSERT_FALSE(colour->isLinked());
  cache->loadDefaultGLPrograms();
  EXPECT_TRUE(colour->isLinked());
  EXPECT_EQ(cache->findGLProgram(GLProgram::SHADER_NAME_LABEL), nullptr);

  // Every default program, asked for, is built and linked with the engine's attributes.
  for (const char* key : keys) {
    GLProgram* program = cache->getGLProgram(key);
    ASSERT_NE(program, nullptr) << key;
    EXPECT_TRUE(program->isLinked()) << key;
    // With position at 0 and colour at 1 in each of these programs, vertex pointers set for one of
    // them also suit the others.
    EXPECT_EQ(program->getAttribLocation(GLProgram::ATTRIBUTE_NAME_POSITION), 0) << key;
    EXPECT_EQ(program->getAttribLocation(GLProgram::ATTRIBUTE_NAME_COLOR), 1) << key;
    EXPECT_GE(program->getBuiltinUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), 0) << key;
  }

  // A cache of one's own offers no defaults until it loads them.
  auto* own = new GLProgramCache();
  EXPECT_EQ(own->getGLProgram(GLProgram::SHADER_NAME_COLOR), nullptr);
  own->loadDefaultGLPrograms();
  GLProgram* ownColour = own->getGLProgram(GLProgram::SHADER_NAME_COLOR);
  ASSERT_NE(ownColour, nullptr);
  // Two caches build separate objects for the same key, so a change to the program of one does not
  // reach the other's.
  EXPECT_NE(ownColour, colour);
  EXPECT_TRUE(ownColour->isLinked());
  own->release();
}

TEST_F(RendererTest, AlphaTestAndLabelProgramsDraw) {
  // Texel alpha 0, 100 and 255 under the alpha-test program with a threshold of 0.5.
  gale::Texture2D* texture =
      makeTexture(3, 1, {Color4B(0, 0, 0, 0), Color4B(100, 0, 0, 100), kRed});
  // Each texel is 10 pixels wide. Alpha 100 of 255 is about 0.39, below the threshold of 0.5, so
  // the middle texel is dropped like the empty first one, and only the last shows, in columns 20
  // to 29.
  QuadNode* tested = addQuad(0, 0, 30, 10, kWhite, texture);
  GLProgramState* state = GLProgramState::create(
      GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_TEXTURE_COLOR_ALPHA_TEST));
  state->setUniformFloat(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE, 0.5f);
  tested->setGLProgramState(state);
  // An alpha texture under the label program: coverage from the texture, colour from the vertex.
  auto* alpha = new gale::Texture2D();
  const unsigned char coverage[2] = {0, 255};
  // A8 takes one byte for a texel, so two bytes fill the 2 x 1 texture. Coverage 0 leaves the blue
  // background at column 5, and 255 shows the green of the vertices at column 15.
  ASSERT_TRUE(alpha->initWithData(coverage, 2, gale::Texture2D::PixelFormat::A8, 2, 1, Size(2, 1)));
  alpha->setAliasTexParameters();
  alpha->autorelease();
  QuadNode* label = addQuad(0, 50, 20, 10, kGreen, alpha);
  label->setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_LABEL));
  label->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
  const Pixels pixels = frame();
  EXPECT_EQ(describe(pixelAt(pixels, 5, 5)), describe(kBlue));
  EXPECT_EQ(describe(pixelAt(pixels, 15, 5)), describe(kBlue));
  EXPECT_EQ(describe(pixelAt(pixels, 25, 5)), describe(kRed));
  EXPECT_EQ(describe(pixelAt(pixels, 5, 55)), describe(kBlue));
  EXPECT_EQ(describe(pixelAt(pixels, 15, 55)), describe(kGreen));
}

TEST_F(RendererTest, NodeProgramAndStateAreItsOwn) {
  GLProgram* colour = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_COLOR);
  gale::Node* node = gale::Node::create();
  EXPECT_EQ(node->getGLProgram(), nullptr);
  // A node that is given just a program takes that program's shared state, which a state set
  // directly then replaces.
  node->setGLProgram(colour);
  EXPECT_EQ(node->getGLProgram(), colour);
  EXPECT_EQ(node->getGLProgramState(), GLProgramState::getOrCreateWithGLProgram(colour));
  GLProgramState* own = GLProgramState::create(colour);
  node->setGLProgramState(own);
  EXPECT_EQ(node->getGLProgramState(), own);
  node->setGLProgram(colour);  // the same program keeps the node's own state
  EXPECT_EQ(node->getGLProgramState(), own);
  // Null takes the state away together with the program, even though the state was the node's own.
  node->setGLProgram(nullptr);
  EXPECT_EQ(node->getGLProgramState(), nullptr);
}

// A state of the shared default program whose sampler reads another unit (its own texture on
// unit 1) draws with it; quads of the shared state around it, before and after, in one frame and
// the next, still read unit 0, and consecutive ones still share a texture-set call.
TEST_F(RendererTest, AStateSamplerValueIsItsOwnNotItsProgramsOthers) {
  gale::Texture2D* red = makeTexture(1, 1, {kRed});
  gale::Texture2D* green = makeTexture(1, 1, {kGreen});
  gale::Texture2D* blue = makeTexture(1, 1, {kBlue});
  gale::Texture2D* white = makeTexture(1, 1, {kWhite});
  GLProgram* textured =
      GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_TEXTURE_COLOR);
  GLProgramState* own = keep(GLProgramState::create(textured));
  own->setUniformTexture("GE_Texture0", green);
  struct Quad {
    gale::Texture2D* texture;
    bool own;
    Color4B shows;
  };
  struct Case {
    const char* what;
    std::vector<Quad> quads;  // left to right, 12 points apart
    unsigned drawCalls;
  };
  // The third case makes three calls of four quads: the two shared ones at the start go together,
  // and the own state and the shared quad after it take one call each.
  const Case cases[] = {
      {"own state, then shared", {{red, true, kGreen}, {blue, false, kBlue}}, 2},
      {"shared, own, shared",
       {{blue, false, kBlue}, {red, true, kGreen}, {white, false, kWhite}},
       3},
      {"two shared batched across textures, then own, then shared",
       {{blue, false, kBlue}, {white, false, kWhite}, {red, true, kGreen}, {red, false, kRed}},
       3},
  };
  for (const Case& c : cases) {
    scene->removeAllChildren();
    float x = 0;
    for (const Quad& quad : c.quads) {
      // Quad i stands at 12 * (i + 1), which the probes below repeat. A quad with the own state is
      // given the red texture like any other, but has to show green, the texture that its sampler
      // value names.
      QuadNode* node = addQuad(x += 12, 10, 10, 10, kWhite, quad.texture);
      if (quad.own) node->setGLProgramState(own);
    }
    // The second round starts with the uniform values that the first one left in the program, so a
    // sampler that was not set back would also show in a quad that is drawn first.
    for (int round = 0; round < 2; ++round) {
      const Pixels pixels = frame();
      EXPECT_EQ(renderer->getDrawnBatches(), c.drawCalls) << c.what;
      for (size_t i = 0; i < c.quads.size(); ++i) {
        EXPECT_EQ(describe(pixelAt(pixels, 12 * static_cast<int>(i + 1) + 5, 15)),
                  describe(c.quads[i].shows))
            << c.what << ", quad " << i << ", frame " << round;
      }
    }
  }
}

TEST_F(RendererTest, ProgramStateValuesDecideBatching) {
  // A program whose colour is a uniform.
  GLProgram* program = GLProgram::createWithByteArrays(
      "attribute vec4 a_position; void main() { gl_Position = GE_MVPMatrix * a_position; }",
      "uniform vec4 u_colour; void main() { gl_FragColor = u_colour; }");
  ASSERT_NE(program, nullptr);
  // Makes a separate state at each call, so the two red quads below can match by their values but
  // not by being the same object.
  const auto stateWith = [&](const gale::Vec4& colour) {
    GLProgramState* state = GLProgramState::create(program);
    state->setUniformVec4("u_colour", colour);
    return state;
  };
  addQuad(10, 10, 10, 10, kWhite)->setGLProgramState(stateWith(gale::Vec4(1, 0, 0, 1)));
  addQuad(30, 10, 10, 10, kWhite)->setGLProgramState(stateWith(gale::Vec4(1, 0, 0, 1)));
  addQuad(50, 10, 10, 10, kWhite)->setGLProgramState(stateWith(gale::Vec4(0, 1, 0, 1)));
  const Pixels pixels = frame();
  // The two red states hold equal values, so their quads join, and green starts a second batch.
  // One batch has one value of u_colour, so joining by program alone would give all three quads
  // the same colour.
  EXPECT_EQ(renderer->getDrawnBatches(), 2u);
  EXPECT_EQ(describe(pixelAt(pixels, 35, 15)), describe(kRed));
  EXPECT_EQ(describe(pixelAt(pixels, 55, 15)), describe(kGreen));
  // Unknown names and locations of no uniform are refused.
  testing::internal::CaptureStdout();
  GLProgramState* state = GLProgramState::create(program);
  state->setUniformFloat("u_missing", 1);
  state->setUniformFloat(1000, 1);
  EXPECT_EQ(state->getUniformCount(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no active uniform \"u_missing\""), std::string::npos) << out;
  EXPECT_NE(out.find("1000 is not a uniform location"), std::string::npos) << out;
}

TEST_F(RendererTest, BrokenProgramsAndMissingProgramsDrawNothing) {
  testing::internal::CaptureStdout();
  gale::GLProgram* broken = new gale::GLProgram();
  EXPECT_FALSE(broken->initWithByteArrays("void main() { gl_Position = nonsense; }",
                                          "void main() { gl_FragColor = vec4(1.0); }"));
  EXPECT_FALSE(broken->link());
  QuadNode* withBroken = addQuad(10, 10, 10, 10, kRed);
  withBroken->setGLProgramState(GLProgramState::create(broken));
  // The state holds its program, so the test can give up its own reference before the frame.
  broken->release();
  QuadNode* without = addQuad(30, 10, 10, 10, kRed);
  without->setGLProgramState(nullptr);
  const Pixels pixels = frame();
  // A second frame lets a message that is printed at every frame appear twice; the comparisons of
  // find with rfind further down would then notice it.
  frame();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(describe(pixelAt(pixels, 15, 15)), describe(kBlue));
  EXPECT_EQ(describe(pixelAt(pixels, 35, 15)), describe(kBlue));
  EXPECT_EQ(renderer->getDrawnBatches(), 0u);
  EXPECT_NE(out.find("the vertex shader does not compile"), std::string::npos) << out;
  EXPECT_NE(out.find("nonsense"), std::string::npos) << out;
  // Each reason is said once, not every frame.
  EXPECT_EQ(out.find("without a program is skipped"), out.rfind("without a program is skipped"));
  // find and rfind also agree when the text is not there at all, so this makes sure that the
  // message was printed once.
  EXPECT_NE(out.find("without a program is skipped"), std::string::npos) << out;
  EXPECT_EQ(out.find("not linked"), out.rfind("not linked"));
}

TEST_F(RendererTest, HostileGeometryNeverCrashes) {
  // A NaN position, an infinite scale and a NaN rotation go through one frame. What such quads
  // show is left open; the frame has to complete, and the corner pixel has to stay background.
  const float nan = std::nanf("");
  QuadNode* quad = addQuad(10, 10, 10, 10, kRed);
  quad->setPosition(nan, 5);
  addQuad(20, 20, 10, 10, kGreen)->setScale(std::numeric_limits<float>::infinity());
  addQuad(40, 40, 10, 10, kGreen)->setRotation(nan);
  const Pixels pixels = frame();
  EXPECT_EQ(describe(pixelAt(pixels, 0, 0)), describe(kBlue));
  // Malformed triangles are refused when added.
  testing::internal::CaptureStdout();
  gale::V3F_C4B_T2F verts[3];
  // Three vertices have the indices 0 to 2, so the 3 in this list is the first value out of range.
  // The other list has valid indices but is passed below with a count of 2, which is not a whole
  // triangle.
  const unsigned short outOfRange[3] = {0, 1, 3};
  const unsigned short wholeTriangle[3] = {0, 1, 2};
  gale::TrianglesCommand command;
  GLProgramState* state =
      GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_COLOR);
  command.init(0, nullptr, state, BlendFunc::DISABLE, {verts, outOfRange, 3, 3});
  renderer->addCommand(&command);
  command.init(0, nullptr, state, BlendFunc::DISABLE, {verts, wholeTriangle, 3, 2});
  renderer->addCommand(&command);
  renderer->addCommand(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("refused triangles with index 3 of 3 vertices"), std::string::npos) << out;
  EXPECT_NE(out.find("refused triangles of 3 vertices and 2 indices"), std::string::npos) << out;
  scene->removeAllChildren();
  frame();
  // With the quads removed, only the refused commands could still draw something, so 0 batches
  // shows that none of them was queued.
  EXPECT_EQ(renderer->getDrawnBatches(), 0u);
}

TEST_F(RendererTest, TargetsLeftOpenAreClosedAndStrayEndsIgnored) {
  gale::RenderTarget* target = keep(gale::RenderTarget::create(4, 4));
  ASSERT_NE(target, nullptr);
  gale::BeginTargetCommand begin;
  begin.init(0, target, Mat4::IDENTITY);
  begin.setClear(GL_COLOR_BUFFER_BIT, Color4F(1, 0, 0, 1));
  gale::EndTargetCommand end;
  end.init(0);
  testing::internal::CaptureStdout();
  // Both commands are queued before the frame and have global z 0, as the quad has. The end comes
  // first and finds nothing to close; the begin after it is never matched, so the quad, visited
  // during the frame, falls into the target.
  renderer->addCommand(&end);
  renderer->addCommand(&begin);
  addQuad(10, 10, 10, 10, kGreen);
  gale::GroupCommand group;
  group.init(0);
  renderer->addCommand(&group);
  renderer->pushGroup(group.getRenderQueueID());  // never popped
  const Pixels pixels = frame();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ended without being begun is ignored"), std::string::npos) << out;
  EXPECT_NE(out.find("1 render target(s) begun and not ended"), std::string::npos) << out;
  EXPECT_NE(out.find("1 group(s) pushed and not popped"), std::string::npos) << out;
  // What was left open is closed by the end of the frame: the projection stack is back at one
  // matrix, and new commands go to queue 0 again.
  EXPECT_EQ(director->getMatrixStackDepth(kProjection), 1u);
  EXPECT_EQ(renderer->getCurrentRenderQueueID(), 0);
  // The target got the clear; the scene after the open begin went into it, not the window...
  EXPECT_EQ(describe(pixelAt(renderer->readPixels(target), 0, 0)), describe(kRed));
  EXPECT_EQ(describe(pixelAt(pixels, 15, 15)), describe(kBlue));
  // ...and the next frame draws to the window again.
  EXPECT_EQ(describe(pixelAt(frame(), 15, 15)), describe(kGreen));
}

TEST_F(RendererTest, CullingDropsQuadsOutsideTheView) {
  // Spans columns 400 to 409, across the window's edge at 405, and must be kept, since a part of
  // it is in view. The other two lie wholly outside: one begins at 406, the other reaches from -30
  // to -20 below the window.
  QuadNode* inside = addQuad(400, 700, 10, 10, kRed);
  QuadNode* outside = addQuad(406, 10, 10, 10, kRed);
  QuadNode* below = addQuad(10, -30, 10, 10, kRed);
  frame();
  EXPECT_EQ(inside->culled, 0);
  EXPECT_EQ(outside->culled, 1);
  EXPECT_EQ(below->culled, 1);
  EXPECT_EQ(renderer->getDrawnBatches(), 1u);
  EXPECT_EQ(renderer->getDrawnVertices(), 4u);
  director->setCullingEnabled(false);
  frame();
  // `culled` adds up over the frames, so staying at 1 means that nothing was culled this time. All
  // three quads are sent, 3 * 4 = 12 vertices.
  EXPECT_EQ(outside->culled, 1);
  EXPECT_EQ(renderer->getDrawnVertices(), 12u);
}

TEST_F(RendererTest, VerticesAreRebuiltOnlyWhenTheTransformChanges) {
  gale::Node* parent = gale::Node::create();
  scene->addChild(parent);
  QuadNode* quad = QuadNode::create(Size(10, 10), kRed);
  parent->addChild(quad);
  frame();
  frame();
  // The second frame found nothing changed and used the vertices built in the first.
  EXPECT_EQ(quad->rebuilds, 1);
  // Moving the parent changes the child's place in the world although the child itself is not
  // touched, so its vertices have to be built again.
  parent->setPosition(50, 0);
  EXPECT_EQ(describe(pixelAt(frame(), 55, 5)), describe(kRed));
  EXPECT_EQ(quad->rebuilds, 2);
  // The quad now spans columns 50 to 69, so pixel 65 lies in the part that was gained. A new size
  // has to cause a rebuild just as a move does.
  quad->setContentSize(Size(20, 10));
  EXPECT_EQ(describe(pixelAt(frame(), 65, 5)), describe(kRed));
  EXPECT_EQ(quad->rebuilds, 3);
  frame();
  EXPECT_EQ(quad->rebuilds, 3);
}

TEST_F(RendererTest, CommandsQueuedBetweenFramesDrawWithTheNextFrame) {
  // A node outside the scene, visited and drawn from outside any frame (as script may).
  QuadNode* loose = QuadNode::create(Size(10, 10), kRed);
  loose->retain();
  loose->setPosition(200, 200);
  loose->visit();
  QuadNode* other = QuadNode::create(Size(10, 10), kGreen);
  other->retain();
  other->setPosition(300, 300);
  // Called without arguments and without a visit, so draw has to find the renderer and the node's
  // transform by itself; the pixel at (305, 305) shows that it did.
  other->draw();
  // Dropped before the frame: its command keeps what it needs.
  loose->release();
  // The release gave back the test's reference and this drops the pool's, so `loose` is gone
  // before its command is drawn, while `other` is still retained.
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  const Pixels pixels = frame();
  EXPECT_EQ(describe(pixelAt(pixels, 205, 205)), describe(kRed));
  EXPECT_EQ(describe(pixelAt(pixels, 305, 305)), describe(kGreen));
  // A command serves one frame. Neither node is in the scene, so nothing queues them again and the
  // background returns.
  EXPECT_EQ(describe(pixelAt(frame(), 205, 205)), describe(kBlue));
  other->release();
}

TEST_F(RendererTest, QueuedTrianglesKeepTheirStatesAndTexturesUntilDrawn) {
  // Textures and states held by nothing but the queued commands once their nodes are gone;
  // runs of equal ones and changes between them.
  const auto texture = [](const Color4B& colour) {
    // The caller owns the reference from new; it is given back below, once the quads have been
    // queued.
    auto* made = new gale::Texture2D();
    EXPECT_TRUE(made->initWithData(&colour, 4, gale::Texture2D::PixelFormat::RGBA8888, 1, 1,
                                   Size(1, 1), true));
    return made;
  };
  gale::Texture2D* red = texture(kRed);
  gale::Texture2D* green = texture(kGreen);
  GLProgramState* own = GLProgramState::create(
      GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_TEXTURE_COLOR));
  own->retain();
  own->setUniformInt("GE_Texture0", 0);
  struct Case {
    gale::Texture2D* texture;
    bool ownState;
    const Color4B& expected;
  };
  // The order covers an equal pair, a change of texture and state together, a change of texture
  // alone (green to red under `own`), a change of both again and another equal pair.
  const Case cases[] = {{red, false, kRed}, {red, false, kRed},     {green, true, kGreen},
                        {red, true, kRed},  {green, false, kGreen}, {green, false, kGreen}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    QuadNode* quad = QuadNode::create(Size(10, 10), kWhite, cases[i].texture);
    if (cases[i].ownState) quad->setGLProgramState(own);
    // Quad i starts at column 20 * i, so the probe 5 pixels further on lies in its middle.
    quad->setPosition(20.0f * static_cast<float>(i), 100);
    quad->visit();
  }
  red->release();
  green->release();
  own->release();
  // This destroys the quads too, so from here until the frame the queued commands have to keep the
  // two textures and `own` alive.
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  const Pixels pixels = frame();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(describe(pixelAt(pixels, 20 * static_cast<int>(i) + 5, 105)),
              describe(cases[i].expected))
        << "quad " << i;
  }
}

TEST_F(RendererTest, SceneRenderAndRenderSceneTakeNullAsTheDirectorsRenderer) {
  gale::Scene* loose = gale::Scene::create();
  QuadNode* quad = QuadNode::create(Size(10, 10), kRed);
  quad->setPosition(20, 20);
  loose->addChild(quad);
  const Mat4 projection = Mat4::createOrthographicOffCenter(0, 405, 0, 720, -1, 1);
  Pixels pixels;
  // The calls run when the director's own frame has been drawn, with null standing for the
  // director's renderer. The window is read at the end of the same callback, before the swap would
  // take the picture away.
  director->setFrameDrawnCallback([&](uint32_t) {
    loose->render(nullptr, Mat4::IDENTITY, &projection);
    view->renderScene(loose, nullptr);
    testing::internal::CaptureStdout();
    // A null scene is reported and drawn as nothing. The output is captured around this one call,
    // so a message from the calls before it cannot be taken for this one.
    view->renderScene(nullptr, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("the scene is null"), std::string::npos);
    pixels = renderer->readPixels();
  });
  director->mainLoop();
  director->setFrameDrawnCallback({});
  EXPECT_EQ(describe(pixelAt(pixels, 25, 25)), describe(kRed));
  EXPECT_EQ(director->getMatrixStackDepth(kProjection), 1u);
}

// A window that reports no framebuffer area while `minimised` (as a minimised window may).
class MinimisableView : public gale::GLViewImpl {
 public:
  static MinimisableView* create() {
    // Creation has two steps, new and initWithRect. A failure releases the half-made view and
    // returns null; a view that succeeds is autoreleased, so whoever wants to keep it has to
    // retain it.
    auto* view = new MinimisableView();
    if (!view->initWithRect("Velquist", Rect(0, 0, 405, 720), 1.0f, false)) {
      view->release();
      return nullptr;
    }
    view->autorelease();
    return view;
  }
  Size getFrameBufferSize() const override {
    // Only the reported size changes while the real window stays as it is, so a test can switch
    // the state at any point without the help of a window manager.
    return minimised ? Size() : gale::GLViewImpl::getFrameBufferSize();
  }
  bool minimised = false;
};

TEST_F(RendererTest, MinimisedWindowDrawsNothingAndRecovers) {
  // SetUp has already given the director a plain view, so that director is dropped and a new one
  // takes this window. The fixture's members are assigned again, because addQuad() and frame()
  // work through them. The blue clear colour is not set on the new director, so the checks look
  // for red only.
  Director::destroyInstance();
  MinimisableView* minimisable = MinimisableView::create();
  ASSERT_NE(minimisable, nullptr);
  director = Director::getInstance();
  director->setOpenGLView(minimisable);
  director->setFixedDeltaTime(1.0f / 60.0f);
  scene = gale::Scene::create();
  director->runWithScene(scene);
  renderer = director->getRenderer();
  addQuad(10, 10, 10, 10, kRed);
  int captured = 0;
  director->setFrameDrawnCallback([&](uint32_t) { ++captured; });
  minimisable->minimised = true;
  director->mainLoop();
  director->mainLoop();
  EXPECT_EQ(renderer->getDrawnBatches(), 0u);
  // No picture was drawn, so there was nothing to report to the callback. Both frames are still
  // counted below: the main loop goes on while the window is minimised.
  EXPECT_EQ(captured, 0);
  EXPECT_EQ(director->getTotalFrames(), 2u);
  minimisable->minimised = false;
  director->setFrameDrawnCallback({});
  const Pixels pixels = frame();
  EXPECT_EQ(renderer->getDrawnBatches(), 1u);
  EXPECT_EQ(describe(pixelAt(pixels, 15, 15)), describe(kRed));
}

TEST_F(RendererTest, TexturesAndTargetsRefuseWhatTheyCannotHold) {
  testing::internal::CaptureStdout();
  gale::Texture2D texture;
  const unsigned char pixels[16] = {};
  struct Case {
    const void* data;
    ssize_t length;
    gale::Texture2D::PixelFormat format;
    int w, h;
    const char* message;
  };
  // A 2 x 2 picture in RGBA8888 needs 2 * 2 * 4 = 16 bytes, so 15 are one too few. The other cases
  // are refused for their size or their pixel format.
  const Case cases[] = {
      {pixels, 16, gale::Texture2D::PixelFormat::RGBA8888, 0, 1, "refused size 0 x 1"},
      {pixels, 16, gale::Texture2D::PixelFormat::RGBA8888, 1, 1 << 20, "refused size"},
      {pixels, 15, gale::Texture2D::PixelFormat::RGBA8888, 2, 2, "15 bytes given"},
      {pixels, 16, gale::Texture2D::PixelFormat::PVRTC4, 2, 2, "pixel format 10"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(texture.initWithData(c.data, c.length, c.format, c.w, c.h, Size(1, 1)));
  }
  EXPECT_EQ(gale::RenderTarget::create(0, 8), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  for (const Case& c : cases) EXPECT_NE(out.find(c.message), std::string::npos) << c.message;
  // The refusals left no GL texture behind, and the same object takes valid data next.
  EXPECT_EQ(texture.getName(), 0u);

  ASSERT_TRUE(texture.initWithData(pixels, 16, gale::Texture2D::PixelFormat::RGBA8888, 2, 2,
                                   Size(1, 2), false));
  EXPECT_NE(texture.getName(), 0u);
  EXPECT_EQ(texture.getPixelsWide(), 2);
  // The content is 1 x 2 of the 2 x 2 pixels, so it ends halfway across and at the full height:
  // 1/2 and 2/2.
  EXPECT_FLOAT_EQ(texture.getMaxS(), 0.5f);
  EXPECT_FLOAT_EQ(texture.getMaxT(), 1.0f);
  EXPECT_FALSE(texture.hasPremultipliedAlpha());
  EXPECT_EQ(texture.getContentSize(), Size(1, 2));
  texture.releaseGLTexture();
  EXPECT_EQ(texture.getName(), 0u);
}

TEST_F(RendererTest, TheStatisticsShowBottomLeftAndCountNotTheirOwnDrawing) {
  addQuad(100, 100, 50, 50, Color4B(255, 0, 0, 255));
  addQuad(200, 100, 50, 50, Color4B(255, 255, 255, 255), makeTexture(1, 1, {Color4B::WHITE}));
  const Color4B clear(0, 0, 255, 255);
  // What is left of the blue is 255 * (1 - 160/255) = 95.
  const Color4B panel(0, 0, 95, 255);  // black at 160/255 over the clear colour
  // A frame without the statistics comes first; its counts are what the frames with the panel have
  // to repeat.
  frame();
  const unsigned drawCalls = renderer->getDrawnBatches();
  const unsigned vertices = renderer->getDrawnVertices();
  EXPECT_EQ(vertices, 8u);
  EXPECT_FALSE(director->isDisplayStats());
  EXPECT_TRUE(near(pixelAt(frame(), 1, 1), clear, 2));

  director->setDisplayStats(true);
  // Several frames are drawn, so that the panel's own drawing would also show if it were counted
  // one frame late.
  for (int i = 0; i < 3; ++i) {
    const Pixels pixels = frame();
    EXPECT_EQ(renderer->getDrawnBatches(), drawCalls);
    EXPECT_EQ(renderer->getDrawnVertices(), vertices);
    // The panel's margin in the corner, the panel's top edge, and some text on it.
    EXPECT_TRUE(near(pixelAt(pixels, 1, 1), panel, 2));
    EXPECT_TRUE(near(pixelAt(pixels, 1, 57), panel, 2));
    EXPECT_TRUE(near(pixelAt(pixels, 1, 59), clear, 2));
    int lit = 0;
    // Neither the panel nor the clear colour has any red, and the two quads start at row 100,
    // above this area, so a red channel of 255 can come only from the text.
    for (int y = 0; y < 58; ++y)
      for (int x = 0; x < 100; ++x) lit += pixelAt(pixels, x, y).r == 255 ? 1 : 0;
    EXPECT_GT(lit, 100);
  }
  // Twice the content scale: twice the size.
  director->setContentScaleFactor(2.0f);
  // At scale 1 the panel ends between rows 57 and 59, about 58 high. Doubled, it reaches 116, so
  // row 115 is still inside it.
  EXPECT_TRUE(near(pixelAt(frame(), 1, 115), panel, 2));
  director->setContentScaleFactor(1.0f);
  director->setDisplayStats(false);
  EXPECT_TRUE(near(pixelAt(frame(), 1, 1), clear, 2));
}

}  // namespace
