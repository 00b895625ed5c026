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

// UTF-8 to code points; each malformed byte becomes U+FFFD and clears `*valid` when given.
std::u32string decodeUtf8(const std::string& text, bool* valid = nullptr);

// Code points back to UTF-8.
std::string encodeUtf8(const std::u32string& codes);

}  // namespace gale
