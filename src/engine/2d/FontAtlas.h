#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/2d/GlyphShapes.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Types.h"
#include "engine/math/Geometry.h"

namespace gale {

class SpriteFrame;
class Texture2D;

// Where a character's image lies and how it moves the pen, in the font's pixels.
struct FontLetter {
  int page = 0;
  Rect rect;             // in the page texture's pixels; empty for letters without ink
  float offsetX = 0.0f;  // from the pen to the image's left edge
  float offsetY = 0.0f;  // from the line's top down to the image's top edge
  float advance = 0.0f;
};

// The glyph images of one font: textures (pages) and where each character lies in them. TTF
// atlases rasterise characters as text needs them (prepareLetters); bitmap fonts and character
// maps know all theirs from the start. An atlas lives while something holds it (the labels
// drawing with it): the cache that shares atlases does not keep them alive.
class FontAtlas : public Ref {
 public:
  ~FontAtlas() override;
  // Atlases alive now, of every kind.
  static size_t liveCount();
  // Whether the cache shares it (TTF files, system fonts, bitmap fonts without a sprite frame):
  // such an atlas can be asked for again by its font.
  bool isShared() const { return !_sharedKey.empty(); }

  // Makes sure every character of `text` the font has is in a page; false when a page could
  // not be updated.
  virtual bool prepareLetters(const std::u32string& text);
  // Null for a character the font does not have.
  const FontLetter* letter(char32_t code) const;
  // Records that a text asked for `code`, which the font does not have; true only the first
  // time for the font's file (and face in it), so that the font's gap is reported once however
  // often labels lay it out and however many atlases of the font come and go.
  bool firstMissing(char32_t code);
  // The font as it was named (a file, a family name); empty for a character map.
  const std::string& fontName() const { return _fontName; }
  Texture2D* page(int index) const;
  size_t pageCount() const { return _pages.size(); }
  float getLineHeight() const { return _lineHeight; }
  // The pen's move between two characters laid out next to each other, 0 without a pair.
  virtual float kerning(char32_t left, char32_t right) const;
  // Pages hold coverage in alpha only (drawn tinted with "gale.label"), or colour images.
  bool hasAlphaPages() const { return _alphaPages; }
  // The size the font was made at (bitmap fonts: their info size).
  float getFontSize() const { return _fontSize; }

  // Shaped copies of the glyphs for text effects (outlines, soft shadows, glows), in the same
  // pages as the glyphs. Only fonts with outlines (TTF files, system fonts) have them; bitmap
  // fonts and character maps say false and give no copies. A shape is held by the labels that
  // draw with it: copies are made while it is held, and the last release drops them and gives
  // their space to later glyphs and copies.
  virtual bool canShapeGlyphs() const { return false; }
  virtual void holdShape(GlyphShape shape);
  virtual void releaseShape(GlyphShape shape);
  // Makes the held shape's copies of the characters of `text` that prepareLetters gave a
  // glyph; false when the shape is not held or a page could not be updated.
  virtual bool prepareShapedLetters(const std::u32string& text, GlyphShape shape);
  // Null when the shape is not held, the character has no copy yet or its copy has no ink. The
  // copy's offsets place it against the pen like the glyph's own.
  virtual const FontLetter* shapedLetter(char32_t code, GlyphShape shape) const;
  // Shapes held now.
  virtual size_t heldShapeCount() const { return 0; }

  // The image of the character's glyph as the pages hold it, read from the font again (for text
  // drawn without the GL pages); only fonts with outlines have it: false for others and for a
  // character the font lacks.
  virtual bool glyphCoverage(char32_t code, GlyphCoverage* out) const;

 protected:
  FontAtlas();

  std::unordered_map<char32_t, FontLetter> _letters;
  std::vector<RefPtr<Texture2D>> _pages;
  std::unordered_map<uint64_t, float> _kerning;  // pairs a bitmap font lists
  std::string _fontName;
  std::string _fontKey;  // the font's file (and face) for firstMissing; empty: the atlas itself
  std::unordered_set<char32_t> _missingReported;
  float _lineHeight = 0.0f;
  float _fontSize = 0.0f;
  bool _alphaPages = false;

 private:
  friend class FontAtlasCache;
  std::string _sharedKey;  // under which the cache shares it; empty when not shared
};

// Atlases are shared by every label that uses the same font the same way, for as long as one of
// them holds it. A new atlas comes autoreleased: whoever keeps it retains it.
namespace fontatlas {
// A TTF file (through the search paths) or a family name (through fontconfig), drawn at `size`
// rounded to whole pixels (so sizes that draw alike share an atlas), prepared with a glyph set
// (ASCII, NeHe or the custom text); a font of bitmaps only that lacks the size draws its nearest
// one scaled (logged). Null, logged, for a size that rounds to under 1 or over 512 pixels or a
// font that cannot be loaded.
FontAtlas* ttf(const std::string& font, float size, GlyphCollection glyphs,
               const std::string& customGlyphs);
// Whether ttf draws at `size`: it rounds to 1 to 512 pixels.
bool drawableSize(float size);
// A bitmap font description (.fnt text); its pages through the texture cache, or the given
// sprite frame's texture with the frame's rectangle moved by `imageOffset`. Null, logged, for a
// file that cannot be read or has no usable character.
FontAtlas* bitmapFont(const std::string& file, SpriteFrame* frame, const Vec2& imageOffset);
// Equal cells of a texture, row by row from the top left, the first holding `startChar`.
FontAtlas* charMap(Texture2D* texture, int itemWidth, int itemHeight, int startChar);
// Atlases go with their last label; what they leave for later goes here: the few pages of dead
// atlases kept for new ones.
void purgeUnused();
// Pages kept for new atlases now.
size_t sparePageCount();
}  // namespace fontatlas

}  // namespace gale
