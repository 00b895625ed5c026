/*
 * Parses TMX and TSX text into a TMXMapInfo by SAX events and answers questions about tileset
 * geometry. parseDocument resets the event state and runs the parser; startElement checks
 * attributes and creates tilesets, layers, groups and objects, textHandler gathers text, and
 * endElement turns that text into tiles or a property. The handlers share state: _parentElement
 * says who receives properties, _depth and _skipDepth pass over unwanted subtrees, and _failed
 * turns later events into no-ops. A failed parse leaves an empty description. Tilesets load their
 * image only on request.
 */
#include "engine/2d/TMXXMLParser.h"

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Base64.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

namespace {

// Walks the array two entries at a time, name then value, up to the null that ends it. The result
// points into `atts` and is null for a missing attribute, which the read functions below accept
// and report as false.
const char* attribute(const char** atts, const char* name) {
  for (int i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
    if (std::strcmp(atts[i], name) == 0) return atts[i + 1];
  }
  return nullptr;
}

// A whole decimal integer within [low, high]; false for anything else.
bool readInteger(const char* text, long long low, long long high, long long* out) {
  if (text == nullptr || *text == '\0') return false;
  // strtoll reports overflow only through errno and never clears it, so an old error would make a
  // good number look bad.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // "12" and "12 " pass, "12px" does not. `*out` is written only on success, so a caller's default
  // survives a refused text.
  if (*end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

// A finite number; false for anything else.
bool readNumber(const char* text, double* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Stricter than readInteger: no trailing blanks. The finite test also refuses "nan", "inf" and
  // numbers too large for a double, which strtod accepts.
  if (end == text || *end != '\0' || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// Keeps the slash, so a name can be appended directly: "maps/a.tmx" gives "maps/", and "a.tmx"
// gives an empty string.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "#rrggbb" or "#aarrggbb" (the '#' optional).
bool readColor(const char* text, Color3B* out) {
  if (text == nullptr) return false;
  if (*text == '#') ++text;
  const size_t length = std::strlen(text);
  if (length != 6 && length != 8) return false;
  char* end = nullptr;
  // The casts below keep the low byte of each shift, so a leading alpha is dropped: for
  // "#80ff0000", value >> 16 is 0x80ff, and red becomes 0xff.
  const unsigned long value = std::strtoul(text, &end, 16);
  if (*end != '\0') return false;
  *out = Color3B(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                 static_cast<uint8_t>(value));
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Inflates a whole zlib or gzip stream into exactly `size` bytes at `out`.
bool inflateExactly(const std::string& in, unsigned char* out, size_t size) {
  // zlib counts bytes in unsigned int, so larger sizes would be cut short by the casts below.
  if (in.empty() || in.size() > UINT_MAX || size > UINT_MAX) return false;
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return false;  // zlib or gzip header
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(size);
  // One call is enough because the input and the full output buffer are both present. A stream
  // that needs more room stops without Z_STREAM_END.
  const int status = inflate(&stream, Z_FINISH);
  // All three must hold: the stream ended properly, it filled the buffer, and nothing follows it.
  // For a buffer of 400 bytes, a stream of 396 leaves avail_out at 4 and is refused.
  const bool ok = status == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
  inflateEnd(&stream);
  return ok;
}

}  // namespace

// ---- TMXTilesetInfo ---------------------------------------------------------------------------

TMXTilesetInfo::~TMXTilesetInfo() {
  if (_texture != nullptr) _texture->release();
}

// Cuts the image into a grid, row by row. With tiles of 32 by 32, spacing 2, margin 1 and an image
// 136 wide, the step is 34 and there are (136 - 2 + 2) / 34 = 4 columns. GID 6 with first GID 1
// has index 5, so column 1 and row 1, and its rectangle starts at (35, 35). Only the lower end of
// the GID range is checked here; covers() tests the upper end.
Rect TMXTilesetInfo::getRectForGID(uint32_t gid) const {
  gid &= kTMXFlippedMask;
  const int64_t tileWidth = static_cast<int64_t>(_tileSize.width);
  const int64_t tileHeight = static_cast<int64_t>(_tileSize.height);
  const int64_t step = tileWidth + _spacing;
  // One spacing is added back because the last column has none after it.
  const int64_t columns =
      step > 0 ? (static_cast<int64_t>(_imageSize.width) - 2 * int64_t{_margin} + _spacing) / step
               : 0;
  if (gid < _firstGid || columns <= 0) {
    log("TMXTilesetInfo::getRectForGID: no tile for GID %u (first GID %u, %lld columns)", gid,
        _firstGid, static_cast<long long>(columns));
    return Rect::ZERO;
  }
  const int64_t index = gid - _firstGid;
  const int64_t x = _margin + (index % columns) * step;
  const int64_t y = _margin + (index / columns) * (tileHeight + _spacing);
  return Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(tileWidth),
              static_cast<float>(tileHeight));
}

// Counts the cells that show something. The mask comes first, so a cell holding only flip flags
// counts as empty.
int64_t TMXLayerInfo::placedTiles() const {
  int64_t placed = 0;
  for (uint32_t tile : _tiles) placed += (tile & kTMXFlippedMask) != 0 ? 1 : 0;
  return placed;
}

// A count given by the file wins; otherwise it is the number of whole tiles that fit the image. An
// image of 136 by 68 with tiles of 32, spacing 2 and margin 1 gives 4 columns and 2 rows, so 8.
// While the image size is unknown the result is 0, which callers take as a sign to load the
// texture.
uint32_t TMXTilesetInfo::tileCount() const {
  if (_tileCount > 0) return _tileCount;
  const int64_t stepX = static_cast<int64_t>(_tileSize.width) + _spacing;
  const int64_t stepY = static_cast<int64_t>(_tileSize.height) + _spacing;
  if (stepX <= 0 || stepY <= 0) return 0;
  const int64_t columns =
      (static_cast<int64_t>(_imageSize.width) - 2 * int64_t{_margin} + _spacing) / stepX;
  const int64_t rows =
      (static_cast<int64_t>(_imageSize.height) - 2 * int64_t{_margin} + _spacing) / stepY;
  if (columns <= 0 || rows <= 0) return 0;
  // Limited while still 64 bits wide, so the cast cannot wrap.
  return static_cast<uint32_t>(std::min<int64_t>(columns * rows, kTMXMaxTiles));
}

// The comparison with the first GID must precede the subtraction, which is unsigned and would wrap
// to a huge index for a smaller GID.
bool TMXTilesetInfo::covers(uint32_t gid) const {
  gid &= kTMXFlippedMask;
  return _firstGid > 0 && gid >= _firstGid && gid - _firstGid < tileCount();
}

Texture2D* TMXTilesetInfo::loadTexture() {
  // A failure is remembered, so repeated calls neither try the image again nor fill the log.
  if (_texture != nullptr || _loadFailed) return _texture;
  TextureCache* cache = Director::getInstance()->getTextureCache();
  Texture2D* texture =
      cache != nullptr && !_sourceImage.empty() ? cache->addImage(_sourceImage) : nullptr;
  if (texture == nullptr) {
    _loadFailed = true;
    log("TMXTilesetInfo: cannot load the tileset image \"%s\"", _sourceImage.c_str());
    return nullptr;
  }
  setTexture(texture);
  // A size stated by the file is kept even if the texture differs; only a missing one is taken
  // from the texture, and tileCount() then has a grid to work with.
  if (_imageSize.width <= 0 || _imageSize.height <= 0) {
    _imageSize = Size(static_cast<float>(texture->getPixelsWide()),
                      static_cast<float>(texture->getPixelsHigh()));
  }
  return _texture;
}

void TMXTilesetInfo::setTexture(Texture2D* texture) {
  // Retained before the old one is released: if both are the same texture and this was its last
  // reference, the other order would destroy it.
  if (texture != nullptr) texture->retain();
  if (_texture != nullptr) _texture->release();
  _texture = texture;
}

// ---- TMXMapInfo: creation ---------------------------------------------------------------------

TMXMapInfo* TMXMapInfo::create(const std::string& tmxFile) {
  auto* info = new TMXMapInfo();
  if (!info->initWithTMXFile(tmxFile)) {
    info->release();
    return nullptr;
  }
  info->autorelease();
  return info;
}

TMXMapInfo* TMXMapInfo::createWithXML(const std::string& tmxString,
                                      const std::map<std::string, std::string>* tsxMap,
                                      const Map<std::string, Texture2D*>* textures) {
  auto* info = new TMXMapInfo();
  if (!info->initWithXML(tmxString, tsxMap, textures)) {
    info->release();
    return nullptr;
  }
  info->autorelease();
  return info;
}

TMXMapInfo* TMXMapInfo::createWithXML(const std::string& tmxString, const std::string& resourcePath,
                                      const Map<std::string, Texture2D*>* textures) {
  auto* info = new TMXMapInfo();
  if (!info->initWithXML(tmxString, resourcePath, textures)) {
    info->release();
    return nullptr;
  }
  info->autorelease();
  return info;
}

// Prepares for a fresh parse. The parameters of the source (names, TSX texts, given textures) are
// reset here and not in clearDescription, which also runs after a failed parse.
void TMXMapInfo::internalInit(const std::string& tmxFileName, const std::string& resourcePath) {
  clearDescription();
  _TMXFileName = tmxFileName;
  _resources = resourcePath;
  _tsxMap = nullptr;
  _textures.clear();
}

// Puts every parsed value back to its default. It runs before a parse and after a failed one, so
// nobody sees half a map.
void TMXMapInfo::clearDescription() {
  _orientation = TMXOrientationOrtho;
  _staggerAxis = TMXStaggerAxis_Y;
  _staggerIndex = TMXStaggerIndex_Odd;
  _hexSideLength = 0;
  _mapSize = Size::ZERO;
  _tileSize = Size::ZERO;
  _layers.clear();
  _tilesets.clear();
  _objectGroups.clear();
  _allChildren.clear();
  _properties.clear();
  _tileProperties.clear();
  _parentElement = TMXPropertyNone;
  _parentGID = 0;
  _layerAttribs = TMXLayerAttribNone;
  _storingCharacters = false;
  _currentString.clear();
  _externalTilesetFilename.clear();
}

bool TMXMapInfo::initWithTMXFile(const std::string& tmxFile) {
  const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(tmxFile);
  // Runs before the path is tested, so that even a map that is not found clears an earlier
  // description. The folder of the full path becomes the base for relative names.
  internalInit(fullPath.empty() ? tmxFile : fullPath, folderOf(fullPath));
  if (fullPath.empty()) {
    log("TMXMapInfo: cannot find the map \"%s\"", tmxFile.c_str());
    return false;
  }
  return parseXMLFile(fullPath);
}

bool TMXMapInfo::initWithXML(const std::string& tmxString,
                             const std::map<std::string, std::string>* tsxMap,
                             const Map<std::string, Texture2D*>* textures) {
  internalInit("", "");
  // Must follow internalInit, which sets it to null. With a TSX map given, tileset files are
  // looked up in it alone.
  _tsxMap = tsxMap;
  if (textures != nullptr) _textures = *textures;
  const bool ok = parseXMLString(tmxString);
  _tsxMap = nullptr;  // the caller's map is not kept
  return ok;
}

bool TMXMapInfo::initWithXML(const std::string& tmxString, const std::string& resourcePath,
                             const Map<std::string, Texture2D*>* textures) {
  // No TSX texts are given here, so external tilesets are read from files, with `resourcePath` as
  // their base.
  internalInit("", resourcePath);
  if (textures != nullptr) _textures = *textures;
  return parseXMLString(tmxString);
}

bool TMXMapInfo::parseXMLFile(const std::string& xmlFilename) {
  const std::string text = FileUtils::getInstance()->getStringFromFile(xmlFilename);
  // An empty file and an unreadable one look the same here, and both are refused.
  if (text.empty()) {
    log("TMXMapInfo: cannot read \"%s\"", xmlFilename.c_str());
    clearDescription();
    return false;
  }
  return parseDocument(text.data(), text.size(), xmlFilename);
}

bool TMXMapInfo::parseXMLString(const std::string& xmlString) {
  return parseDocument(xmlString.data(), xmlString.size(), "(text)");
}

// Resets the event state and runs one map document. External tilesets have a parser run of their
// own in parseTilesetDocument, because the resets here would destroy the state of the map being
// read.
bool TMXMapInfo::parseDocument(const char* data, size_t length, const std::string& where) {
  _depth = 0;
  _skipDepth = 0;
  _failed = false;
  _inTileset = _inTsx = _inData = _inTileElement = false;
  _propertyText = false;
  _storingCharacters = false;
  _currentString.clear();
  SAXParser parser;
  parser.setDelegator(this);
  const bool parsed = parser.parse(data, length);
  // If _inData is still set, the end of a data element was never seen, so finishData did not run
  // and the tiles were not checked.
  if (!parsed || _failed || _inData) {
    if (parsed && !_failed) log("TMXMapInfo: \"%s\" ends inside layer data", where.c_str());
    log("TMXMapInfo: cannot read the map \"%s\"", where.c_str());
    clearDescription();
    return false;
  }
  return true;
}

void TMXMapInfo::fail(const char* format, ...) {
  // Only the first error is logged. The parser itself is not stopped; the handlers test _failed
  // and return at once. Messages longer than the buffer are cut off.
  if (_failed) return;
  _failed = true;
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  log("TMXMapInfo: %s", message);
}

// Prefers the file beside the document: "t.png" with base "maps/" becomes "maps/t.png" if that
// exists. Otherwise the name stays as given, as do absolute names and those without a base.
std::string TMXMapInfo::resolveName(const std::string& name, const std::string& base) const {
  if (name.empty() || name[0] == '/' || base.empty()) return name;
  const std::string joined = base.back() == '/' ? base + name : base + "/" + name;
  return FileUtils::getInstance()->isFileExist(joined) ? joined : name;
}

// Chooses the highest first GID that is not above `gid`, in whatever order the tilesets are
// stored: with first GIDs 1 and 101, GID 150 belongs to the second. It does not test whether that
// tileset reaches so far. Null when every tileset starts later.
TMXTilesetInfo* TMXMapInfo::tilesetForGID(uint32_t gid) const {
  gid &= kTMXFlippedMask;
  TMXTilesetInfo* best = nullptr;
  for (TMXTilesetInfo* tileset : _tilesets) {
    if (tileset->_firstGid <= gid && (best == nullptr || tileset->_firstGid > best->_firstGid))
      best = tileset;
  }
  return best;
}

// ---- TMXMapInfo: the SAX events ---------------------------------------------------------------

void TMXMapInfo::startElement(void* /*ctx*/, const char* name, const char** atts) {
  if (_failed) return;
  // Counted before the skip test, because endElement counts down for skipped elements too;
  // otherwise the end of a skipped subtree could not be recognised.
  if (++_depth > kTMXMaxDepth) {
    fail("elements nest deeper than %d", kTMXMaxDepth);
    return;
  }
  if (_skipDepth > 0) return;
  const std::string element = name;

  if (element == "map") {
    const char* orientation = attribute(atts, "orientation");
    // A missing orientation means orthogonal, while an unknown one is refused.
    const std::string kind = orientation != nullptr ? orientation : "orthogonal";
    if (kind == "orthogonal") {
      _orientation = TMXOrientationOrtho;
    } else if (kind == "isometric") {
      _orientation = TMXOrientationIso;
    } else if (kind == "hexagonal") {
      _orientation = TMXOrientationHex;
    } else if (kind == "staggered") {
      _orientation = TMXOrientationStaggered;
    } else {
      fail("unknown orientation \"%s\"", kind.c_str());
      return;
    }
    const char* infinite = attribute(atts, "infinite");
    if (infinite != nullptr && std::strcmp(infinite, "0") != 0) {
      fail("infinite maps are not supported");
      return;
    }
    long long width = 0, height = 0, tileWidth = 0, tileHeight = 0;
    // Each side is limited before the two are multiplied, and the product is tested as well: two
    // acceptable sides can still make too many tiles.
    if (!readInteger(attribute(atts, "width"), 1, kTMXMaxTiles, &width) ||
        !readInteger(attribute(atts, "height"), 1, kTMXMaxTiles, &height) ||
        width * height > kTMXMaxTiles) {
      fail("the map size must be positive and at most %lld tiles", (long long)kTMXMaxTiles);
      return;
    }
    if (!readInteger(attribute(atts, "tilewidth"), 1, kTMXMaxTileSize, &tileWidth) ||
        !readInteger(attribute(atts, "tileheight"), 1, kTMXMaxTileSize, &tileHeight)) {
      fail("the tile size must be 1 to %d", kTMXMaxTileSize);
      return;
    }
    _mapSize = Size(static_cast<float>(width), static_cast<float>(height));
    _tileSize = Size(static_cast<float>(tileWidth), static_cast<float>(tileHeight));
    const char* axis = attribute(atts, "staggeraxis");
    if (axis != nullptr)
      _staggerAxis = std::strcmp(axis, "x") == 0 ? TMXStaggerAxis_X : TMXStaggerAxis_Y;
    const char* index = attribute(atts, "staggerindex");
    if (index != nullptr)
      _staggerIndex = std::strcmp(index, "even") == 0 ? TMXStaggerIndex_Even : TMXStaggerIndex_Odd;
    long long side = 0;
    if (attribute(atts, "hexsidelength") != nullptr) {
      if (!readInteger(attribute(atts, "hexsidelength"), 0, kTMXMaxTileSize, &side)) {
        fail("bad hexagon side length");
        return;
      }
      _hexSideLength = static_cast<int>(side);
    }
    // Properties read from here on belong to the map, until a layer, tileset or group takes over.
    _parentElement = TMXPropertyMap;
  } else if (element == "tileset") {
    // Later branches reach the open tileset as _tilesets.back(), so only one may be open at a
    // time.
    if (_inTileset) {
      fail("a tileset inside a tileset");
      return;
    }
    const char* source = attribute(atts, "source");
    // Inside a tileset file the first GID comes from the map's reference to that file, not from
    // the file itself.
    long long firstGid = _tsxFirstGid;
    if (_inTsx) {
      if (source != nullptr) {
        // Refusing this also keeps tileset files from including one another without end.
        fail("a tileset file that refers to another");
        return;
      }
    } else if (!readInteger(attribute(atts, "firstgid"), 1, kTMXFlippedMask, &firstGid)) {
      fail("a tileset without a valid first GID");
      return;
    }
    if (!_inTsx && source != nullptr) {
      _externalTilesetFilename = source;
      // The nested parse runs to its end within this event and adds the tileset. _skipDepth has to
      // be set afterwards, since the nested parse clears it; it makes the handlers pass over
      // whatever the referring element contains, including its end tag.
      parseTilesetDocument(source, static_cast<uint32_t>(firstGid));
      _skipDepth = _depth;
      return;
    }
    auto* created = new TMXTilesetInfo();
    created->_firstGid = static_cast<uint32_t>(firstGid);
    _tilesets.pushBack(created);
    // The vector keeps the tileset alive, so `created` stays usable after this release.
    created->release();
    _inTileset = true;
    // With no parent, properties of the tileset itself are dropped instead of landing on the map
    // or a layer.
    _parentElement = TMXPropertyNone;
    TMXTilesetInfo* tileset = created;
    const char* tsName = attribute(atts, "name");
    tileset->_name = tsName != nullptr ? tsName : "";
    long long value = 0;
    if (!readInteger(attribute(atts, "tilewidth"), 1, kTMXMaxTileSize, &value)) {
      fail("tileset \"%s\": the tile width must be 1 to %d", tileset->_name.c_str(),
           kTMXMaxTileSize);
      return;
    }
    tileset->_tileSize.width = static_cast<float>(value);
    if (!readInteger(attribute(atts, "tileheight"), 1, kTMXMaxTileSize, &value)) {
      fail("tileset \"%s\": the tile height must be 1 to %d", tileset->_name.c_str(),
           kTMXMaxTileSize);
      return;
    }
    tileset->_tileSize.height = static_cast<float>(value);
    if (attribute(atts, "spacing") != nullptr) {
      if (!readInteger(attribute(atts, "spacing"), 0, kTMXMaxTileSize, &value)) {
        fail("tileset \"%s\": bad spacing", tileset->_name.c_str());
        return;
      }
      tileset->_spacing = static_cast<int>(value);
    }
    if (attribute(atts, "margin") != nullptr) {
      if (!readInteger(attribute(atts, "margin"), 0, kTMXMaxTileSize, &value)) {
        fail("tileset \"%s\": bad margin", tileset->_name.c_str());
        return;
      }
      tileset->_margin = static_cast<int>(value);
    }
    // A count of 0 is treated like a missing one: tileCount() then works it out from the image.
    if (attribute(atts, "tilecount") != nullptr) {
      if (!readInteger(attribute(atts, "tilecount"), 0, kTMXMaxTiles, &value)) {
        fail("tileset \"%s\": bad tile count", tileset->_name.c_str());
        return;
      }
      tileset->_tileCount = static_cast<uint32_t>(value);
    }
  } else if (element == "tileoffset" && _inTileset) {
    double x = 0, y = 0;
    if (!readNumber(attribute(atts, "x"), &x) || !readNumber(attribute(atts, "y"), &y)) {
      fail("bad tile offset");
      return;
    }
    // The file's y grows downwards.
    _tilesets.back()->_tileOffset = Vec2(static_cast<float>(x), static_cast<float>(-y));
  } else if (element == "image" && _inTileset && !_inTileElement) {
    TMXTilesetInfo* tileset = _tilesets.back();
    const char* source = attribute(atts, "source");
    if (source == nullptr) {
      fail("tileset \"%s\": an image without a source", tileset->_name.c_str());
      return;
    }
    // Either size may be missing and is then 0, to be filled in from the given texture below or by
    // loadTexture later.
    long long width = 0, height = 0;
    if (attribute(atts, "width") != nullptr &&
        !readInteger(attribute(atts, "width"), 0, 1 << 16, &width)) {
      fail("tileset \"%s\": bad image width", tileset->_name.c_str());
      return;
    }
    if (attribute(atts, "height") != nullptr &&
        !readInteger(attribute(atts, "height"), 0, 1 << 16, &height)) {
      fail("tileset \"%s\": bad image height", tileset->_name.c_str());
      return;
    }
    tileset->_imageSize = Size(static_cast<float>(width), static_cast<float>(height));
    // Given textures are found by the name exactly as the file writes it, before it is resolved
    // against a folder.
    Texture2D* given = _textures.at(source);
    // An image named in a tileset file is relative to that file, not to the map.
    tileset->_sourceImage = resolveName(source, _inTsx ? _tsxBase : _resources);
    if (given != nullptr) {
      tileset->setTexture(given);
      if (width == 0 || height == 0) tileset->_imageSize = given->getContentSize();
    }
  } else if (element == "tile" && _inTileset) {
    long long id = 0;
    if (!readInteger(attribute(atts, "id"), 0, kTMXMaxTiles, &id)) {
      fail("a tileset tile with a bad id");
      return;
    }
    // Tile properties are keyed by GID, not by the id within the tileset: id 4 in a tileset with
    // first GID 101 is stored under 105.
    _parentGID = static_cast<int>(_tilesets.back()->_firstGid + id);
    _parentElement = TMXPropertyTile;
    _inTileElement = true;
  } else if (element == "tile" && _inData) {
    // One cell of data written as XML. A tile without a GID is an empty cell, and the full 32 bits
    // are allowed because the flip flags are stored along with the number.
    long long gid = 0;
    const char* text = attribute(atts, "gid");
    if (text != nullptr && !readInteger(text, 0, 0xFFFFFFFFLL, &gid)) {
      fail("bad tile GID \"%s\"", text);
      return;
    }
    storeTile(static_cast<uint32_t>(gid));
  } else if (element == "layer") {
    ValueMap attributes;
    for (int i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
      attributes[atts[i]] = Value(atts[i + 1]);
    startLayer(attributes);
  } else if (element == "data") {
    // The data goes to _layers.back(), so a layer must exist and still be the open element.
    if (_layers.empty() || _parentElement != TMXPropertyLayer) {
      fail("layer data outside a layer");
      return;
    }
    ValueMap attributes;
    for (int i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
      attributes[atts[i]] = Value(atts[i + 1]);
    startData(attributes);
  } else if (element == "chunk") {
    fail("infinite maps (chunks) are not supported");
  } else if (element == "objectgroup" && !_inTileset) {
    auto* group = new TMXObjectGroupInfo();
    const char* groupName = attribute(atts, "name");
    group->_name = groupName != nullptr ? groupName : "";
    double x = 0, y = 0;
    if ((attribute(atts, "offsetx") != nullptr && !readNumber(attribute(atts, "offsetx"), &x)) ||
        (attribute(atts, "offsety") != nullptr && !readNumber(attribute(atts, "offsety"), &y))) {
      group->release();
      fail("object group \"%s\": bad offset", group->_name.c_str());
      return;
    }
    group->_offset = Vec2(static_cast<float>(x), static_cast<float>(-y));
    const char* color = attribute(atts, "color");
    // A bad colour is no reason to refuse the map: it is logged, and the group keeps its default
    // colour.
    if (color != nullptr && !readColor(color, &group->_color)) {
      log("TMXMapInfo: object group \"%s\": colour \"%s\" ignored", group->_name.c_str(), color);
    }
    const char* visible = attribute(atts, "visible");
    group->_visible = visible == nullptr || std::strcmp(visible, "0") != 0;
    double opacity = 1;
    // A missing or unreadable opacity leaves the default. Others are limited to 0 to 1 and scaled:
    // 0.5 gives 127.5, rounded to 128.
    if (readNumber(attribute(atts, "opacity"), &opacity))
      group->_opacity =
          static_cast<unsigned char>(std::lround(std::fmin(std::fmax(opacity, 0.0), 1.0) * 255));
    // Kept in two lists: one for groups alone, and one shared with the layers that preserves
    // document order for building the map.
    _objectGroups.pushBack(group);
    _allChildren.pushBack(group);
    group->release();
    _parentElement = TMXPropertyObjectGroup;
  } else if (element == "object" && !_inTileset && _parentElement == TMXPropertyObjectGroup) {
    ValueMap attributes;
    for (int i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
      attributes[atts[i]] = Value(atts[i + 1]);
    startObject(attributes);
  } else if ((element == "ellipse" || element == "point" || element == "polygon" ||
              element == "polyline") &&
             _parentElement == TMXPropertyObject) {
    // The object that startObject appended last is still open here, so its map can be refined in
    // place.
    ValueMap& object = _objectGroups.back()->_objects.back().asValueMap();
    if (object["shape"].asInt() == TMXObjectTypeImage) return;  // a tile object keeps its kind
    if (element == "ellipse") {
      object["shape"] = Value(TMXObjectTypeEllipse);
    } else if (element == "point") {
      object["shape"] = Value(TMXObjectTypePoint);
    } else {
      object["shape"] = Value(element == "polygon" ? TMXObjectTypePolygon : TMXObjectTypePolyline);
      const char* points = attribute(atts, "points");
      // Missing points are stored as an empty list.
      readPoints(points != nullptr ? points : "");
    }
  } else if (element == "properties") {
    // Its properties go to the current parent element.
  } else if (element == "property") {
    ValueMap attributes;
    for (int i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
      attributes[atts[i]] = Value(atts[i + 1]);
    startProperty(attributes);
  } else if (element == "group") {
    // Layer groups: their layers are read in document order.
  } else {
    // Image layers, text, templates, editor settings, animations, per-tile collision shapes,
    // terrain and anything unknown: the whole subtree is skipped.
    _skipDepth = _depth;
  }
}

// Reads a tileset file with a second parser that reports to this same object. The outer position
// is saved and put back around it, so the map's own parse continues as if nothing had happened.
bool TMXMapInfo::parseTilesetDocument(const std::string& source, uint32_t firstGid) {
  std::string text;
  std::string base;
  // When texts were supplied, one that is missing is an error; files are not tried instead.
  if (_tsxMap != nullptr) {
    auto it = _tsxMap->find(source);
    if (it == _tsxMap->end()) {
      fail("no text given for the tileset file \"%s\"", source.c_str());
      return false;
    }
    text = it->second;
    base = _resources;
  } else {
    const std::string name = resolveName(source, _resources);
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(name);
    text = fullPath.empty() ? std::string() : FileUtils::getInstance()->getStringFromFile(fullPath);
    if (text.empty()) {
      fail("cannot read the tileset file \"%s\"", source.c_str());
      return false;
    }
    base = folderOf(fullPath);
  }
  const bool outerInTsx = _inTsx;
  const uint32_t outerFirstGid = _tsxFirstGid;
  const std::string outerBase = _tsxBase;
  // The nested elements count on from the outer depth, so the depth limit holds for both documents
  // together.
  const int outerDepth = _depth;
  _inTsx = true;
  _tsxFirstGid = firstGid;
  _tsxBase = base;
  SAXParser parser;
  parser.setDelegator(this);
  const bool parsed = parser.parse(text.data(), text.size());
  _inTsx = outerInTsx;
  _tsxFirstGid = outerFirstGid;
  _tsxBase = outerBase;
  _depth = outerDepth;
  // A tileset file that broke off may have left these set, and the rest of the map must not be
  // skipped or taken for tileset content.
  _skipDepth = 0;
  _inTileset = _inTileElement = false;
  // Has no effect if a handler already reported a more exact error.
  if (!parsed) fail("the tileset file \"%s\" is not readable", source.c_str());
  return !_failed;
}

void TMXMapInfo::startLayer(const ValueMap& attributes) {
  // Tells whether the attribute exists and fills `*out` only then, so that the checks below can
  // separate a missing value from a bad one.
  auto read = [&attributes](const char* key, std::string* out) {
    auto it = attributes.find(key);
    if (it == attributes.end()) return false;
    *out = it->second.asString();
    return true;
  };
  auto* layer = new TMXLayerInfo();
  std::string value;
  if (read("name", &value)) layer->_name = value;
  // The map's size is the default. A layer that comes before the map size is known thus gets 0 and
  // is refused below.
  long long width = static_cast<long long>(_mapSize.width);
  long long height = static_cast<long long>(_mapSize.height);
  if ((read("width", &value) && !readInteger(value.c_str(), 1, kTMXMaxTiles, &width)) ||
      (read("height", &value) && !readInteger(value.c_str(), 1, kTMXMaxTiles, &height)) ||
      width <= 0 || height <= 0 || width * height > kTMXMaxTiles) {
    fail("layer \"%s\": the size must be positive and at most %lld tiles", layer->_name.c_str(),
         (long long)kTMXMaxTiles);
    // fail() formats the layer's name, so the release has to come after it.
    layer->release();
    return;
  }
  // The cells of all earlier layers are added in, so many layers of permitted size cannot together
  // exceed the limit. The test comes before the tiles are allocated.
  int64_t cells = width * height;
  for (const TMXLayerInfo* earlier : _layers) cells += static_cast<int64_t>(earlier->_tiles.size());
  if (cells > kTMXMaxMapCells) {
    fail("layer \"%s\": the map's layers would hold more than %lld cells", layer->_name.c_str(),
         (long long)kTMXMaxMapCells);
    layer->release();
    return;
  }
  layer->_layerSize = Size(static_cast<float>(width), static_cast<float>(height));
  // Every cell starts as 0, meaning empty; the data element then fills them in order.
  layer->_tiles.assign(static_cast<size_t>(width * height), 0);
  if (read("visible", &value)) layer->_visible = value != "0";
  double number = 1;
  if (read("opacity", &value) && readNumber(value.c_str(), &number))
    layer->_opacity =
        static_cast<unsigned char>(std::lround(std::fmin(std::fmax(number, 0.0), 1.0) * 255));
  double x = 0, y = 0;
  if ((read("offsetx", &value) && !readNumber(value.c_str(), &x)) ||
      (read("offsety", &value) && !readNumber(value.c_str(), &y))) {
    fail("layer \"%s\": bad offset", layer->_name.c_str());
    layer->release();
    return;
  }
  // The file's y grows downwards, so an offsety of 8 is stored as -8.
  layer->_offset = Vec2(static_cast<float>(x), static_cast<float>(-y));
  // Added only after all checks, so a refused layer never appears in the lists or becomes the
  // target of properties.
  _layers.pushBack(layer);
  _allChildren.pushBack(layer);
  layer->release();
  _parentElement = TMXPropertyLayer;
}

void TMXMapInfo::startData(const ValueMap& attributes) {
  auto get = [&attributes](const char* key) {
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second.asString();
  };
  const std::string encoding = get("encoding");
  const std::string compression = get("compression");
  // Starts from none for each data element, so the encoding of an earlier layer has no influence.
  // No encoding at all means tile elements.
  _layerAttribs = TMXLayerAttribNone;
  if (encoding == "base64") {
    _layerAttribs = TMXLayerAttribBase64;
    if (compression == "gzip") {
      _layerAttribs |= TMXLayerAttribGzip;
    } else if (compression == "zlib") {
      _layerAttribs |= TMXLayerAttribZlib;
    } else if (!compression.empty()) {
      fail("layer \"%s\": compression \"%s\" is not supported", _layers.back()->_name.c_str(),
           compression.c_str());
      return;
    }
  } else if (encoding == "csv") {
    _layerAttribs = TMXLayerAttribCSV;
  } else if (!encoding.empty()) {
    fail("layer \"%s\": encoding \"%s\" is not supported", _layers.back()->_name.c_str(),
         encoding.c_str());
    return;
  }
  // Compressed bytes can only be carried as base64, so CSV or XML tiles with a compression are
  // contradictory and refused.
  if (encoding != "base64" && !compression.empty()) {
    fail("layer \"%s\": compression without base64", _layers.back()->_name.c_str());
    return;
  }
  _inData = true;
  _tilesFilled = 0;
  _currentString.clear();
  // With tile elements no text is stored, so the white space between them is not collected.
  _storingCharacters = encoding == "base64" || encoding == "csv";
}

// The only way in for CSV and XML tiles, one cell after the other. The bound is tested before the
// write, so surplus data is refused instead of running past the buffer.
bool TMXMapInfo::storeTile(uint32_t gid) {
  TMXLayerInfo* layer = _layers.back();
  if (_tilesFilled >= layer->_tiles.size()) {
    fail("layer \"%s\": more tiles than %zu", layer->_name.c_str(), layer->_tiles.size());
    return false;
  }
  layer->_tiles[_tilesFilled++] = gid;
  return true;
}

void TMXMapInfo::finishData() {
  // Cleared before anything can return early, so the element counts as closed even when its
  // content is bad.
  _inData = false;
  _storingCharacters = false;
  TMXLayerInfo* layer = _layers.back();
  const size_t count = layer->_tiles.size();
  // Reads numbers separated by commas, with white space allowed around them. "1,2," passes, since
  // a comma may be last; "1 2" and "1,,2" are refused.
  if (_layerAttribs & TMXLayerAttribCSV) {
    const char* p = _currentString.c_str();
    while (!_failed) {
      while (isSpace(*p)) ++p;
      if (*p == '\0') break;
      const char* start = p;
      uint64_t value = 0;
      while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Stops at the first digit that exceeds 32 bits, so the 64-bit value cannot overflow
        // however many digits follow: 4294967295 passes, 4294967296 does not.
        if (value > 0xFFFFFFFFull) break;
        ++p;
      }
      if (p == start || value > 0xFFFFFFFFull) {
        fail("layer \"%s\": bad CSV data", layer->_name.c_str());
        break;
      }
      if (!storeTile(static_cast<uint32_t>(value))) break;
      while (isSpace(*p)) ++p;
      if (*p == ',') {
        ++p;
      } else if (*p != '\0') {
        fail("layer \"%s\": bad CSV data", layer->_name.c_str());
        break;
      }
    }
  } else if (_layerAttribs & TMXLayerAttribBase64) {
    std::string decoded;
    if (!base64DecodeStrict(_currentString, &decoded)) {
      fail("layer \"%s\": bad base64 data", layer->_name.c_str());
      return;
    }
    // Each tile takes four bytes, so a layer of 10 by 10 needs exactly 400.
    const size_t expected = count * 4;
    auto* tiles = reinterpret_cast<unsigned char*>(layer->_tiles.data());
    if (_layerAttribs & (TMXLayerAttribGzip | TMXLayerAttribZlib)) {
      // Inflated straight into the tile buffer, which bounds the output: a stream that needs
      // more room, or ends short of it, is refused.
      if (!inflateExactly(decoded, tiles, expected)) {
        fail("layer \"%s\": compressed data does not inflate to %zu bytes", layer->_name.c_str(),
             expected);
        return;
      }
    } else if (decoded.size() != expected) {
      fail("layer \"%s\": %zu bytes of data for %zu tiles", layer->_name.c_str(), decoded.size(),
           count);
      return;
    } else {
      std::memcpy(tiles, decoded.data(), expected);
    }
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    // Tile values are stored little-endian.
    for (uint32_t& tile : layer->_tiles) tile = __builtin_bswap32(tile);
#endif
    // Both binary forms fill the buffer completely or return above, so the count test below holds
    // for them.
    _tilesFilled = count;
  }
  // Catches CSV or XML data with too few tiles; too many were already refused by storeTile.
  if (!_failed && _tilesFilled != count) {
    fail("layer \"%s\": %zu tiles given for %zu", layer->_name.c_str(), _tilesFilled, count);
  }
  _currentString.clear();
}

// Turns the attributes into a value map in which the keys set here are present, with defaults for
// missing ones, so readers need not test for them. Position and size stay in the file's terms,
// with y growing downwards. Nothing is added to the group until every attribute has passed.
void TMXMapInfo::startObject(const ValueMap& attributes) {
  ValueMap object;
  auto get = [&attributes](const char* key, std::string* out) {
    auto it = attributes.find(key);
    if (it == attributes.end()) return false;
    *out = it->second.asString();
    return true;
  };
  std::string text;
  long long id = 0;
  if (get("id", &text)) {
    if (!readInteger(text.c_str(), 0, 0x7FFFFFFF, &id)) {
      fail("an object with a bad id");
      return;
    }
  }
  object["id"] = Value(static_cast<int>(id));
  object["name"] = Value(get("name", &text) ? text : std::string());
  // Newer editors call the type "class".
  if (get("type", &text) || get("class", &text)) {
    object["type"] = Value(text);
  } else {
    object["type"] = Value(std::string());
  }
  for (const char* key : {"x", "y", "width", "height", "rotation"}) {
    // Starts at 0 in each round, so a missing attribute does not inherit the previous one's
    // number.
    double number = 0;
    if (get(key, &text) && !readNumber(text.c_str(), &number)) {
      fail("an object with a bad %s", key);
      return;
    }
    object[key] = Value(static_cast<float>(number));
  }
  object["visible"] = Value(!(get("visible", &text) && text == "0"));
  long long gid = 0;
  if (get("gid", &text)) {
    if (!readInteger(text.c_str(), 0, 0xFFFFFFFFLL, &gid)) {
      fail("an object with a bad GID");
      return;
    }
  }
  // Unsigned, because the flip flags in the upper bits may make the number larger than an int
  // holds.
  object["gid"] = Value(static_cast<unsigned int>(gid));
  // Only a first choice: an ellipse, point, polygon or polyline element inside the object may
  // still replace the rectangle.
  object["shape"] = Value(gid != 0 ? TMXObjectTypeImage : TMXObjectTypeRect);
  // Created even when empty, so propertiesTarget() can use it as a map without a test.
  object["properties"] = Value(ValueMap());
  _objectGroups.back()->_objects.push_back(Value(std::move(object)));
  _parentElement = TMXPropertyObject;
}

// Reads pairs such as "0,0 32,-16" into a list of maps with x and y; that text gives two points.
// The coordinates are kept as written, without turning y. An empty text gives an empty list, and
// an error leaves the object's points unset.
void TMXMapInfo::readPoints(const std::string& text) {
  ValueVector points;
  const char* p = text.c_str();
  while (!_failed) {
    while (isSpace(*p)) ++p;
    if (*p == '\0') break;
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    // The comma must follow x directly; blanks separate whole pairs.
    if (end == p || *end != ',') {
      fail("bad object points");
      return;
    }
    p = end + 1;
    const double y = std::strtod(p, &end);
    if (end == p || !std::isfinite(x) || !std::isfinite(y)) {
      fail("bad object points");
      return;
    }
    p = end;
    ValueMap point;
    point["x"] = Value(static_cast<float>(x));
    point["y"] = Value(static_cast<float>(y));
    points.push_back(Value(std::move(point)));
    if (points.size() > kTMXMaxTiles) {
      fail("too many object points");
      return;
    }
  }
  _objectGroups.back()->_objects.back().asValueMap()["points"] = Value(std::move(points));
}

// Finds the map for properties from the element that is open now, and null where they are not
// kept, such as directly in a tileset. The pointer leads into a container that may still grow, so
// it is fetched again for each use instead of being stored.
ValueMap* TMXMapInfo::propertiesTarget() {
  switch (_parentElement) {
    case TMXPropertyMap:
      return &_properties;
    case TMXPropertyLayer:
      return _layers.empty() ? nullptr : &_layers.back()->getProperties();
    case TMXPropertyObjectGroup:
      return _objectGroups.empty() ? nullptr : &_objectGroups.back()->getProperties();
    case TMXPropertyObject:
      if (_objectGroups.empty() || _objectGroups.back()->_objects.empty()) return nullptr;
      return &_objectGroups.back()->_objects.back().asValueMap()["properties"].asValueMap();
    case TMXPropertyTile: {
      // The lookup creates the entry if needed. An entry that already is a map is kept, so further
      // properties of that tile are added to it.
      Value& entry = _tileProperties[_parentGID];
      if (entry.getType() != Value::Type::MAP) entry = Value(ValueMap());
      return &entry.asValueMap();
    }
    default:
      return nullptr;
  }
}

void TMXMapInfo::startProperty(const ValueMap& attributes) {
  auto it = attributes.find("name");
  if (it == attributes.end()) {
    log("TMXMapInfo: a property without a name is skipped");
    return;
  }
  ValueMap* target = propertiesTarget();
  if (target == nullptr) return;
  auto value = attributes.find("value");
  if (value == attributes.end()) {
    // A multi-line value comes as the element's text.
    _propertyName = it->second.asString();
    _propertyText = true;
    _storingCharacters = true;
    // Clears leftovers, because textHandler only appends. An empty value is entered at once, and
    // endElement replaces it with the collected text.
    _currentString.clear();
    (*target)[_propertyName] = Value(std::string());
    return;
  }
  (*target)[it->second.asString()] = Value(value->second.asString());
}

void TMXMapInfo::endElement(void* /*ctx*/, const char* name) {
  if (_failed) return;
  // The depth of the element that ends, as it was when it started. If an element at depth 4 is
  // skipped, its children end at 5 and change nothing; its own end at 4 matches _skipDepth and
  // stops the skipping.
  const int depth = _depth--;
  if (_skipDepth > 0) {
    if (depth == _skipDepth) _skipDepth = 0;
    return;
  }
  const std::string element = name;
  if (element == "data" && _inData) {
    finishData();
  } else if (element == "tileset") {
    // Also reached at the end of a tileset file's root element, whose events come through this
    // same handler.
    _inTileset = false;
    _parentElement = TMXPropertyNone;
  } else if (element == "tile" && _inTileElement) {
    _inTileElement = false;
    _parentElement = TMXPropertyNone;
  } else if (element == "layer" || element == "objectgroup") {
    _parentElement = TMXPropertyNone;
  } else if (element == "object" && _parentElement == TMXPropertyObject) {
    // Back to the group and not to none, so that the next object is accepted and later properties
    // go to the group.
    _parentElement = TMXPropertyObjectGroup;
  } else if (element == "property" && _propertyText) {
    _propertyText = false;
    _storingCharacters = false;
    ValueMap* target = propertiesTarget();
    if (target != nullptr) (*target)[_propertyName] = Value(_currentString);
    _currentString.clear();
  }
}

// The parser may deliver one text in several pieces, so they are appended here and used only when
// the element ends.
void TMXMapInfo::textHandler(void* /*ctx*/, const char* s, int len) {
  if (_failed || _skipDepth > 0 || !_storingCharacters || len <= 0) return;
  if (_inData) {
    // Text of a layer is bounded by what its tiles can take in any encoding.
    const size_t limit = _layers.back()->_tiles.size() * 16 + 4096;
    // Tested before appending, so the string never grows past the limit: a layer of 10 by 10 may
    // hold 100 * 16 + 4096 = 5696 bytes of text.
    if (_currentString.size() + static_cast<size_t>(len) > limit) {
      fail("layer \"%s\": too much data", _layers.back()->_name.c_str());
      return;
    }
  }
  _currentString.append(s, static_cast<size_t>(len));
}

}  // namespace gale
