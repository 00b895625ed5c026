// Program caches' hooks and program states' computed values, with a real GL context (an X
// server: scripts/test.sh starts Xvfb and exports DISPLAY).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/GLProgramStateCache.h"
#include "engine/renderer/Renderer.h"
#include "tests/support/quad_node.h"

namespace {

using gale::GLProgram;
using gale::GLProgramCache;
using gale::GLProgramState;
using gale::GLProgramStateCache;

// The hooks set in these tests capture nothing, so they report through this global. SetUp empties
// it, and tests clear it again where they start a new count.
std::vector<std::string> g_events;

// Looks the program up by address and gives the letter of its position in `programs`, without
// reading through the pointer, so a program on its way out can be named too. kNames has three
// letters, so a match must lie at index 0 to 2; an address that is not in the list gives "?".
const char* nameOf(const GLProgram* program, const std::vector<GLProgram*>& programs) {
  static const char* const kNames[] = {"A", "B", "C"};
  for (size_t i = 0; i < programs.size(); ++i) {
    if (programs[i] == program) return kNames[i];
  }
  return "?";
}

// Gives each test a 64 x 64 window, a director and an empty running scene. TearDown also runs
// after a SetUp that skipped, so it relies on none of the members being set.
class ProgramStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
    // A context's buffer sizes are settled when it is created, so the attributes are set before
    // the window is made.
    gale::GLView::setGLContextAttrs({8, 8, 8, 8, 24, 8, 0});
    view = gale::GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 64, 64), 1.0f, false);
    ASSERT_NE(view, nullptr);
    director = gale::Director::getInstance();
    director->setOpenGLView(view);
    director->setClearColor(gale::Color4F(0, 0, 0, 1));
    scene = gale::Scene::create();
    director->runWithScene(scene);
    g_events.clear();
  }
  void TearDown() override {
    // The hooks are static and would outlive the test, so they go first: what the next lines
    // release is then no longer reported to a test's lambda.
    GLProgramCache::setGLProgramCreateHook(nullptr);
    GLProgramCache::setGLProgramDestroyHook(nullptr);
    GLProgramStateCache::setGLProgramStateCreateHook(nullptr);
    GLProgramStateCache::setGLProgramStateDestroyHook(nullptr);
    gale::Director::destroyInstance();
    // The pool is separate from the director and may still hold autoreleased objects of the test;
    // clearing it keeps them from living on into the next one.
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  // A linked program whose fragment colour is u_color * u_level (u_matrix, unset or the identity,
  // changes nothing) with alpha 1.
  static GLProgram* colourProgram() {
    // Each call builds a separate program. In the shader, u_matrix times (0, 0, 0, 1) leaves the
    // matrix's last diagonal element in w: 0 when unset, 1 for the identity, and max(w, 1.0) turns
    // both into 1. Using the matrix in the result keeps it an active uniform that tests can set.
    return GLProgram::createWithByteArrays(
        "attribute vec4 a_position;\nvoid main() { gl_Position = GE_PMatrix * a_position; }\n",
        "uniform vec3 u_color;\nuniform float u_level;\nuniform mat4 u_matrix;\n"
        "void main() {\n"
        "  float unit = max((u_matrix * vec4(0.0, 0.0, 0.0, 1.0)).w, 1.0);\n"
        "  gl_FragColor = vec4(u_color * u_level * unit, 1.0);\n"
        "}\n");
  }

  // Draws one frame with a window-filling quad in the given state and returns the pixel at row 32,
  // column 32, which starts at byte (32 * 64 + 32) * 4 = 8320. The frame also clears the
  // autorelease pool, so a state the caller needs afterwards has to be retained.
  gale::Color4B drawOnePixel(GLProgramState* state) {
    auto* quad = test_support::QuadNode::create(gale::Size(64, 64), gale::Color4B::WHITE);
    quad->setGLProgramState(state);
    scene->addChild(quad);
    gale::Renderer::PixelData pixels;
    director->setFrameDrawnCallback(
        [&](uint32_t) { pixels = director->getRenderer()->readPixels(); });
    director->mainLoop();
    // The callback refers to the local `pixels`, so it must not stay set once this method returns.
    director->setFrameDrawnCallback({});
    // Otherwise the quad would still be in the next call's frame, beside that call's own quad.
    quad->removeFromParent();
    const unsigned char* p = pixels.rgba.data() + (32 * 64 + 32) * 4;
    return gale::Color4B(p[0], p[1], p[2], p[3]);
  }

  gale::GLViewImpl* view = nullptr;
  gale::Director* director = nullptr;
  gale::Scene* scene = nullptr;
};

TEST_F(ProgramStateTest, CacheHooksTellWhenAProgramEntersAndLeaves) {
  // Static, so that the hooks can name it without a capture; assigned on a line of its own, so a
  // repeated run of the test starts with new programs.
  static std::vector<GLProgram*> programs;
  programs = {new GLProgram(), new GLProgram(), new GLProgram()};
  GLProgramCache::setGLProgramCreateHook([](GLProgramCache*, GLProgram* p) {
    g_events.push_back(std::string("+") + nameOf(p, programs));
  });
  GLProgramCache::setGLProgramDestroyHook([](GLProgramCache*, GLProgram* p) {
    g_events.push_back(std::string("-") + nameOf(p, programs));
  });
  // A cache made with new is separate from the shared instance and offers no default programs, so
  // the events below are those of the steps alone.
  auto* cache = new GLProgramCache();
  EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_COLOR), nullptr) << "a new cache is empty";
  struct Step {
    const char* key;
    int program;
    const char* events;
  };
  // Entering under a second key, replacing under one of two keys and the same program again
  // under its key tell nothing; the program leaving its last key does.
  const Step steps[] = {{"a", 0, "+A"},    {"b", 0, ""}, {"a", 1, "+B"}, {"a", 1, ""},
                        {"b", 2, "+C -A"}, {"c", 1, ""}, {"a", 2, ""}};
  // After {"b", 0} program A sits under both a and b, so B taking over a reports only +B. C taking
  // over b then removes A's last key, and the entering program is told first: "+C -A". The steps
  // end with C under a and b, and B under c.
  for (const Step& step : steps) {
    g_events.clear();
    cache->addGLProgram(programs[step.program], step.key);
    std::string joined;
    for (const std::string& e : g_events) joined += (joined.empty() ? "" : " ") + e;
    EXPECT_EQ(joined, step.events) << step.key << " <- " << step.program;
  }
  g_events.clear();
  // Three keys hold two programs at this point, so telling once per program gives two events where
  // once per key would give three.
  cache->notifyAllGLProgramsCreated();
  EXPECT_EQ(g_events.size(), 2u) << "B and C once each";
  g_events.clear();
  // The test's own references go first. A, under no key any more, is freed by this; B and C live
  // on through the cache and leave when it is released.
  for (GLProgram* p : programs) p->release();
  cache->release();
  EXPECT_EQ(g_events.size(), 2u) << "B and C leave with the cache";

  // The shared instance: destroyInstance empties it even while someone else holds it. Default
  // programs enter it when first asked for.
  GLProgramCache::destroyInstance();
  GLProgramCache* shared = GLProgramCache::getInstance();
  // This reference keeps the object alive through destroyInstance below, so the emptied cache can
  // still be asked for a program.
  shared->retain();
  g_events.clear();
  // The default programs are not in `programs`, so the hooks log them with "?"; the checks
  // therefore count the events instead of comparing names.
  ASSERT_NE(shared->getGLProgram(GLProgram::SHADER_NAME_COLOR), nullptr);
  ASSERT_NE(shared->getGLProgram(GLProgram::SHADER_NAME_LABEL), nullptr);
  EXPECT_EQ(g_events.size(), 2u) << "two default programs enter";
  g_events.clear();
  GLProgramCache::destroyInstance();
  EXPECT_EQ(g_events.size(), 2u) << "the default programs built leave";
  EXPECT_EQ(shared->getGLProgram(GLProgram::SHADER_NAME_COLOR), nullptr);
  shared->release();
  EXPECT_NE(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_COLOR), nullptr)
      << "a new shared cache has the default programs again";
}

TEST_F(ProgramStateTest, StateCacheHooksAndSharedStates) {
  GLProgramStateCache::setGLProgramStateCreateHook(
      [](GLProgramStateCache*, GLProgramState*) { g_events.push_back("+"); });
  GLProgramStateCache::setGLProgramStateDestroyHook(
      [](GLProgramStateCache*, GLProgramState*) { g_events.push_back("-"); });
  GLProgram* program = colourProgram();
  ASSERT_NE(program, nullptr);
  GLProgramState* shared = GLProgramState::getOrCreateWithGLProgram(program);
  EXPECT_EQ(GLProgramState::getOrCreateWithGLProgram(program), shared);
  EXPECT_EQ(g_events, std::vector<std::string>({"+"}));
  // With this reference the state has a holder besides the cache, so removing unused states passes
  // it over. Once it is given back, the same call drops the state and logs "-".
  shared->retain();
  GLProgramStateCache::getInstance()->removeUnusedGLProgramState();
  EXPECT_EQ(g_events.size(), 1u) << "a state held elsewhere stays";
  shared->release();
  GLProgramStateCache::getInstance()->removeUnusedGLProgramState();
  EXPECT_EQ(g_events, std::vector<std::string>({"+", "-"}));
}

TEST_F(ProgramStateTest, PurgeFreesSharedStatesOnlyTheCacheHolds) {
  GLProgramStateCache* states = GLProgramStateCache::getInstance();
  GLProgramStateCache::setGLProgramStateCreateHook(
      [](GLProgramStateCache*, GLProgramState*) { g_events.push_back("+"); });
  GLProgramStateCache::setGLProgramStateDestroyHook(
      [](GLProgramStateCache*, GLProgramState*) { g_events.push_back("-"); });
  // (A quad comes with the shared state of a default program.)
  auto* quad = test_support::QuadNode::create(gale::Size(64, 64), gale::Color4B::WHITE);
  // Purging first settles what stays without this test's states; the counts below are all relative
  // to that baseline.
  director->purgeCachedData();
  const size_t before = states->stateCount();
  // A new program per effect, its shared state held by nothing else: five hundred of them.
  std::vector<GLProgram*> effects;
  for (int i = 0; i < 500; ++i) {
    GLProgram* program = colourProgram();
    ASSERT_NE(program, nullptr);
    GLProgramState::getOrCreateWithGLProgram(program);
    effects.push_back(program);
  }
  // Held elsewhere: a state drawn by a node, a state whose program the program cache holds.
  GLProgram* drawnProgram = colourProgram();
  GLProgramState* drawn = GLProgramState::getOrCreateWithGLProgram(drawnProgram);
  quad->setGLProgramState(drawn);
  scene->addChild(quad);
  GLProgram* cachedProgram = colourProgram();
  GLProgramCache::getInstance()->addGLProgram(cachedProgram, "purge-test");
  GLProgramState* cached = GLProgramState::getOrCreateWithGLProgram(cachedProgram);
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  // 502 is the 500 effects, the drawn state and the cached program's state.
  ASSERT_EQ(states->stateCount(), before + 502);
  // The programs live while their states do (the state and its cache entry hold it).
  effects.front()->retain();
  // The three references are the state's, the cache entry's and the retain above. The purge takes
  // away the first two, which leaves the 1 checked further down.
  ASSERT_EQ(effects.front()->getReferenceCount(), 3u);

  g_events.clear();
  director->purgeCachedData();
  // 501 is the 500 effect states and the drawn one. The cache lets go of the drawn state, but its
  // quad keeps it alive, so stateCount still includes it (before + 2) while heldStateCount does
  // not (before + 1).
  EXPECT_EQ(g_events.size(), 501u) << "the cache let go of all but the cached program's state";
  EXPECT_EQ(states->stateCount(), before + 2);
  EXPECT_EQ(states->heldStateCount(), before + 1);
  EXPECT_EQ(effects.front()->getReferenceCount(), 1u) << "its state freed, the program with it";
  effects.front()->release();
  // The drawn state is still the program's shared state, held again when asked for.
  EXPECT_EQ(GLProgramState::getOrCreateWithGLProgram(drawnProgram), drawn);
  EXPECT_EQ(GLProgramState::getOrCreateWithGLProgram(cachedProgram), cached);
  // Asking for the drawn state made the cache hold it again, so the held states are as many as the
  // living ones, before + 2.
  EXPECT_EQ(states->heldStateCount(), before + 2);
  // Let go of again and no longer drawn: it goes with its node.
  director->purgeCachedData();
  quad->removeFromParent();
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  EXPECT_EQ(states->stateCount(), before + 1);
  EXPECT_EQ(drawOnePixel(cached).a, 255);
}

TEST_F(ProgramStateTest, ValuesMustSuitTheUniformsType) {
  GLProgram* program = colourProgram();
  ASSERT_NE(program, nullptr);
  GLProgramState* state = GLProgramState::create(program);
  const int color = program->getUniformLocation("u_color");
  const gale::Vec2 points[2] = {gale::Vec2(1, 2), gale::Vec2(3, 4)};
  const gale::Vec3 axes[2] = {gale::Vec3(1, 0, 0), gale::Vec3(0, 1, 0)};
  struct Case {
    const char* what;
    std::function<void()> set;
    bool kept;
  };
  const Case cases[] = {
      {"vec3 to a vec3", [&] { state->setUniformVec3(color, gale::Vec3(1, 0, 0)); }, true},
      {"float to a float", [&] { state->setUniformFloat("u_level", 1); }, true},
      {"mat4 to a mat4", [&] { state->setUniformMat4("u_matrix", gale::Mat4::IDENTITY); }, true},
      {"float to a vec3", [&] { state->setUniformFloat(color, 1); }, false},
      {"int to a float", [&] { state->setUniformInt("u_level", 1); }, false},
      {"vec2 to a vec3", [&] { state->setUniformVec2("u_color", gale::Vec2(1, 1)); }, false},
      {"vec4 to a mat4", [&] { state->setUniformVec4("u_matrix", gale::Vec4(1, 1, 1, 1)); }, false},
      {"vec2 array to a vec3", [&] { state->setUniformVec2v(color, 2, points); }, false},
      {"two vec3 to one vec3", [&] { state->setUniformVec3v(color, 2, axes); }, false},
      {"no vec3 values", [&] { state->setUniformVec3v(color, 1, nullptr); }, false},
      {"a texture to a vec3", [&] { state->setUniformTexture("u_color", 7u); }, false},
  };
  // A refusal shows in two ways: a message goes to standard output, and the number of values in
  // the state stays as it was. An accepted value must print nothing.
  for (const Case& c : cases) {
    const ssize_t before = state->getUniformCount();
    testing::internal::CaptureStdout();
    c.set();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.empty(), c.kept) << c.what << ": " << out;
    if (!c.kept) {
      EXPECT_EQ(state->getUniformCount(), before) << c.what;
    }
  }
  // The first three cases left one value each, for u_color, u_level and u_matrix; the refused
  // calls were aimed at the same three uniforms and added none.
  EXPECT_EQ(state->getUniformCount(), 3);
}

TEST_F(ProgramStateTest, CallbacksRunAtEachApplyAndMayChangeTheState) {
  GLProgram* program = colourProgram();
  ASSERT_NE(program, nullptr);
  GLProgramState* state = GLProgramState::create(program);
  // Two frames draw with this state and each clears the autorelease pool, so the test needs a
  // reference of its own.
  state->retain();
  state->setUniformFloat("u_level", 1);
  int runs = 0;
  // Sets green, applies the state again (plain values only) and replaces its own value: the
  // frame draws green, the next one with the value left behind (red).
  state->setUniformCallback("u_color", [&](GLProgram* p, gale::Uniform* uniform) {
    // The function replaces itself by a plain value while it runs, so the state has to bear a
    // change of its values in the middle of applyUniforms. The inner applyUniforms must leave
    // computed values out, or it would call this function again without end.
    ++runs;
    p->setUniformLocationWith3f(uniform->location, 0, 1, 0);
    state->applyUniforms();
    state->setUniformVec3("u_color", gale::Vec3(1, 0, 0));
  });
  EXPECT_TRUE(state->hasComputedValues());
  GLProgramState* other = GLProgramState::create(program);
  other->setUniformFloat("u_level", 1);
  EXPECT_FALSE(state->hasSameUniformValues(*other));
  const gale::Color4B first = drawOnePixel(state);
  // One drawn frame with a nested apply in it gives one run.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(first.g, 255);
  EXPECT_EQ(first.r, 0);
  const gale::Color4B second = drawOnePixel(state);
  // The first frame left plain red in place of the callback, so the count stays at 1 and the pixel
  // turns red.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(second.r, 255);
  state->release();
}

TEST_F(ProgramStateTest, AutoBindingsReadTheBoundNodeWhileItLives) {
  GLProgram* program = colourProgram();
  ASSERT_NE(program, nullptr);
  GLProgramState* state = GLProgramState::create(program);
  state->retain();
  state->setUniformVec3("u_color", gale::Vec3(1, 1, 1));
  state->setParameterAutoBinding("u_level", GLProgramState::AUTO_BINDING_NODE_OPACITY);
  EXPECT_EQ(state->getUniformCount(), 1) << "waits for a node";
  // Made with new and not handed to the pool, so the only reference is the test's, and the release
  // below ends the node at once.
  auto* node = new gale::Node();
  // 51 of 255 is a level of 0.2; with a white u_color each channel comes out as 0.2 * 255 = 51.
  node->setOpacity(51);
  state->setNodeBinding(node);
  EXPECT_EQ(state->getUniformCount(), 2);
  EXPECT_NEAR(drawOnePixel(state).r, 51, 1);
  GLProgramState* copy = state->clone();
  EXPECT_EQ(copy->getNodeBinding(), node);
  // The states refer to the node without keeping it alive: this release destroys it, and both
  // bindings read null afterwards.
  node->release();
  EXPECT_EQ(state->getNodeBinding(), nullptr);
  EXPECT_EQ(copy->getNodeBinding(), nullptr);
  // Without a node the uniform keeps what it had, also after another state of the program drew
  // with a level of its own, and that state's level stays its own.
  EXPECT_NEAR(drawOnePixel(state).r, 51, 1);
  GLProgramState* other = GLProgramState::create(program);
  other->setUniformVec3("u_color", gale::Vec3(1, 1, 1));
  // 0.6 * 255 = 153. GL keeps uniform values in the program, which both states share, so `state`
  // has to send its 0.2 again after this draw.
  other->setUniformFloat("u_level", 0.6f);
  EXPECT_NEAR(drawOnePixel(other).r, 153, 1);
  EXPECT_NEAR(drawOnePixel(state).r, 51, 1);
  state->release();
}

TEST_F(ProgramStateTest, SourcesThatAreNotTextAreRefused) {
  // Beside the empty source, each entry holds bytes that are not well-formed UTF-8.
  const char* const bad[] = {"", "void main() {}\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x82"};
  for (const char* source : bad) {
    GLProgram program;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(program.initWithByteArrays(source, "void main() {}")) << source;
    testing::internal::GetCapturedStdout();
    // The refusal leaves its reason in the vertex shader log, and the program cannot be linked
    // afterwards.
    EXPECT_FALSE(program.getVertexShaderLog().empty());
    EXPECT_FALSE(program.link());
  }
  // Characters of two, three and four bytes are accepted when they are well formed, here inside a
  // shader comment.
  GLProgram program;
  EXPECT_TRUE(program.initWithByteArrays(
      "// caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\nvoid main() { gl_Position = vec4(0.0); }",
      "void main() { gl_FragColor = vec4(1.0); }"));
  EXPECT_TRUE(program.link());
}

}  // namespace
