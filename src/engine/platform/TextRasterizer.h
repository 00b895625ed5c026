#pragma once

#include <string>
#include <vector>

#include "engine/base/Types.h"
#include "engine/math/Geometry.h"

namespace gale {

// How text that does not fit its box is handled (the numbers cross to script).
enum class TextOverflow : int {
  NONE = 0,           // the box grows with the text (wrapping still applies to a given width)
  CLAMP = 1,          // what falls outside the box is cut off
  SHRINK = 2,         // the font shrinks until the text fits the box
  RESIZE_HEIGHT = 3,  // the width is kept, the height follows the text
};

// What to draw: the text (UTF-8, "\n" breaks lines), the font (a family name found through
// fontconfig, or a font file found through the file search paths), its size in pixels, the box
// (a zero width or height: as large as the text), alignments, wrapping at spaces (and inside
// words too long for a line), overflow.
struct TextStyle {
  std::string fontName;
  float fontSize = 12.0f;
  Size dimensions;
  TextHAlignment hAlignment = TextHAlignment::LEFT;
  TextVAlignment vAlignment = TextVAlignment::TOP;
  bool wrap = true;
  TextOverflow overflow = TextOverflow::NONE;
};

// A coverage bitmap: one byte per pixel, rows from the top.
struct TextBitmap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> coverage;
};

// Rasterises text with FreeType; fonts are looked up with fontconfig (or read from the file),
// loaded once and kept. Main thread. False, with a log line, when no font can be loaded (an
// unknown family falls back to fontconfig's best match, so that is a missing font file, or
// FreeType or fontconfig missing from the system).
// Empty text gives a 1 x line-height bitmap (a texture must have an area).
bool rasterizeText(const std::string& text, const TextStyle& style, TextBitmap* out);

}  // namespace gale
