/*
 * Turns a string into a coverage bitmap in two passes over the same FreeType face. The first pass
 * breaks the text into lines and measures them, repeating at smaller sizes when the style asks for
 * shrinking. The second renders each glyph and merges it into the bitmap at the pen position. The
 * face keeps the pixel size set last, so drawing uses the size at which the final layout was
 * measured.
 */
#include "engine/platform/TextRasterizer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "engine/base/Log.h"
#include "engine/platform/FontFaces.h"

namespace gale {

namespace {

// The largest bitmap made (either side), and the font sizes used.
constexpr int kMaxBitmapSide = 4096;
// Also replaces a font size that is not finite, and is the floor at which shrinking stops.
constexpr float kMinFontSize = 1.0f;
constexpr float kMaxFontSize = 512.0f;

// The result of one layout, in whole pixels. widths[n] belongs to lines[n] and leaves out its
// trailing spaces, so both vectors have the same length.
struct Layout {
  std::vector<std::u32string> lines;
  std::vector<int> widths;
  int lineHeight = 0;
  int ascender = 0;
  int maxWidth = 0;
};

// FreeType gives advances in 64ths of a pixel, so the shift drops the fraction: 650 becomes 10. A
// character that fails to load counts as 0, matching the drawing loop, which skips it without
// moving the pen.
int advanceOf(FT_Face face, char32_t code) {
  if (freeType()->FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0) return 0;
  return static_cast<int>(face->glyph->advance.x >> 6);
}

int widthOf(FT_Face face, const std::u32string& line) {
  int width = 0;
  for (char32_t c : line) width += advanceOf(face, c);
  return width;
}

// Breaks paragraphs into lines no wider than `boxWidth` (0: no limit): at spaces, and inside a
// word that alone is too wide.
Layout layOut(FT_Face face, const std::u32string& text, int boxWidth, bool wrap) {
  Layout layout;
  layout.lineHeight = std::max(1, static_cast<int>(face->size->metrics.height >> 6));
  layout.ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  const bool limit = wrap && boxWidth > 0;
  size_t start = 0;
  // The `<=` admits an empty last paragraph: "a\n" gives two lines, and empty text gives one empty
  // line, which still has a height.
  while (start <= text.size()) {
    size_t end = text.find(U'\n', start);
    if (end == std::u32string::npos) end = text.size();
    const std::u32string paragraph = text.substr(start, end - start);
    if (!limit) {
      layout.lines.push_back(paragraph);
    } else {
      std::u32string line;
      int lineWidth = 0;
      size_t i = 0;
      while (i < paragraph.size()) {
        size_t wordEnd = i;
        while (wordEnd < paragraph.size() && paragraph[wordEnd] != U' ') ++wordEnd;
        if (wordEnd < paragraph.size()) ++wordEnd;  // the space travels with its word
        const std::u32string word = paragraph.substr(i, wordEnd - i);
        const int wordWidth = widthOf(face, word);
        // The word's space counts here. With 10-pixel advances and a box of 50, "abcd " fills the
        // line exactly and "ef" starts the next one.
        if (lineWidth + wordWidth <= boxWidth || line.empty()) {
          if (wordWidth > boxWidth && line.empty()) {
            // Too long for any line: cut it where it overflows.
            for (char32_t c : word) {
              const int w = advanceOf(face, c);
              if (lineWidth + w > boxWidth && !line.empty()) {
                layout.lines.push_back(line);
                line.clear();
                lineWidth = 0;
              }
              line.push_back(c);
              lineWidth += w;
            }
          } else {
            line += word;
            lineWidth += wordWidth;
          }
        } else {
          layout.lines.push_back(line);
          line = word;
          lineWidth = wordWidth;
        }
        i = wordEnd;
      }
      layout.lines.push_back(line);
    }
    start = end + 1;
  }
  for (const std::u32string& line : layout.lines) {
    // Trailing spaces take no room when aligning.
    std::u32string trimmed = line;
    while (!trimmed.empty() && trimmed.back() == U' ') trimmed.pop_back();
    layout.widths.push_back(widthOf(face, trimmed));
    layout.maxWidth = std::max(layout.maxWidth, layout.widths.back());
  }
  return layout;
}

}  // namespace

bool rasterizeText(const std::string& text, const TextStyle& style, TextBitmap* out) {
  FT_Face face = loadFontFace(style.fontName, "TextRasterizer");
  if (face == nullptr) return false;
  float size = std::isfinite(style.fontSize) ? style.fontSize : kMinFontSize;
  size = std::min(std::max(size, kMinFontSize), kMaxFontSize);
  // Rounds up, so 10.2 becomes 11; zero, negative and non-finite sides become 0, meaning no limit.
  // The cap comes before the cast, so the value fits an int.
  const auto clampSide = [](float v) {
    return std::isfinite(v) && v > 0 ? static_cast<int>(std::ceil(std::min(v, 1e6f))) : 0;
  };
  const int boxWidth = clampSide(style.dimensions.width);
  int boxHeight = clampSide(style.dimensions.height);
  const std::u32string codes = decodeUtf8(text);

  Layout layout;
  for (;;) {
    freeType()->FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    layout = layOut(face, codes, boxWidth, style.wrap);
    const int textHeight = layout.lineHeight * static_cast<int>(layout.lines.size());
    const bool fits = (boxWidth == 0 || layout.maxWidth <= boxWidth) &&
                      (boxHeight == 0 || textHeight <= boxHeight);
    // Only SHRINK repeats the loop, one pixel smaller each time, and the minimum size ends it even
    // when the text still does not fit.
    if (style.overflow != TextOverflow::SHRINK || fits || size <= kMinFontSize) break;
    size = std::max(kMinFontSize, size - 1.0f);
  }
  const int textHeight = layout.lineHeight * static_cast<int>(layout.lines.size());
  if (style.overflow == TextOverflow::RESIZE_HEIGHT) boxHeight = textHeight;
  const int width = boxWidth > 0 ? boxWidth : std::max(1, layout.maxWidth);
  const int height = boxHeight > 0 ? boxHeight : std::max(1, textHeight);
  // Checked before the buffer is allocated; `out` is left untouched on this failure.
  if (width > kMaxBitmapSide || height > kMaxBitmapSide) {
    log("TextRasterizer: the text needs %d x %d pixels, more than %d each", width, height,
        kMaxBitmapSide);
    return false;
  }
  out->width = width;
  out->height = height;
  out->coverage.assign(static_cast<size_t>(width) * height, 0);

  int top = 0;
  // May go negative when the text is taller than the box: height 20 and text 30 give -5, and the
  // row test below cuts off what lies outside.
  if (style.vAlignment == TextVAlignment::CENTER) top = (height - textHeight) / 2;
  if (style.vAlignment == TextVAlignment::BOTTOM) top = height - textHeight;
  for (size_t n = 0; n < layout.lines.size(); ++n) {
    int pen = 0;
    if (style.hAlignment == TextHAlignment::CENTER) pen = (width - layout.widths[n]) / 2;
    if (style.hAlignment == TextHAlignment::RIGHT) pen = width - layout.widths[n];
    const int baseline = top + static_cast<int>(n) * layout.lineHeight + layout.ascender;
    for (char32_t c : layout.lines[n]) {
      if (freeType()->FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot glyph = face->glyph;
      const FT_Bitmap& bitmap = glyph->bitmap;
      const int left = pen + glyph->bitmap_left;
      // bitmap_top counts upwards from the baseline while rows count downwards, hence the
      // subtraction.
      const int row0 = baseline - glyph->bitmap_top;
      for (unsigned y = 0; y < bitmap.rows; ++y) {
        const int py = row0 + static_cast<int>(y);
        if (py < 0 || py >= height) continue;
        for (unsigned x = 0; x < bitmap.width; ++x) {
          const int px = left + static_cast<int>(x);
          if (px < 0 || px >= width) continue;
          unsigned char& dst = out->coverage[static_cast<size_t>(py) * width + px];
          // Taking the larger value keeps a neighbouring glyph's pixels where two glyph boxes
          // overlap; plain assignment would erase them with empty coverage.
          dst = std::max(dst, bitmap.buffer[y * static_cast<unsigned>(bitmap.pitch) + x]);
        }
      }
      pen += static_cast<int>(glyph->advance.x >> 6);
    }
  }
  return true;
}

}  // namespace gale
