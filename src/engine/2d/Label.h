#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/2d/GlyphShapes.h"
#include "engine/2d/Node.h"
#include "engine/base/Protocols.h"
#include "engine/base/RefPtr.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class FontAtlas;
class Sprite;
class SpriteFrame;
class Texture2D;

// The effects a label can show (the numbers cross to script).
enum class LabelEffect : int8_t {
  NORMAL = 0,
  OUTLINE = 1,
  SHADOW = 2,
  GLOW = 3,
  ITALICS = 4,
  BOLD = 5,
  UNDERLINE = 6,
  STRIKETHROUGH = 7,
  ALL = 8,
};

// A text node. Its font is a TTF file (through the search paths), a system font (a family that
// fontconfig resolves; unknown families get its default sans-serif face), a bitmap font (.fnt)
// or a character map; its text is UTF-8 with "\n" breaking lines. The text is laid out into
// letters of the font's atlas: lines wrap at spaces (or anywhere, setLineBreakWithoutSpace)
// where a letter's image would end past the dimensions' width or the max line width (the
// measure of the text's own width, so a text keeps its lines at that width), are aligned inside
// the dimensions, and what does not fit is kept, cut off (CLAMP), shrunk (SHRINK) or grows the
// height (RESIZE_HEIGHT). The content size is the dimensions, or the text's extent where they
// are 0. Characters the font lacks are skipped (logged once per font). With fonts that have
// outlines (TTF files, system fonts) the outline, a blurred shadow and the glow are drawn from
// shaped copies of the glyphs that the font's atlas keeps while a label uses them (an outline
// also widens each letter's advance and the line height by twice its size); bitmap fonts and
// character maps draw them, like bold, from offset copies of their letters. Italics shear the
// letters; underline and strikethrough are bars. Anchor point (0.5, 0.5). Main thread.
class Label : public Node, public BlendProtocol {
 public:
  enum class Overflow : int8_t { NONE = 0, CLAMP = 1, SHRINK = 2, RESIZE_HEIGHT = 3 };

  static Label* create();
  static Label* createWithSystemFont(const std::string& text, const std::string& font,
                                     float fontSize, const Size& dimensions = Size::ZERO,
                                     TextHAlignment hAlignment = TextHAlignment::LEFT,
                                     TextVAlignment vAlignment = TextVAlignment::TOP);
  static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                              const Size& dimensions = Size::ZERO,
                              TextHAlignment hAlignment = TextHAlignment::LEFT,
                              TextVAlignment vAlignment = TextVAlignment::TOP);
  static Label* createWithTTF(const TTFConfig& config, const std::string& text,
                              TextHAlignment hAlignment = TextHAlignment::LEFT,
                              int maxLineWidth = 0);
  static Label* createWithBMFont(const std::string& bmfontPath, const std::string& text,
                                 SpriteFrame* frame = nullptr,
                                 const TextHAlignment& hAlignment = TextHAlignment::LEFT,
                                 int maxLineWidth = 0, const Vec2& imageOffset = Vec2::ZERO);
  static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                  int startCharMap);
  static Label* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight,
                                  int startCharMap);
  static Label* createWithCharMap(const std::string& plistFile);

  Label();
  ~Label() override;

  // --- fonts ----------------------------------------------------------------------------------
  bool initWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                   const Size& dimensions = Size::ZERO,
                   TextHAlignment hAlignment = TextHAlignment::LEFT,
                   TextVAlignment vAlignment = TextVAlignment::TOP);
  bool initWithTTF(const TTFConfig& config, const std::string& text,
                   TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0);
  bool setTTFConfig(const TTFConfig& config);
  const TTFConfig& getTTFConfig() const { return _ttfConfig; }
  bool setBMFontFilePath(const std::string& bmfontFilePath, SpriteFrame* frame = nullptr,
                         const Vec2& imageOffset = Vec2::ZERO, float fontSize = 0);
  const std::string& getBMFontFilePath() const { return _bmFontPath; }
  // Scales a bitmap font's letters and line height by fontSize / the font's own size; a size
  // that is not above 0 is refused with a log line.
  void setBMFontSize(float fontSize);
  float getBMFontSize() const { return _bmFontSize; }
  bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
  bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
  bool setCharMap(const std::string& plistFile);
  void setSystemFontName(const std::string& font);
  const std::string& getSystemFontName() const { return _systemFont; }
  void setSystemFontSize(float fontSize);
  float getSystemFontSize() const { return _systemFontSize; }
  void requestSystemFontRefresh() { _contentDirty = true; }
  void setFontDefinition(const FontDefinition& definition);
  FontDefinition getFontDefinition() const;

  // --- text and layout ------------------------------------------------------------------------
  // Virtual: an editable label (TextFieldTTF) keeps its input apart from what it shows.
  virtual void setString(const std::string& text);
  virtual const std::string& getString() const { return _utf8Text; }
  // Characters (code points) of the text, and lines after layout.
  int getStringLength();
  int getStringNumLines();
  void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
  void setAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
  TextHAlignment getTextAlignment() const { return _hAlignment; }
  void setHorizontalAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
  TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
  void setVerticalAlignment(TextVAlignment vAlignment) { setAlignment(_hAlignment, vAlignment); }
  TextVAlignment getVerticalAlignment() const { return _vAlignment; }
  void setDimensions(float width, float height);
  const Size& getDimensions() const { return _dimensions; }
  void setWidth(float width) { setDimensions(width, _dimensions.height); }
  float getWidth() const { return _dimensions.width; }
  void setHeight(float height) { setDimensions(_dimensions.width, height); }
  float getHeight() const { return _dimensions.height; }
  void setMaxLineWidth(float maxLineWidth);
  float getMaxLineWidth() const { return _maxLineWidth; }
  void enableWrap(bool enable);
  bool isWrapEnabled() const { return _wrapEnabled; }
  void setLineBreakWithoutSpace(bool breakWithoutSpace);
  // 0 (the default) uses the font's line height.
  void setLineHeight(float height);
  // The set line height, or the font's at the layout's scale.
  float getLineHeight() const;
  void setLineSpacing(float spacing);
  float getLineSpacing() const { return _lineSpacing; }
  void setAdditionalKerning(float space);
  float getAdditionalKerning() const { return _additionalKerning; }
  void setOverflow(Overflow overflow);
  Overflow getOverflow() const { return _overflow; }
  void setClipMarginEnabled(bool enabled) { _clipMarginEnabled = enabled; }
  bool isClipMarginEnabled() const { return _clipMarginEnabled; }
  // Lays the text out now (otherwise done before drawing and by the queries that need it).
  void updateContent();

  // The text as the label draws it, in coverage (one byte a pixel, rows from the top) over the
  // content size rounded up, for fonts with outlines (TTF files, system fonts): the same layout
  // and glyphs, without effects. False for a font that did not load (logged when it was asked
  // for), other fonts or a size over 4096 pixels either way (logged).
  bool renderCoverage(int* width, int* height, std::vector<unsigned char>* coverage);

  // --- letters --------------------------------------------------------------------------------
  // The sprite that shows the letter of the text's character `index` (line breaks and
  // characters the font lacks count, and have none); from then on the letter is drawn by it.
  // Null for characters without a letter and outside the text.
  Sprite* getLetter(int index);

  // --- colour and effects ---------------------------------------------------------------------
  virtual void setTextColor(const Color4B& color);
  const Color4B& getTextColor() const { return _textColor; }
  void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                    int blurRadius = 0);
  // A size not above 0 keeps the current outline size (at least 1).
  void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
  void enableGlow(const Color4B& glowColor);
  void enableItalics();
  void enableBold();
  void enableUnderline();
  void enableStrikethrough();
  void disableEffect();
  void disableEffect(LabelEffect effect);
  LabelEffect getLabelEffectType() const { return _effectType; }
  bool isShadowEnabled() const { return _shadowEnabled; }
  Size getShadowOffset() const { return _shadowOffset; }
  float getShadowBlurRadius() const { return _shadowBlurRadius; }
  Color4F getShadowColor() const { return _shadowColor; }
  float getOutlineSize() const { return _outlineSize; }
  Color4F getEffectColor() const { return _effectColor; }

  void setBlendFunc(const BlendFunc& blendFunc) override;
  const BlendFunc& getBlendFunc() const override { return _blendFunc; }

  // --- node -----------------------------------------------------------------------------------
  // Off the stage a label lets go of its TTF or system font's atlas (see letGoOfSharedAtlas).
  void onExit() override;
  void removeAllChildrenWithCleanup(bool cleanup) override;
  const Size& getContentSize() const override;
  std::string getDescription() const override;
  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
  using Node::visit;
  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

  // --- caret ----------------------------------------------------------------------------------
  // The character boundary (0 to the text's length) nearest a point in node space: the line
  // nearest the point's height, then the boundary between the letters nearest its x. 0 for an
  // empty text.
  int characterBoundaryAt(const Vec2& point);
  // Where a caret before the character at `boundary` (0 to the text's length, clamped) stands,
  // in node space: x at the pen position there, y at the bottom of its line; `height` (optional)
  // gets the line's height.
  Vec2 caretPosition(int boundary, float* height = nullptr);

 protected:
  void updateColor() override { _quadsDirty = true; }

 private:
  enum class FontType { NONE, TTF, SYSTEM, BMFONT, CHARMAP };
  struct PlacedLetter {
    char32_t code = 0;
    int index = 0;  // in the text's characters
    int line = 0;
    float pen = 0.0f;      // node space x where the letter's advance starts
    float advance = 0.0f;  // to the next letter's pen
    bool inked = false;    // has an image
    int page = 0;
    Rect rect;      // texture pixels
    Vec2 position;  // node space, bottom left of the quad
    Size size;      // node space
  };
  // Quads are drawn layer by layer (shadow, outline or glow, text), page by page in a layer.
  enum class Layer { SHADOW, EFFECT, TEXT };
  struct Batch {
    Layer layer = Layer::TEXT;
    RefPtr<Texture2D> texture;
    std::vector<V3F_C4B_T2F> local;
    std::vector<V3F_C4B_T2F> world;
    std::vector<unsigned short> indices;
    TrianglesCommand command;
  };

  bool useAtlas(FontAtlas* atlas, FontType type);
  // A label that leaves the stage gives its TTF or system font's atlas back, so the atlas lives
  // only while labels that can draw with it hold it (not while a removed label waits for its
  // last owner); the next layout takes the font's atlas again.
  void letGoOfSharedAtlas();
  void takeSharedAtlasAgain();
  // Forgets the quads (and the pages they hold) of an atlas the label no longer draws with.
  void dropQuads();
  // The laid-out letter of the text's character `index`, or null.
  const PlacedLetter* letterAt(int index) const;
  // Gives a letter sprite the letter's image and puts it where the letter is.
  void showLetter(Sprite* sprite, const PlacedLetter& letter);
  FontAtlas* systemAtlas();
  void layOut();
  void buildQuads();
  Batch& batchFor(Layer layer, Texture2D* texture);
  // One quad of `texture`'s `rect` at `origin` (bottom left) of `size`, sheared by `italic`
  // about the height `shearBase`.
  void addQuad(Layer layer, Texture2D* texture, const Rect& rect, const Vec2& origin,
               const Size& size, const Color4B& color, float italic, float shearBase);
  // The letter's shaped copy, placed where the letter's glyph is.
  void addShapedQuad(Layer layer, const PlacedLetter& letter, GlyphShape shape, const Vec2& offset,
                     const Color4B& color, float italic);
  // The shaped copies the label's effects draw with (none for fonts without outlines), held
  // on the atlas while they are in use.
  std::vector<GlyphShape> wantedShapes() const;
  void holdShapes(std::vector<GlyphShape> shapes);
  // Pixels (of the font) an outline grows each letter by on every side: the outline size for
  // fonts with outlines, 0 otherwise.
  int outlineGrowth() const;
  GlyphShape glowShape() const;
  // An effect changed: redraw, and lay out again when the outline's growth changed.
  void effectsChanged();
  void addBar(float x0, float x1, float y, float thickness, const Color4B& color);
  void ensureLaidOut();
  void markContentDirty() { _contentDirty = true; }

  // Font.
  FontType _fontType = FontType::NONE;
  RefPtr<FontAtlas> _atlas;
  TTFConfig _ttfConfig;
  std::string _customGlyphs;
  std::string _bmFontPath;
  float _bmFontSize = 0.0f;
  std::string _systemFont = "Arial";
  float _systemFontSize = 12.0f;
  bool _systemFontDirty = false;
  bool _atlasLetGo = false;  // a shared atlas was given back on leaving the stage

  // Text and layout.
  std::string _utf8Text;
  std::u32string _text;
  TextHAlignment _hAlignment = TextHAlignment::LEFT;
  TextVAlignment _vAlignment = TextVAlignment::TOP;
  Size _dimensions;
  float _maxLineWidth = 0.0f;
  bool _wrapEnabled = true;
  bool _lineBreakWithoutSpace = false;
  float _lineHeight = 0.0f;
  float _lineSpacing = 0.0f;
  float _additionalKerning = 0.0f;
  Overflow _overflow = Overflow::NONE;
  bool _clipMarginEnabled = true;
  bool _contentDirty = true;
  bool _quadsDirty = true;
  int _numLines = 0;
  float _scale = 1.0f;  // the layout's scale of the font (bitmap font size, shrinking)
  std::vector<PlacedLetter> _letters;
  std::vector<float> _lineWidths;
  std::vector<float> _lineTops;
  std::map<int, RefPtr<Sprite>> _letterSprites;

  // Colour and effects.
  Color4B _textColor = Color4B::WHITE;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  bool _blendFuncSet = false;
  LabelEffect _effectType = LabelEffect::NORMAL;
  Color4F _effectColor = Color4F::BLACK;
  float _outlineSize = 0.0f;
  bool _shadowEnabled = false;
  Size _shadowOffset;
  float _shadowBlurRadius = 0.0f;
  Color4F _shadowColor = Color4F::BLACK;
  bool _bold = false;
  bool _italics = false;
  bool _underline = false;
  bool _strikethrough = false;

  std::vector<GlyphShape> _heldShapes;  // on _atlas
  int _laidOutGrowth = 0;

  // Drawing: batches per layer and page (the first _batchesUsed), bars (underline, strikethrough)
  // in colour.
  std::vector<Batch> _batches;
  size_t _batchesUsed = 0;
  std::vector<V3F_C4B_T2F> _barsLocal;
  std::vector<V3F_C4B_T2F> _barsWorld;
  std::vector<unsigned short> _barIndices;
  TrianglesCommand _barsCommand;
  bool _worldDirty = true;
};

// The older text node: it draws through an inner system-font label, which it keeps as its
// render label and visits in its own place.
class LabelTTF : public Node {
 public:
  LabelTTF();
  ~LabelTTF() override;
  Label* getRenderLabel() const { return _renderLabel; }
  const Size& getContentSize() const override;
  using Node::visit;
  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
  std::string getDescription() const override;

 private:
  Label* _renderLabel;
};

}  // namespace gale
