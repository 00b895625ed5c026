#include "engine/platform/FontFaces.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "engine/base/Log.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/FileUtils.h"

namespace gale {

VELQUIST_DEFINE_LIBRARY_TABLE(freeType, FreeTypeFunctions, VELQUIST_FREETYPE_FUNCTIONS,
                              VELQUIST_FREETYPE_SONAME, "FontFaces")

namespace {

// fontconfig, opened when a family name is first looked up.
// clang-format off
#define VELQUIST_FONTCONFIG_FUNCTIONS(X)                                                      \
  X(FcInit) X(FcNameParse) X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFontMatch)        \
  X(FcPatternGetString) X(FcPatternGetInteger) X(FcPatternDestroy)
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

}  // namespace

// FreeType reads a face's file through this stream, with pread, rather than mapping it: a font
// file rewritten or cut short while a face uses it then gives FreeType errors (missing glyphs)
// instead of a fault on a mapped page that no longer exists.
unsigned long readFontStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                             unsigned long count) {
  // A count of 0 is a seek: 0 for success.
  if (count == 0) return offset <= stream->size ? 0 : 1;
  const int fd = static_cast<int>(stream->descriptor.value);
  unsigned long done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<unsigned long>(got);
  }
  return done;
}

// One open face: its file's stream, and how many hold it.
class FontFace {
 public:
  ~FontFace() {
    if (face != nullptr) freeType()->FT_Done_Face(face);
    if (stream.descriptor.value >= 0) ::close(static_cast<int>(stream.descriptor.value));
  }

  // Opens face `index` of `path` (-1: only the face count); FreeType's error, or -1 when the file
  // cannot be opened.
  int open(FT_Library library, const std::string& path, long index) {
    std::uint64_t size = 0;
    const int fd = openFileToRead(path, nullptr, kNoSizeLimit, &size).release();
    if (fd < 0) return -1;
    stream.descriptor.value = fd;
    stream.size = static_cast<unsigned long>(size);
    stream.read = readFontStream;
    stream.close = nullptr;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream;
    return freeType()->FT_Open_Face(library, &args, index, &face);
  }

  FT_Face face = nullptr;
  FT_StreamRec stream{};
  std::string file;
  long index = 0;
  int holders = 0;

  FontFace() { stream.descriptor.value = -1; }
};

class FontLibrary {
 public:
  // Never destroyed: faces may be let go of during static destruction.
  static FontLibrary& instance() {
    static auto* library = new FontLibrary();
    return *library;
  }

  FontFaceRef face(const std::string& name, const char* who) {
    if (_library == nullptr) {
      log("%s: cannot load the font \"%s\"", who, name.c_str());
      return FontFaceRef();
    }
    // A name whose face is open still leads to it, even when its file has gone from the disk
    // since (the face reads the file it opened).
    auto known = _located.find(name);
    if (known != _located.end()) {
      auto open = _open.find(known->second);
      if (open != _open.end()) return FontFaceRef(open->second);
    }
    std::string file;
    long index = 0;
    if (!locate(name, who, &file, &index)) return FontFaceRef();
    const auto key = std::make_pair(file, index);
    // Remembered while the face is open (letGo forgets the names of a face it closes).
    auto found = _open.find(key);
    if (found != _open.end()) {
      _located[name] = key;
      return FontFaceRef(found->second);
    }
    auto* shared = new FontFace();
    const int error = shared->open(_library, file, index);
    if (error != 0) {
      delete shared;
      FontFace probe;
      const long faces =
          index > 0 && probe.open(_library, file, -1) == 0 ? probe.face->num_faces : 0;
      if (faces > 0 && index >= faces) {
        log("%s: cannot load the font \"%s\": \"%s\" has %ld faces, face %ld is past them", who,
            name.c_str(), file.c_str(), faces, index);
      } else if (error < 0) {
        log("%s: cannot load the font \"%s\": \"%s\" cannot be opened", who, name.c_str(),
            file.c_str());
      } else {
        log("%s: cannot load the font \"%s\": FreeType cannot read \"%s\" (error %d)", who,
            name.c_str(), file.c_str(), error);
      }
      return FontFaceRef();
    }
    shared->file = file;
    shared->index = index;
    _open.emplace(key, shared);
    _located[name] = key;
    return FontFaceRef(shared);
  }

  void letGo(FontFace* face) {
    if (--face->holders > 0) return;
    const auto key = std::make_pair(face->file, face->index);
    _open.erase(key);
    for (auto it = _located.begin(); it != _located.end();)
      it = it->second == key ? _located.erase(it) : std::next(it);
    delete face;
  }

  size_t openCount() const { return _open.size(); }

 private:
  FontLibrary() {
    const FreeTypeFunctions* ft = freeType();
    if (ft == nullptr || ft->FT_Init_FreeType(&_library) != 0) _library = nullptr;
  }

  // The file and face index `name` leads to; false, logged, when there is none.
  bool locate(const std::string& name, const char* who, std::string* file, long* index) {
    FileUtils* files = FileUtils::getInstance();
    const std::string ext = files->getFileExtension(name);
    const bool fontExtension = ext == ".ttf" || ext == ".otf" || ext == ".ttc";
    const bool path = fontExtension || name.find('/') != std::string::npos;
    if (!name.empty() && files->isDirectoryExist(name)) {
      log("%s: cannot load the font \"%s\": it is a folder, not a font file", who, name.c_str());
      return false;
    }
    const std::string found = name.empty() ? std::string() : files->fullPathForFilename(name);
    if (!found.empty() && files->isFileExist(found)) {
      *file = found;
      *index = 0;
      return true;
    }
    if (path) {
      log("%s: cannot load the font \"%s\": there is no such file", who, name.c_str());
      return false;
    }
    auto known = _families.find(name);
    if (known == _families.end()) {
      std::pair<std::string, long> location;
      if (!matchFamily(name, &location.first, &location.second)) {
        // (Only without fontconfig: it matches every family to some font.)
        log("%s: cannot load the font \"%s\"", who, name.c_str());
        return false;
      }
      known = _families.emplace(name, location).first;
    }
    *file = known->second.first;
    *index = known->second.second;
    return true;
  }

  // fontconfig's choice for a family: the file and the face in it.
  static bool matchFamily(const std::string& name, std::string* file, long* index) {
    const FontconfigFunctions* fc = fontconfig();
    if (fc == nullptr) return false;
    FcPattern* pattern = fc->FcNameParse(
        reinterpret_cast<const FcChar8*>(name.empty() ? "sans-serif" : name.c_str()));
    if (pattern == nullptr) return false;
    fc->FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    fc->FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = fc->FcFontMatch(nullptr, pattern, &result);
    FcChar8* path = nullptr;
    int face = 0;
    bool found = false;
    if (match != nullptr && fc->FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      *file = reinterpret_cast<const char*>(path);
      if (fc->FcPatternGetInteger(match, FC_INDEX, 0, &face) != FcResultMatch) face = 0;
      // The upper bits of an index name a variation instance; the face is the lower ones.
      *index = face & 0xFFFF;
      found = true;
    }
    if (match != nullptr) fc->FcPatternDestroy(match);
    fc->FcPatternDestroy(pattern);
    return found;
  }

  FT_Library _library = nullptr;
  // What fontconfig answered for each family name asked for (a file and a face index).
  std::map<std::string, std::pair<std::string, long>> _families;
  std::map<std::pair<std::string, long>, FontFace*> _open;
  // The face each name led to, for names whose face is open.
  std::map<std::string, std::pair<std::string, long>> _located;
};

FontFaceRef::FontFaceRef(FontFace* face) : _face(face) {
  if (_face != nullptr) ++_face->holders;
}

FontFaceRef::FontFaceRef(const FontFaceRef& other) : FontFaceRef(other._face) {}

FontFaceRef& FontFaceRef::operator=(FontFaceRef other) {
  std::swap(_face, other._face);
  return *this;
}

FontFaceRef::~FontFaceRef() {
  if (_face != nullptr) FontLibrary::instance().letGo(_face);
}

FT_Face FontFaceRef::face() const { return _face != nullptr ? _face->face : nullptr; }

const std::string& FontFaceRef::file() const {
  static const std::string none;
  return _face != nullptr ? _face->file : none;
}

long FontFaceRef::index() const { return _face != nullptr ? _face->index : 0; }

FontFaceRef loadFontFace(const std::string& name, const char* who) {
  return FontLibrary::instance().face(name, who);
}

size_t openFontFaceCount() { return FontLibrary::instance().openCount(); }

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
