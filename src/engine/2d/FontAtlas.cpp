#include "engine/2d/FontAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <utility>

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
// Kerning pairs an atlas remembers before it starts afresh.
constexpr size_t kMaxRememberedPairs = 65536;
// Pages of dead atlases kept for new ones.
constexpr size_t kMaxSparePages = 4;

uint64_t pairKey(char32_t left, char32_t right) {
  return (static_cast<uint64_t>(left) << 32) | static_cast<uint64_t>(right);
}

// Pages of atlases that died, kept for the next atlases: a game that makes and drops atlases
// every frame (labels at ever new sizes) then reuses textures instead of making and freeing
// one a frame. Never destroyed (its textures go at purgeUnused, before the GL context).
std::vector<RefPtr<Texture2D>>& sparePages() {
  static auto* spare = new std::vector<RefPtr<Texture2D>>();
  return *spare;
}

// A spare page of the current GL context, or none.
RefPtr<Texture2D> takeSparePage() {
  std::vector<RefPtr<Texture2D>>& spare = sparePages();
  while (!spare.empty()) {
    RefPtr<Texture2D> page = std::move(spare.back());
    spare.pop_back();
    if (page->getName() == 0) continue;
    page->setAntiAliasTexParameters();
    return page;
  }
  return RefPtr<Texture2D>();
}

// Keeps the pages of a dying atlas that nothing else draws with, up to a few.
void keepSparePages(std::vector<RefPtr<Texture2D>>* pages) {
  std::vector<RefPtr<Texture2D>>& spare = sparePages();
  for (RefPtr<Texture2D>& page : *pages) {
    if (spare.size() >= kMaxSparePages) break;
    if (page->getReferenceCount() == 1 && page->getName() != 0) spare.push_back(std::move(page));
  }
  pages->clear();
}

// Clears a page in strips, so no page-sized buffer is ever made.
void clearPage(Texture2D* texture) {
  constexpr int kStrip = 64;
  static const std::vector<unsigned char> clear(static_cast<size_t>(kPageSide) * kStrip, 0);
  if (texture->getName() == 0) return;
  for (int y = 0; y < kPageSide; y += kStrip)
    texture->updateWithData(clear.data(), static_cast<ssize_t>(clear.size()), 0, y, kPageSide,
                            kStrip);
}

// Alpha pages of 1024 x 1024 pixels filled shelf by shelf. The pixels live in the page textures
// only: an image goes into its place with one sub-region upload, so adding a glyph costs its own
// size whatever the page holds. A shelf is a band of the page as high as the first image put in
// it; each image takes a column of a shelf, and a shelf keeps the columns that are free as spans
// sorted by x. Space given back (shaped glyph copies no label uses any more) is cleared in the
// texture and merged with the free spans beside it, so churn leaves a few wide spans rather than
// ever more small pieces, and finding room costs the number of shelves, not the history.
class GlyphPages {
 public:
  explicit GlyphPages(std::vector<RefPtr<Texture2D>>* textures) : _textures(textures) {}

  // Copies a `w` x `h` image (rows tightly packed) into a page; false when it cannot fit one.
  // `*uploaded` is cleared when the page texture could not take it (no GL context).
  bool place(const unsigned char* pixels, int w, int h, int* page, Rect* rect, bool* uploaded) {
    const int footW = w + kPadding;
    const int footH = h + kPadding;
    if (footW > kPageSide || footH > kPageSide) return false;
    Shelf* shelf = findShelf(footW, footH);
    if (shelf == nullptr) shelf = newShelf(footH);
    if (shelf == nullptr) shelf = findShelf(footW, footH, /*anyHeight=*/true);
    if (shelf == nullptr) {
      newPage();
      shelf = newShelf(footH);
    }
    auto span = std::find_if(shelf->free.begin(), shelf->free.end(),
                             [footW](const Span& s) { return s.w >= footW; });
    const int x = span->x;
    span->x += footW;
    span->w -= footW;
    if (span->w == 0) shelf->free.erase(span);
    // The padding right of and below the image is already clear: new pages start clear and
    // released space is cleared. A page without a GL texture (no context) logged when it was
    // made.
    Texture2D* target = texture(shelf->page);
    *uploaded &= target->getName() != 0 &&
                 target->updateWithData(pixels, static_cast<ssize_t>(w) * h, x, shelf->y, w, h);
    *page = shelf->page;
    *rect = Rect(static_cast<float>(x), static_cast<float>(shelf->y), static_cast<float>(w),
                 static_cast<float>(h));
    return true;
  }

  // Gives back the space of an image `place` put at `rect` of `page`.
  void release(int page, const Rect& rect) {
    if (page < 0 || static_cast<size_t>(page) >= _textures->size() || rect.size.width <= 0) return;
    const int x = static_cast<int>(rect.origin.x);
    const int y = static_cast<int>(rect.origin.y);
    const int w = static_cast<int>(rect.size.width) + kPadding;
    const int h = static_cast<int>(rect.size.height) + kPadding;
    auto found = _shelfAt.find({page, y});
    if (found == _shelfAt.end()) return;
    Texture2D* target = texture(page);
    if (target->getName() != 0) {
      _scratch.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
      target->updateWithData(_scratch.data(), static_cast<ssize_t>(_scratch.size()), x, y, w, h);
    }
    std::vector<Span>& free = _shelves[found->second].free;
    auto next = std::lower_bound(free.begin(), free.end(), x,
                                 [](const Span& s, int at) { return s.x < at; });
    // Joined to the span that ends where it starts and to the one that starts where it ends.
    const bool joinsPrevious = next != free.begin() && std::prev(next)->x + std::prev(next)->w == x;
    const bool joinsNext = next != free.end() && x + w == next->x;
    if (joinsPrevious && joinsNext) {
      std::prev(next)->w += w + next->w;
      free.erase(next);
    } else if (joinsPrevious) {
      std::prev(next)->w += w;
    } else if (joinsNext) {
      next->x = x;
      next->w += w;
    } else {
      free.insert(next, Span{x, w});
    }
  }

 private:
  struct Span {
    int x, w;  // with the padding right of the image
  };
  struct Shelf {
    int page, y, h;          // h with the padding below the images
    std::vector<Span> free;  // sorted by x
  };

  Texture2D* texture(int page) const { return (*_textures)[static_cast<size_t>(page)].get(); }

  // The lowest shelf that fits a `w` x `h` footprint in a free span: among shelves at most half
  // as high again as the image, or of any height when `anyHeight`.
  Shelf* findShelf(int w, int h, bool anyHeight = false) {
    Shelf* best = nullptr;
    for (Shelf& shelf : _shelves) {
      if (shelf.h < h || (!anyHeight && shelf.h > h + h / 2)) continue;
      if (best != nullptr && shelf.h >= best->h) continue;
      for (const Span& span : shelf.free) {
        if (span.w >= w) {
          best = &shelf;
          break;
        }
      }
    }
    return best;
  }

  // A shelf `h` high under the last one of the last page, or null when it has no room.
  Shelf* newShelf(int h) {
    if (_textures->empty() || _nextShelfY + h > kPageSide) return nullptr;
    const int page = static_cast<int>(_textures->size()) - 1;
    _shelves.push_back(Shelf{page, _nextShelfY, h, {Span{0, kPageSide}}});
    _shelfAt[{page, _nextShelfY}] = _shelves.size() - 1;
    _nextShelfY += h;
    return &_shelves.back();
  }

  // A clear page: a spare one when there is one, else a new texture.
  void newPage() {
    RefPtr<Texture2D> texture = takeSparePage();
    if (!texture) {
      texture = RefPtr<Texture2D>(new Texture2D());
      texture->release();
      texture->initWithData(nullptr, 0, Texture2D::PixelFormat::A8, kPageSide, kPageSide,
                            Size(kPageSide, kPageSide));
    }
    clearPage(texture.get());
    _textures->push_back(texture);
    _nextShelfY = 0;
  }

  std::vector<RefPtr<Texture2D>>* _textures;
  std::vector<Shelf> _shelves;
  std::map<std::pair<int, int>, size_t> _shelfAt;  // (page, y) -> index in _shelves
  std::vector<unsigned char> _scratch;
  int _nextShelfY = 0;  // on the last page
};

// A FreeType font at one pixel size, rasterising its glyphs, and the shaped copies of them that
// labels hold, into alpha pages. Copies share the glyphs' pages, so a label's effect and its
// text draw from one texture and labels next to each other still draw in one call.
class TTFAtlas : public FontAtlas {
 public:
  TTFAtlas(const FontFaceRef& face, const std::string& name, const FaceSize& faceSize)
      : _faceRef(face), _face(face.face()), _faceSize(faceSize), _glyphPages(&_pages) {
    _fontName = name;
    _fontKey = face.file() + "#" + std::to_string(face.index());
    _fontSize = static_cast<float>(faceSize.pixels);
    _alphaPages = true;
    select();
    _lineHeight = static_cast<float>(_face->size->metrics.height) / 64.0f * faceSize.scale;
    _ascender = static_cast<float>(_face->size->metrics.ascender) / 64.0f * faceSize.scale;
  }

  ~TTFAtlas() override { keepSparePages(&_pages); }

  bool prepareLetters(const std::u32string& text) override {
    bool uploaded = true;
    bool selected = false;
    for (char32_t code : text) {
      if (code == U'\n' || code == U'\r' || _letters.count(code) != 0 || _missing.count(code) != 0)
        continue;
      if (!selected) {
        select();
        selected = true;
      }
      if (!addLetter(code, &uploaded)) _missing.insert({code, true});
    }
    return uploaded;
  }

  // FreeType answers a pair directly; each pair a layout meets is asked once.
  float kerning(char32_t left, char32_t right) const override {
    if (!FT_HAS_KERNING(_face)) return 0.0f;
    const uint64_t key = pairKey(left, right);
    auto found = _pairs.find(key);
    if (found != _pairs.end()) return found->second;
    // Texts that meet ever new pairs (chat in a large script) start the memo afresh.
    if (_pairs.size() >= kMaxRememberedPairs) _pairs.clear();
    select();
    FT_Vector k{0, 0};
    float amount = 0.0f;
    if (_ft->FT_Get_Kerning(_face, _ft->FT_Get_Char_Index(_face, left),
                            _ft->FT_Get_Char_Index(_face, right), FT_KERNING_DEFAULT, &k) == 0)
      amount = static_cast<float>(k.x) / 64.0f * _faceSize.scale;
    _pairs.emplace(key, amount);
    return amount;
  }

  bool canShapeGlyphs() const override { return true; }

  void holdShape(GlyphShape shape) override { ++_shapes[shape.key()].holders; }

  void releaseShape(GlyphShape shape) override {
    auto it = _shapes.find(shape.key());
    if (it == _shapes.end() || --it->second.holders > 0) return;
    for (const auto& copy : it->second.letters)
      _glyphPages.release(copy.second.page, copy.second.rect);
    _shapes.erase(it);
  }

  bool prepareShapedLetters(const std::u32string& text, GlyphShape shape) override {
    auto it = _shapes.find(shape.key());
    if (it == _shapes.end()) return false;
    ShapeSet& set = it->second;
    bool uploaded = true;
    bool selected = false;
    for (char32_t code : text) {
      if (set.letters.count(code) != 0) continue;
      const FontLetter* glyph = letter(code);
      if (glyph == nullptr) continue;
      FontLetter copy;
      copy.advance = glyph->advance;
      if (glyph->rect.size.width > 0) {
        if (!selected) {
          select();
          selected = true;
        }
        GlyphCoverage coverage;
        if (rasteriseGlyphShape(_face, _ft->FT_Get_Char_Index(_face, code), shape, &coverage,
                                _faceSize.scale) &&
            !coverage.pixels.empty()) {
          if (_glyphPages.place(coverage.pixels.data(), coverage.width, coverage.height, &copy.page,
                                &copy.rect, &uploaded)) {
            copy.offsetX = static_cast<float>(coverage.left);
            copy.offsetY = _ascender - static_cast<float>(coverage.top);
          } else {
            log("FontAtlas: the shaped glyph of U+%04X is larger than a page",
                static_cast<unsigned>(code));
          }
        }
      }
      set.letters.emplace(code, copy);
    }
    return uploaded;
  }

  const FontLetter* shapedLetter(char32_t code, GlyphShape shape) const override {
    auto it = _shapes.find(shape.key());
    if (it == _shapes.end()) return nullptr;
    auto found = it->second.letters.find(code);
    if (found == it->second.letters.end() || found->second.rect.size.width <= 0) return nullptr;
    return &found->second;
  }

  size_t heldShapeCount() const override { return _shapes.size(); }

  bool glyphCoverage(char32_t code, GlyphCoverage* out) const override {
    if (letter(code) == nullptr) return false;
    select();
    return _ft->FT_Load_Glyph(_face, _ft->FT_Get_Char_Index(_face, code), FT_LOAD_RENDER) == 0 &&
           glyphSlotCoverage(_face->glyph, _faceSize.scale, out);
  }

 private:
  // The copies of one shape: where each character's copy lies in the pages (a copy with an
  // empty rectangle has no ink).
  struct ShapeSet {
    int holders = 0;
    std::unordered_map<char32_t, FontLetter> letters;
  };

  // The face is shared by the atlases of every size of its font: each sets its own size before
  // asking FreeType, unless the face is at that size already.
  void select() const {
    const auto pixels = static_cast<FT_UShort>(_faceSize.pixels);
    if (_faceSize.strike < 0 && _face->size != nullptr && _face->size->metrics.x_ppem == pixels &&
        _face->size->metrics.y_ppem == pixels)
      return;
    applyFaceSize(_face, _faceSize);
  }

  bool addLetter(char32_t code, bool* uploaded) {
    const FT_UInt index = _ft->FT_Get_Char_Index(_face, code);
    if (index == 0 && code != U' ' && code != 0xA0) return false;
    GlyphCoverage image;
    if (_ft->FT_Load_Glyph(_face, index, FT_LOAD_RENDER) != 0 ||
        !glyphSlotCoverage(_face->glyph, _faceSize.scale, &image))
      return false;
    FontLetter letter;
    letter.advance = static_cast<float>(_face->glyph->advance.x) / 64.0f * _faceSize.scale;
    letter.offsetX = static_cast<float>(image.left);
    letter.offsetY = _ascender - static_cast<float>(image.top);
    const int w = image.width;
    const int h = image.height;
    if (w > 0 && h > 0 &&
        !_glyphPages.place(image.pixels.data(), w, h, &letter.page, &letter.rect, uploaded)) {
      log("FontAtlas: the glyph of U+%04X is larger than a page", static_cast<unsigned>(code));
      return false;
    }
    _letters.emplace(code, letter);
    return true;
  }

  FontFaceRef _faceRef;  // keeps the face open while the atlas lives
  FT_Face _face;
  FaceSize _faceSize;
  const FreeTypeFunctions* _ft = freeType();  // loaded: the face came from it
  float _ascender = 0.0f;
  GlyphPages _glyphPages;
  std::unordered_map<char32_t, bool> _missing;
  std::unordered_map<uint32_t, ShapeSet> _shapes;
  mutable std::unordered_map<uint64_t, float> _pairs;  // kerning of the pairs met so far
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

// Pixel measures of a bitmap font (positions, sizes, offsets, advances, kerning) lie within
// this many pixels of 0: larger ones are no real font's and would make the layout overflow.
constexpr float kMaxFntMeasure = 16384.0f;

// The fields of a line that are measures in pixels.
const char* const kFntMeasures[] = {"size",   "lineHeight", "x",       "y",        "width",
                                    "height", "xoffset",    "yoffset", "xadvance", "amount"};

// The first field of `f` that is out of range (a measure beyond kMaxFntMeasure, a page or
// character number no font has, or a number that is not one), or null.
const char* outOfRange(const std::map<std::string, std::string>& f) {
  for (const auto& [key, text] : f) {
    bool measure = false;
    for (const char* m : kFntMeasures) measure |= key == m;
    const bool index = key == "id" || key == "page" || key == "first" || key == "second";
    if (!measure && !index) continue;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v)) return key.c_str();
    if (measure && std::fabs(v) > kMaxFntMeasure) return key.c_str();
    if (index && (v < 0 || v > 0x10FFFF)) return key.c_str();
  }
  return nullptr;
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
    _fontName = file;
    _fontKey = path;
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    std::istringstream in(text);
    std::string line;
    std::vector<Rect> pageBounds;
    Vec2 origin;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string kind = line.substr(0, line.find(' '));
      const auto f = fields(line);
      if (kind == "info" || kind == "common" || kind == "page" || kind == "char" ||
          kind == "kerning") {
        if (const char* field = outOfRange(f)) {
          log("FontAtlas: \"%s\": the %s line's %s \"%s\" is out of range; the font is refused",
              file.c_str(), kind.c_str(), field, f.at(field).c_str());
          return false;
        }
      }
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

size_t g_liveAtlases = 0;

}  // namespace

// The atlases shared by key. The cache holds no reference: an atlas leaves it when it dies, so
// it lives exactly as long as the labels that hold it.
class FontAtlasCache {
 public:
  static FontAtlas* find(const std::string& key) {
    auto found = atlases().find(key);
    return found != atlases().end() ? found->second : nullptr;
  }
  // Shares a new atlas (its creation reference handed to the autorelease pool).
  static FontAtlas* share(const std::string& key, FontAtlas* atlas) {
    atlases()[key] = atlas;
    atlas->_sharedKey = key;
    atlas->autorelease();
    return atlas;
  }
  static void forget(FontAtlas* atlas) {
    if (atlas->_sharedKey.empty()) return;
    auto found = atlases().find(atlas->_sharedKey);
    if (found != atlases().end() && found->second == atlas) atlases().erase(found);
  }

 private:
  // Never destroyed, so an atlas that outlives static destruction can still leave it.
  static std::unordered_map<std::string, FontAtlas*>& atlases() {
    static auto* shared = new std::unordered_map<std::string, FontAtlas*>();
    return *shared;
  }
};

FontAtlas::FontAtlas() { ++g_liveAtlases; }

FontAtlas::~FontAtlas() {
  FontAtlasCache::forget(this);
  --g_liveAtlases;
}

size_t FontAtlas::liveCount() { return g_liveAtlases; }

bool FontAtlas::firstMissing(char32_t code) {
  if (_fontKey.empty()) return _missingReported.insert(code).second;
  // Never destroyed; it grows with the distinct characters fonts were asked for and lack.
  static auto* reported = new std::set<std::pair<std::string, char32_t>>();
  return reported->emplace(_fontKey, code).second;
}

bool FontAtlas::prepareLetters(const std::u32string&) { return true; }

void FontAtlas::holdShape(GlyphShape) {}

void FontAtlas::releaseShape(GlyphShape) {}

bool FontAtlas::prepareShapedLetters(const std::u32string&, GlyphShape) { return false; }

const FontLetter* FontAtlas::shapedLetter(char32_t, GlyphShape) const { return nullptr; }

bool FontAtlas::glyphCoverage(char32_t, GlyphCoverage*) const { return false; }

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
  // Glyphs are drawn at whole pixel sizes: every size that rounds alike shares one atlas.
  const float pixels = std::round(size);
  if (!drawableSize(size)) {
    log("FontAtlas: font size %g rounds to %g pixels, outside 1 to %g", static_cast<double>(size),
        static_cast<double>(pixels), static_cast<double>(kMaxFontSize));
    return nullptr;
  }
  char key[64];
  std::snprintf(key, sizeof key, "ttf:%d:%d:", static_cast<int>(pixels), static_cast<int>(glyphs));
  const std::string fullKey = key + font + "\n" + customGlyphs;
  if (FontAtlas* shared = FontAtlasCache::find(fullKey)) return shared;
  const FontFaceRef face = loadFontFace(font, "Label");
  FaceSize faceSize;
  if (!face || !chooseFaceSize(face.face(), font, static_cast<int>(pixels), "Label", &faceSize))
    return nullptr;
  auto* atlas = new TTFAtlas(face, font, faceSize);
  std::u32string preset;
  if (glyphs == GlyphCollection::ASCII || glyphs == GlyphCollection::NEHE) {
    for (char32_t c = 32; c < 127; ++c) preset.push_back(c);
  } else if (glyphs == GlyphCollection::CUSTOM) {
    preset = decodeUtf8(customGlyphs);
  }
  atlas->prepareLetters(preset);
  return FontAtlasCache::share(fullKey, atlas);
}

FontAtlas* bitmapFont(const std::string& file, SpriteFrame* frame, const Vec2& imageOffset) {
  // A sprite frame's atlas is not shared: the frame may go away.
  std::string key;
  if (frame == nullptr) {
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "fnt:%g:%g:", static_cast<double>(imageOffset.x),
                  static_cast<double>(imageOffset.y));
    key = prefix + file;
    if (FontAtlas* shared = FontAtlasCache::find(key)) return shared;
  }
  auto* atlas = new BitmapFontAtlas();
  if (!atlas->load(file, frame, imageOffset)) {
    atlas->release();
    return nullptr;
  }
  if (key.empty()) {
    atlas->autorelease();
    return atlas;
  }
  return FontAtlasCache::share(key, atlas);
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

bool drawableSize(float size) {
  const float pixels = std::round(size);
  return pixels >= 1.0f && pixels <= kMaxFontSize;
}

void purgeUnused() { sparePages().clear(); }

size_t sparePageCount() { return sparePages().size(); }

}  // namespace fontatlas

}  // namespace gale
