/*
 * Turns one FreeType glyph into 8-bit coverage, plain or grown and softened for text effects.
 * rasteriseGlyphShape loads the glyph and picks a path: an outline is grown by stroking it, while
 * anything else is read from the face's slot, scaled and dilated as pixels; blurring comes last on
 * both. Each step rewrites the same GlyphCoverage, whose left and top place it against the pen.
 * Top counts upwards while rows run downwards, so a step that pads the image subtracts from left
 * and adds to top.
 */
#include "engine/2d/GlyphShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/platform/FreeType.h"

namespace gale {

namespace {

// A pixel of a FreeType bitmap row as 8-bit coverage: grey of any depth, one bit per pixel, or
// the alpha of a (premultiplied) colour pixel.
unsigned char coverageAt(const FT_Bitmap& bitmap, const unsigned char* row, int x) {
  switch (bitmap.pixel_mode) {
    // Packed pixels start at the high bits of a byte. In two-bit grey, x = 5 is in byte 1 shifted
    // down by 4, and its value 0 to 3 times 85 spans 0 to 255; four-bit values reach 255 through
    // 17.
    case FT_PIXEL_MODE_MONO:
      return (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2:
      return static_cast<unsigned char>(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
    case FT_PIXEL_MODE_GRAY4:
      return static_cast<unsigned char>(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
    case FT_PIXEL_MODE_GRAY:
      // Grey with another number of levels is stretched to the full range: with 5 levels, a 2
      // becomes 2 * 255 / 4 = 127.
      return bitmap.num_grays > 1 && bitmap.num_grays != 256
                 ? static_cast<unsigned char>(std::min(255, row[x] * 255 / (bitmap.num_grays - 1)))
                 : row[x];
    case FT_PIXEL_MODE_BGRA:
      return row[4 * x + 3];
    default:
      return 0;
  }
}

// Copies a FreeType bitmap (either row order) into coverage placed at `left`, `top`, keeping the
// larger value where the coverage already has ink.
void mergeBitmap(const FT_Bitmap& bitmap, int left, int top, GlyphCoverage* out) {
  const int w = static_cast<int>(bitmap.width);
  const int h = static_cast<int>(bitmap.rows);
  const int pitch = std::abs(bitmap.pitch);
  for (int y = 0; y < h; ++y) {
    // With a negative pitch the image's top row is the last one in memory, so rows are fetched
    // from the end.
    const unsigned char* row =
        bitmap.buffer + static_cast<ptrdiff_t>(bitmap.pitch >= 0 ? y : h - 1 - y) * pitch;
    // Both tops count upwards, so their difference is the first row to fill: a bitmap with top 7
    // in coverage with top 10 starts at row 3.
    const int outY = out->top - top + y;
    if (outY < 0 || outY >= out->height) continue;
    for (int x = 0; x < w; ++x) {
      const int outX = left - out->left + x;
      if (outX < 0 || outX >= out->width) continue;
      const unsigned char value = coverageAt(bitmap, row, x);
      unsigned char& dst = out->pixels[static_cast<size_t>(outY) * static_cast<size_t>(out->width) +
                                       static_cast<size_t>(outX)];
      dst = std::max(dst, value);
    }
  }
}

// Coverage framing every bitmap of `glyphs` (bitmap glyphs), with all of them merged.
void mergeBitmapGlyphs(const std::vector<FT_BitmapGlyph>& glyphs, GlyphCoverage* out) {
  int left = 0, right = 0, top = 0, bottom = 0;
  // The first bitmap with ink sets the frame by itself; comparing it with the initial zeros would
  // stretch the frame to the origin.
  bool any = false;
  for (FT_BitmapGlyph g : glyphs) {
    if (g->bitmap.width == 0 || g->bitmap.rows == 0) continue;
    const int gRight = g->left + static_cast<int>(g->bitmap.width);
    // Bottom lies below top in upward coordinates, so it takes the minimum: top 10 with 12 rows
    // gives -2.
    const int gBottom = g->top - static_cast<int>(g->bitmap.rows);
    left = any ? std::min(left, g->left) : g->left;
    right = any ? std::max(right, gRight) : gRight;
    top = any ? std::max(top, g->top) : g->top;
    bottom = any ? std::min(bottom, gBottom) : gBottom;
    any = true;
  }
  *out = GlyphCoverage();
  if (!any) return;
  out->left = left;
  out->top = top;
  out->width = right - left;
  out->height = top - bottom;
  out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height), 0);
  for (FT_BitmapGlyph g : glyphs) mergeBitmap(g->bitmap, g->left, g->top, out);
}

// Grows coverage by `radius` pixels with a disc-shaped maximum filter: the way to dilate
// glyphs that come as bitmaps, which have no outline to stroke.
void dilateCoverage(GlyphCoverage* coverage, int radius) {
  if (radius <= 0 || coverage->pixels.empty()) return;
  GlyphCoverage grown;
  grown.width = coverage->width + 2 * radius;
  grown.height = coverage->height + 2 * radius;
  grown.left = coverage->left - radius;
  grown.top = coverage->top + radius;
  grown.pixels.assign(static_cast<size_t>(grown.width) * static_cast<size_t>(grown.height), 0);
  // Squared distances decide what is in the disc: radius 1 takes the pixel and its four direct
  // neighbours, as a diagonal has 2 > 1.
  const int r2 = radius * radius;
  for (int y = 0; y < grown.height; ++y) {
    for (int x = 0; x < grown.width; ++x) {
      unsigned char best = 0;
      for (int dy = -radius; dy <= radius && best < 255; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          if (dx * dx + dy * dy > r2) continue;
          // Subtracting the radius turns a position in the grown frame into one in the source. It
          // runs up to two radii past the source's edges, so this relies on at() accepting
          // positions outside the image.
          best = std::max(best, coverage->at(x - radius + dx, y - radius + dy));
        }
      }
      grown.pixels[static_cast<size_t>(y) * static_cast<size_t>(grown.width) +
                   static_cast<size_t>(x)] = best;
    }
  }
  *coverage = std::move(grown);
}

// The filled outline joined with its round-joined stroke of `radius`: the glyph grown by the
// radius in every direction, corners rounded, counters shrunk.
bool strokeOutline(FT_GlyphSlot slot, int radius, GlyphCoverage* out) {
  const FreeTypeFunctions* ft = freeType();  // loaded: the slot came from it
  FT_Glyph fill = nullptr;
  // Takes a copy of the slot's glyph, which this function owns and must release on every path
  // below.
  if (ft->FT_Get_Glyph(slot, &fill) != 0) return false;
  FT_Glyph stroke = nullptr;
  FT_Stroker stroker = nullptr;
  bool ok =
      ft->FT_Glyph_Copy(fill, &stroke) == 0 && ft->FT_Stroker_New(slot->library, &stroker) == 0;
  if (ok) {
    // The stroker measures in 1/64 pixel, so a radius of 2 is passed as 128.
    ft->FT_Stroker_Set(stroker, static_cast<FT_Fixed>(radius) * 64, FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
    // The last argument, 1, lets each call free the glyph it replaces. After a failure the
    // pointers still hold a glyph to release, so the cleanup below serves both outcomes.
    ok = ft->FT_Glyph_Stroke(&stroke, stroker, 1) == 0 &&
         ft->FT_Glyph_To_Bitmap(&stroke, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0 &&
         ft->FT_Glyph_To_Bitmap(&fill, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0;
  }
  if (ok) {
    // The stroke is only a band along the outline; without the fill, the inside of a thick stem
    // would stay hollow.
    mergeBitmapGlyphs(
        {reinterpret_cast<FT_BitmapGlyph>(stroke), reinterpret_cast<FT_BitmapGlyph>(fill)}, out);
  }
  if (stroker != nullptr) ft->FT_Stroker_Done(stroker);
  if (stroke != nullptr) ft->FT_Done_Glyph(stroke);
  ft->FT_Done_Glyph(fill);
  return ok;
}

}  // namespace

bool glyphSlotCoverage(FT_GlyphSlot slot, float scale, GlyphCoverage* out) {
  *out = GlyphCoverage();
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      freeType()->FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
    return false;
  const FT_Bitmap& bitmap = slot->bitmap;
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  // A glyph without ink, such as a space, keeps its offsets, has no pixels and still counts as
  // success.
  if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.buffer != nullptr) {
    out->width = static_cast<int>(bitmap.width);
    out->height = static_cast<int>(bitmap.rows);
    out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height), 0);
    mergeBitmap(bitmap, out->left, out->top, out);
  }
  scaleGlyphCoverage(out, scale);
  return true;
}

void scaleGlyphCoverage(GlyphCoverage* coverage, float scale) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // scales; the coverage then stays as it was.
  if (scale == 1.0f || !(scale > 0.0f) || !std::isfinite(scale)) return;
  const GlyphCoverage source = std::move(*coverage);
  *coverage = GlyphCoverage();
  coverage->left = static_cast<int>(std::lround(static_cast<float>(source.left) * scale));
  coverage->top = static_cast<int>(std::lround(static_cast<float>(source.top) * scale));
  if (source.pixels.empty()) return;
  // Ink never shrinks to nothing: a width of 1 at scale 0.3 rounds to 0 and is raised to 1.
  const int w =
      std::max(1, static_cast<int>(std::lround(static_cast<float>(source.width) * scale)));
  const int h =
      std::max(1, static_cast<int>(std::lround(static_cast<float>(source.height) * scale)));
  coverage->width = w;
  coverage->height = h;
  coverage->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  // Old pixels per new pixel, each way; a new pixel covers [x * sx, (x + 1) * sx).
  const double sx = static_cast<double>(source.width) / w;
  // The steps come from the rounded size, not from the scale, so the new pixels together cover the
  // whole source. A width of 3 at scale 0.5 becomes 2, with a step of 1.5.
  const double sy = static_cast<double>(source.height) / h;
  for (int y = 0; y < h; ++y) {
    const double y0 = y * sy;
    const double y1 = y0 + sy;
    for (int x = 0; x < w; ++x) {
      const double x0 = x * sx;
      const double x1 = x0 + sx;
      double sum = 0.0;
      for (int oy = static_cast<int>(y0); oy < source.height && oy < y1; ++oy) {
        // The part of the old row that lies inside the new pixel, from 0 to 1; columns are
        // weighted the same way.
        const double wy = std::min(y1, oy + 1.0) - std::max(y0, static_cast<double>(oy));
        for (int ox = static_cast<int>(x0); ox < source.width && ox < x1; ++ox) {
          const double wx = std::min(x1, ox + 1.0) - std::max(x0, static_cast<double>(ox));
          sum += wx * wy * source.at(ox, oy);
        }
      }
      // Dividing by the covered area gives the average. Shrinking a single row 200, 100, 0 to two
      // pixels makes the first (200 + 0.5 * 100) / 1.5, rounded to 167.
      coverage->pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          static_cast<unsigned char>(std::clamp(std::lround(sum / (sx * sy)), 0L, 255L));
    }
  }
}

bool rasteriseGlyphShape(FT_Face face, FT_UInt index, GlyphShape shape, GlyphCoverage* out,
                         float scale) {
  *out = GlyphCoverage();
  // The coverage is emptied before this check and a failing step leaves it so, which means false
  // always comes with empty coverage.
  if (face == nullptr || shape.dilate < 0 || shape.blur < 0 || shape.dilate > kMaxGlyphShapeSize ||
      shape.blur > kMaxGlyphShapeSize)
    return false;
  // Outlines stroke better than bitmaps dilate; a face of bitmaps only has nothing else (and
  // FreeType refuses it a load without bitmaps).
  const FT_Int32 flags =
      shape.dilate > 0 && FT_IS_SCALABLE(face) ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
  // Loading replaces what the face's slot held, so a caller must be done with an earlier glyph of
  // this face.
  if (freeType()->FT_Load_Glyph(face, index, flags) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  // The format is checked as well as the radius, because a face without outlines delivers a bitmap
  // here. The stroked path does not use `scale`.
  if (shape.dilate > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (!strokeOutline(slot, shape.dilate, out)) return false;
  } else {
    if (!glyphSlotCoverage(slot, scale, out)) return false;
    // Dilating after scaling keeps the radius in final pixels; a radius of 0 changes nothing.
    dilateCoverage(out, shape.dilate);
  }
  if (!out->pixels.empty()) blurGlyphCoverage(out, shape.blur);
  return true;
}

void blurGlyphCoverage(GlyphCoverage* coverage, int radius) {
  if (radius <= 0 || coverage->pixels.empty()) return;
  // The kernel ends two sigmas from its centre. Radius 2 gives sigma 1 and, once normalised,
  // weights of about 0.05, 0.24, 0.40, 0.24 and 0.05.
  const float sigma = static_cast<float>(radius) / 2.0f;
  std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
  float sum = 0.0f;
  for (int i = -radius; i <= radius; ++i) {
    const float w = std::exp(-static_cast<float>(i * i) / (2.0f * sigma * sigma));
    kernel[static_cast<size_t>(i + radius)] = w;
    sum += w;
  }
  // Weights adding up to 1 keep the inside of large solid areas at full coverage.
  for (float& w : kernel) w /= sum;

  const int w = coverage->width + 2 * radius;
  const int h = coverage->height + 2 * radius;
  // Rows first: source rows into the padded frame's columns.
  std::vector<float> across(static_cast<size_t>(w) * static_cast<size_t>(coverage->height), 0.0f);
  for (int y = 0; y < coverage->height; ++y) {
    const unsigned char* src = &coverage->pixels[static_cast<size_t>(y) * coverage->width];
    float* dst = &across[static_cast<size_t>(y) * static_cast<size_t>(w)];
    for (int x = 0; x < coverage->width; ++x) {
      const float value = src[x];
      if (value == 0.0f) continue;
      // Each source pixel is spread over columns x to x + 2 * radius, centred on x + radius. The
      // padded row has room for all of them, so no bounds check is needed.
      for (int k = 0; k <= 2 * radius; ++k) dst[x + k] += value * kernel[static_cast<size_t>(k)];
    }
  }
  // Then columns.
  std::vector<float> down(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
  // The first pass widened the rows but kept their number; the height grows here. Two passes cost
  // two kernel lengths per pixel instead of a kernel length squared.
  for (int y = 0; y < coverage->height; ++y) {
    const float* src = &across[static_cast<size_t>(y) * static_cast<size_t>(w)];
    for (int k = 0; k <= 2 * radius; ++k) {
      const float weight = kernel[static_cast<size_t>(k)];
      float* dst = &down[static_cast<size_t>(y + k) * static_cast<size_t>(w)];
      for (int x = 0; x < w; ++x) dst[x] += src[x] * weight;
    }
  }
  coverage->pixels.resize(down.size());
  for (size_t i = 0; i < down.size(); ++i)
    coverage->pixels[i] = static_cast<unsigned char>(std::clamp(std::lround(down[i]), 0L, 255L));
  coverage->width = w;
  coverage->height = h;
  // Source pixels now sit `radius` further right and down in the frame, so moving its corner the
  // other way keeps the glyph in place.
  coverage->left -= radius;
  coverage->top += radius;
}

}  // namespace gale
