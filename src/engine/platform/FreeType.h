#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include "engine/platform/SharedLibrary.h"

namespace gale {

// FreeType, opened when the first font face is needed (see FontFaces.h) instead of linked. Every
// FreeType function the engine calls is in this list and called through freeType().
// clang-format off
#define VELQUIST_FREETYPE_FUNCTIONS(X)                                                        \
  X(FT_Init_FreeType) X(FT_Done_FreeType) X(FT_New_Face) X(FT_Open_Face) X(FT_Done_Face)      \
  X(FT_Set_Pixel_Sizes) X(FT_Select_Size) X(FT_Get_Char_Index) X(FT_Load_Char)               \
  X(FT_Load_Glyph) X(FT_Render_Glyph) X(FT_Get_Kerning)                                       \
  X(FT_Get_Glyph) X(FT_Glyph_Copy) X(FT_Glyph_To_Bitmap) X(FT_Done_Glyph) X(FT_Glyph_Stroke)  \
  X(FT_Stroker_New) X(FT_Stroker_Set) X(FT_Stroker_Done)
// clang-format on
VELQUIST_DECLARE_LIBRARY_TABLE(FreeTypeFunctions, VELQUIST_FREETYPE_FUNCTIONS)

// The FreeType functions; null when the library cannot be loaded (logged once), and then no face
// loads. Whoever holds a face may rely on it being non-null.
const FreeTypeFunctions* freeType();

}  // namespace gale
