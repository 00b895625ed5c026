#include "engine/platform/FontFaces.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace gale {

VELQUIST_DEFINE_LIBRARY_TABLE(freeType, FreeTypeFunctions, VELQUIST_FREETYPE_FUNCTIONS,
                              VELQUIST_FREETYPE_SONAME, "FontFaces")

namespace {

// fontconfig, opened when a family name is first looked up.
// clang-format off
#define VELQUIST_FONTCONFIG_FUNCTIONS(X)                                                      \
  X(FcInit) X(FcNameParse) X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFontMatch)        \
  X(FcPatternGetString) X(FcPatternDestroy)
// clang-format on
VELQUIST_DECLARE_LIBRARY_TABLE(FontconfigFunctions, VELQUIST_FONTCONFIG_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(fontconfigLibrary, FontconfigFunctions, VELQUIST_FONTCONFIG_FUNCTIONS,
                              VELQUIST_FONTCONFIG_SONAME, "FontFaces")

// fontconfig with its configuration and font list read (once, whichever thread asks first);
// null when either fails, and then no family is found.
const FontconfigFunctions* fontconfig() {
  static const FontconfigFunctions* const ready = []() -> const FontconfigFunctions* {
    const FontconfigFunctions* fc = fontconfigLibrary();
    if (fc == nullptr) return nullptr;
    if (fc->FcInit() == FcFalse) {
      log("FontFaces: fontconfig cannot read its configuration; no font family is found");
      return nullptr;
    }
    return fc;
  }();
  return ready;
}

class FontLibrary {
 public:
  static FontLibrary& instance() {
    static FontLibrary library;
    return library;
  }

  FT_Face face(const std::string& name, const char* who) {
    auto found = _faces.find(name);
    if (found != _faces.end()) return found->second;
    FT_Face face = nullptr;
    // Without FreeType no family is looked up either.
    const std::string path = _library != nullptr ? fontFile(name) : std::string();
    if (path.empty() || freeType()->FT_New_Face(_library, path.c_str(), 0, &face) != 0) {
      log("%s: cannot load the font \"%s\"", who, name.c_str());
      return nullptr;
    }
    _faces.emplace(name, face);
    return face;
  }

 private:
  FontLibrary() {
    const FreeTypeFunctions* ft = freeType();
    if (ft == nullptr || ft->FT_Init_FreeType(&_library) != 0) _library = nullptr;
  }
  ~FontLibrary() {
    if (_library == nullptr) return;
    for (auto& entry : _faces) freeType()->FT_Done_Face(entry.second);
    freeType()->FT_Done_FreeType(_library);
  }

  static std::string fontFile(const std::string& name) {
    const std::string ext = FileUtils::getInstance()->getFileExtension(name);
    if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") {
      return FileUtils::getInstance()->fullPathForFilename(name);
    }
    std::string path;
    const FontconfigFunctions* fc = fontconfig();
    if (fc == nullptr) return path;
    FcPattern* pattern = fc->FcNameParse(
        reinterpret_cast<const FcChar8*>(name.empty() ? "sans-serif" : name.c_str()));
    if (pattern == nullptr) return path;
    fc->FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    fc->FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = fc->FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    if (match != nullptr && fc->FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      path = reinterpret_cast<const char*>(file);
    }
    if (match != nullptr) fc->FcPatternDestroy(match);
    fc->FcPatternDestroy(pattern);
    return path;
  }

  FT_Library _library = nullptr;
  std::map<std::string, FT_Face> _faces;  // font name -> face
};

}  // namespace

FT_Face loadFontFace(const std::string& name, const char* who) {
  return FontLibrary::instance().face(name, who);
}

bool chooseFaceSize(FT_Face face, const std::string& name, int pixels, const char* who,
                    FaceSize* out) {
  *out = FaceSize();
  out->pixels = pixels;
  if (FT_IS_SCALABLE(face)) return true;
  if (face->num_fixed_sizes <= 0 || face->available_sizes == nullptr) {
    log("%s: the font \"%s\" has neither outlines nor bitmap sizes; it cannot draw text", who,
        name.c_str());
    return false;
  }
  // Strike sizes are 26.6 pixels per em.
  auto strikePixels = [face](int i) {
    return static_cast<int>(std::lround(static_cast<double>(face->available_sizes[i].y_ppem) / 64));
  };
  int best = 0;
  std::string sizes;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    if (std::abs(strikePixels(i) - pixels) < std::abs(strikePixels(best) - pixels)) best = i;
    sizes += (i > 0 ? ", " : "") + std::to_string(strikePixels(i));
  }
  const int drawn = std::max(strikePixels(best), 1);
  out->strike = best;
  out->scale = static_cast<float>(pixels) / static_cast<float>(drawn);
  static std::set<std::pair<std::string, int>> reported;
  if (drawn != pixels && reported.emplace(name, pixels).second) {
    log("%s: the font \"%s\" has no %d-pixel size (its bitmap sizes: %s); its %d-pixel bitmaps "
        "are drawn scaled",
        who, name.c_str(), pixels, sizes.c_str(), drawn);
  }
  return true;
}

bool applyFaceSize(FT_Face face, const FaceSize& size) {
  if (size.strike >= 0) return freeType()->FT_Select_Size(face, size.strike) == 0;
  return freeType()->FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size.pixels)) == 0;
}

std::u32string decodeUtf8(const std::string& text, bool* valid) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int extra = c < 0x80         ? 0
                      : (c >> 5) == 6  ? 1
                      : (c >> 4) == 14 ? 2
                      : (c >> 3) == 30 ? 3
                                       : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
      out.push_back(0xFFFD);
      if (valid != nullptr) *valid = false;
      ++i;
      continue;
    }
    char32_t code = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) ok = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!ok && valid != nullptr) *valid = false;
    out.push_back(ok ? code : 0xFFFD);
    i += ok ? static_cast<size_t>(extra) + 1 : 1;
  }
  return out;
}

std::string encodeUtf8(const std::u32string& codes) {
  std::string out;
  for (char32_t c : codes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace gale
