#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

namespace gale {

// How a glyph's coverage is reshaped for a text effect: grown by `dilate` pixels (the outline
// stroked with round joins and caps, joined with the filled glyph) and then blurred with a
// Gaussian of radius `blur` pixels (the image is padded by `blur` on every side so the blur is
// never cut). An outline is {size, 0}, a soft shadow {outline, radius}, a glow {d, r}.
struct GlyphShape {
  int dilate = 0;
  int blur = 0;

  bool operator==(const GlyphShape& other) const {
    return dilate == other.dilate && blur == other.blur;
  }
  bool operator!=(const GlyphShape& other) const { return !(*this == other); }
  bool plain() const { return dilate == 0 && blur == 0; }
  uint32_t key() const {
    return (static_cast<uint32_t>(dilate) << 16) | static_cast<uint32_t>(blur);
  }
};

// The largest dilation and blur radius a shape may have, in pixels.
constexpr int kMaxGlyphShapeSize = 64;

// 8-bit coverage, rows from the top, placed like a FreeType bitmap glyph: `left` pixels right
// of the pen, `top` pixels above the baseline.
struct GlyphCoverage {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::vector<unsigned char> pixels;

  unsigned char at(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height
               ? 0
               : pixels[static_cast<size_t>(y) * static_cast<size_t>(width) +
                        static_cast<size_t>(x)];
  }
};

// The glyph loaded into `slot` as coverage: an outline rendered, a bitmap of any depth read
// (FreeType gives colour bitmaps loaded without FT_LOAD_COLOR as grey), then scaled by `scale`
// (a face drawn from a bitmap strike of another size). False when FreeType cannot render it.
bool glyphSlotCoverage(FT_GlyphSlot slot, float scale, GlyphCoverage* out);

// The glyph `index` of `face` (at the size set on it) in `shape`; bitmap glyphs are scaled by
// `scale` before they are shaped. False for a glyph FreeType cannot load or stroke; a glyph
// without ink gives true and an empty coverage.
bool rasteriseGlyphShape(FT_Face face, FT_UInt index, GlyphShape shape, GlyphCoverage* out,
                         float scale = 1.0f);

// Resamples the coverage (image and place) by `scale`: each new pixel is the mean of the area of
// old pixels it covers.
void scaleGlyphCoverage(GlyphCoverage* coverage, float scale);

// Blurs the coverage in place with a separable Gaussian of `radius` pixels (sigma radius / 2,
// the kernel cut at the radius), first growing it by `radius` on every side.
void blurGlyphCoverage(GlyphCoverage* coverage, int radius);

}  // namespace gale
