// Shaped glyph coverage for text effects: outlines grown by the stroker (no gaps at corners,
// nothing beyond the outline), blurred copies (padded, mass kept, graded edges), and bitmap
// glyphs scaled to another size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/2d/GlyphShapes.h"
#include "engine/platform/FontFaces.h"

namespace {

using gale::GlyphCoverage;
using gale::GlyphShape;

constexpr const char* kFont = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

class GlyphShapesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    held = gale::loadFontFace(kFont, "glyph shapes test");
    face = held.face();
    ASSERT_NE(face, nullptr);
    gale::freeType()->FT_Set_Pixel_Sizes(face, 0, 60);
  }
  GlyphCoverage shaped(char32_t code, GlyphShape shape) {
    GlyphCoverage out;
    EXPECT_TRUE(gale::rasteriseGlyphShape(face, gale::freeType()->FT_Get_Char_Index(face, code),
                                          shape, &out));
    return out;
  }
  gale::FontFaceRef held;
  FT_Face face = nullptr;
};

uint64_t mass(const GlyphCoverage& c) {
  uint64_t sum = 0;
  for (unsigned char v : c.pixels) sum += v;
  return sum;
}

// Distance from a pixel of `frame` to the nearest pixel of `glyph` whose coverage is at least
// `threshold` (both placed against the same pen).
float distanceToInk(const GlyphCoverage& glyph, const GlyphCoverage& frame, int x, int y,
                    int threshold) {
  const int gx = x + frame.left - glyph.left;
  const int gy = y + glyph.top - frame.top;
  float best = std::numeric_limits<float>::infinity();
  for (int j = 0; j < glyph.height; ++j) {
    for (int i = 0; i < glyph.width; ++i) {
      if (glyph.at(i, j) < threshold) continue;
      best = std::min(best, std::hypot(static_cast<float>(i - gx), static_cast<float>(j - gy)));
    }
  }
  return best;
}

TEST_F(GlyphShapesTest, OutlinesGrowTheGlyphByTheirSizeEverywhereAndNoFurther) {
  // Straight stems with square corners ("l", "L", "E"), curves and a counter ("o"), and
  // diagonals meeting at sharp joins ("W").
  const struct {
    char32_t code;
    int size;
  } cases[] = {{U'l', 1}, {U'L', 3}, {U'E', 8}, {U'o', 4}, {U'W', 6}, {U'L', 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "glyph " << static_cast<char>(c.code) << ", outline " << c.size);
    const GlyphCoverage plain = shaped(c.code, {});
    const GlyphCoverage outline = shaped(c.code, {c.size, 0});
    ASSERT_FALSE(plain.pixels.empty());
    ASSERT_FALSE(outline.pixels.empty());
    EXPECT_NEAR(outline.width, plain.width + 2 * c.size, 2);
    EXPECT_NEAR(outline.height, plain.height + 2 * c.size, 2);
    EXPECT_NEAR(outline.left, plain.left - c.size, 1);
    EXPECT_NEAR(outline.top, plain.top + c.size, 1);
    int gaps = 0, spill = 0;
    for (int y = 0; y < outline.height; ++y) {
      for (int x = 0; x < outline.width; ++x) {
        const unsigned char v = outline.at(x, y);
        // Every pixel well inside the grown shape is covered, at corners too...
        if (v < 160 && distanceToInk(plain, outline, x, y, 128) <= static_cast<float>(c.size) - 1)
          ++gaps;
        // ...and nothing lies clearly beyond it.
        if (v > 0 && distanceToInk(plain, outline, x, y, 1) > static_cast<float>(c.size) + 1.5f)
          ++spill;
      }
    }
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(spill, 0);
  }
}

TEST_F(GlyphShapesTest, BlurPadsKeepsTheMassAndGradesTheEdge) {
  const struct {
    GlyphShape base;
    int radius;
  } cases[] = {{{0, 0}, 1}, {{0, 0}, 4}, {{3, 0}, 8}, {{0, 0}, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dilate " << c.base.dilate << ", blur " << c.radius);
    const GlyphCoverage sharp = shaped(U'l', c.base);
    const GlyphCoverage soft = shaped(U'l', {c.base.dilate, c.radius});
    ASSERT_FALSE(sharp.pixels.empty());
    EXPECT_EQ(soft.width, sharp.width + 2 * c.radius);
    EXPECT_EQ(soft.height, sharp.height + 2 * c.radius);
    EXPECT_EQ(soft.left, sharp.left - c.radius);
    EXPECT_EQ(soft.top, sharp.top + c.radius);
    // Nothing is cut off: the blur only moves coverage around.
    const double kept = static_cast<double>(mass(soft)) / static_cast<double>(mass(sharp));
    EXPECT_NEAR(kept, 1.0, 0.01);
    // Across the stem's left edge, from the padding into the stem: the sharp copy steps from 0
    // to full within a pixel or two, the blurred one climbs through the radius's width.
    const int row = soft.height / 2;
    int graded = 0;
    unsigned char previous = 0;
    bool rising = true;
    for (int x = 0; x < soft.width / 2 && soft.at(x, row) < 250; ++x) {
      const unsigned char v = soft.at(x, row);
      if (v > 0) ++graded;
      rising = rising && v >= previous;
      previous = v;
    }
    EXPECT_TRUE(rising);
    EXPECT_GE(graded, c.radius);
    EXPECT_LE(graded, 2 * c.radius + 3);
  }
}

TEST_F(GlyphShapesTest, BlankGlyphsAndShapesOutOfRange) {
  // A space has no ink in any shape.
  const GlyphCoverage space = shaped(U' ', {5, 5});
  EXPECT_TRUE(space.pixels.empty());
  GlyphCoverage out;
  const FT_UInt l = gale::freeType()->FT_Get_Char_Index(face, U'l');
  for (const GlyphShape bad :
       {GlyphShape{-1, 0}, GlyphShape{0, -1}, GlyphShape{gale::kMaxGlyphShapeSize + 1, 0},
        GlyphShape{0, gale::kMaxGlyphShapeSize + 1}}) {
    EXPECT_FALSE(gale::rasteriseGlyphShape(face, l, bad, &out));
    EXPECT_TRUE(out.pixels.empty());
  }
  EXPECT_FALSE(gale::rasteriseGlyphShape(nullptr, l, {1, 0}, &out));
  // The largest shape still works.
  EXPECT_TRUE(gale::rasteriseGlyphShape(
      face, l, {gale::kMaxGlyphShapeSize, gale::kMaxGlyphShapeSize}, &out));
  EXPECT_FALSE(out.pixels.empty());
}

// A glyph loaded as one bit per pixel (as embedded monochrome bitmaps come) reads as full or no
// coverage over FreeType's own box, bit for bit.
TEST_F(GlyphShapesTest, MonochromeBitmapsReadBitForBit) {
  ASSERT_EQ(gale::freeType()->FT_Load_Char(face, U'W', FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  ASSERT_EQ(bitmap.pixel_mode, FT_PIXEL_MODE_MONO);
  GlyphCoverage out;
  ASSERT_TRUE(gale::glyphSlotCoverage(face->glyph, 1.0f, &out));
  ASSERT_EQ(out.width, static_cast<int>(bitmap.width));
  ASSERT_EQ(out.height, static_cast<int>(bitmap.rows));
  EXPECT_EQ(out.left, face->glyph->bitmap_left);
  EXPECT_EQ(out.top, face->glyph->bitmap_top);
  int differing = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const bool bit = (bitmap.buffer[y * bitmap.pitch + (x >> 3)] & (0x80 >> (x & 7))) != 0;
      if (out.at(x, y) != (bit ? 255 : 0)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(mass(out), 0u);
}

// Glyphs of a bitmap strike drawn at another size: each new pixel is the mean of the old area it
// covers, and the image's place scales with it.
TEST(GlyphCoverageScale, PixelsAreAreaMeansAndThePlaceScales) {
  auto coverage = [](int w, int h, int left, int top, std::vector<unsigned char> pixels) {
    GlyphCoverage c;
    c.width = w;
    c.height = h;
    c.left = left;
    c.top = top;
    c.pixels = std::move(pixels);
    return c;
  };
  const struct {
    const char* what;
    GlyphCoverage in;
    float scale;
    GlyphCoverage out;
  } cases[] = {
      {"doubled: each pixel a 2 x 2 block", coverage(2, 1, 3, 5, {255, 0}), 2.0f,
       coverage(4, 2, 6, 10, {255, 255, 0, 0, 255, 255, 0, 0})},
      {"halved: the mean of each 2 x 2 block",
       coverage(4, 2, 4, 8, {255, 255, 0, 255, 0, 0, 0, 255}), 0.5f,
       coverage(2, 1, 2, 4, {128, 128})},
      {"three quarters: shared pixels weigh by their overlap",
       coverage(4, 1, 0, 4, {0, 255, 255, 255}), 0.75f, coverage(3, 1, 0, 3, {64, 255, 255})},
      {"no ink: only the place scales", coverage(0, 0, 2, 6, {}), 1.5f, coverage(0, 0, 3, 9, {})},
      {"a speck never vanishes", coverage(1, 1, 0, 1, {255}), 0.25f, coverage(1, 1, 0, 0, {255})},
      {"scale 1 keeps it", coverage(1, 1, 1, 1, {7}), 1.0f, coverage(1, 1, 1, 1, {7})},
      {"scale 0 keeps it", coverage(1, 1, 1, 1, {7}), 0.0f, coverage(1, 1, 1, 1, {7})},
      {"NaN keeps it", coverage(1, 1, 1, 1, {7}), std::nanf(""), coverage(1, 1, 1, 1, {7})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GlyphCoverage scaled = c.in;
    gale::scaleGlyphCoverage(&scaled, c.scale);
    EXPECT_EQ(scaled.width, c.out.width);
    EXPECT_EQ(scaled.height, c.out.height);
    EXPECT_EQ(scaled.left, c.out.left);
    EXPECT_EQ(scaled.top, c.out.top);
    EXPECT_EQ(scaled.pixels, c.out.pixels);
  }
}

}  // namespace
