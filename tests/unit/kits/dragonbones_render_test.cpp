// Armature displays drawn through the renderer, read back from the window (an X server: run
// under scripts/test.sh). The atlas image is written by the test: flat colour blocks.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/PngFile.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "kits/dragonbones/GETextureAtlasData.h"
#include "tests/unit/kits/dragonbones_test_support.h"

namespace {

using namespace dragonBones;
using dragonbones_test::fixture;
using Pixels = gale::Renderer::PixelData;

// Holds the three colour channels of one pixel; at() drops the fourth byte, so no probe checks
// alpha.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// gtest prints a failed probe through this, for example as (255,128,0).
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Orange stands for white times (1, 0.5, 0): 255 x 0.5 is 127.5, and near() accepts it whichever
// way it is rounded.
const Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kYellow{255, 255, 0}, kCyan{0, 255, 255}, kWhite{255, 255, 255}, kMagenta{255, 0, 255},
    kPurple{128, 0, 255}, kOrange{255, 128, 0};

// The atlas of rig_tex.json: each entry a flat block but two: "rot" (stored turned clockwise) is
// yellow in its stored top half and cyan below, so upright it shows yellow left of cyan; "blue"
// is blue over green.
std::string writeAtlasImage() {
  // The buffer starts as zeros, so whatever no fill covers stays transparent black.
  const int width = 64, height = 32;
  std::vector<unsigned char> rgba(static_cast<size_t>(width * height * 4), 0);
  // Paints an opaque w by h block whose top left pixel is (x, y), with row 0 first in the buffer.
  // Nothing is clipped: x + w must stay within 64 and y + h within 32, or the writes run into the
  // next row or past the end.
  auto fill = [&](int x, int y, int w, int h, const Rgb& c) {
    for (int row = y; row < y + h; ++row) {
      for (int col = x; col < x + w; ++col) {
        unsigned char* p = &rgba[static_cast<size_t>((row * width + col) * 4)];
        p[0] = static_cast<unsigned char>(c.r);
        p[1] = static_cast<unsigned char>(c.g);
        p[2] = static_cast<unsigned char>(c.b);
        p[3] = 255;
      }
    }
  };
  fill(0, 0, 16, 16, kRed);
  fill(16, 0, 16, 16, kGreen);
  fill(32, 0, 16, 4, kBlue);  // "blue": blue over green, to tell up from down
  fill(32, 4, 16, 4, kGreen);
  // The two halves of "rot" fill 8 x 16 stored pixels, which makes the entry 16 wide and 8 high
  // once upright.
  fill(48, 0, 8, 8, kYellow);
  fill(48, 8, 8, 8, kCyan);
  fill(0, 16, 16, 16, kWhite);
  fill(16, 16, 16, 16, kMagenta);
  fill(32, 16, 8, 8, kPurple);
  // The process id keeps test processes running side by side from overwriting each other's image.
  // Tests within one process reuse the path, and TearDown removes the file after each.
  const std::string path = "/tmp/velquist_dragonbones_" + std::to_string(getpid()) + ".png";
  // This has to be EXPECT, because gtest's ASSERT macros can't be used in a function that returns
  // a value.
  EXPECT_TRUE(gale::writePngRGBA(path, width, height, rgba.data()));
  return path;
}

// Gives each test its own window, director, scene and factory, with the "rig" data and atlas
// already parsed. Tests put armatures on screen with show(), draw with frame() and read colours
// with at().
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves the test body unrun, but gtest still calls TearDown, so the pointers that
    // are still null must be checked there.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
    gale::GLView::setGLContextAttrs({8, 8, 8, 8, 24, 8, 0});
    view = gale::GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 405, 720), 1.0f, false);
    ASSERT_NE(view, nullptr);
    director = gale::Director::getInstance();
    director->setOpenGLView(view);
    // Each main loop counts as 1/60 s however long it really takes, so tests can reckon time in
    // frames.
    director->setFixedDeltaTime(1.0f / 60.0f);
    director->setClearColor(gale::Color4F(0, 0, 0, 1));
    scene = gale::Scene::create();
    director->runWithScene(scene);
    // The image must be on disk before the atlas is parsed below, since the parse is given its
    // path and has to yield a texture.
    imagePath = writeAtlasImage();
    factory = new GEFactory();
    ASSERT_NE(factory->parseDragonBonesData(fixture("rig_ske.json").c_str()), nullptr);
    atlas = dynamic_cast<GETextureAtlasData*>(
        factory->parseTextureAtlasData(fixture("rig_tex.json"), imagePath));
    ASSERT_NE(atlas, nullptr);
    ASSERT_NE(atlas->getTexture(), nullptr);
    // Turns off smoothing, so a probe near a block's edge reads one flat colour and not a mix with
    // its neighbour in the atlas.
    atlas->getTexture()->setAliasTexParameters();
  }
  void TearDown() override {
    if (factory != nullptr) {
      for (Armature* armature : built) {
        // A test may have disposed an armature already, so the stored pointer can be stale.
        // isLive() has to come first, because isInPool() is called on the object itself.
        if (BaseObject::isLive(armature) && !armature->isInPool()) armature->dispose();
      }
      delete factory;
    }
    if (director != nullptr) gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    if (!imagePath.empty()) std::remove(imagePath.c_str());
  }

  // Builds an armature's display and adds it to the scene at (x, y), with y counted upwards. The
  // armature is recorded, not the display, because a display returns null for its armature after
  // dispose().
  GEArmatureDisplay* show(const std::string& armature, float x, float y,
                          const std::string& data = "rig") {
    GEArmatureDisplay* display = factory->buildArmatureDisplay(armature, data);
    EXPECT_NE(display, nullptr);
    built.push_back(display->getArmature());
    display->setPosition(x, y);
    scene->addChild(display);
    return display;
  }

  // Runs one main loop and returns what it drew. The pixels are read inside the loop's callback,
  // which must be cleared before returning because it refers to a local variable. Each call also
  // moves time on by 1/60 s.
  Pixels frame() {
    Pixels pixels;
    director->setFrameDrawnCallback(
        [&](uint32_t) { pixels = director->getRenderer()->readPixels(); });
    director->mainLoop();
    director->setFrameDrawnCallback({});
    return pixels;
  }

  // Takes y from the bottom of the window, while the rows are stored from the top: in a picture
  // 720 high, y 300 is row 419. There is no range check, so x and y must lie inside the picture.
  static Rgb at(const Pixels& pixels, int x, int y) {
    const int row = pixels.height - 1 - y;
    const unsigned char* p =
        pixels.rgba.data() + (static_cast<size_t>(row) * pixels.width + static_cast<size_t>(x)) * 4;
    return {p[0], p[1], p[2]};
  }
  // Allows 2 steps per channel for rounding in blending and tinting.
  static bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
  }

  gale::GLViewImpl* view = nullptr;
  gale::Director* director = nullptr;
  gale::Scene* scene = nullptr;
  GEFactory* factory = nullptr;
  GETextureAtlasData* atlas = nullptr;
  std::string imagePath;
  std::vector<Armature*> built;
};

TEST_F(RenderTest, SlotsDrawTheirRegionsColoursAndMeshes) {
  GEArmatureDisplay* board = show("board", 100, 300);
  // At 1 s the key has moved the mesh's right edge from armature x 88 to 104, on screen from 188
  // to 204. So x 200 is magenta only when deformed, and 206 stays black.
  board->getAnimation()->gotoAndStopByTime("deform", 1.0f);
  board->getArmature()->advanceTime(0.0f);
  const Pixels pixels = frame();
  ASSERT_EQ(pixels.width, 405);
  struct Probe {
    const char* what;
    int x, y;
    Rgb expected;
  };
  // Armature space has y down: a display at armature (x, y) shows at (100 + x, 300 - y).
  const Probe probes[] = {
      {"body: red, 16 wide round its slot", 100, 300, kRed},
      {"body's left edge", 92, 300, kRed},
      {"right of body", 109, 300, kBlack},
      {"above body", 100, 309, kBlack},
      {"tint: white times (1, 0.5, 0)", 60, 300, kOrange},
      {"rot: upright, yellow on the left", 95, 340, kYellow},
      {"rot: cyan on the right", 104, 340, kCyan},
      {"rot: 8 high", 100, 345, kBlack},
      {"hidden slot", 100, 260, kBlack},
      {"trim: the stored 8x8 in the middle of 16x16", 60, 340, kPurple},
      {"trim: the transparent margin", 54, 340, kBlack},
      {"child armature: blue on top", 60, 262, kBlue},
      {"child armature: green below", 60, 257, kGreen},
      {"mesh: its setup part", 176, 300, kMagenta},
      {"mesh: the part the deform key adds", 200, 300, kMagenta},
      {"mesh: right of the deformed edge", 206, 300, kBlack},
  };
  for (const Probe& probe : probes) {
    const Rgb seen = at(pixels, probe.x, probe.y);
    EXPECT_TRUE(near(seen, probe.expected))
        << probe.what << ": " << seen << " expected " << probe.expected;
  }

  // Without the deform key the mesh ends at 188; a slot hidden by its index draws nothing.
  board->getAnimation()->gotoAndStopByTime("deform", 0.0f);
  board->getArmature()->getSlot("body")->setDisplayIndex(-1);
  board->getArmature()->advanceTime(0.0f);
  const Pixels after = frame();
  EXPECT_TRUE(near(at(after, 200, 300), kBlack)) << at(after, 200, 300);
  EXPECT_TRUE(near(at(after, 186, 300), kMagenta)) << at(after, 186, 300);
  EXPECT_TRUE(near(at(after, 100, 300), kBlack)) << at(after, 100, 300);
  // The display's opacity tints every slot.
  board->setOpacity(0);
  // The probe is on the tint slot because "body" is already hidden and would read black at any
  // opacity.
  const Pixels faded = frame();
  EXPECT_TRUE(near(at(faded, 60, 300), kBlack)) << at(faded, 60, 300);
}

// One red image per blend mode over a background of (128, 64, 255): what each mode leaves,
// exact or in its closest form.
TEST_F(RenderTest, BlendModesDrawThroughTheirBlendFunctions) {
  ASSERT_NE(factory->parseDragonBonesData(fixture("parts_ske.json").c_str()), nullptr);
  director->setClearColor(gale::Color4F(128 / 255.0f, 64 / 255.0f, 1.0f, 1.0f));
  show("blends", 20, 100, "parts");
  const Pixels pixels = frame();
  struct Probe {
    const char* mode;
    Rgb expected;
  };
  // Worked per channel for red (255, 0, 0): "multiply" gives 128 x 1, 64 x 0, 255 x 0; "add" caps
  // 255 + 128 at 255 and keeps 64 and 255; "subtract" takes red from the background, leaving (0,
  // 64, 255).
  const Probe probes[] = {
      {"normal", {255, 0, 0}},     {"add", {255, 64, 255}},        {"alpha", {128, 64, 255}},
      {"darken", {128, 0, 0}},     {"difference", {127, 64, 255}}, {"erase", {0, 0, 0}},
      {"hardlight", {255, 0, 0}},  {"invert", {127, 0, 0}},        {"layer", {255, 0, 0}},
      {"lighten", {255, 64, 255}}, {"multiply", {128, 0, 0}},      {"overlay", {255, 0, 0}},
      {"screen", {255, 64, 255}},  {"subtract", {0, 64, 255}},
  };
  // The probes must be listed in the order the images stand: the first is read at x 20, the
  // fourteenth at 280.
  int x = 20;  // the slots' images stand 20 apart from the display's origin
  for (const Probe& probe : probes) {
    const Rgb seen = at(pixels, x, 100);
    EXPECT_TRUE(near(seen, probe.expected))
        << probe.mode << ": " << seen << " expected " << probe.expected;
    x += 20;
  }
  // Between the images the background stays.
  EXPECT_TRUE(near(at(pixels, 30, 100), (Rgb{128, 64, 255}))) << at(pixels, 30, 100);
}

TEST_F(RenderTest, TextureDisplaysShareTheEntrysFrame) {
  // Finding the entry with or without the data name gives separate sprites that share one frame.
  gale::Sprite* first = factory->getTextureDisplay("rot", "rig");
  gale::Sprite* second = factory->getTextureDisplay("rot");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->getSpriteFrame(), second->getSpriteFrame());
  EXPECT_TRUE(first->isTextureRectRotated());
  EXPECT_EQ(first->getContentSize().width, 16.0f);
  EXPECT_EQ(factory->getTextureDisplay("nothing"), nullptr);
  // A sprite given to a slot shows instead of the slot's own.
  GEArmatureDisplay* gem = show("gem", 300, 500);
  first->setFlippedX(false);
  gem->getArmature()->getSlot("gem")->setDisplay(first, DisplayType::Image);
  gem->getArmature()->advanceTime(0.0f);
  const Pixels pixels = frame();
  // The sprite is 16 wide around x 300, so 295 falls in its left half and 304 in its right.
  EXPECT_TRUE(near(at(pixels, 295, 500), kYellow)) << at(pixels, 295, 500);
  EXPECT_TRUE(near(at(pixels, 304, 500), kCyan)) << at(pixels, 304, 500);
}

// A display asked to advance itself moves its armature by the frame time, and stops when told;
// an event callback may dispose the display's armature from inside that update.
TEST_F(RenderTest, DisplaysAdvanceThemselvesOnRequest) {
  GEArmatureDisplay* hero = show("hero", 200, 500);
  AnimationState* walk = hero->getAnimation()->play("walk");
  hero->advanceTimeBySelf(true);
  // Six frames come to 0.1 s; the bounds below leave room for a frame more or less.
  for (int i = 0; i < 6; ++i) frame();
  const float moved = walk->getCurrentTime();
  EXPECT_GT(moved, 0.05f);
  EXPECT_LE(moved, 0.11f);
  hero->advanceTimeBySelf(false);
  frame();
  EXPECT_EQ(walk->getCurrentTime(), moved);

  int loops = 0;
  // Other event types arrive here too, so only the end of a loop may dispose the armature.
  hero->setEventCallback([&](EventObject* event) {
    if (event->type != EventObject::LOOP_COMPLETE) return;
    ++loops;
    hero->dispose();
  });
  // From 0.99 s, the three frames' 0.05 s carry the play head over the end of the loop.
  walk->setCurrentTime(0.99f);
  hero->advanceTimeBySelf(true);
  for (int i = 0; i < 3; ++i) frame();
  // Once disposed, the display is still updated by the remaining frames but has no armature to
  // advance, so no second loop is counted.
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(hero->getArmature(), nullptr);
  EXPECT_EQ(hero->getAnimation(), nullptr);
}

}  // namespace
