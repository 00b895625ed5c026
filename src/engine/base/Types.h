#pragma once

#include <cstdint>
#include <string>

#include "engine/math/Geometry.h"

namespace gale {

struct Color4B;
struct Color4F;

// An opaque colour, one byte per channel.
struct Color3B {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;

  constexpr Color3B() = default;
  constexpr Color3B(uint8_t rr, uint8_t gg, uint8_t bb) : r(rr), g(gg), b(bb) {}
  // Drops the alpha channel.
  explicit Color3B(const Color4B& c);
  // Scales 0..1 channels to 0..255, clamped and rounded to nearest.
  explicit Color3B(const Color4F& c);

  bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Color3B& o) const { return !(*this == o); }

  static const Color3B WHITE;
  static const Color3B YELLOW;
  static const Color3B BLUE;
  static const Color3B GREEN;
  static const Color3B RED;
  static const Color3B MAGENTA;
  static const Color3B BLACK;
  static const Color3B ORANGE;
  static const Color3B GRAY;
};

// A colour with alpha, one byte per channel.
struct Color4B {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;

  constexpr Color4B() = default;
  constexpr Color4B(uint8_t rr, uint8_t gg, uint8_t bb, uint8_t aa) : r(rr), g(gg), b(bb), a(aa) {}
  constexpr Color4B(const Color3B& c, uint8_t aa) : r(c.r), g(c.g), b(c.b), a(aa) {}
  // Scales 0..1 channels to 0..255, clamped and rounded to nearest.
  explicit Color4B(const Color4F& c);

  bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Color4B& o) const { return !(*this == o); }

  static const Color4B WHITE;
  static const Color4B YELLOW;
  static const Color4B BLUE;
  static const Color4B GREEN;
  static const Color4B RED;
  static const Color4B MAGENTA;
  static const Color4B BLACK;
  static const Color4B ORANGE;
  static const Color4B GRAY;
};

// A colour with alpha, each channel a float from 0 to 1.
struct Color4F {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  constexpr Color4F() = default;
  constexpr Color4F(float rr, float gg, float bb, float aa) : r(rr), g(gg), b(bb), a(aa) {}
  // Channels divided by 255; alpha 1.
  explicit Color4F(const Color3B& c);
  // Channels divided by 255.
  explicit Color4F(const Color4B& c);

  bool operator==(const Color4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Color4F& o) const { return !(*this == o); }

  static const Color4F WHITE;
  static const Color4F YELLOW;
  static const Color4F BLUE;
  static const Color4F GREEN;
  static const Color4F RED;
  static const Color4F MAGENTA;
  static const Color4F BLACK;
  static const Color4F ORANGE;
  static const Color4F GRAY;
};

// Source and destination factors of GL blending (GL enum values).
struct BlendFunc {
  unsigned int src = 0;
  unsigned int dst = 0;

  bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
  bool operator!=(const BlendFunc& o) const { return !(*this == o); }

  // ONE, ZERO: blending off.
  static const BlendFunc DISABLE;
  // ONE, ONE_MINUS_SRC_ALPHA: for colours already multiplied by their alpha.
  static const BlendFunc ALPHA_PREMULTIPLIED;
  // SRC_ALPHA, ONE_MINUS_SRC_ALPHA.
  static const BlendFunc ALPHA_NON_PREMULTIPLIED;
  // SRC_ALPHA, ONE.
  static const BlendFunc ADDITIVE;
};

// An active uniform of a GL program as the driver reports it.
struct Uniform {
  int location = -1;
  int size = 0;
  unsigned int type = 0;
  std::string name;
};

// An active vertex attribute of a GL program as the driver reports it.
struct VertexAttrib {
  unsigned int index = 0;
  int size = 0;
  unsigned int type = 0;
  std::string name;
};

// Text alignments cross to script as small integers; the values are part of the interface.
enum class TextHAlignment : int8_t { LEFT = 0, CENTER = 1, RIGHT = 2 };
enum class TextVAlignment : int8_t { TOP = 0, CENTER = 1, BOTTOM = 2 };

struct FontShadow {
  bool enabled = false;
  Size offset;
  float blur = 0.0f;
  float opacity = 0.0f;
};

struct FontStroke {
  bool enabled = false;
  Color3B color = Color3B::BLACK;
  uint8_t alpha = 255;
  float size = 0.0f;
};

// Everything needed to render a text with a system font.
struct FontDefinition {
  std::string fontName;
  int fontSize = 0;
  TextHAlignment alignment = TextHAlignment::CENTER;
  TextVAlignment vertAlignment = TextVAlignment::TOP;
  // Zero means "as large as the text".
  Size dimensions;
  Color3B fontFillColor = Color3B::WHITE;
  uint8_t fontAlpha = 255;
  FontShadow shadow;
  FontStroke stroke;
  bool enableWrap = true;
};

// Which glyphs a font atlas is prepared with.
enum class GlyphCollection : uint8_t { DYNAMIC = 0, NEHE = 1, ASCII = 2, CUSTOM = 3 };

// A font file and how to rasterise it. `customGlyphs` is borrowed: its text must outlive every
// use of this configuration and of its copies.
struct TTFConfig {
  std::string fontFilePath;
  float fontSize = 12.0f;
  GlyphCollection glyphs = GlyphCollection::DYNAMIC;
  const char* customGlyphs = nullptr;
  bool distanceFieldEnabled = false;
  int outlineSize = 0;

  TTFConfig() = default;
  explicit TTFConfig(const std::string& path, float size = 12.0f,
                     GlyphCollection glyphCollection = GlyphCollection::DYNAMIC,
                     const char* customGlyphCollection = nullptr, bool useDistanceField = false,
                     int outline = 0)
      : fontFilePath(path),
        fontSize(size),
        glyphs(glyphCollection),
        customGlyphs(customGlyphCollection),
        distanceFieldEnabled(useDistanceField),
        outlineSize(outline) {}
};

}  // namespace gale
