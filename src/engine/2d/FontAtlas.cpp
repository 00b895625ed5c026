#include "engine/2d/FontAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "engine/2d/SpriteFrame.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/FontFaces.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

namespace {

constexpr int kPageSide = 1024;
constexpr float kMaxFontSize = 512.0f;
// Space around each glyph so linear filtering never reads a neighbour.
constexpr int kPadding = 2;

uint64_t pairKey(char32_t left, char32_t right) {
  return (static_cast<uint64_t>(left) << 32) | static_cast<uint64_t>(right);
}

// A FreeType font at one pixel size, rasterising into 1024 x 1024 alpha pages filled shelf by
// shelf. Each page keeps its pixels so it can be uploaded again when letters are added.
class TTFAtlas : public FontAtlas {
 public:
  TTFAtlas(FT_Face face, float size) : _face(face) {
    _fontSize = size;
    _alphaPages = true;
    select();
    _lineHeight = static_cast<float>(_face->size->metrics.height) / 64.0f;
    _ascender = static_cast<float>(_face->size->metrics.ascender) / 64.0f;
  }

  bool prepareLetters(const std::u32string& text) override {
    bool added = false;
    select();
    for (char32_t code : text) {
      if (code == U'\n' || code == U'\r' || _letters.count(code) != 0 || _missing.count(code) != 0)
        continue;
      if (!addLetter(code)) {
        _missing.insert({code, true});
        continue;
      }
      added = true;
    }
    if (added) return upload();
    return true;
  }

 private:
  void select() { FT_Set_Pixel_Sizes(_face, 0, static_cast<FT_UInt>(std::lround(_fontSize))); }

  bool addLetter(char32_t code) {
    const FT_UInt index = FT_Get_Char_Index(_face, code);
    if (index == 0 && code != U' ' && code != 0xA0) return false;
    if (FT_Load_Glyph(_face, index, FT_LOAD_RENDER) != 0) return false;
    const FT_GlyphSlot glyph = _face->glyph;
    const FT_Bitmap& bitmap = glyph->bitmap;
    FontLetter letter;
    letter.advance = static_cast<float>(glyph->advance.x) / 64.0f;
    letter.offsetX = static_cast<float>(glyph->bitmap_left);
    letter.offsetY = _ascender - static_cast<float>(glyph->bitmap_top);
    const int w = static_cast<int>(bitmap.width);
    const int h = static_cast<int>(bitmap.rows);
    if (w > 0 && h > 0) {
      if (w + kPadding > kPageSide || h + kPadding > kPageSide) {
        log("FontAtlas: the glyph of U+%04X is larger than a page", static_cast<unsigned>(code));
        return false;
      }
      if (_pixels.empty() || _shelfX + w + kPadding > kPageSide) {
        _shelfX = 0;
        _shelfY += _shelfHeight;
        _shelfHeight = 0;
      }
      if (_pixels.empty() || _shelfY + h + kPadding > kPageSide) newPage();
      std::vector<unsigned char>& page = _pixels.back();
      for (int y = 0; y < h; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        std::copy(row, row + w, page.begin() + (_shelfY + y) * kPageSide + _shelfX);
      }
      letter.page = static_cast<int>(_pixels.size()) - 1;
      letter.rect = Rect(static_cast<float>(_shelfX), static_cast<float>(_shelfY),
                         static_cast<float>(w), static_cast<float>(h));
      _shelfX += w + kPadding;
      _shelfHeight = std::max(_shelfHeight, h + kPadding);
      _dirty.resize(_pixels.size(), false);
      _dirty[letter.page] = true;
    }
    if (FT_HAS_KERNING(_face)) {
      for (const auto& other : _letters) {
        FT_Vector k;
        const FT_UInt otherIndex = FT_Get_Char_Index(_face, other.first);
        if (FT_Get_Kerning(_face, otherIndex, index, FT_KERNING_DEFAULT, &k) == 0 && k.x != 0)
          _kerning[pairKey(other.first, code)] = static_cast<float>(k.x) / 64.0f;
        if (FT_Get_Kerning(_face, index, otherIndex, FT_KERNING_DEFAULT, &k) == 0 && k.x != 0)
          _kerning[pairKey(code, other.first)] = static_cast<float>(k.x) / 64.0f;
      }
    }
    _letters.emplace(code, letter);
    return true;
  }

  void newPage() {
    _pixels.emplace_back(static_cast<size_t>(kPageSide) * kPageSide, 0);
    auto* texture = new Texture2D();
    _pages.emplace_back(texture);
    texture->release();
    _shelfX = 0;
    _shelfY = 0;
    _shelfHeight = 0;
  }

  bool upload() {
    bool ok = true;
    for (size_t i = 0; i < _pixels.size(); ++i) {
      if (i < _dirty.size() && !_dirty[i]) continue;
      ok &= _pages[i]->initWithData(_pixels[i].data(), static_cast<ssize_t>(_pixels[i].size()),
                                    Texture2D::PixelFormat::A8, kPageSide, kPageSide,
                                    Size(kPageSide, kPageSide));
      if (i < _dirty.size()) _dirty[i] = false;
    }
    return ok;
  }

  FT_Face _face;
  float _ascender = 0.0f;
  std::vector<std::vector<unsigned char>> _pixels;
  std::vector<bool> _dirty;
  std::unordered_map<char32_t, bool> _missing;
  int _shelfX = 0;
  int _shelfY = 0;
  int _shelfHeight = 0;
};

// Reads `key=value` pairs of one line of a bitmap font description.
std::map<std::string, std::string> fields(const std::string& line) {
  std::map<std::string, std::string> out;
  size_t i = line.find(' ');
  while (i != std::string::npos && i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t eq = line.find('=', i);
    if (eq == std::string::npos) break;
    const std::string key = line.substr(i, eq - i);
    size_t end;
    std::string value;
    if (eq + 1 < line.size() && line[eq + 1] == '"') {
      end = line.find('"', eq + 2);
      if (end == std::string::npos) end = line.size();
      value = line.substr(eq + 2, end - eq - 2);
      ++end;
    } else {
      end = line.find(' ', eq + 1);
      if (end == std::string::npos) end = line.size();
      value = line.substr(eq + 1, end - eq - 1);
    }
    out[key] = value;
    i = end;
  }
  return out;
}

float number(const std::map<std::string, std::string>& f, const char* key) {
  auto it = f.find(key);
  if (it == f.end()) return 0.0f;
  const float v = std::strtof(it->second.c_str(), nullptr);
  return std::isfinite(v) ? v : 0.0f;
}

class BitmapFontAtlas : public FontAtlas {
 public:
  bool load(const std::string& file, SpriteFrame* frame, const Vec2& imageOffset) {
    FileUtils* files = FileUtils::getInstance();
    const std::string text = files->getStringFromFile(file);
    if (text.empty()) {
      log("FontAtlas: cannot read the bitmap font \"%s\"", file.c_str());
      return false;
    }
    const std::string path = files->fullPathForFilename(file);
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    std::istringstream in(text);
    std::string line;
    std::vector<Rect> pageBounds;
    Vec2 origin;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string kind = line.substr(0, line.find(' '));
      const auto f = fields(line);
      if (kind == "info") {
        _fontSize = std::fabs(number(f, "size"));
      } else if (kind == "common") {
        _lineHeight = number(f, "lineHeight");
      } else if (kind == "page") {
        const int id = static_cast<int>(number(f, "id"));
        if (id != static_cast<int>(_pages.size())) {
          log("FontAtlas: \"%s\": page %d out of order", file.c_str(), id);
          continue;
        }
        Texture2D* texture = nullptr;
        Rect bounds;
        if (frame != nullptr && id == 0) {
          texture = frame->getTexture();
          origin = frame->getRectInPixels().origin + imageOffset;
          bounds = frame->getRectInPixels();
        } else {
          auto it = f.find("file");
          TextureCache* cache = Director::getInstance()->getTextureCache();
          if (it != f.end() && cache != nullptr) texture = cache->addImage(folder + it->second);
          if (texture != nullptr)
            bounds = Rect(0, 0, static_cast<float>(texture->getPixelsWide()),
                          static_cast<float>(texture->getPixelsHigh()));
        }
        if (texture == nullptr) {
          log("FontAtlas: \"%s\": page %d has no image", file.c_str(), id);
          return false;
        }
        _pages.emplace_back(texture);
        pageBounds.push_back(bounds);
      } else if (kind == "char") {
        const float id = number(f, "id");
        FontLetter letter;
        letter.page = static_cast<int>(number(f, "page"));
        letter.rect = Rect(number(f, "x"), number(f, "y"), number(f, "width"), number(f, "height"));
        if (letter.page == 0 && frame != nullptr) letter.rect.origin = letter.rect.origin + origin;
        letter.offsetX = number(f, "xoffset");
        letter.offsetY = number(f, "yoffset");
        letter.advance = number(f, "xadvance");
        if (id < 0 || id > 0x10FFFF || letter.page < 0 ||
            letter.page >= static_cast<int>(pageBounds.size()) || letter.rect.size.width < 0 ||
            letter.rect.size.height < 0 ||
            letter.rect.getMaxX() > pageBounds[letter.page].getMaxX() + 0.5f ||
            letter.rect.getMaxY() > pageBounds[letter.page].getMaxY() + 0.5f) {
          log("FontAtlas: \"%s\": character %g lies outside its page; skipped", file.c_str(), id);
          continue;
        }
        _letters[static_cast<char32_t>(id)] = letter;
      } else if (kind == "kerning") {
        const float first = number(f, "first");
        const float second = number(f, "second");
        if (first >= 0 && second >= 0)
          _kerning[pairKey(static_cast<char32_t>(first), static_cast<char32_t>(second))] =
              number(f, "amount");
      }
    }
    if (_letters.empty() || _pages.empty()) {
      log("FontAtlas: \"%s\" holds no usable character", file.c_str());
      return false;
    }
    if (_fontSize <= 0) _fontSize = _lineHeight;
    return true;
  }
};

class CharMapAtlas : public FontAtlas {
 public:
  CharMapAtlas(Texture2D* texture, int itemWidth, int itemHeight, int startChar) {
    _pages.emplace_back(texture);
    _lineHeight = static_cast<float>(itemHeight);
    _fontSize = static_cast<float>(itemHeight);
    const Size size = texture->getContentSize();
    const float scaleX = static_cast<float>(texture->getPixelsWide()) / std::max(size.width, 1.0f);
    const float scaleY = static_cast<float>(texture->getPixelsHigh()) / std::max(size.height, 1.0f);
    const int columns = static_cast<int>(size.width) / itemWidth;
    const int rows = static_cast<int>(size.height) / itemHeight;
    for (int i = 0; i < columns * rows; ++i) {
      FontLetter letter;
      letter.rect =
          Rect(static_cast<float>((i % columns) * itemWidth) * scaleX,
               static_cast<float>((i / columns) * itemHeight) * scaleY,
               static_cast<float>(itemWidth) * scaleX, static_cast<float>(itemHeight) * scaleY);
      letter.advance = static_cast<float>(itemWidth) * scaleX;
      _letters[static_cast<char32_t>(startChar + i)] = letter;
    }
  }
};

std::map<std::string, RefPtr<FontAtlas>>& cache() {
  static std::map<std::string, RefPtr<FontAtlas>> atlases;
  return atlases;
}

FontAtlas* remember(const std::string& key, FontAtlas* atlas) {
  cache()[key] = RefPtr<FontAtlas>(atlas);
  atlas->release();
  return atlas;
}

}  // namespace

bool FontAtlas::prepareLetters(const std::u32string&) { return true; }

const FontLetter* FontAtlas::letter(char32_t code) const {
  auto it = _letters.find(code);
  return it != _letters.end() ? &it->second : nullptr;
}

Texture2D* FontAtlas::page(int index) const {
  return index >= 0 && static_cast<size_t>(index) < _pages.size() ? _pages[index].get() : nullptr;
}

float FontAtlas::kerning(char32_t left, char32_t right) const {
  if (_kerning.empty()) return 0.0f;
  auto it = _kerning.find(pairKey(left, right));
  return it != _kerning.end() ? it->second : 0.0f;
}

namespace fontatlas {

FontAtlas* ttf(const std::string& font, float size, GlyphCollection glyphs,
               const std::string& customGlyphs) {
  if (!(size > 0.0f) || size > kMaxFontSize) {
    log("FontAtlas: font size %g is outside 0 to %g", static_cast<double>(size),
        static_cast<double>(kMaxFontSize));
    return nullptr;
  }
  char key[64];
  std::snprintf(key, sizeof key, "ttf:%g:%d:", static_cast<double>(size), static_cast<int>(glyphs));
  const std::string fullKey = key + font + "\n" + customGlyphs;
  auto found = cache().find(fullKey);
  if (found != cache().end()) return found->second.get();
  FT_Face face = loadFontFace(font, "Label");
  if (face == nullptr) return nullptr;
  auto* atlas = new TTFAtlas(face, std::round(size));
  std::u32string preset;
  if (glyphs == GlyphCollection::ASCII || glyphs == GlyphCollection::NEHE) {
    for (char32_t c = 32; c < 127; ++c) preset.push_back(c);
  } else if (glyphs == GlyphCollection::CUSTOM) {
    preset = decodeUtf8(customGlyphs);
  }
  atlas->prepareLetters(preset);
  return remember(fullKey, atlas);
}

FontAtlas* bitmapFont(const std::string& file, SpriteFrame* frame, const Vec2& imageOffset) {
  char key[96];
  std::snprintf(key, sizeof key, "fnt:%p:%g:%g:", static_cast<void*>(frame),
                static_cast<double>(imageOffset.x), static_cast<double>(imageOffset.y));
  const std::string fullKey = key + file;
  auto found = cache().find(fullKey);
  if (found != cache().end()) return found->second.get();
  auto* atlas = new BitmapFontAtlas();
  if (!atlas->load(file, frame, imageOffset)) {
    atlas->release();
    return nullptr;
  }
  // A sprite frame's atlas is not shared: the frame may go away.
  if (frame != nullptr) {
    atlas->autorelease();
    return atlas;
  }
  return remember(fullKey, atlas);
}

FontAtlas* charMap(Texture2D* texture, int itemWidth, int itemHeight, int startChar) {
  if (texture == nullptr || itemWidth <= 0 || itemHeight <= 0 ||
      itemWidth > texture->getContentSize().width ||
      itemHeight > texture->getContentSize().height || startChar < 0 || startChar > 0x10FFFF) {
    log("FontAtlas: a character map needs a texture and cells of a positive size inside it");
    return nullptr;
  }
  auto* atlas = new CharMapAtlas(texture, itemWidth, itemHeight, startChar);
  atlas->autorelease();
  return atlas;
}

void purgeUnused() {
  for (auto it = cache().begin(); it != cache().end();) {
    if (it->second->getReferenceCount() == 1)
      it = cache().erase(it);
    else
      ++it;
  }
}

}  // namespace fontatlas

}  // namespace gale
