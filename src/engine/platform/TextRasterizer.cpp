#include "engine/platform/TextRasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace gale {

namespace {

// The largest bitmap made (either side), and the font sizes used.
constexpr int kMaxBitmapSide = 4096;
constexpr float kMinFontSize = 1.0f;
constexpr float kMaxFontSize = 512.0f;

class FontLibrary {
 public:
  static FontLibrary& instance() {
    static FontLibrary library;
    return library;
  }

  // The face for a family name or font file, loaded once; null (logged) when none loads.
  FT_Face face(const std::string& name) {
    auto found = _faces.find(name);
    if (found != _faces.end()) return found->second;
    FT_Face face = nullptr;
    const std::string path = fontFile(name);
    if (_library == nullptr || path.empty() || FT_New_Face(_library, path.c_str(), 0, &face) != 0) {
      log("TextRasterizer: cannot load the font \"%s\"", name.c_str());
      return nullptr;
    }
    _faces.emplace(name, face);
    return face;
  }

 private:
  FontLibrary() {
    if (FT_Init_FreeType(&_library) != 0) _library = nullptr;
  }
  ~FontLibrary() {
    for (auto& entry : _faces) FT_Done_Face(entry.second);
    if (_library != nullptr) FT_Done_FreeType(_library);
  }

  // A name with a font file's extension is a file in the search paths; anything else a family.
  static std::string fontFile(const std::string& name) {
    const std::string ext = FileUtils::getInstance()->getFileExtension(name);
    if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") {
      return FileUtils::getInstance()->fullPathForFilename(name);
    }
    std::string path;
    FcPattern* pattern =
        FcNameParse(reinterpret_cast<const FcChar8*>(name.empty() ? "sans-serif" : name.c_str()));
    if (pattern == nullptr) return path;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      path = reinterpret_cast<const char*>(file);
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
  }

  static constexpr size_t kMaxRememberedNames = 256;

  FT_Library _library = nullptr;
  std::map<std::string, std::string> _paths;  // font name -> font file
  std::map<std::string, FT_Face> _faces;      // font file -> face
};

// UTF-8 to code points; a malformed byte becomes U+FFFD.
std::u32string decodeUtf8(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t code = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) ok = false;
      code = (code << 6) | (next & 0x3F);
    }
    out.push_back(ok ? code : 0xFFFD);
    i += ok ? static_cast<size_t>(extra) + 1 : 1;
  }
  return out;
}

struct Layout {
  std::vector<std::u32string> lines;
  std::vector<int> widths;
  int lineHeight = 0;
  int ascender = 0;
  int maxWidth = 0;
};

int advanceOf(FT_Face face, char32_t code) {
  if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0) return 0;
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
  FT_Face face = FontLibrary::instance().face(style.fontName);
  if (face == nullptr) return false;
  float size = std::isfinite(style.fontSize) ? style.fontSize : kMinFontSize;
  size = std::min(std::max(size, kMinFontSize), kMaxFontSize);
  const auto clampSide = [](float v) {
    return std::isfinite(v) && v > 0 ? static_cast<int>(std::ceil(std::min(v, 1e6f))) : 0;
  };
  const int boxWidth = clampSide(style.dimensions.width);
  int boxHeight = clampSide(style.dimensions.height);
  const std::u32string codes = decodeUtf8(text);

  Layout layout;
  for (;;) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    layout = layOut(face, codes, boxWidth, style.wrap);
    const int textHeight = layout.lineHeight * static_cast<int>(layout.lines.size());
    const bool fits = (boxWidth == 0 || layout.maxWidth <= boxWidth) &&
                      (boxHeight == 0 || textHeight <= boxHeight);
    if (style.overflow != TextOverflow::SHRINK || fits || size <= kMinFontSize) break;
    size = std::max(kMinFontSize, size - 1.0f);
  }
  const int textHeight = layout.lineHeight * static_cast<int>(layout.lines.size());
  if (style.overflow == TextOverflow::RESIZE_HEIGHT) boxHeight = textHeight;
  const int width = boxWidth > 0 ? boxWidth : std::max(1, layout.maxWidth);
  const int height = boxHeight > 0 ? boxHeight : std::max(1, textHeight);
  if (width > kMaxBitmapSide || height > kMaxBitmapSide) {
    log("TextRasterizer: the text needs %d x %d pixels, more than %d each", width, height,
        kMaxBitmapSide);
    return false;
  }
  out->width = width;
  out->height = height;
  out->coverage.assign(static_cast<size_t>(width) * height, 0);

  int top = 0;
  if (style.vAlignment == TextVAlignment::CENTER) top = (height - textHeight) / 2;
  if (style.vAlignment == TextVAlignment::BOTTOM) top = height - textHeight;
  for (size_t n = 0; n < layout.lines.size(); ++n) {
    int pen = 0;
    if (style.hAlignment == TextHAlignment::CENTER) pen = (width - layout.widths[n]) / 2;
    if (style.hAlignment == TextHAlignment::RIGHT) pen = width - layout.widths[n];
    const int baseline = top + static_cast<int>(n) * layout.lineHeight + layout.ascender;
    for (char32_t c : layout.lines[n]) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot glyph = face->glyph;
      const FT_Bitmap& bitmap = glyph->bitmap;
      const int left = pen + glyph->bitmap_left;
      const int row0 = baseline - glyph->bitmap_top;
      for (unsigned y = 0; y < bitmap.rows; ++y) {
        const int py = row0 + static_cast<int>(y);
        if (py < 0 || py >= height) continue;
        for (unsigned x = 0; x < bitmap.width; ++x) {
          const int px = left + static_cast<int>(x);
          if (px < 0 || px >= width) continue;
          unsigned char& dst = out->coverage[static_cast<size_t>(py) * width + px];
          dst = std::max(dst, bitmap.buffer[y * static_cast<unsigned>(bitmap.pitch) + x]);
        }
      }
      pen += static_cast<int>(glyph->advance.x >> 6);
    }
  }
  return true;
}

}  // namespace gale
