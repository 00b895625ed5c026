#include "engine/extensions/Manifest.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/base/JsonReader.h"
#include "engine/base/Log.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/FileUtils.h"

namespace gale {
namespace extension {

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// How many objects `text` may open: its '{' bytes.
size_t objectsIn(const std::string& text) {
  size_t count = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while ((at = static_cast<const char*>(std::memchr(at, '{', static_cast<size_t>(end - at))))) {
    ++count;
    ++at;
  }
  return count;
}

bool isDigest(std::string_view md5) {
  if (md5.size() != 32) return false;
  for (char c : md5) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

// Takes a manifest's (or a version file's) events in one pass and keeps what the manifest keeps,
// noting the first fault of each kind: the manifest judges them afterwards in one order, whatever
// order the text lists its fields in. Where a field is named twice the first counts, as a
// document's look-up would find it.
class Manifest::Reader {
 public:
  enum class Shape { kAbsent, kWrong, kRight };

  // `assets` (null: the version fields only) receives the assets, whose paths and digests point
  // into the text where they stand there as read, else into `names` (reserved for the text's
  // length at its first use, so that what points into it never moves).
  Reader(const std::string* text, std::string* names, std::vector<Asset>* assets)
      : _text(text), _names(names), _assets(assets) {}

  void watch(const rapidjson::MemoryStream& stream) { _stream = &stream; }

  bool rootIsObject = false;
  bool textOfWrongType = false;
  std::string texts[4];  // packageUrl, remoteManifestUrl, remoteVersionUrl, version
  Shape assets = Shape::kAbsent;
  Shape searchPaths = Shape::kAbsent;
  size_t searchPathCount = 0;
  std::vector<std::string> searchPathTexts;
  bool assetRefused = false;
  std::string refusedAsset;  // the first refused one, in the text's order

  bool Null() { return scalar(); }
  bool Bool(bool value) {
    if (context() == Context::kAsset && _field == Field::kCompressed) _pending.compressed = value;
    return scalar();
  }
  bool Int(int value) {
    if (context() == Context::kAsset && _field == Field::kDownloadState)
      _pending.downloadState = value;
    return number(value);
  }
  bool Uint(unsigned value) {
    if (context() == Context::kAsset && _field == Field::kDownloadState && value <= INT_MAX)
      _pending.downloadState = static_cast<int>(value);
    return number(value);
  }
  bool Int64(int64_t value) { return number(static_cast<double>(value)); }
  bool Uint64(uint64_t value) { return number(static_cast<double>(value)); }
  bool Double(double value) { return number(value); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return scalar(); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view value(text, length);
    switch (context()) {
      case Context::kRoot:
        if (_field >= Field::kPackageUrl && _field <= Field::kVersion) {
          texts[static_cast<int>(_field)].assign(value);
          _field = Field::kOther;
          return true;
        }
        break;
      case Context::kAsset:
        if (_field == Field::kMd5) {
          _pending.md5 = keep(value);
          _field = Field::kOther;
          return true;
        }
        break;
      case Context::kPaths:
        ++searchPathCount;
        searchPathTexts.emplace_back(value);
        return true;
      default:
        break;
    }
    return scalar();
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view name(text, length);
    switch (context()) {
      case Context::kRoot:
        _field = rootField(name);
        break;
      case Context::kAssets:
        _pending = Asset();
        _pending.path = keep(name);
        _pendingSafe = isSafeRelativePath(name);
        _md5Wrong = false;
        _seen = 0;
        break;
      case Context::kAsset:
        _field = assetField(name);
        break;
      default:
        break;
    }
    return _keptAll;
  }
  bool StartObject() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  enum class Context { kNone, kRoot, kAssets, kAsset, kPaths, kSkip };
  // What the value that comes next is for. The first four index `texts`.
  enum class Field {
    kPackageUrl,
    kManifestUrl,
    kVersionUrl,
    kVersion,
    kAssets,
    kSearchPaths,
    kMd5,
    kSize,
    kCompressed,
    kDownloadState,
    kOther
  };

  Context context() const { return _stack.empty() ? Context::kNone : _stack.back(); }

  struct Named {
    std::string_view name;
    Field field;
  };
  static constexpr Named kRootFields[] = {{"packageUrl", Field::kPackageUrl},
                                          {"remoteManifestUrl", Field::kManifestUrl},
                                          {"remoteVersionUrl", Field::kVersionUrl},
                                          {"version", Field::kVersion},
                                          {"assets", Field::kAssets},
                                          {"searchPaths", Field::kSearchPaths}};
  static constexpr Named kAssetFields[] = {{"md5", Field::kMd5},
                                           {"size", Field::kSize},
                                           {"compressed", Field::kCompressed},
                                           {"downloadState", Field::kDownloadState}};

  Field rootField(std::string_view name) { return fieldNamed(name, kRootFields, &_rootSeen); }
  Field assetField(std::string_view name) { return fieldNamed(name, kAssetFields, &_seen); }

  // The field of `table` called `name` met for the first time in its object, or kOther. The
  // lengths are compared first: names are short, and most differ in length.
  template <size_t N>
  static Field fieldNamed(std::string_view name, const Named (&table)[N], unsigned* seen) {
    for (const Named& named : table) {
      if (named.name.size() != name.size() ||
          std::memcmp(named.name.data(), name.data(), name.size()) != 0)
        continue;
      const unsigned bit = 1u << static_cast<int>(named.field);
      if (*seen & bit) return Field::kOther;
      *seen |= bit;
      return named.field;
    }
    return Field::kOther;
  }

  // The string just read: in the text when it stands there as read (no escape in it), else a copy
  // in the block of names, which never grows past its reservation (a decoded string is never
  // longer than its text): what points into either stays valid.
  std::string_view keep(std::string_view text) {
    if (_stream != nullptr) {
      const size_t end = _stream->Tell();  // just past the closing quote
      if (end >= text.size() + 1 && end <= _text->size()) {
        const std::string_view source(_text->data() + end - 1 - text.size(), text.size());
        if (source == text) return source;
      }
    }
    if (_names->capacity() < _text->size()) _names->reserve(_text->size());
    if (_names->size() + text.size() > _names->capacity()) {
      _keptAll = false;
      return std::string_view();
    }
    const size_t at = _names->size();
    _names->append(text);
    return std::string_view(_names->data() + at, text.size());
  }

  bool number(double value) {
    if (context() == Context::kAsset && _field == Field::kSize)
      _pending.size = static_cast<float>(value);
    return scalar();
  }

  // A value that no field takes as it is: the fault it makes where it stands, if any.
  void notTaken() {
    switch (context()) {
      case Context::kNone:
        rootIsObject = false;
        break;
      case Context::kRoot:
        if (_field >= Field::kPackageUrl && _field <= Field::kVersion) textOfWrongType = true;
        if (_field == Field::kAssets) assets = Shape::kWrong;
        if (_field == Field::kSearchPaths) searchPaths = Shape::kWrong;
        break;
      case Context::kAssets:
        refuse();
        break;
      case Context::kAsset:
        if (_field == Field::kMd5) _md5Wrong = true;
        break;
      case Context::kPaths:
        ++searchPathCount;
        break;
      default:
        break;
    }
  }

  // A value that is not a container, after its field took what it wanted of it.
  bool scalar() {
    notTaken();
    if (context() == Context::kRoot || context() == Context::kAsset) _field = Field::kOther;
    return true;
  }

  bool open(bool object) {
    const Context here = context();
    Context next = Context::kSkip;
    if (here == Context::kNone && object) {
      rootIsObject = true;
      next = Context::kRoot;
    } else if (here == Context::kRoot && _field == Field::kAssets && object) {
      assets = Shape::kRight;
      if (_assets != nullptr) next = Context::kAssets;
    } else if (here == Context::kRoot && _field == Field::kSearchPaths && !object) {
      searchPaths = Shape::kRight;
      next = Context::kPaths;
    } else if (here == Context::kAssets && object) {
      next = Context::kAsset;
    } else {
      notTaken();
    }
    if (here == Context::kRoot || here == Context::kAsset) _field = Field::kOther;
    _stack.push_back(next);
    return true;
  }

  bool close() {
    if (context() == Context::kAsset) {
      if (_pendingSafe && !_md5Wrong && isDigest(_pending.md5)) {
        _pending.order = static_cast<uint32_t>(_assets->size());
        _assets->push_back(_pending);
      } else {
        refuse();
      }
    }
    _stack.pop_back();
    return true;
  }

  void refuse() {
    if (assetRefused) return;
    assetRefused = true;
    refusedAsset.assign(_pending.path);
  }

  const std::string* _text;
  std::string* _names;
  std::vector<Asset>* _assets;
  const rapidjson::MemoryStream* _stream = nullptr;
  std::vector<Context> _stack;
  Field _field = Field::kOther;
  unsigned _rootSeen = 0;
  unsigned _seen = 0;  // the fields of the asset being read met so far
  Asset _pending;
  bool _pendingSafe = false;
  bool _md5Wrong = false;
  bool _keptAll = true;
};

Manifest::Manifest(const std::string& manifestUrl) {
  if (!manifestUrl.empty()) parseFile(manifestUrl);
}

Manifest::Manifest(std::string content, const std::string& manifestRoot) {
  parse(std::move(content), manifestRoot);
}

void Manifest::clear() {
  ++_parseCount;
  _assetsToRefetch.clear();
  _loaded = false;
  _versionLoaded = false;
  _packageUrl.clear();
  _remoteManifestUrl.clear();
  _remoteVersionUrl.clear();
  _version.clear();
  _text.reset();
  _archives = 0;
  _searchPaths.clear();
  std::vector<Asset>().swap(_assets);
  _archiveFiles.clear();
  std::string().swap(_names);
}

void Manifest::parseFile(const std::string& manifestUrl) {
  FileUtils* files = FileUtils::getInstance();
  const std::string path = files->fullPathForFilename(manifestUrl);
  if (path.empty() || !files->isFileExist(path)) {
    clear();
    _manifestRoot.clear();
    log("Manifest: no manifest file %s", manifestUrl.c_str());
    return;
  }
  std::string text;
  std::string reason;
  if (!readWholeFile(path, &text, &reason, kMaxManifestBytes)) {
    clear();
    _manifestRoot = folderOf(path);
    log("Manifest: cannot read %s: %s", path.c_str(), reason.c_str());
    return;
  }
  parse(std::move(text), folderOf(path));
}

bool Manifest::parseVersion(const std::string& content) {
  if (content.size() > kMaxManifestBytes) return false;
  Reader reader(&content, nullptr, nullptr);
  if (!readJsonEvents(content.data(), content.size(), reader) || !reader.rootIsObject ||
      reader.textOfWrongType || reader.texts[3].empty())
    return false;
  _packageUrl = std::move(reader.texts[0]);
  _remoteManifestUrl = std::move(reader.texts[1]);
  _remoteVersionUrl = std::move(reader.texts[2]);
  _version = std::move(reader.texts[3]);
  _versionLoaded = true;
  return true;
}

const std::string& Manifest::getText() const {
  static const std::string kNone;
  return _text ? *_text : kNone;
}

void Manifest::parseJSONString(const std::string& content, const std::string& manifestRoot) {
  parse(content, manifestRoot);
}

void Manifest::parse(std::string content, const std::string& manifestRoot) {
  clear();
  _manifestRoot = manifestRoot;
  if (!_manifestRoot.empty() && _manifestRoot.back() != '/') _manifestRoot += '/';
  if (content.size() > kMaxManifestBytes) {
    log("Manifest: refused: %zu bytes, more than %zu", content.size(), kMaxManifestBytes);
    return;
  }
  // The assets point into the text it keeps. Room for as many assets as the text can hold (an
  // entry takes at least 45 bytes, and opens an object): nothing is moved while it is read.
  auto text = std::make_shared<const std::string>(std::move(content));
  _text = text;
  _assets.reserve(std::min(objectsIn(*text), text->size() / 45 + 1));
  Reader reader(text.get(), &_names, &_assets);
  std::string reason = "not an object";
  if (!readJsonEvents(text->data(), text->size(), reader, &reason) || !reader.rootIsObject) {
    clear();
    log("Manifest: the manifest is not a JSON object (%s)", reason.c_str());
    return;
  }
  if (reader.textOfWrongType || reader.texts[3].empty()) {
    clear();
    log("Manifest: the manifest lacks its version or has a field of the wrong type");
    return;
  }
  if (reader.assets != Reader::Shape::kRight) {
    clear();
    log("Manifest: the manifest has no \"assets\" object");
    return;
  }
  if (reader.assetRefused) {
    clear();
    log("Manifest: refused: the asset \"%s\" has an unsafe path or no valid md5",
        reader.refusedAsset.c_str());
    return;
  }
  if (reader.searchPaths == Reader::Shape::kWrong) {
    clear();
    log("Manifest: \"searchPaths\" is not an array");
    return;
  }
  if (reader.searchPathCount > kMaxSearchPaths) {
    clear();
    log("Manifest: refused: %zu search paths, more than %zu", reader.searchPathCount,
        kMaxSearchPaths);
    return;
  }
  for (std::string& searchPath : reader.searchPathTexts) {
    if (!isSafeRelativePath(searchPath, true)) {
      clear();
      log("Manifest: refused: the search path \"%s\" is not a folder inside the manifest's",
          searchPath.c_str());
      return;
    }
    _searchPaths.push_back(std::move(searchPath));
  }
  // Ordered by path, each path once: the first entry of a name counts.
  auto byPath = [](const Asset& a, const Asset& b) {
    const int order = comparePaths(a.path, b.path);
    return order != 0 ? order < 0 : a.order < b.order;
  };
  if (!std::is_sorted(_assets.begin(), _assets.end(), byPath))
    std::sort(_assets.begin(), _assets.end(), byPath);
  _assets.erase(std::unique(_assets.begin(), _assets.end(),
                            [](const Asset& a, const Asset& b) { return a.path == b.path; }),
                _assets.end());
  if (_assets.capacity() > _assets.size() + _assets.size() / 8 + 16) _assets.shrink_to_fit();
  _archives = static_cast<size_t>(
      std::count_if(_assets.begin(), _assets.end(), [](const Asset& a) { return a.compressed; }));
  _packageUrl = std::move(reader.texts[0]);
  _remoteManifestUrl = std::move(reader.texts[1]);
  _remoteVersionUrl = std::move(reader.texts[2]);
  _version = std::move(reader.texts[3]);
  _versionLoaded = true;
  _loaded = true;
}

std::vector<std::string> Manifest::getSearchPaths() const {
  std::vector<std::string> paths;
  for (const std::string& path : _searchPaths) {
    std::string full = _manifestRoot + path;
    if (!full.empty() && full.back() != '/') full += '/';
    paths.push_back(full);
  }
  return paths;
}

const Manifest::Asset* Manifest::findAsset(std::string_view path) const {
  auto it = std::lower_bound(
      _assets.begin(), _assets.end(), path,
      [](const Asset& asset, std::string_view key) { return comparePaths(asset.path, key) < 0; });
  return it != _assets.end() && it->path == path ? &*it : nullptr;
}

Manifest::Asset* Manifest::findAssetToChange(std::string_view path) {
  return const_cast<Asset*>(static_cast<const Manifest*>(this)->findAsset(path));
}

ManifestAsset Manifest::assetAt(std::string_view path) const {
  const Asset* asset = findAsset(path);
  return asset != nullptr ? copyOf(*asset) : ManifestAsset();
}

ManifestAsset Manifest::copyOf(const Asset& asset) const {
  ManifestAsset copy;
  copy.md5.assign(asset.md5);
  copy.path.assign(asset.path);
  copy.compressed = asset.compressed;
  copy.size = asset.size;
  copy.downloadState = asset.downloadState;
  // Only archives have files, once extracted.
  if (asset.compressed && !_archiveFiles.empty()) copy.files = filesOf(asset.path);
  return copy;
}

void Manifest::setAssetDownloadState(std::string_view path, int state) {
  if (Asset* asset = findAssetToChange(path)) asset->downloadState = state;
}

void Manifest::setAssetFiles(std::string_view path, std::vector<ExtractedFile> files) {
  if (const Asset* asset = findAsset(path)) setAssetFiles(*asset, std::move(files));
}

void Manifest::setAssetFiles(const Asset& asset, std::vector<ExtractedFile> files) {
  if (files.empty()) {
    auto it = _archiveFiles.find(asset.path);
    if (it != _archiveFiles.end()) _archiveFiles.erase(it);
  } else {
    _archiveFiles[std::string(asset.path)] = std::move(files);
  }
}

const std::vector<ExtractedFile>& Manifest::filesOf(std::string_view path) const {
  static const std::vector<ExtractedFile> kNone;
  auto it = _archiveFiles.find(path);
  return it != _archiveFiles.end() ? it->second : kNone;
}

int Manifest::comparePaths(std::string_view a, std::string_view b) {
  // Eight bytes at a time, read as big-endian numbers: the same order as comparing byte by byte,
  // without a call per comparison (paths of a folder share long beginnings).
  const size_t common = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 8 <= common; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < common; ++i) {
    if (a[i] != b[i])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool Manifest::isSafeRelativePath(std::string_view path, bool folderAllowed) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos)
    return false;
  if (folderAllowed && path.back() == '/') path.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string_view part = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace extension
}  // namespace gale
