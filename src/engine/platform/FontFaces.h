#pragma once

#include <string>

#include "engine/platform/FreeType.h"

namespace gale {

// FreeType faces shared by everything that draws text. A name that is a file found through the
// file search paths is that font file, whatever its extension (FreeType decides whether it can
// read it); a name with a font file's extension (.ttf, .otf, .ttc) or a path (a "/" in it) that
// is no file is a missing file; any other name is a family that fontconfig resolves to a file
// and a face index in it (an unknown family gets fontconfig's best match, its default
// sans-serif face). A face is opened once per file and index and shared by every name that
// leads to it; it lives while something holds it (FontFaceRef) and is closed with its last
// holder. The caller sets the size it needs before each use, through freeType() (FreeType.h),
// which is loaded wherever a face is. FreeType is opened at the first face asked for, fontconfig
// at the first family looked up. Main thread.
class FontFace;

// A held face: the face stays open while a copy of this lives.
class FontFaceRef {
 public:
  FontFaceRef() = default;
  FontFaceRef(const FontFaceRef& other);
  FontFaceRef& operator=(FontFaceRef other);
  ~FontFaceRef();
  explicit operator bool() const { return _face != nullptr; }
  FT_Face face() const;
  // The file and face index the face was opened from.
  const std::string& file() const;
  long index() const;

 private:
  friend class FontLibrary;
  explicit FontFaceRef(FontFace* face);
  FontFace* _face = nullptr;
};

// The face `name` leads to; empty, with a log line naming `who` and why, when no face loads (a
// missing file, a folder, a file FreeType cannot read, a face index past the file's faces, and
// also FreeType missing; without fontconfig no family is found, font files still load).
FontFaceRef loadFontFace(const std::string& name, const char* who);

// Faces open now.
size_t openFontFaceCount();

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
