// What text effects keep in the shared font atlas: shaped glyph copies exist only while a label
// draws with them, are shared by labels with the same effect, follow the text, go with the last
// label that used them, and leave their space to later copies. Needs an X server (scripts/test.sh
// starts Xvfb).
#include <gtest/gtest.h>

#include <vector>

#include "engine/2d/FontAtlas.h"
#include "engine/2d/Label.h"
#include "tests/support/director_window.h"

namespace {

using gale::Color4B;
using gale::GlyphShape;
using gale::Label;

constexpr const char* kFont = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
constexpr float kSize = 31.0f;  // a size no other test uses, so the atlas is this test's own
const Color4B kRed(255, 0, 0, 255);

class LabelEffectsTest : public test_support::DirectorWindowTest {
 protected:
  void SetUp() override {
    DirectorWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    atlas = gale::fontatlas::ttf(kFont, kSize, gale::GlyphCollection::DYNAMIC, "");
    ASSERT_NE(atlas, nullptr);
    atlas->retain();
  }
  void TearDown() override {
    if (atlas != nullptr) atlas->release();
    DirectorWindowTest::TearDown();
  }
  Label* label(const char* text) {
    Label* made = Label::createWithTTF(text, kFont, kSize);
    EXPECT_NE(made, nullptr);
    made->setPosition(100, 100);
    scene->addChild(made);
    return made;
  }

  gale::FontAtlas* atlas = nullptr;
};

TEST_F(LabelEffectsTest, ShapedCopiesLiveWhileALabelDrawsWithThem) {
  Label* a = label("ab");
  Label* b = label("ab");
  frame();
  // Plain text makes no copies.
  EXPECT_EQ(atlas->heldShapeCount(), 0u);
  EXPECT_EQ(atlas->pageCount(), 1u);

  // Two labels with one outline share its copies.
  a->enableOutline(kRed, 3);
  b->enableOutline(kRed, 3);
  frame();
  EXPECT_EQ(atlas->heldShapeCount(), 1u);
  const GlyphShape outline3{3, 0};
  ASSERT_NE(atlas->shapedLetter(U'a', outline3), nullptr);
  EXPECT_EQ(atlas->shapedLetter(U'z', outline3), nullptr);
  // The copy is the glyph grown by the outline on every side.
  const gale::FontLetter* glyph = atlas->letter(U'a');
  const gale::FontLetter* copy = atlas->shapedLetter(U'a', outline3);
  EXPECT_NEAR(copy->rect.size.width, glyph->rect.size.width + 6, 2);
  EXPECT_NEAR(copy->offsetX, glyph->offsetX - 3, 1);
  const gale::Rect firstPlace = copy->rect;

  // New text brings copies of its new letters.
  a->setString("abz");
  frame();
  EXPECT_NE(atlas->shapedLetter(U'z', outline3), nullptr);

  // One label changes its outline: both sizes live; the other drops its outline: the old
  // size goes, the new one stays.
  a->enableOutline(kRed, 5);
  frame();
  EXPECT_EQ(atlas->heldShapeCount(), 2u);
  b->disableEffect(gale::LabelEffect::OUTLINE);
  frame();
  EXPECT_EQ(atlas->heldShapeCount(), 1u);
  EXPECT_EQ(atlas->shapedLetter(U'a', outline3), nullptr);
  EXPECT_NE(atlas->shapedLetter(U'a', GlyphShape{5, 0}), nullptr);
  // The same outline again fills the space the dropped copies left.
  b->enableOutline(kRed, 3);
  frame();
  ASSERT_NE(atlas->shapedLetter(U'a', outline3), nullptr);
  EXPECT_TRUE(atlas->shapedLetter(U'a', outline3)->rect.equals(firstPlace));
  b->disableEffect();

  // A blurred shadow of the outlined label is one more shape; a glow replaces the outline.
  a->enableShadow(Color4B::BLACK, gale::Size(2, -2), 4);
  frame();
  EXPECT_EQ(atlas->heldShapeCount(), 2u);
  EXPECT_NE(atlas->shapedLetter(U'a', GlyphShape{5, 4}), nullptr);
  a->enableGlow(kRed);
  frame();
  EXPECT_EQ(atlas->heldShapeCount(), 2u);  // the glow and the shadow, now of plain letters
  EXPECT_NE(atlas->shapedLetter(U'a', GlyphShape{0, 4}), nullptr);
  EXPECT_EQ(atlas->shapedLetter(U'a', GlyphShape{5, 0}), nullptr);

  // A sharp shadow needs no copy; removing the label lets its shapes go.
  a->enableShadow(Color4B::BLACK, gale::Size(2, -2), 0);
  a->disableEffect(gale::LabelEffect::GLOW);
  frame();
  EXPECT_EQ(atlas->heldShapeCount(), 0u);
  a->enableOutline(kRed, 2);
  frame();
  EXPECT_EQ(atlas->heldShapeCount(), 1u);
  scene->removeChild(a, true);
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  EXPECT_EQ(atlas->heldShapeCount(), 0u);
  EXPECT_EQ(atlas->pageCount(), 1u);
}

TEST_F(LabelEffectsTest, OutlineGrowsTheMetricsOfFontsWithOutlinesOnly) {
  Label* text = label("ab\ncd");
  const gale::Size plain = text->getContentSize();
  text->enableOutline(kRed, 4);
  const gale::Size outlined = text->getContentSize();
  // Two letters per line, 8 wider each; two lines, 8 taller each.
  EXPECT_FLOAT_EQ(outlined.width, plain.width + 16);
  EXPECT_FLOAT_EQ(outlined.height, plain.height + 16);
  EXPECT_FLOAT_EQ(text->getLineHeight(), atlas->getLineHeight() + 8);
  text->enableGlow(kRed);
  EXPECT_FLOAT_EQ(text->getContentSize().width, plain.width);
}

}  // namespace
