#pragma once

#include <string>

#include "engine/platform/FreeType.h"

namespace gale {

// FreeType faces shared by everything that draws text. A name with a font file's extension
// (.ttf, .otf, .ttc) is a file found through the file search paths; any other name is a family
// that fontconfig resolves (an unknown family gets fontconfig's best match, its default
// sans-serif face). Faces are loaded once and kept; the caller sets the size it needs before
// each use, through freeType() (FreeType.h), which is loaded wherever a face is. FreeType is
// opened at the first face asked for, fontconfig at the first family looked up. Main thread.
// Null, with a log line naming `who`, when no face loads (also when FreeType cannot be loaded;
// without fontconfig no family is found, font files still load).
FT_Face loadFontFace(const std::string& name, const char* who);

// How a face draws glyphs of a pixel size. A face with outlines draws at the size itself. A
// face with bitmap strikes only (colour emoji fonts) draws from its strike nearest the size,
// and its glyphs are scaled by `scale` to the size asked for (1 when it has that size).
struct FaceSize {
  int pixels = 0;      // the size asked for
  int strike = -1;     // the index of the strike drawn from; -1 for a face with outlines
  float scale = 1.0f;  // from the strike's glyphs to `pixels`
};

// The way `face` (loaded as `name`) draws glyphs `pixels` high. A face with bitmaps only that
// lacks the size gets a line naming `who`, the font, the size and the strike drawn instead, once
// per font and size; a face with neither outlines nor strikes gets a line and false.
bool chooseFaceSize(FT_Face face, const std::string& name, int pixels, const char* who,
                    FaceSize* out);

// Sets the face to draw as `size` says (faces are shared: call it before each use); false when
// FreeType refuses.
bool applyFaceSize(FT_Face face, const FaceSize& size);

// UTF-8 to code points; each malformed byte becomes U+FFFD and clears `*valid` when given.
std::u32string decodeUtf8(const std::string& text, bool* valid = nullptr);

// Code points back to UTF-8.
std::string encodeUtf8(const std::u32string& codes);

}  // namespace gale
