// How long font atlases live and what they cost to grow: atlases live while labels on the stage
// hold them (sizes that draw alike share one) and go with the last; a new glyph is written into
// its own region of the page; kerning is found for the pairs a layout meets; and
// Director::purgeCachedData frees what no node uses. Needs an X server (scripts/test.sh starts
// Xvfb).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/2d/FontAtlas.h"
#include "engine/2d/Label.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/RefPtr.h"
#include "engine/platform/FontFaces.h"
#include "engine/platform/Image.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "tests/support/director_window.h"
#include "tests/support/page_pixels.h"

namespace {

using gale::FontAtlas;
using gale::Label;
using gale::RefPtr;
using gale::Texture2D;

constexpr const char* kFont = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
// A font with a kerning table ("AV" kerns).
constexpr const char* kKerningFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontAtlasTest : public test_support::DirectorWindowTest {
 protected:
  void SetUp() override {
    DirectorWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    frame();
    atlasesBefore = FontAtlas::liveCount();
  }
  void TearDown() override {
    gale::SpriteFrameCache::destroyInstance();
    DirectorWindowTest::TearDown();
  }
  Label* add(Label* label) {
    EXPECT_NE(label, nullptr);
    if (label != nullptr) {
      label->setPosition(100, 100);
      scene->addChild(label);
    }
    return label;
  }
  size_t atlases() const { return FontAtlas::liveCount() - atlasesBefore; }

  Texture2D* cachedImage(const std::string& key) {
    const std::vector<unsigned char> rgba(4 * 4 * 4, 255);
    auto* image = new gale::Image();
    EXPECT_TRUE(image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), 4, 4));
    Texture2D* texture = director->getTextureCache()->addImage(image, key);
    image->release();
    return texture;
  }

  size_t atlasesBefore = 0;
};

TEST_F(FontAtlasTest, LabelsAtChangingSizesKeepFewAtlasesAndNoneOnceTheyGo) {
  // Sizes that draw at the same pixel size share one atlas.
  add(Label::createWithTTF("12", kFont, 19.6f));
  add(Label::createWithTTF("34", kFont, 20.4f));
  frame();
  EXPECT_EQ(atlases(), 1u);
  // Sizes that round to no pixel or past the largest are refused.
  for (float size : {0.0f, 0.4f, -3.0f, 512.6f, 1e30f, NAN})
    EXPECT_EQ(Label::createWithTTF("x", kFont, size), nullptr) << size;
  EXPECT_NE(Label::createWithTTF("x", kFont, 512.4f), nullptr);
  frame();

  // A few hundred frames of a game: a damage number each frame at 20 + damage / 100, the last
  // one removed but still held (as a script object awaiting collection holds it), a title
  // whose size creeps by 0.05 a frame and a system-font label stepping by 0.3.
  Label* title = add(Label::createWithTTF("Level", kFont, 10));
  Label* system = add(Label::createWithSystemFont("system", "DejaVu Sans", 12));
  std::vector<RefPtr<Label>> removed;
  Label* damage = nullptr;
  size_t most = 0;
  for (int i = 0; i < 300; ++i) {
    if (damage != nullptr) {
      removed.emplace_back(damage);
      scene->removeChild(damage, true);
    }
    const int hit = (i * 7919) % 10000;
    damage = add(Label::createWithTTF(std::to_string(hit), kFont, 20.0f + hit / 100.0f));
    title->setTTFConfig(gale::TTFConfig(kFont, 10.0f + 0.05f * static_cast<float>(i)));
    system->setSystemFontSize(12.0f + 0.3f * static_cast<float>(i));
    frame();
    most = std::max(most, atlases());
  }
  // The two first labels', the damage number's, the title's and the system label's.
  EXPECT_LE(most, 5u);

  // Thousands of distinct sizes in one frame draw at four pixel sizes (30 to 33).
  const size_t beforeMany = atlases();
  for (int i = 0; i < 3000; ++i)
    add(Label::createWithTTF("7", kFont, 30.0f + static_cast<float>(i) * 0.001f));
  frame();
  EXPECT_LE(atlases(), beforeMany + 4);

  // A removed label taken back takes its font again and lays out as before.
  const gale::Size laidOut = removed.front()->getContentSize();
  scene->addChild(removed.front().get());
  frame();
  EXPECT_TRUE(removed.front()->getContentSize().equals(laidOut));

  // Once every label has left the stage no atlas is left, though some are still held.
  scene->removeAllChildren();
  frame();
  EXPECT_EQ(atlases(), 0u);
  removed.clear();
  frame();
  EXPECT_EQ(atlases(), 0u);
}

TEST_F(FontAtlasTest, ANewGlyphIsWrittenIntoItsRegionAndTheRestOfThePageStays) {
  RefPtr<FontAtlas> atlas(gale::fontatlas::ttf(kFont, 40, gale::GlyphCollection::DYNAMIC, ""));
  ASSERT_TRUE(atlas);
  ASSERT_TRUE(atlas->prepareLetters(U"A"));
  ASSERT_EQ(atlas->pageCount(), 1u);
  Texture2D* page = atlas->page(0);
  const int side = page->getPixelsWide();
  // A mark in a corner no glyph takes: a page made again as a whole would lose it.
  const std::vector<unsigned char> mark(8 * 8, 200);
  ASSERT_TRUE(page->updateWithData(mark.data(), static_cast<ssize_t>(mark.size()), side - 8,
                                   side - 8, 8, 8));
  const std::vector<unsigned char> before = test_support::pagePixels(page);

  ASSERT_TRUE(atlas->prepareLetters(U"B"));
  ASSERT_EQ(atlas->pageCount(), 1u);
  const std::vector<unsigned char> after = test_support::pagePixels(page);
  // The glyph as FreeType draws it at the atlas's size.
  const gale::FontFaceRef held = gale::loadFontFace(kFont, "test");
  FT_Face face = held.face();
  ASSERT_NE(face, nullptr);
  const gale::FreeTypeFunctions* ft = gale::freeType();
  ft->FT_Set_Pixel_Sizes(face, 0, 40);
  ASSERT_EQ(ft->FT_Load_Char(face, 'B', FT_LOAD_RENDER), 0);
  const FT_Bitmap& glyph = face->glyph->bitmap;
  const gale::FontLetter* b = atlas->letter(U'B');
  ASSERT_NE(b, nullptr);
  const int x0 = static_cast<int>(b->rect.origin.x);
  const int y0 = static_cast<int>(b->rect.origin.y);
  ASSERT_EQ(static_cast<int>(b->rect.size.width), static_cast<int>(glyph.width));
  ASSERT_EQ(static_cast<int>(b->rect.size.height), static_cast<int>(glyph.rows));
  int wrongInside = 0;
  int changedOutside = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(side) + x;
      const bool inside = x >= x0 && x < x0 + static_cast<int>(glyph.width) && y >= y0 &&
                          y < y0 + static_cast<int>(glyph.rows);
      if (inside)
        wrongInside += after[at] != glyph.buffer[(y - y0) * glyph.pitch + (x - x0)];
      else
        changedOutside += after[at] != before[at];
    }
  }
  EXPECT_EQ(wrongInside, 0);
  EXPECT_EQ(changedOutside, 0);
  EXPECT_EQ(after[static_cast<size_t>(side - 1) * side + side - 1], 200);

  // The space a shaped copy gives back is cleared in the page.
  const gale::GlyphShape outline{3, 0};
  atlas->holdShape(outline);
  ASSERT_TRUE(atlas->prepareShapedLetters(U"B", outline));
  const gale::Rect copy = atlas->shapedLetter(U'B', outline)->rect;
  atlas->releaseShape(outline);
  const std::vector<unsigned char> cleared = test_support::pagePixels(page);
  int inked = 0;
  for (int y = 0; y < static_cast<int>(copy.size.height); ++y)
    for (int x = 0; x < static_cast<int>(copy.size.width); ++x)
      inked += cleared[static_cast<size_t>(copy.origin.y + y) * side + copy.origin.x + x] != 0;
  EXPECT_EQ(inked, 0);
}

TEST_F(FontAtlasTest, KerningIsFoundForThePairsALayoutMeets) {
  constexpr float kSize = 40.0f;
  // "V" and "A" enter the atlas apart, each in a label of its own, before they meet.
  add(Label::createWithTTF("V", kKerningFont, kSize))->getContentSize();
  add(Label::createWithTTF("A", kKerningFont, kSize))->getContentSize();
  Label* pairs = add(Label::createWithTTF("AVA", kKerningFont, kSize));

  const gale::FontFaceRef held = gale::loadFontFace(kKerningFont, "test");
  FT_Face face = held.face();
  ASSERT_NE(face, nullptr);
  const gale::FreeTypeFunctions* ft = gale::freeType();
  ft->FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(kSize));
  auto advance = [&](char code) {
    ft->FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_DEFAULT);
    return static_cast<float>(face->glyph->advance.x) / 64.0f;
  };
  auto kern = [&](char left, char right) {
    FT_Vector k{0, 0};
    ft->FT_Get_Kerning(face, ft->FT_Get_Char_Index(face, static_cast<FT_ULong>(left)),
                       ft->FT_Get_Char_Index(face, static_cast<FT_ULong>(right)),
                       FT_KERNING_DEFAULT, &k);
    return static_cast<float>(k.x) / 64.0f;
  };
  ASSERT_LT(kern('A', 'V'), 0.0f);
  // Each letter's pen: the advances before it and the kerning of each pair.
  EXPECT_FLOAT_EQ(pairs->caretPosition(1).x, advance('A') + kern('A', 'V'));
  EXPECT_FLOAT_EQ(pairs->caretPosition(2).x,
                  advance('A') + kern('A', 'V') + advance('V') + kern('V', 'A'));

  RefPtr<FontAtlas> atlas(
      gale::fontatlas::ttf(kKerningFont, kSize, gale::GlyphCollection::DYNAMIC, ""));
  EXPECT_FLOAT_EQ(atlas->kerning(U'A', U'V'), kern('A', 'V'));
  EXPECT_FLOAT_EQ(atlas->kerning(U'A', U'x'), kern('A', 'x'));
  // The atlas of another size answers for its own size.
  RefPtr<FontAtlas> larger(
      gale::fontatlas::ttf(kKerningFont, 2 * kSize, gale::GlyphCollection::DYNAMIC, ""));
  EXPECT_LT(larger->kerning(U'A', U'V'), atlas->kerning(U'A', U'V'));
}

TEST_F(FontAtlasTest, PurgeCachedDataFreesWhatNoNodeUsesAndKeepsTheRest) {
  gale::TextureCache* textures = director->getTextureCache();
  gale::SpriteFrameCache* frames = gale::SpriteFrameCache::getInstance();
  // Used: a texture drawn by a sprite, a frame shown by a sprite (and its texture), a label's
  // atlas. Unused: a texture, a frame and its texture nothing else holds, the pages of an
  // atlas whose label went.
  scene->addChild(gale::Sprite::createWithTexture(cachedImage("drawn")));
  cachedImage("alone");
  frames->addSpriteFrame(
      gale::SpriteFrame::createWithTexture(cachedImage("shown-frame"), gale::Rect(0, 0, 4, 4)),
      "shown");
  frames->addSpriteFrame(
      gale::SpriteFrame::createWithTexture(cachedImage("idle-frame"), gale::Rect(0, 0, 4, 4)),
      "idle");
  scene->addChild(gale::Sprite::createWithSpriteFrameName("shown"));
  Label* kept = add(Label::createWithTTF("kept", kFont, 25));
  Label* gone = add(Label::createWithTTF("gone", kFont, 26));
  frame();
  const gale::Size keptSize = kept->getContentSize();
  scene->removeChild(gone, true);
  frame();
  EXPECT_EQ(atlases(), 1u);
  EXPECT_GE(gale::fontatlas::sparePageCount(), 1u);

  // Called from the kept label's own update, after it dropped another label.
  Label* dropped = add(Label::createWithTTF("dropped", kFont, 27));
  frame();
  kept->schedule(
      [&](float) {
        scene->removeChild(dropped, true);
        director->purgeCachedData();
      },
      0, 0, 0, "purge");
  frame();
  frame();

  EXPECT_NE(textures->getTextureForKey("drawn"), nullptr);
  EXPECT_EQ(textures->getTextureForKey("alone"), nullptr);
  EXPECT_NE(frames->getSpriteFrameByName("shown"), nullptr);
  EXPECT_NE(textures->getTextureForKey("shown-frame"), nullptr);
  EXPECT_EQ(frames->getSpriteFrameByName("idle"), nullptr);
  EXPECT_EQ(textures->getTextureForKey("idle-frame"), nullptr);
  // The dropped label's atlas went with it at the end of its frame; its page is spare until
  // the next purge.
  EXPECT_EQ(atlases(), 1u);
  director->purgeCachedData();
  EXPECT_EQ(gale::fontatlas::sparePageCount(), 0u);
  EXPECT_TRUE(kept->getContentSize().equals(keptSize));
}

}  // namespace
