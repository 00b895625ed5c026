// The runtime on the engine: atlas pages on textures (loader hook, else the texture cache) and
// the skeleton nodes. Needs a window (scripts/test.sh starts an X server).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/PngFile.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "kits/spine/SkeletonAnimation.h"

namespace {

namespace fs = std::filesystem;

// Globals, because the loader hook is a plain function and cannot carry state. They outlive a
// test, so a test that uses them sets them afresh first.
std::vector<std::string> loaderCalls;
gale::Texture2D* hookTexture = nullptr;

// Supplies a texture for chain.png only. Null for another page means the hook declines it, and the
// page then gets its texture from the cache.
gale::Texture2D* loader(const char* path) {
  loaderCalls.emplace_back(path);
  return std::string(path) == "chain.png" ? hookTexture : nullptr;
}

GLint texParameter(gale::Texture2D* texture, GLenum name) {
  GLint value = 0;
  // glGetTexParameteriv reads the texture that is bound, so the bind must come first. It goes
  // through GLStateCache so that the cache's record of the binding stays in step with GL.
  gale::GLStateCache::getInstance().bindTexture2D(0, texture->getName());
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  return value;
}

// Writes an opaque image of one colour, four bytes a pixel: 64 by 16 makes 4096 bytes. It must
// return void because ASSERT_TRUE does; a failed write ends only this helper, though the test is
// still marked as failed.
void writeSolidPng(const fs::path& path, int w, int h, unsigned char r, unsigned char g,
                   unsigned char b) {
  std::vector<unsigned char> rgba;
  for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  ASSERT_TRUE(gale::writePngRGBA(path.string(), w, h, rgba.data()));
}

class SpineAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp here, but TearDown still runs, with view null and dir empty.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
    view = gale::GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 405, 720), 1.0f, false);
    ASSERT_NE(view, nullptr);
    gale::Director::getInstance()->setOpenGLView(view);
    gale::Director::getInstance()->runWithScene(gale::Scene::create());
    // The process id keeps test runs going on at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("spine_adapter_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path fixtures = fs::path(VELQUIST_SOURCE_DIR) / "tests/fixtures/spine";
    fs::copy_file(fixtures / "chain.atlas", dir / "chain.atlas",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fixtures / "chain.json", dir / "chain.json",
                  fs::copy_options::overwrite_existing);
    writeSolidPng(dir / "chain.png", 64, 16, 255, 0, 0);
    writeSolidPng(dir / "tile.png", 8, 8, 0, 0, 255);
    // Lets the tests name files without a directory, as in "chain.atlas".
    gale::FileUtils::getInstance()->addSearchPath(dir.string());
  }
  void TearDown() override {
    // The hooks are global to the runtime and would otherwise still be called in the next test.
    spAtlas_setTextureLoaderHook(nullptr);
    spTrackEntry_setFreeHook(nullptr);
    gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    // dir is empty when SetUp stopped before choosing it, and then there is nothing to remove.
    if (!dir.empty()) fs::remove_all(dir);
  }

  gale::GLView* view = nullptr;
  fs::path dir;
};

TEST_F(SpineAdapterTest, AtlasPagesTakeTheirTexturesFiltersWrapsAndSizes) {
  gale::TextureCache* cache = gale::Director::getInstance()->getTextureCache();
  spAtlas* atlas = spAtlas_createFromFile("chain.atlas", nullptr);
  ASSERT_NE(atlas, nullptr);
  spAtlasPage* chain = atlas->pages;
  spAtlasPage* tile = chain->next;
  ASSERT_NE(tile, nullptr);
  struct Case {
    spAtlasPage* page;
    const char* file;
    int width, height;
    GLint minFilter, magFilter, wrap;
  } cases[] = {{chain, "chain.png", 64, 16, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE},
               {tile, "tile.png", 8, 8, GL_LINEAR, GL_NEAREST, GL_REPEAT}};
  for (const Case& c : cases) {
    ASSERT_NE(c.page->rendererObject, nullptr) << c.file;
    // The cache's key is the full path of the file found, not the bare name written in the atlas.
    EXPECT_EQ(c.page->rendererObject, cache->getTextureForKey((dir / c.file).string())) << c.file;
    EXPECT_EQ(c.page->width, c.width);
    EXPECT_EQ(c.page->height, c.height);
    EXPECT_EQ(texParameter(c.page->rendererObject, GL_TEXTURE_MIN_FILTER), c.minFilter) << c.file;
    EXPECT_EQ(texParameter(c.page->rendererObject, GL_TEXTURE_MAG_FILTER), c.magFilter) << c.file;
    EXPECT_EQ(texParameter(c.page->rendererObject, GL_TEXTURE_WRAP_S), c.wrap) << c.file;
    EXPECT_EQ(texParameter(c.page->rendererObject, GL_TEXTURE_WRAP_T), c.wrap) << c.file;
  }
  const spAtlasRegion* blue = spAtlas_findRegion(atlas, "blue");
  ASSERT_NE(blue, nullptr);
  // The region starts 16 pixels into the 64-pixel page, 16 / 64 = 0.25, and ends at 32, 32 / 64 =
  // 0.5.
  EXPECT_FLOAT_EQ(blue->u, 0.25f);
  EXPECT_FLOAT_EQ(blue->u2, 0.5f);
  EXPECT_FLOAT_EQ(blue->v2, 1);
  EXPECT_EQ(spAtlas_findRegion(atlas, "tile")->index, 3);
  EXPECT_EQ(spAtlas_findRegion(atlas, "nope"), nullptr);
  spAtlas_dispose(atlas);
  EXPECT_EQ(spAtlas_createFromFile("missing.atlas", nullptr), nullptr);
}

TEST_F(SpineAdapterTest, TheLoaderHookComesBeforeTheCacheAndPagesKeepTheirNames) {
  hookTexture = new gale::Texture2D();
  // 32 by 8 differs from the 64 by 16 of chain.png on disk, so the size and UV checks below show
  // which texture the page took.
  std::vector<unsigned char> pixels(32 * 8 * 4, 255);
  ASSERT_TRUE(hookTexture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                        gale::Texture2D::PixelFormat::RGBA8888, 32, 8,
                                        gale::Size(32, 8)));
  loaderCalls.clear();
  spAtlas_setTextureLoaderHook(loader);
  std::ifstream in(dir / "chain.atlas");
  // Stream buffer iterators keep line breaks and spaces, which formatted reading would drop. The
  // extra parentheses stop the line from being parsed as a function declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  spAtlas* atlas = spAtlas_create(text.data(), static_cast<int>(text.size()), "", nullptr);
  ASSERT_NE(atlas, nullptr);
  // The hook is asked about each page in atlas order, including the one it declines.
  EXPECT_EQ(loaderCalls, (std::vector<std::string>{"chain.png", "tile.png"}));
  EXPECT_EQ(atlas->pages->rendererObject, hookTexture);
  // The page size is the texture's, not what the text says.
  EXPECT_EQ(atlas->pages->width, 32);
  // The same 16 pixels as in the test above, now over the hook texture's width: 16 / 32 = 0.5.
  EXPECT_FLOAT_EQ(spAtlas_findRegion(atlas, "blue")->u, 0.5f);
  EXPECT_EQ(hookTexture->getReferenceCount(), 2u);  // ours and the page's
  EXPECT_EQ(atlas->pages->next->rendererObject,
            gale::Director::getInstance()->getTextureCache()->getTextureForKey(
                (dir / "tile.png").string()));
  // Disposing the atlas gives up the page's reference, taking the count from 2 to 1. The one left
  // dates from the new above, and the test releases it itself.
  spAtlas_dispose(atlas);
  EXPECT_EQ(hookTexture->getReferenceCount(), 1u);
  hookTexture->release();
}

TEST_F(SpineAdapterTest, NodesLoadPlayAndFreeTheirEntriesSilentlyWhenDestroyed) {
  // Static, because a lambda passed as a plain function pointer cannot capture. It keeps its
  // contents when the test is repeated in one process, hence the clear.
  static std::vector<spTrackEntry*> freed;
  freed.clear();
  spTrackEntry_setFreeHook([](spTrackEntry* entry) { freed.push_back(entry); });
  auto* node = spine::SkeletonAnimation::createWithJsonFile("chain.json", "chain.atlas");
  node->retain();
  ASSERT_TRUE(node->hasSkeletonData());
  // No update has run yet, so creating the node must already have computed world transforms for
  // the setup pose.
  EXPECT_EQ(node->findBone("hand")->worldY, 180);
  std::vector<std::string> heard;
  node->setStartListener(
      [&](spTrackEntry* e) { heard.push_back(std::string("start ") + e->animation->name); });
  node->setDisposeListener(
      [&](spTrackEntry* e) { heard.push_back(std::string("dispose ") + e->animation->name); });
  spTrackEntry* swing = node->setAnimation(0, "swing", true);
  ASSERT_NE(swing, nullptr);
  // An unknown name gives null and leaves the track alone: swing keeps playing, as the rotations
  // below show.
  EXPECT_EQ(node->setAnimation(0, "nope", true), nullptr);
  // The delay of 10 is far beyond the 0.75 s played here, so tint is still waiting when the node
  // goes and its start is never heard.
  spTrackEntry* queued = node->addAnimation(0, "tint", false, 10);
  node->update(0.5f);
  EXPECT_NEAR(node->findBone("upper")->rotation, 135, 1e-3);
  node->setTimeScale(2);
  // The time scale doubles the step: 0.125 * 2 = 0.25, which brings swing to 0.75 s. The bone
  // turns 90 degrees a second here, so 135 becomes 135 + 22.5 = 157.5.
  node->update(0.125f);
  EXPECT_NEAR(node->findBone("upper")->rotation, 157.5f, 1e-3);
  EXPECT_EQ(heard, std::vector<std::string>{"start swing"});
  node->release();
  // With the test's own reference released, clearing the pool drops the last one and the node is
  // destroyed.
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  // Both entries are freed, the playing one before the queued one. The listeners hear nothing of
  // it: heard has gained no dispose line.
  EXPECT_EQ(freed, (std::vector<spTrackEntry*>{swing, queued}));
  EXPECT_EQ(heard, std::vector<std::string>{"start swing"});

  // Files that are missing or of another version leave the node without data.
  auto* broken = spine::SkeletonAnimation::createWithJsonFile("missing.json", "chain.atlas");
  EXPECT_FALSE(broken->hasSkeletonData());
  EXPECT_EQ(broken->setAnimation(0, "swing", true), nullptr);
  EXPECT_EQ(broken->findBone("root"), nullptr);
  EXPECT_FALSE(broken->setSkin("alt"));
  // Has no result to check; updating a node without data must simply return.
  broken->update(1);
  // SetUp copies no chain.skel into the test's directory. Neither of these nodes is retained, so
  // they are left to the pool that TearDown clears.
  auto* binary = spine::SkeletonAnimation::createWithBinaryFile("chain.skel", "chain.atlas");
  EXPECT_FALSE(binary->hasSkeletonData());
}

}  // namespace
