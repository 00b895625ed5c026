/*
 * Lays text out as placed letters and draws them as textured quads coloured for the label's
 * shadow, outline or glow. Setters only record state and mark the content or the quads dirty;
 * ensureLaidOut() then takes the font atlas if needed and runs layOut(), which fills the letters,
 * line widths and line tops. On drawing, buildQuads() turns those into batches in label space,
 * ordered shadow, effect, text, and draw() transforms a copy of them and queues the commands.
 * Shapes held in an atlas must be released before the label changes to another atlas. LabelTTF is
 * a node that wraps one Label and takes its size.
 */
#include "engine/2d/Label.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/2d/FontAtlas.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/FontFaces.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

namespace {

// Quads per batch command: four vertices each within 16-bit indices.
constexpr size_t kMaxQuadsPerBatch = 16383;

// Runs `init` on a new label and returns it autoreleased, so a caller that keeps it must retain
// it. When `init` returns false the only reference is released and the result is null.
template <typename Init>
Label* makeLabel(Init init) {
  auto* label = new Label();
  if (!init(label)) {
    label->release();
    return nullptr;
  }
  label->autorelease();
  return label;
}

// Multiplies two bytes as fractions of 255, rounding down: 128 and 128 give 16384 / 255 = 64, and
// 255 leaves the other value unchanged. The product is an int, so it cannot overflow.
uint8_t mul(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * b / 255); }

Color4B toBytes(const Color4F& c) { return Color4B(c); }

// Outline sizes and blur radii: 0 to the largest shape, 0 for what is not a number.
float effectSize(float size) {
  return std::isfinite(size) ? std::clamp(size, 0.0f, static_cast<float>(kMaxGlyphShapeSize))
                             : 0.0f;
}

// Takes plain ints because a cast can give an enum a value outside its names. `caller` only names
// the method in the log.
bool validAlignment(int h, int v, const char* caller) {
  if (h < 0 || h > 2 || v < 0 || v > 2) {
    log("Label::%s: alignment %d, %d is not one of 0, 1, 2", caller, h, v);
    return false;
  }
  return true;
}

}  // namespace

// --- factories ---------------------------------------------------------------------------------

Label* Label::create() {
  return makeLabel([](Label* label) {
    // Setting the name to itself turns the fresh label into a system font label and marks its font
    // as still to be loaded, so the atlas is taken at the first layout.
    label->setSystemFontName(label->getSystemFontName());
    return true;
  });
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment,
                                   TextVAlignment vAlignment) {
  return makeLabel([&](Label* label) {
    // The setters return nothing, so the size is read back to see whether it was taken. Calling
    // systemAtlas() loads the font now instead of at the first layout, so a font that fails gives
    // a null label here.
    label->setSystemFontName(font);
    label->setSystemFontSize(fontSize);
    // A size the setter refused (logged) makes no label.
    if (label->getSystemFontSize() != fontSize || label->systemAtlas() == nullptr) return false;
    label->setDimensions(dimensions.width, dimensions.height);
    label->setString(text);
    label->setAlignment(hAlignment, vAlignment);
    return true;
  });
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment,
                            TextVAlignment vAlignment) {
  return makeLabel([&](Label* label) {
    return label->initWithTTF(text, fontFile, fontSize, dimensions, hAlignment, vAlignment);
  });
}

Label* Label::createWithTTF(const TTFConfig& config, const std::string& text,
                            TextHAlignment hAlignment, int maxLineWidth) {
  return makeLabel(
      [&](Label* label) { return label->initWithTTF(config, text, hAlignment, maxLineWidth); });
}

Label* Label::createWithBMFont(const std::string& bmfontPath, const std::string& text,
                               SpriteFrame* frame, const TextHAlignment& hAlignment,
                               int maxLineWidth, const Vec2& imageOffset) {
  return makeLabel([&](Label* label) {
    // Size 0 means the size the atlas itself reports, so the font is drawn unscaled.
    if (!label->setBMFontFilePath(bmfontPath, frame, imageOffset, 0)) return false;
    label->setMaxLineWidth(static_cast<float>(maxLineWidth));
    label->setString(text);
    label->setAlignment(hAlignment);
    return true;
  });
}

Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                int startCharMap) {
  return makeLabel([&](Label* label) {
    return label->setCharMap(charMapFile, itemWidth, itemHeight, startCharMap);
  });
}

Label* Label::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight,
                                int startCharMap) {
  return makeLabel([&](Label* label) {
    return label->setCharMap(texture, itemWidth, itemHeight, startCharMap);
  });
}

Label* Label::createWithCharMap(const std::string& plistFile) {
  return makeLabel([&](Label* label) { return label->setCharMap(plistFile); });
}

Label::Label() {
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  setCascadeColorEnabled(true);
}

// Gives back the shape holds while `_atlas` is still alive: members are destroyed only after this
// body has run.
Label::~Label() { holdShapes({}); }

// --- fonts -------------------------------------------------------------------------------------

bool Label::useAtlas(FontAtlas* atlas, FontType type) {
  // Refused before anything is changed, so a font that fails to load here leaves the label with
  // the one it had.
  if (atlas == nullptr) return false;
  // Holds can only be released on the atlas they were taken from, and the batches still refer to
  // its textures, so both go before the pointer changes.
  if (atlas != _atlas.get()) {
    holdShapes({});
    dropQuads();
  }
  _atlas = RefPtr<FontAtlas>(atlas);
  _atlasLetGo = false;
  _fontType = type;
  // The blend function follows the font's pages until setBlendFunc() has been called. Alpha-only
  // pages are never premultiplied; a colour atlas without a first page counts as premultiplied.
  if (!_blendFuncSet) {
    Texture2D* page = atlas->page(0);
    const bool premultiplied =
        !atlas->hasAlphaPages() && (page == nullptr || page->hasPremultipliedAlpha());
    _blendFunc =
        premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
  }
  // Letter sprites show images of the old font.
  for (auto& entry : _letterSprites) removeChild(entry.second.get(), true);
  // The map's references kept the sprites alive while the loop above detached them; getLetter()
  // makes new ones on request.
  _letterSprites.clear();
  markContentDirty();
  return true;
}

// Called when the label stops running, so that its reference does not keep a large atlas alive.
// The font's name, size and glyph set stay in the label, and `_atlasLetGo` makes the next
// ensureLaidOut() ask for the atlas again.
void Label::letGoOfSharedAtlas() {
  // Only atlases that rasterise their own pages: a bitmap font's pages belong to the texture
  // cache and its atlas is small.
  if (!_atlas || !_atlas->isShared() ||
      (_fontType != FontType::TTF && _fontType != FontType::SYSTEM))
    return;
  holdShapes({});
  // Kept to the end of the frame, for a label moved to another parent or a new label of the
  // same font in this frame.
  _atlas->retain();
  _atlas->autorelease();
  // Only the label's own reference ends here; the retain and autorelease pair above keeps the
  // atlas until the pool is drained.
  _atlas = RefPtr<FontAtlas>();
  _atlasLetGo = true;
  // The batches hold references to the page textures, which would otherwise outlive the label's
  // use of the atlas.
  dropQuads();
  markContentDirty();
}

// Forgets the built quads without clearing their arrays. Textures are held only by the batches in
// use, so the loop stops at `_batchesUsed`.
void Label::dropQuads() {
  for (size_t i = 0; i < _batchesUsed; ++i) _batches[i].texture = RefPtr<Texture2D>();
  _batchesUsed = 0;
  _quadsDirty = true;
}

void Label::takeSharedAtlasAgain() {
  // Cleared before loading, so an atlas that can no longer be had is asked for once and not at
  // every layout. The label then has no atlas and draws no text.
  _atlasLetGo = false;
  FontAtlas* atlas = nullptr;
  if (_fontType == FontType::TTF) {
    atlas = fontatlas::ttf(_ttfConfig.fontFilePath, _ttfConfig.fontSize, _ttfConfig.glyphs,
                           _customGlyphs);
  } else if (_fontType == FontType::SYSTEM && !_systemFontDirty) {
    // (A system font changed meanwhile is taken by systemAtlas.)
    atlas = fontatlas::ttf(_systemFont, _systemFontSize, GlyphCollection::DYNAMIC, std::string());
  }
  // Set directly instead of through useAtlas(): the font is the same, so letter sprites and the
  // blend function stay. The layout that follows points the sprites at the new pages.
  _atlas = RefPtr<FontAtlas>(atlas);
  markContentDirty();
}

// Loads the system font when it is first needed, so changing the name and then the size costs one
// load. Returns null for a label whose font is of another type.
FontAtlas* Label::systemAtlas() {
  // A font that did not load is not asked for again until the font changes.
  if (_fontType == FontType::SYSTEM && _systemFontDirty) {
    _systemFontDirty = false;
    FontAtlas* atlas =
        fontatlas::ttf(_systemFont, _systemFontSize, GlyphCollection::DYNAMIC, std::string());
    if (atlas != nullptr) {
      useAtlas(atlas, FontType::SYSTEM);
    } else {
      // The old font goes too: the label then draws nothing instead of showing text in a font that
      // is no longer set.
      holdShapes({});
      _atlas = RefPtr<FontAtlas>();
    }
  }
  return _fontType == FontType::SYSTEM ? _atlas.get() : nullptr;
}

bool Label::initWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                        const Size& dimensions, TextHAlignment hAlignment,
                        TextVAlignment vAlignment) {
  TTFConfig config(fontFile, fontSize);
  // The font comes first: when it fails, the method returns before the text, size and alignment
  // are touched.
  if (!setTTFConfig(config)) return false;
  setDimensions(dimensions.width, dimensions.height);
  setString(text);
  setAlignment(hAlignment, vAlignment);
  return true;
}

bool Label::initWithTTF(const TTFConfig& config, const std::string& text, TextHAlignment hAlignment,
                        int maxLineWidth) {
  if (!setTTFConfig(config)) return false;
  setMaxLineWidth(static_cast<float>(maxLineWidth));
  setString(text);
  setAlignment(hAlignment);
  return true;
}

bool Label::setTTFConfig(const TTFConfig& config) {
  // Copied up front because the pointer in `config` may lead to this label's own `_customGlyphs`,
  // which is overwritten below.
  const std::string custom = config.customGlyphs != nullptr ? config.customGlyphs : "";
  FontAtlas* atlas = fontatlas::ttf(config.fontFilePath, config.fontSize, config.glyphs, custom);
  if (!useAtlas(atlas, FontType::TTF)) return false;
  _ttfConfig = config;
  // The configuration's glyph text lives with the label.
  _customGlyphs = custom;
  // The copied pointer still leads to the caller's text. It must be aimed at the label's string
  // again after each change of `_customGlyphs`, since an assignment can move the string's buffer.
  _ttfConfig.customGlyphs = _customGlyphs.c_str();
  // Size 0 leaves the current effect alone. No effectsChanged() is needed, because useAtlas() has
  // already asked for a new layout.
  if (config.outlineSize > 0) {
    _outlineSize = static_cast<float>(std::min(config.outlineSize, kMaxGlyphShapeSize));
    _effectType = LabelEffect::OUTLINE;
  }
  return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, SpriteFrame* frame,
                              const Vec2& imageOffset, float fontSize) {
  FontAtlas* atlas = fontatlas::bitmapFont(bmfontFilePath, frame, imageOffset);
  if (!useAtlas(atlas, FontType::BMFONT)) return false;
  _bmFontPath = bmfontFilePath;
  // layOut() divides this by the atlas's size to get the scale: 48 with an atlas of 32 draws the
  // letters at 1.5.
  _bmFontSize = fontSize > 0 ? fontSize : atlas->getFontSize();
  return true;
}

void Label::setBMFontSize(float fontSize) {
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too; infinity is caught by the second test.
  if (!(fontSize > 0) || !std::isfinite(fontSize)) {
    log("Label::setBMFontSize: %g is not a size", static_cast<double>(fontSize));
    return;
  }
  _bmFontSize = fontSize;
  markContentDirty();
}

bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                       int startCharMap) {
  TextureCache* cache = Director::getInstance()->getTextureCache();
  Texture2D* texture = cache != nullptr ? cache->addImage(charMapFile) : nullptr;
  if (texture == nullptr) {
    log("Label::setCharMap: cannot load \"%s\"", charMapFile.c_str());
    return false;
  }
  return setCharMap(texture, itemWidth, itemHeight, startCharMap);
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap) {
  return useAtlas(fontatlas::charMap(texture, itemWidth, itemHeight, startCharMap),
                  FontType::CHARMAP);
}

bool Label::setCharMap(const std::string& plistFile) {
  FileUtils* files = FileUtils::getInstance();
  ValueMap map = files->getValueMapFromFile(plistFile);
  // Gives a null Value for a missing key, so the four required entries can be checked together
  // before any of them is converted.
  auto get = [&map](const char* key) {
    auto it = map.find(key);
    return it != map.end() ? it->second : Value();
  };
  const Value texture = get("textureFilename");
  const Value width = get("itemWidth");
  const Value height = get("itemHeight");
  const Value first = get("firstChar");
  if (texture.isNull() || width.isNull() || height.isNull() || first.isNull()) {
    log("Label::setCharMap: \"%s\" lacks textureFilename, itemWidth, itemHeight or firstChar",
        plistFile.c_str());
    return false;
  }
  const std::string path = files->fullPathForFilename(plistFile);
  // The texture is named relative to the plist: "fonts/digits.plist" gives "fonts/". Without a
  // slash, npos + 1 wraps to 0 and the folder is empty.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  return setCharMap(folder + texture.asString(), width.asInt(), height.asInt(), first.asInt());
}

// On a label with a TTF, bitmap or character map font the name is only stored; the label does not
// switch to the system font. The atlas is loaded later by systemAtlas().
void Label::setSystemFontName(const std::string& font) {
  _systemFont = font;
  if (_fontType == FontType::NONE || _fontType == FontType::SYSTEM) {
    _fontType = FontType::SYSTEM;
    _systemFontDirty = true;
    markContentDirty();
  }
}

void Label::setSystemFontSize(float fontSize) {
  // Refused here, with the old size kept, rather than by the atlas, which would leave the label
  // drawing nothing.
  if (!fontatlas::drawableSize(fontSize)) {
    log("Label::setSystemFontSize: %g is not a size the font can be drawn at (1 to 512 pixels); "
        "the size stays %g",
        static_cast<double>(fontSize), static_cast<double>(_systemFontSize));
    return;
  }
  _systemFontSize = fontSize;
  if (_fontType == FontType::NONE || _fontType == FontType::SYSTEM) {
    _fontType = FontType::SYSTEM;
    _systemFontDirty = true;
    markContentDirty();
  }
}

// Switches the label to the system font whatever font it had. Values that cannot be used are
// logged and the old ones kept, while the rest of the definition still applies.
void Label::setFontDefinition(const FontDefinition& definition) {
  _fontType = FontType::SYSTEM;
  _systemFont = definition.fontName;
  // 0 keeps the size.
  if (fontatlas::drawableSize(static_cast<float>(definition.fontSize))) {
    _systemFontSize = static_cast<float>(definition.fontSize);
  } else if (definition.fontSize != 0) {
    log("Label::setFontDefinition: %d is not a size the font can be drawn at (1 to 512 pixels); "
        "the size stays %g",
        definition.fontSize, static_cast<double>(_systemFontSize));
  }
  _systemFontDirty = true;
  if (validAlignment(static_cast<int>(definition.alignment),
                     static_cast<int>(definition.vertAlignment), "setFontDefinition")) {
    _hAlignment = definition.alignment;
    _vAlignment = definition.vertAlignment;
  }
  setDimensions(definition.dimensions.width, definition.dimensions.height);
  _textColor = Color4B(definition.fontFillColor, definition.fontAlpha);
  _shadowEnabled = definition.shadow.enabled;
  if (_shadowEnabled) {
    // The definition carries an opacity but no colour for the shadow, so it is black.
    _shadowOffset = definition.shadow.offset;
    _shadowBlurRadius = effectSize(definition.shadow.blur);
    _shadowColor = Color4F(0, 0, 0, definition.shadow.opacity);
  }
  // A definition without a stroke takes away an outline but leaves a glow, because both share
  // `_effectType`.
  if (definition.stroke.enabled) {
    _effectType = LabelEffect::OUTLINE;
    _outlineSize = effectSize(definition.stroke.size);
    _effectColor = Color4F(Color4B(definition.stroke.color, definition.stroke.alpha));
  } else if (_effectType == LabelEffect::OUTLINE) {
    _effectType = LabelEffect::NORMAL;
    _outlineSize = 0;
  }
  _wrapEnabled = definition.enableWrap;
  // A new layout also marks the quads dirty, which covers the colours and effects set above.
  markContentDirty();
}

// Builds the definition from the label's current fields without laying anything out. The size is
// cut to a whole number, so 17.5 reads back as 17.
FontDefinition Label::getFontDefinition() const {
  FontDefinition definition;
  definition.fontName = _systemFont;
  definition.fontSize = static_cast<int>(_systemFontSize);
  definition.alignment = _hAlignment;
  definition.vertAlignment = _vAlignment;
  definition.dimensions = _dimensions;
  definition.fontFillColor = Color3B(_textColor);
  definition.fontAlpha = _textColor.a;
  definition.shadow.enabled = _shadowEnabled;
  definition.shadow.offset = _shadowOffset;
  definition.shadow.blur = _shadowBlurRadius;
  definition.shadow.opacity = _shadowColor.a;
  definition.stroke.enabled = _effectType == LabelEffect::OUTLINE && _outlineSize > 0;
  definition.stroke.color = Color3B(_effectColor);
  definition.stroke.alpha = Color4B(_effectColor).a;
  definition.stroke.size = _outlineSize;
  definition.enableWrap = _wrapEnabled;
  return definition;
}

// --- text and layout ---------------------------------------------------------------------------

void Label::setString(const std::string& text) {
  // An unchanged text keeps its layout and quads. The second test still lets the call through if
  // the decoded text is empty while the given one is not, or the other way round.
  if (text == _utf8Text && !_text.empty() == !text.empty()) return;
  bool valid = true;
  // Decoding to one element per code point is what gives letters, carets and getLetter() their
  // indices: "é" is two bytes in UTF-8 but one index here.
  _text = decodeUtf8(text, &valid);
  if (!valid) log("Label::setString: the text is not valid UTF-8; bad bytes show as U+FFFD");
  _utf8Text = text;
  markContentDirty();
}

// Finds the place between characters that is nearest to `point`, given in the label's own space.
// It first picks a line, then the first letter of that line whose middle lies right of the point.
// An empty text gives 0.
int Label::characterBoundaryAt(const Vec2& point) {
  ensureLaidOut();
  if (_letters.empty()) return 0;
  // The line whose letters' vertical middle lies nearest the point.
  int line = _letters.front().line;
  float best = std::numeric_limits<float>::infinity();
  for (const PlacedLetter& letter : _letters) {
    // The strict comparison below lets the earlier line win a tie.
    const float distance = std::fabs(letter.position.y + letter.size.height / 2 - point.y);
    if (distance < best) {
      best = distance;
      line = letter.line;
    }
  }
  // Letters keep their characters' indices: line breaks and characters the font lacks have no
  // letter of their own.
  int boundary = -1;
  for (const PlacedLetter& letter : _letters) {
    if (letter.line != line) continue;
    // Each letter is split at half its advance: with the pen at 10 and an advance of 8 the limit
    // is 14, so x = 13 gives the boundary before the letter and x = 15 goes on to the next one.
    if (point.x < letter.pen + letter.advance / 2) return letter.index;
    boundary = letter.index + 1;
  }
  // Right of the line's last letter: after it (before the line break that ends the line), or
  // the end of the text on the last line.
  const int length = static_cast<int>(_text.size());
  if (line == _letters.back().line) return length;
  while (boundary >= 0 && boundary < length && _text[static_cast<size_t>(boundary)] != U'\n')
    ++boundary;
  return std::min(std::max(boundary, 0), length);
}

// Returns the lower end of a caret standing at `boundary`, in the label's space, and its height
// through `height` when that is not null.
Vec2 Label::caretPosition(int boundary, float* height) {
  ensureLaidOut();
  // Line tops are a line height plus the spacing apart, so the spacing is taken off again below:
  // tops at 100 and 70 with a spacing of 6 give a height of 24. With a single line there is no
  // distance to measure and `ownHeight` is used.
  const float lineHeight = _lineTops.size() > 1 ? _lineTops[0] - _lineTops[1] : 0.0f;
  // Uses the growth of the last layout, so the caret matches the letters as they stand.
  const float ownHeight = _lineHeight > 0 ? _lineHeight
                          : _atlas ? (_atlas->getLineHeight() + 2.0f * _laidOutGrowth) * _scale
                                   : 0.0f;
  if (height != nullptr) *height = lineHeight > 0 ? lineHeight - _lineSpacing : ownHeight;
  // An empty text still has one line when there is an atlas; without one there are no line tops,
  // and the caret hangs from the top of the box.
  if (_letters.empty()) {
    float x = 0.0f;
    if (_hAlignment == TextHAlignment::CENTER) x = _contentSize.width / 2;
    if (_hAlignment == TextHAlignment::RIGHT) x = _contentSize.width;
    const float top = _lineTops.empty() ? _contentSize.height : _lineTops.front();
    return Vec2(x, top - ownHeight);
  }
  // The first letter at or after the boundary stands where the caret does; past the last one,
  // the caret follows the last letter of the text.
  const PlacedLetter* after = nullptr;
  for (const PlacedLetter& letter : _letters) {
    if (letter.index >= boundary) {
      after = &letter;
      break;
    }
  }
  const PlacedLetter& letter = after ? *after : _letters.back();
  const float x = after ? letter.pen : letter.pen + letter.advance;
  const float top = _lineTops[static_cast<size_t>(letter.line)];
  return Vec2(x, top - ownHeight);
}

// Counts code points, line breaks and characters the font lacks included, so it can exceed the
// number of placed letters.
int Label::getStringLength() { return static_cast<int>(_text.size()); }

int Label::getStringNumLines() {
  ensureLaidOut();
  return _numLines;
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment) {
  if (!validAlignment(static_cast<int>(hAlignment), static_cast<int>(vAlignment), "setAlignment"))
    return;
  // Setting the same alignment again costs no layout.
  if (hAlignment == _hAlignment && vAlignment == _vAlignment) return;
  _hAlignment = hAlignment;
  _vAlignment = vAlignment;
  markContentDirty();
}

void Label::setDimensions(float width, float height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) {
    log("Label::setDimensions: %g x %g is not a size", static_cast<double>(width),
        static_cast<double>(height));
    return;
  }
  // A side of 0 is left free: layOut() then takes the text's own width or height for it.
  _dimensions = Size(width, height);
  markContentDirty();
}

void Label::setMaxLineWidth(float maxLineWidth) {
  if (!std::isfinite(maxLineWidth) || maxLineWidth < 0) {
    log("Label::setMaxLineWidth: %g is not a width", static_cast<double>(maxLineWidth));
    return;
  }
  // Used for wrapping only while the dimensions have no width; see `boxWidth` in layOut().
  _maxLineWidth = maxLineWidth;
  markContentDirty();
}

void Label::enableWrap(bool enable) {
  _wrapEnabled = enable;
  markContentDirty();
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace) {
  _lineBreakWithoutSpace = breakWithoutSpace;
  markContentDirty();
}

void Label::setLineHeight(float height) {
  if (!std::isfinite(height) || height < 0) {
    log("Label::setLineHeight: %g is not a height", static_cast<double>(height));
    return;
  }
  // 0 gives the height back to the font. Any other value is used as it is, without the layout's
  // scale.
  _lineHeight = height;
  markContentDirty();
}

float Label::getLineHeight() const {
  if (_lineHeight > 0) return _lineHeight;
  // At the scale of the layout (a bitmap font's size, shrinking), so lay out what changed first.
  const_cast<Label*>(this)->ensureLaidOut();
  return _atlas ? (_atlas->getLineHeight() + 2.0f * static_cast<float>(outlineGrowth())) * _scale
                : 0.0f;
}

void Label::setLineSpacing(float spacing) {
  if (!std::isfinite(spacing)) {
    log("Label::setLineSpacing: the spacing is not a number");
    return;
  }
  // May be negative, which moves the lines closer together.
  _lineSpacing = spacing;
  markContentDirty();
}

// The extra space is added after each letter in the label's units; unlike the font's own kerning
// it is not scaled.
void Label::setAdditionalKerning(float space) {
  if (!std::isfinite(space)) {
    log("Label::setAdditionalKerning: the kerning is not a number");
    return;
  }
  _additionalKerning = space;
  markContentDirty();
}

void Label::setOverflow(Overflow overflow) {
  // Checked as an int because a cast can bring in a value outside the enum.
  const int value = static_cast<int>(overflow);
  if (value < 0 || value > 3) {
    log("Label::setOverflow: %d is not an overflow (0 to 3)", value);
    return;
  }
  _overflow = overflow;
  markContentDirty();
}

void Label::updateContent() {
  markContentDirty();
  ensureLaidOut();
}

// The order matters: taking an atlas, whether again or for a changed system font, marks the
// content dirty, so both steps come before the test for a layout. Methods that read letters or
// line tops call this first.
void Label::ensureLaidOut() {
  if (_atlasLetGo) takeSharedAtlasAgain();
  if (_fontType == FontType::SYSTEM) systemAtlas();
  if (_contentDirty) layOut();
}

// The size is a result of the layout, so pending changes are laid out first; the const_cast is
// there because the method is const.
const Size& Label::getContentSize() const {
  const_cast<Label*>(this)->ensureLaidOut();
  return _contentSize;
}

// Works in two stages. `place` breaks the text into lines with positions relative to each line,
// repeated at smaller scales when the text must shrink; then the alignment moves every letter into
// the label's space, with y upwards from the bottom.
void Label::layOut() {
  // Cleared at the start, so a call made from inside the layout that asks for the content size
  // returns instead of starting another layout.
  _contentDirty = false;
  _quadsDirty = true;
  _letters.clear();
  _lineWidths.clear();
  _lineTops.clear();
  _numLines = 0;
  FontAtlas* atlas = _atlas.get();
  // Without a font there are no letters and no lines, and the label is as large as its dimensions.
  if (atlas == nullptr) {
    setContentSize(_dimensions);
    return;
  }
  atlas->prepareLetters(_text);
  // An outline needs room on every side of each letter.
  _laidOutGrowth = outlineGrowth();
  const float grow = static_cast<float>(_laidOutGrowth);
  // Only bitmap fonts are resized from the atlas's size: `_bmFontSize` 48 over an atlas size of 32
  // gives 1.5.
  float base = 1.0f;
  if (_fontType == FontType::BMFONT && _bmFontSize > 0 && atlas->getFontSize() > 0)
    base = _bmFontSize / atlas->getFontSize();
  // The width of the dimensions wins over the maximum line width; with neither, lines end only at
  // line feeds.
  const float boxWidth = _dimensions.width > 0 ? _dimensions.width : _maxLineWidth;
  const bool limitWidth = _wrapEnabled && boxWidth > 0;

  // Places the letters at `scale` into lines; returns the text's height.
  auto place = [&](float scale) {
    // Starts from nothing each time, since a smaller scale can break the lines elsewhere.
    // `_lineTops` is filled only after the last call.
    _letters.clear();
    _lineWidths.clear();
    const float lineHeight =
        _lineHeight > 0 ? _lineHeight : (atlas->getLineHeight() + 2.0f * grow) * scale;
    std::vector<PlacedLetter> line;
    float pen = 0.0f;
    int lineIndex = 0;
    // 0 means there is no letter to kern against, as at the start of the text and after a line
    // feed.
    char32_t previous = 0;
    // Where a letter drawn from `left` with `width` ends, outline included. A line's width is
    // its letters' furthest end, and a letter that would end past the box starts a new line:
    // one measure for both, so a text laid out at its own width keeps its lines.
    auto drawnRight = [&](float left, float width) { return left + width + grow * scale; };
    // Ends the line after its first `count` letters; the rest stay in `line` for the next one.
    auto finishLine = [&](size_t count) {
      const auto end = line.begin() + static_cast<std::ptrdiff_t>(count);
      float width = 0.0f;
      for (auto l = line.begin(); l != end; ++l) {
        // Spaces do not count, so a line broken after a space is neither measured nor centred with
        // that space.
        if (l->code != U' ') width = std::max(width, drawnRight(l->position.x, l->size.width));
        l->line = lineIndex;
      }
      _letters.insert(_letters.end(), line.begin(), end);
      line.erase(line.begin(), end);
      _lineWidths.push_back(width);
      ++lineIndex;
    };
    for (size_t index = 0; index < _text.size(); ++index) {
      const char32_t code = _text[index];
      // A carriage return before a line feed is part of the line break.
      if (code == U'\r' && index + 1 < _text.size() && _text[index + 1] == U'\n') continue;
      if (code == U'\n') {
        // Also ends a line that has no letters, which then has width 0 but keeps its height: "a",
        // two line feeds and "b" make three lines.
        finishLine(line.size());
        pen = 0.0f;
        previous = 0;
        continue;
      }
      const FontLetter* glyph = atlas->letter(code);
      if (glyph == nullptr) {
        if (atlas->firstMissing(code)) {
          if (atlas->fontName().empty())
            log("Label: the character map has no character U+%04X; such characters are skipped",
                static_cast<unsigned>(code));
          else
            log("Label: the font \"%s\" has no character U+%04X; such characters are skipped",
                atlas->fontName().c_str(), static_cast<unsigned>(code));
        }
        // The pen and `previous` are left alone, so the letters on either side close up and are
        // kerned against each other.
        continue;
      }
      // Kerning moves this letter against the one before it.
      if (previous != 0) pen += atlas->kerning(previous, code) * scale;
      // With a glyph advance of 10, a growth of 2, a scale of 1.5 and a kerning of 1 this is (10 +
      // 4) * 1.5 + 1 = 22.
      const float advance = (glyph->advance + 2.0f * grow) * scale + _additionalKerning;
      const bool inked = glyph->rect.size.width > 0 && glyph->rect.size.height > 0;
      // x from the pen; a letter without ink (a space) takes its advance.
      const float inkLeft = (glyph->offsetX + grow) * scale;
      const float inkWidth = (inked ? glyph->rect.size.width : glyph->advance) * scale;
      // The first letter of a line is placed even when it is wider than the box, so every line
      // takes at least one letter. A space never starts a new line; it may run past the edge.
      if (limitWidth && !line.empty() && code != U' ' &&
          drawnRight(pen + inkLeft, inkWidth) > boxWidth) {
        // Break at the last space of the line unless breaking anywhere is allowed.
        size_t cut = line.size();
        if (!_lineBreakWithoutSpace) {
          // The cut lies just after the space, which stays on the line that ends. If no space is
          // found, `cut` keeps the whole line and the word is broken before this letter.
          for (size_t i = line.size(); i > 0; --i) {
            if (line[i - 1].code == U' ') {
              cut = i;
              break;
            }
          }
        }
        // The word after the cut is carried to the next line as it was laid out: its first pen
        // becomes 0, and the pen (already kerned against the word's last letter) moves with it.
        const float shift = cut < line.size() ? line[cut].pen : pen;
        // For "to be" with pens 0, 10, 20 and 30 where "e" at 40 does not fit, the cut is 3 and
        // the shift 30: "b" moves to 0 and "e" is placed at 10.
        finishLine(cut);
        for (PlacedLetter& l : line) {
          l.position.x -= shift;
          l.pen -= shift;
        }
        pen -= shift;
      }
      PlacedLetter placed;
      placed.code = code;
      placed.index = static_cast<int>(index);
      placed.pen = pen;
      placed.advance = advance;
      placed.inked = inked;
      placed.page = glyph->page;
      placed.rect = glyph->rect;
      // x: from the line's left; y: the image's top below the line's top (made absolute later).
      placed.position = Vec2(pen + inkLeft, (glyph->offsetY + grow) * scale);
      // A letter without ink keeps its width, which the line's measure and the caret use, but has
      // no height.
      placed.size = Size(inkWidth, inked ? glyph->rect.size.height * scale : 0.0f);
      line.push_back(placed);
      pen += advance;
      previous = code;
    }
    // The last line has no line feed to end it. An empty text therefore still has one line, with
    // width 0.
    finishLine(line.size());
    const float lines = static_cast<float>(lineIndex);
    // The spacing counts only between lines: three lines of 20 with a spacing of 5 take 70.
    return lines * lineHeight + std::max(0.0f, lines - 1.0f) * _lineSpacing;
  };

  float scale = base;
  float textHeight = place(scale);
  if (_overflow == Overflow::SHRINK && (_dimensions.width > 0 || _dimensions.height > 0)) {
    // A side of 0 sets no limit. The lambda reads `textHeight` by reference, so it sees the height
    // of the latest attempt.
    auto fits = [&]() {
      float widest = 0.0f;
      for (float w : _lineWidths) widest = std::max(widest, w);
      return (_dimensions.width <= 0 || widest <= _dimensions.width) &&
             (_dimensions.height <= 0 || textHeight <= _dimensions.height);
    };
    // Each step is nine tenths of the last, and the floor of a twentieth of the base ends the loop
    // after at most 29 more layouts. The floor is needed because some text never fits, for
    // instance when a fixed line height is taller than the box.
    while (!fits() && scale > base * 0.05f) {
      scale *= 0.9f;
      textHeight = place(scale);
    }
  }
  // Kept for everything that works from the atlas's unscaled sizes later: shaped copies, letter
  // sprites, line height and caret.
  _scale = scale;

  _numLines = static_cast<int>(_lineWidths.size());
  float widest = 0.0f;
  for (float w : _lineWidths) widest = std::max(widest, w);
  const float width = _dimensions.width > 0 ? _dimensions.width : widest;
  float height = _dimensions.height > 0 ? _dimensions.height : textHeight;
  // The text decides the height here, even when the dimensions give one.
  if (_overflow == Overflow::RESIZE_HEIGHT) height = textHeight;
  // Must stay the same formula as in `place`, or the line tops would not agree with the text
  // height.
  const float lineHeight =
      _lineHeight > 0 ? _lineHeight : (atlas->getLineHeight() + 2.0f * grow) * scale;
  // y grows upwards, so top alignment starts at the full height. Centred, a text 41 high in a box
  // of 100 starts at 100 - round(29.5) = 70; bottom aligned, it starts at its own height and so
  // ends at 0.
  float top = height;
  // Centred text starts on a whole pixel, as top and bottom aligned text does, so the glyphs
  // are not smeared across two pixels by the filter.
  if (_vAlignment == TextVAlignment::CENTER)
    top = height - std::round((height - textHeight) / 2.0f);
  if (_vAlignment == TextVAlignment::BOTTOM) top = textHeight;
  for (int i = 0; i < _numLines; ++i)
    _lineTops.push_back(top - static_cast<float>(i) * (lineHeight + _lineSpacing));

  std::vector<PlacedLetter> kept;
  kept.reserve(_letters.size());
  // Up to here x is measured from the line's left and y downwards from the line's top; this loop
  // turns both into the label's space, and `position` becomes the image's lower left corner.
  for (PlacedLetter& l : _letters) {
    float x = 0.0f;
    const float lineWidth = _lineWidths[l.line];
    if (_hAlignment == TextHAlignment::CENTER) x = std::round((width - lineWidth) / 2.0f);
    if (_hAlignment == TextHAlignment::RIGHT) x = width - lineWidth;
    // With a line top of 70, an image 5 below it and 20 high, the lower edge is at 45.
    l.position = Vec2(x + l.position.x, _lineTops[l.line] - l.position.y - l.size.height);
    l.pen += x;
    // A letter that sticks out of the box is only marked as having no ink. It stays in `_letters`,
    // so indices, caret places and line widths do not change.
    if (_overflow == Overflow::CLAMP && l.inked &&
        ((_dimensions.width > 0 && (l.position.x < 0 || l.position.x + l.size.width > width)) ||
         (_dimensions.height > 0 && (l.position.y < 0 || l.position.y + l.size.height > height))))
      l.inked = false;
    kept.push_back(l);
  }
  _letters.swap(kept);
  setContentSize(Size(width, height));

  // Letter sprites follow their characters' letters; a character that now has none (a line
  // break, a character the font lacks, past the end) hides its sprite.
  for (auto& entry : _letterSprites) {
    Sprite* sprite = entry.second.get();
    const PlacedLetter* found = letterAt(entry.first);
    sprite->setVisible(found != nullptr);
    if (found != nullptr) showLetter(sprite, *found);
  }
}

// Draws the laid out text into an 8-bit image on the CPU, rows from the top. Colour, shadow, glow,
// bold and italics play no part, an outline only adds its room, and letters with sprites of their
// own are drawn as well. The outputs are written only once all checks have passed.
bool Label::renderCoverage(int* width, int* height, std::vector<unsigned char>* coverage) {
  constexpr float kMaxSide = 4096.0f;
  ensureLaidOut();
  // (A font that did not load was logged then.)
  if (!_atlas) return false;
  if (!_atlas->canShapeGlyphs()) {
    log("Label::renderCoverage: the label's font has no outlines to draw from");
    return false;
  }
  const float w = std::ceil(_contentSize.width);
  const float h = std::ceil(_contentSize.height);
  // The negated test also refuses a size that is not a number.
  if (!(w <= kMaxSide && h <= kMaxSide)) {
    log("Label::renderCoverage: the text needs %g x %g pixels, more than %g each",
        static_cast<double>(w), static_cast<double>(h), static_cast<double>(kMaxSide));
    return false;
  }
  *width = std::max(1, static_cast<int>(w));
  *height = std::max(1, static_cast<int>(h));
  // At least one pixel, so a label without text gives a 1 x 1 image of zero coverage.
  coverage->assign(static_cast<size_t>(*width) * static_cast<size_t>(*height), 0);
  for (const PlacedLetter& l : _letters) {
    if (!l.inked) continue;
    GlyphCoverage glyph;
    if (!_atlas->glyphCoverage(l.code, &glyph)) continue;
    if (_scale != 1.0f) scaleGlyphCoverage(&glyph, _scale);
    // Where the label's quad of the letter lies, to the nearest pixel.
    const int left = static_cast<int>(std::lround(l.position.x));
    // The image counts rows from the top and the label from the bottom: in a height of 40, a
    // letter at y = 10 that is 20 high starts at row 10.
    const int top =
        static_cast<int>(std::lround(static_cast<float>(*height) - l.position.y - l.size.height));
    for (int y = 0; y < glyph.height; ++y) {
      const int py = top + y;
      if (py < 0 || py >= *height) continue;
      for (int x = 0; x < glyph.width; ++x) {
        const int px = left + x;
        if (px < 0 || px >= *width) continue;
        unsigned char& dst = (*coverage)[static_cast<size_t>(py) * static_cast<size_t>(*width) +
                                         static_cast<size_t>(px)];
        // The larger coverage wins where letters overlap; adding them could pass 255 and wrap
        // around.
        dst = std::max(dst, glyph.at(x, y));
      }
    }
  }
  return true;
}

// --- letters -----------------------------------------------------------------------------------

const Label::PlacedLetter* Label::letterAt(int index) const {
  // Letters are laid out in the text's order.
  auto found = std::lower_bound(_letters.begin(), _letters.end(), index,
                                [](const PlacedLetter& l, int i) { return l.index < i; });
  // Null for an index without a letter of its own. The pointer leads into `_letters` and is good
  // only until the next layout.
  return found != _letters.end() && found->index == index ? &*found : nullptr;
}

// Returns a sprite child standing in for one letter, made at the first request and then reused.
// From then on buildQuads() leaves that letter out and the sprite draws it. Null for a line break,
// a character the font lacks or an index outside the text.
Sprite* Label::getLetter(int index) {
  ensureLaidOut();
  const PlacedLetter* placed = letterAt(index);
  if (placed == nullptr) return nullptr;
  auto found = _letterSprites.find(index);
  if (found != _letterSprites.end()) return found->second.get();
  Sprite* sprite = Sprite::create();
  if (sprite == nullptr) return nullptr;
  // The texture rectangle is in unscaled page pixels, so the sprite carries the layout's scale.
  sprite->setScale(_scale);
  sprite->setColor(Color3B(_textColor));
  sprite->setOpacity(_textColor.a);
  showLetter(sprite, *placed);
  addChild(sprite);
  _letterSprites[index] = RefPtr<Sprite>(sprite);
  // The letter may already be in the built quads and would be drawn twice without a rebuild.
  _quadsDirty = true;
  return sprite;
}

// Gives a sprite the image and place of a letter, both for a new sprite and after every layout
// that moves the letter or puts it on another page.
void Label::showLetter(Sprite* sprite, const PlacedLetter& letter) {
  Texture2D* page = _atlas ? _atlas->page(letter.page) : nullptr;
  if (letter.inked && page != nullptr) {
    // Program and blend function depend on the page, so they are set only when the page changes.
    // Alpha pages need the label's program to be given a colour.
    if (sprite->getTexture() != page) {
      sprite->setTexture(page);
      if (_atlas->hasAlphaPages()) {
        sprite->setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL));
        sprite->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
      }
    }
    sprite->setTextureRect(letter.rect);
  } else {
    // A character without an image (a space) shows nothing.
    sprite->setTextureRect(Rect());
  }
  // Places the sprite by the letter's centre, which fits an anchor in the sprite's middle.
  sprite->setPosition(letter.position + Vec2(letter.size.width, letter.size.height) * 0.5f);
}

void Label::onExit() {
  // The node's part runs first because isRunning() is tested right after it.
  Node::onExit();
  // A script's onExit that does not pass on to the node's keeps the label running.
  if (!isRunning()) letGoOfSharedAtlas();
}

void Label::removeAllChildrenWithCleanup(bool cleanup) {
  Node::removeAllChildrenWithCleanup(cleanup);
  // The sprites are no longer children. Left in the map, they would be handed out by getLetter()
  // and their letters would stay missing from the quads.
  _letterSprites.clear();
  _quadsDirty = true;
}

// --- colour and effects ------------------------------------------------------------------------

void Label::setTextColor(const Color4B& color) {
  // Colours are stored in the vertices, so the quads are rebuilt, but no letter moves and no
  // layout is needed.
  _textColor = color;
  _quadsDirty = true;
}

void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int blurRadius) {
  if (!std::isfinite(offset.width) || !std::isfinite(offset.height)) {
    log("Label::enableShadow: the offset is not a number");
    return;
  }
  _shadowEnabled = true;
  _shadowColor = Color4F(shadowColor);
  _shadowOffset = offset;
  _shadowBlurRadius = static_cast<float>(std::clamp(blurRadius, 0, kMaxGlyphShapeSize));
  effectsChanged();
}

void Label::enableOutline(const Color4B& outlineColor, int outlineSize) {
  _effectType = LabelEffect::OUTLINE;
  _effectColor = Color4F(outlineColor);
  // A size of 0 or less keeps the size set before, or takes 1 when there is none.
  if (outlineSize > 0)
    _outlineSize = static_cast<float>(std::min(outlineSize, kMaxGlyphShapeSize));
  else if (_outlineSize <= 0)
    _outlineSize = 1.0f;
  effectsChanged();
}

void Label::enableGlow(const Color4B& glowColor) {
  // Replaces an outline, as a label has one of the two at a time. `_outlineSize` is kept, so a
  // later enableOutline() with size 0 brings that size back.
  _effectType = LabelEffect::GLOW;
  _effectColor = Color4F(glowColor);
  effectsChanged();
}

void Label::enableItalics() {
  _italics = true;
  _quadsDirty = true;
}

// Bold is a second copy of each letter one unit to the right, added in buildQuads(); line breaks
// and widths do not change.
void Label::enableBold() {
  _bold = true;
  _quadsDirty = true;
}

void Label::enableUnderline() {
  _underline = true;
  _quadsDirty = true;
}

void Label::enableStrikethrough() {
  _strikethrough = true;
  _quadsDirty = true;
}

void Label::disableEffect() { disableEffect(LabelEffect::ALL); }

void Label::disableEffect(LabelEffect effect) {
  switch (effect) {
    case LabelEffect::NORMAL:
      break;
    case LabelEffect::OUTLINE:
      if (_effectType == LabelEffect::OUTLINE) _effectType = LabelEffect::NORMAL;
      // The size is forgotten even while a glow is active, so the next enableOutline() with size 0
      // starts from 1.
      _outlineSize = 0;
      break;
    case LabelEffect::SHADOW:
      _shadowEnabled = false;
      break;
    case LabelEffect::GLOW:
      if (_effectType == LabelEffect::GLOW) _effectType = LabelEffect::NORMAL;
      break;
    case LabelEffect::ITALICS:
      _italics = false;
      break;
    case LabelEffect::BOLD:
      _bold = false;
      break;
    case LabelEffect::UNDERLINE:
      _underline = false;
      break;
    case LabelEffect::STRIKETHROUGH:
      _strikethrough = false;
      break;
    case LabelEffect::ALL:
      _effectType = LabelEffect::NORMAL;
      _outlineSize = 0;
      _shadowEnabled = _italics = _bold = _underline = _strikethrough = false;
      break;
    default:
      log("Label::disableEffect: %d is not an effect (0 to 8)", static_cast<int>(effect));
      // An unknown value changes nothing, so there is nothing to rebuild.
      return;
  }
  effectsChanged();
}

void Label::setBlendFunc(const BlendFunc& blendFunc) {
  _blendFunc = blendFunc;
  // From now on useAtlas() leaves the blend function alone when the font changes.
  _blendFuncSet = true;
}

std::string Label::getDescription() const {
  return "<Label | Tag = " + std::to_string(_tag) + ", Label = '" + _utf8Text + "'>";
}

// --- drawing -----------------------------------------------------------------------------------

int Label::outlineGrowth() const {
  // Whole pixels added on each side of a letter by an outline: 0.3 gives 1 and 2.5 gives 3. Fonts
  // that cannot shape glyphs give 0, so the layout leaves no room and the outline is drawn as a
  // ring of copies instead.
  if (_effectType != LabelEffect::OUTLINE || !(_outlineSize > 0) || !_atlas ||
      !_atlas->canShapeGlyphs())
    return 0;
  return std::clamp(static_cast<int>(std::lround(_outlineSize)), 1, kMaxGlyphShapeSize);
}

GlyphShape Label::glowShape() const {
  // A halo that keeps its proportions at every font size: grown by a twentieth of the size,
  // softened over an eighth.
  const float size = _atlas ? _atlas->getFontSize() : 0.0f;
  // A font of size 40 gets 2 and 5. At size 8 the values round to 0 and 1, and the lower limits
  // raise them to 1 and 2.
  GlyphShape shape;
  shape.dilate = std::clamp(static_cast<int>(std::lround(size / 20.0f)), 1, kMaxGlyphShapeSize);
  shape.blur = std::clamp(static_cast<int>(std::lround(size / 8.0f)), 2, kMaxGlyphShapeSize);
  return shape;
}

// Lists the shapes that buildQuads() will draw, so its conditions have to follow the ones there.
// Empty for fonts that cannot shape glyphs.
std::vector<GlyphShape> Label::wantedShapes() const {
  std::vector<GlyphShape> shapes;
  if (!_atlas || !_atlas->canShapeGlyphs()) return shapes;
  const int growth = outlineGrowth();
  if (growth > 0) shapes.push_back({growth, 0});
  if (_effectType == LabelEffect::GLOW) shapes.push_back(glowShape());
  if (_shadowEnabled && (growth > 0 || _shadowBlurRadius > 0)) {
    const GlyphShape shadow{growth, static_cast<int>(_shadowBlurRadius)};
    // A shadow without blur under an outline has the outline's own shape, {growth, 0}; listing it
    // twice would hold it twice.
    if (std::find(shapes.begin(), shapes.end(), shadow) == shapes.end()) shapes.push_back(shadow);
  }
  return shapes;
}

// Replaces the label's holds with `shapes`, pairing each hold with one release on the same atlas.
// Call it with an empty list before `_atlas` changes. Without an atlas only the list is replaced.
void Label::holdShapes(std::vector<GlyphShape> shapes) {
  if (shapes == _heldShapes) return;
  // New holds first, so a shape kept across the change is never dropped in between.
  if (_atlas) {
    for (const GlyphShape& shape : shapes) _atlas->holdShape(shape);
    for (const GlyphShape& shape : _heldShapes) _atlas->releaseShape(shape);
  }
  _heldShapes = std::move(shapes);
}

// Every effect needs new quads, but only a change in the outline's growth moves letters. Changing
// just the colour of an outline therefore keeps the layout.
void Label::effectsChanged() {
  _quadsDirty = true;
  if (outlineGrowth() != _laidOutGrowth) markContentDirty();
}

// Finds a batch for one more quad, or opens one. The search goes back only through batches of the
// same layer: joining an earlier layer would draw text below its own shadow or outline. Within a
// layer, quads may join an older batch of their page, so their order is not kept.
Label::Batch& Label::batchFor(Layer layer, Texture2D* texture) {
  for (size_t i = _batchesUsed; i > 0; --i) {
    Batch& batch = _batches[i - 1];
    if (batch.layer != layer) break;
    // Four vertices make a quad, so a full batch has 65532 of them and its highest index, 65531,
    // still fits 16 bits.
    if (batch.texture.get() == texture && batch.local.size() / 4 < kMaxQuadsPerBatch) return batch;
  }
  if (_batchesUsed == _batches.size()) _batches.emplace_back();
  // A batch past the used ones may still hold the quads of an earlier build (dropQuads only
  // forgets how many were used): it starts empty.
  Batch& batch = _batches[_batchesUsed++];
  batch.local.clear();
  batch.indices.clear();
  batch.layer = layer;
  batch.texture = RefPtr<Texture2D>(texture);
  return batch;
}

void Label::addQuad(Layer layer, Texture2D* texture, const Rect& rect, const Vec2& origin,
                    const Size& size, const Color4B& color, float italic, float shearBase) {
  // A page that is not there simply adds no quad.
  if (texture == nullptr) return;
  Batch& batch = batchFor(layer, texture);
  const float wide = static_cast<float>(texture->getPixelsWide());
  const float high = static_cast<float>(texture->getPixelsHigh());
  // `rect` is in page pixels with rows counted from the top: x = 64 on a page 256 wide gives u =
  // 0.25. The smaller v belongs to the upper edge of the quad.
  const float u0 = rect.origin.x / wide;
  const float u1 = (rect.origin.x + rect.size.width) / wide;
  const float v0 = rect.origin.y / high;
  const float v1 = (rect.origin.y + rect.size.height) / high;
  const float x0 = origin.x;
  const float y0 = origin.y;
  const float x1 = x0 + size.width;
  const float y1 = y0 + size.height;
  // The slant moves a point sideways by its height above `shearBase`: at 0.21, an edge 20 above it
  // moves 4.2 to the right and an edge on it stays.
  const float slantBottom = italic * (y0 - shearBase);
  const float slantTop = italic * (y1 - shearBase);
  const auto base = static_cast<unsigned short>(batch.local.size());
  // The order is top left, bottom left, top right, bottom right. `kQuadIndices` counts on it, here
  // and in addBar().
  batch.local.push_back({Vec3(x0 + slantTop, y1, 0), color, {u0, v0}});
  batch.local.push_back({Vec3(x0 + slantBottom, y0, 0), color, {u0, v1}});
  batch.local.push_back({Vec3(x1 + slantTop, y1, 0), color, {u1, v0}});
  batch.local.push_back({Vec3(x1 + slantBottom, y0, 0), color, {u1, v1}});
  for (unsigned short k : kQuadIndices)
    batch.indices.push_back(static_cast<unsigned short>(base + k));
}

void Label::addShapedQuad(Layer layer, const PlacedLetter& letter, GlyphShape shape,
                          const Vec2& offset, const Color4B& color, float italic) {
  // Places the shaped copy relative to the plain letter by the difference of their offsets, so an
  // outline or shadow lines up with the letter whatever the growth and blur. Either glyph missing
  // adds nothing.
  const FontLetter* glyph = _atlas->letter(letter.code);
  const FontLetter* copy = _atlas->shapedLetter(letter.code, shape);
  if (glyph == nullptr || copy == nullptr) return;
  const Size size(copy->rect.size.width * _scale, copy->rect.size.height * _scale);
  // Offsets run downwards: a copy with offsetY 3 beside a letter with 5 starts 2 higher at scale
  // 1, which is the room its outline takes above.
  const float top =
      letter.position.y + letter.size.height - (copy->offsetY - glyph->offsetY) * _scale;
  const Vec2 origin(letter.position.x + (copy->offsetX - glyph->offsetX) * _scale + offset.x,
                    top - size.height + offset.y);
  // The slant starts from the plain letter's lower edge, not the larger copy's, so both lean by
  // the same amount at the same height.
  addQuad(layer, _atlas->page(copy->page), copy->rect, origin, size, color, italic,
          letter.position.y + offset.y);
}

// Adds an untextured rectangle whose lower edge is at `y`. Bars have their own arrays because they
// are drawn by the colour program and not from a font page.
void Label::addBar(float x0, float x1, float y, float thickness, const Color4B& color) {
  const auto base = static_cast<unsigned short>(_barsLocal.size());
  _barsLocal.push_back({Vec3(x0, y + thickness, 0), color, {}});
  _barsLocal.push_back({Vec3(x0, y, 0), color, {}});
  _barsLocal.push_back({Vec3(x1, y + thickness, 0), color, {}});
  _barsLocal.push_back({Vec3(x1, y, 0), color, {}});
  for (unsigned short k : kQuadIndices)
    _barIndices.push_back(static_cast<unsigned short>(base + k));
}

// Rebuilds every quad from the current layout. Passes run from back to front, since batchFor()
// keeps the layers in the order they first appear. The letters must already be laid out.
void Label::buildQuads() {
  _quadsDirty = false;
  _worldDirty = true;
  for (size_t i = 0; i < _batchesUsed; ++i) {
    _batches[i].local.clear();
    _batches[i].indices.clear();
    _batches[i].texture = RefPtr<Texture2D>();
  }
  _batchesUsed = 0;
  _barsLocal.clear();
  _barIndices.clear();
  // Runs before the test for an atlas, so that a label that has lost its font also ends with an
  // empty list.
  holdShapes(wantedShapes());
  if (!_atlas) return;
  for (const GlyphShape& shape : _heldShapes) _atlas->prepareShapedLetters(_text, shape);
  const bool alphaPages = _atlas->hasAlphaPages();
  // With colour pages and a source factor of GL_ONE the blending does not multiply by alpha, so
  // the vertex colours must already be multiplied.
  const bool premultiply = !alphaPages && _blendFunc.src == GL_ONE;
  // Combines a colour with the node's displayed colour and opacity. White at opacity 128 becomes
  // (128, 128, 128, 128) when premultiplied and (255, 255, 255, 128) otherwise.
  auto shade = [&](const Color4B& c) {
    Color4B out(mul(c.r, _displayedColor.r), mul(c.g, _displayedColor.g),
                mul(c.b, _displayedColor.b), mul(c.a, _displayedOpacity));
    if (premultiply) {
      out.r = mul(out.r, out.a);
      out.g = mul(out.g, out.a);
      out.b = mul(out.b, out.a);
    }
    return out;
  };
  const float italic = _italics ? 0.21f : 0.0f;
  // Pointers into `_letters`, so no layout may happen until the quads are done. Letters without
  // ink or with their own sprite are left out.
  std::vector<const PlacedLetter*> shown;
  for (size_t i = 0; i < _letters.size(); ++i) {
    if (_letters[i].inked && _letterSprites.count(_letters[i].index) == 0)
      shown.push_back(&_letters[i]);
  }
  // Adds every shown letter once, moved by `offset`. The slant's base moves along, so a shifted
  // copy leans exactly like the letter.
  auto pass = [&](Layer layer, const Vec2& offset, const Color4B& color) {
    for (const PlacedLetter* l : shown) {
      addQuad(layer, _atlas->page(l->page), l->rect, l->position + offset, l->size, color, italic,
              l->position.y + offset.y);
    }
  };
  // Shaped copies follow bold letters' second copy too.
  auto shapedPass = [&](Layer layer, GlyphShape shape, const Vec2& offset, const Color4B& color) {
    for (const PlacedLetter* l : shown) addShapedQuad(layer, *l, shape, offset, color, italic);
    if (_bold) {
      for (const PlacedLetter* l : shown)
        addShapedQuad(layer, *l, shape, offset + Vec2(1.0f, 0.0f), color, italic);
    }
  };
  const bool shaped = _atlas->canShapeGlyphs();
  const int growth = outlineGrowth();
  if (_shadowEnabled) {
    const Vec2 offset(_shadowOffset.width, _shadowOffset.height);
    const Color4B shadow = toBytes(_shadowColor);
    const int blur = static_cast<int>(_shadowBlurRadius);
    if (shaped && (growth > 0 || blur > 0)) {
      // The shadow of what is drawn above it: the outlined letters, blurred.
      shapedPass(Layer::SHADOW, {growth, blur}, offset, shade(shadow));
    } else {
      if (!shaped && blur > 0) {
        // Bitmap fonts and character maps have no outlines to blur: their soft edge is the
        // shadow spread around its place at a fraction of its alpha.
        const float r = _shadowBlurRadius * 0.5f;
        Color4B soft = shadow;
        soft.a = static_cast<uint8_t>(shadow.a / 3);
        for (const Vec2& d : {Vec2(r, 0), Vec2(-r, 0), Vec2(0, r), Vec2(0, -r)})
          pass(Layer::SHADOW, offset + d, shade(soft));
      }
      pass(Layer::SHADOW, offset, shade(shadow));
    }
  }
  const bool outline = _effectType == LabelEffect::OUTLINE && _outlineSize > 0;
  const bool glow = _effectType == LabelEffect::GLOW;
  if (shaped && outline) {
    shapedPass(Layer::EFFECT, {growth, 0}, Vec2::ZERO, shade(toBytes(_effectColor)));
  } else if (shaped && glow) {
    shapedPass(Layer::EFFECT, glowShape(), Vec2::ZERO, shade(toBytes(_effectColor)));
  } else if (outline || glow) {
    // Bitmap fonts and character maps: a ring of eight copies of the letters around them.
    const float size = outline ? _outlineSize : 2.0f;
    Color4B ring = toBytes(_effectColor);
    if (glow) ring.a = static_cast<uint8_t>(ring.a / 2);
    // About 1 / √2, which puts the diagonal copies on the same circle as the straight ones: size 2
    // gives 1.41 each way, a distance of 2.
    const float d = size * 0.7071f;
    for (const Vec2& o : {Vec2(size, 0), Vec2(-size, 0), Vec2(0, size), Vec2(0, -size), Vec2(d, d),
                          Vec2(-d, d), Vec2(d, -d), Vec2(-d, -d)})
      pass(Layer::EFFECT, o, shade(ring));
  }
  // Added last, so the letters lie over their shadow and effect.
  const Color4B text = shade(_textColor);
  pass(Layer::TEXT, Vec2::ZERO, text);
  if (_bold) pass(Layer::TEXT, Vec2(1.0f, 0.0f), text);

  if ((_underline || _strikethrough) && !_lineTops.empty()) {
    const float lineHeight = getLineHeight();
    // A sixteenth of the line height but never under 1: a line of 32 gets a bar of 2.
    const float thickness = std::max(1.0f, lineHeight / 16.0f);
    const float width = _contentSize.width;
    for (size_t i = 0; i < _lineWidths.size(); ++i) {
      float x = 0.0f;
      // Must match the alignment in layOut(), or the bars would not lie under their lines.
      if (_hAlignment == TextHAlignment::CENTER) x = std::round((width - _lineWidths[i]) / 2.0f);
      if (_hAlignment == TextHAlignment::RIGHT) x = width - _lineWidths[i];
      if (_lineWidths[i] <= 0) continue;
      Color4B bar = shade(_textColor);
      // Multiplies by alpha only when `shade` has not done so, so it happens exactly once in
      // either case.
      if (alphaPages || !premultiply) {
        // The colour program takes premultiplied colours.
        bar.r = mul(bar.r, bar.a);
        bar.g = mul(bar.g, bar.a);
        bar.b = mul(bar.b, bar.a);
      }
      // With a line top of 100 and a line height of 40 the underline's lower edge is at 64 and the
      // strikethrough's at 78.
      if (_underline)
        addBar(x, x + _lineWidths[i], _lineTops[i] - lineHeight * 0.9f, thickness, bar);
      if (_strikethrough)
        addBar(x, x + _lineWidths[i], _lineTops[i] - lineHeight * 0.55f, thickness, bar);
    }
  }
}

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible) return;
  // Laid out before the node's own visit, so what that takes from the content size is up to date.
  ensureLaidOut();
  Node::visit(renderer, parentTransform, parentFlags);
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  ensureLaidOut();
  if (!_atlas) return;
  const char* program =
      _atlas->hasAlphaPages() ? GLProgram::SHADER_NAME_LABEL : GLProgram::SHADER_NAME_TEXTURE_COLOR;
  GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(program);
  if (state == nullptr) return;
  // The program follows the font's kind of pages unless one of another kind was set.
  GLProgram* current = getGLProgram();
  GLProgramCache* programs = GLProgramCache::getInstance();
  if (current == nullptr || current == programs->findGLProgram(GLProgram::SHADER_NAME_LABEL) ||
      current == programs->findGLProgram(GLProgram::SHADER_NAME_TEXTURE_COLOR)) {
    // Skipped when the right state is already set.
    if (getGLProgramState() != state) setGLProgramState(state);
  }
  if (_quadsDirty) buildQuads();
  renderer = rendererOrDirectors(renderer);
  if (!renderer->checkVisibility(transform, _contentSize)) return;
  // The world copy is made again only when the quads or the node's transform or size changed. It
  // always starts from the local vertices, so transforms do not pile up.
  if (_worldDirty || (flags & (FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY)) != 0) {
    for (size_t i = 0; i < _batchesUsed; ++i) {
      Batch& batch = _batches[i];
      batch.world = batch.local;
      for (V3F_C4B_T2F& v : batch.world) transform.transformPoint(&v.vertices);
    }
    _barsWorld = _barsLocal;
    for (V3F_C4B_T2F& v : _barsWorld) transform.transformPoint(&v.vertices);
    _worldDirty = false;
  }
  for (size_t i = 0; i < _batchesUsed; ++i) {
    Batch& batch = _batches[i];
    if (batch.indices.empty()) continue;
    // The command and the arrays it points to stay in the batch, so they must not be rebuilt
    // between queueing and rendering.
    batch.command.init(
        _globalZOrder, batch.texture.get(), getGLProgramState(), _blendFunc,
        {batch.world.data(), batch.indices.data(), static_cast<int>(batch.world.size()),
         static_cast<int>(batch.indices.size())});
    renderer->addCommand(&batch.command);
  }
  // Queued after the batches at the same z order. The colour program takes no texture, and the
  // bars are premultiplied whatever the label's own blend function is.
  if (!_barIndices.empty()) {
    GLProgramState* colour =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_COLOR);
    if (colour != nullptr) {
      _barsCommand.init(_globalZOrder, nullptr, colour, BlendFunc::ALPHA_PREMULTIPLIED,
                        {_barsWorld.data(), _barIndices.data(), static_cast<int>(_barsWorld.size()),
                         static_cast<int>(_barIndices.size())});
      renderer->addCommand(&_barsCommand);
    }
  }
}

// --- LabelTTF ----------------------------------------------------------------------------------

LabelTTF::LabelTTF() : _renderLabel(Label::create()) {
  // Label::create() returns an autoreleased label and it is never added as a child, so this
  // reference is what keeps it alive until the destructor.
  _renderLabel->retain();
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
}

LabelTTF::~LabelTTF() { _renderLabel->release(); }

// Asks the inner label, which lays out pending changes first.
const Size& LabelTTF::getContentSize() const { return _renderLabel->getContentSize(); }

void LabelTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible) return;
  const Size& size = _renderLabel->getContentSize();
  // The node's own size is brought in line before Node::visit() works with it.
  if (!(size == _contentSize)) setContentSize(size);
  // With its lower left corner as anchor, the inner label covers the same rectangle as this node.
  _renderLabel->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  Node::visit(renderer, parentTransform, parentFlags);
  // Visited by hand because the label is not a child, and only after Node::visit(), with this
  // node's `_modelViewTransform` as parent. The added flag makes the label take up that transform
  // on every visit.
  _renderLabel->visit(renderer, _modelViewTransform, parentFlags | FLAGS_TRANSFORM_DIRTY);
}

std::string LabelTTF::getDescription() const {
  return "<LabelTTF | Tag = " + std::to_string(_tag) + ">";
}

}  // namespace gale
