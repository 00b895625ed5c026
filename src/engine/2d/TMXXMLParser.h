#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/SAXParser.h"
#include "engine/base/Types.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "engine/renderer/Texture2D.h"

namespace gale {

// The flag bits a stored tile value carries above its GID. Every lookup masks them off.
enum TMXTileFlags_ : uint32_t {
  kTMXTileHorizontalFlag = 0x80000000u,
  kTMXTileVerticalFlag = 0x40000000u,
  kTMXTileDiagonalFlag = 0x20000000u,
  kTMXFlipedAll = kTMXTileHorizontalFlag | kTMXTileVerticalFlag | kTMXTileDiagonalFlag,
  kTMXFlippedMask = ~kTMXFlipedAll,
};
using TMXTileFlags = TMXTileFlags_;

// Map orientations.
enum {
  TMXOrientationOrtho = 0,
  TMXOrientationHex = 1,
  TMXOrientationIso = 2,
  TMXOrientationStaggered = 3,
};

// Stagger axis and index of hexagonal and staggered maps.
enum {
  TMXStaggerAxis_X = 0,
  TMXStaggerAxis_Y = 1,
  TMXStaggerIndex_Odd = 0,
  TMXStaggerIndex_Even = 1,
};

// The parser's working state: the element whose properties come next.
enum {
  TMXPropertyNone = 0,
  TMXPropertyMap = 1,
  TMXPropertyLayer = 2,
  TMXPropertyObjectGroup = 3,
  TMXPropertyObject = 4,
  TMXPropertyTile = 5,
};

// The encoding of the layer data being read (bits).
enum {
  TMXLayerAttribNone = 1 << 0,
  TMXLayerAttribBase64 = 1 << 1,
  TMXLayerAttribGzip = 1 << 2,
  TMXLayerAttribZlib = 1 << 3,
  TMXLayerAttribCSV = 1 << 4,
};

// Object shapes (the "shape" entry of an object's value map, and TMXObject::getType).
enum {
  TMXObjectTypeImage = 0,
  TMXObjectTypeRect = 1,
  TMXObjectTypeEllipse = 2,
  TMXObjectTypePolygon = 3,
  TMXObjectTypePolyline = 4,
  TMXObjectTypePoint = 5,
};

// Limits for maps from outside: a layer holds at most kTMXMaxTiles tiles, a tile is at most
// kTMXMaxTileSize points a side, elements nest at most kTMXMaxDepth deep.
constexpr int64_t kTMXMaxTiles = int64_t{1} << 24;
// All tile layers of one map together hold at most kTMXMaxMapCells cells (4 bytes each: 256 MB),
// so a small file cannot declare layer after layer of the largest size.
constexpr int64_t kTMXMaxMapCells = kTMXMaxTiles * 4;
constexpr int kTMXMaxTileSize = 4096;
constexpr int kTMXMaxDepth = 64;
// A drawn layer keeps one quad and its world copy (about 200 bytes) per placed tile: a map's
// layers together, and a layer made on its own, are refused above kTMXMaxDrawnTiles placed
// tiles (2^21: eight full 512 x 512 layers).
constexpr int64_t kTMXMaxDrawnTiles = int64_t{1} << 21;

// One tile layer as read: its name, size in tiles, tile values (row by row from the top,
// flags kept), visibility, opacity, offset and properties.
class TMXLayerInfo : public Ref {
 public:
  TMXLayerInfo() = default;

  void setProperties(ValueMap properties) { _properties = std::move(properties); }
  ValueMap& getProperties() { return _properties; }
  const ValueMap& getProperties() const { return _properties; }
  // Tiles with a GID (flags aside): what a layer made from this description draws.
  int64_t placedTiles() const;

  std::string _name;
  Size _layerSize;
  std::vector<uint32_t> _tiles;  // _layerSize.width * _layerSize.height values
  bool _visible = true;
  unsigned char _opacity = 255;
  Vec2 _offset;

 private:
  ValueMap _properties;
};

// One tileset: the first GID it covers, its tile size, spacing, margin, tile offset and image
// (a file name resolved through the search paths, or a texture given with the map).
class TMXTilesetInfo : public Ref {
 public:
  TMXTilesetInfo() = default;
  ~TMXTilesetInfo() override;

  // The rectangle of the GID's tile in the image, in pixels from its top left. A tileset
  // without columns, or a GID below the first one, gives a zero rectangle (logged).
  Rect getRectForGID(uint32_t gid) const;
  // How many tiles the image holds (the "tilecount" attribute when given); 0 when unknown.
  uint32_t tileCount() const;
  // Whether the GID (flags masked) falls in this tileset.
  bool covers(uint32_t gid) const;
  // The tileset's texture: the one given with the map, else the image through the director's
  // texture cache; null (logged once) when it cannot be loaded.
  Texture2D* loadTexture();
  void setTexture(Texture2D* texture);

  std::string _name;
  uint32_t _firstGid = 0;
  Size _tileSize;
  int _spacing = 0;
  int _margin = 0;
  Vec2 _tileOffset;
  std::string _sourceImage;
  Size _imageSize;
  uint32_t _tileCount = 0;  // 0: from the image size

 private:
  Texture2D* _texture = nullptr;
  bool _loadFailed = false;
};

// One object group: name, offset, colour, properties, and its objects, each a value map:
// "id", "name", "type" (the type or class attribute), "x", "y", "width", "height",
// "rotation" (numbers as in the file: y down, from the map's top left), "visible", "gid"
// (flags kept), "shape" (TMXObjectType*), "points" (for polygons and polylines: {x, y} maps
// relative to the object) and "properties" (a map of strings).
class TMXObjectGroupInfo : public Ref {
 public:
  TMXObjectGroupInfo() = default;

  void setProperties(const ValueMap& properties) { _properties = properties; }
  ValueMap& getProperties() { return _properties; }
  const ValueMap& getProperties() const { return _properties; }

  std::string _name;
  Vec2 _offset;
  Color3B _color = Color3B::WHITE;
  bool _visible = true;
  unsigned char _opacity = 255;
  ValueVector _objects;

 private:
  ValueMap _properties;
};

// A TMX document read into layer, tileset and object-group descriptions. Reads layer data as
// <tile> elements, CSV, or base64 (raw, zlib or gzip); tilesets inline or in external TSX
// files; properties (as the strings in the file), per-tile properties (under first GID + id),
// objects and their shapes. Layers and groups inside <group> elements are read in document
// order; image layers, text, templates and editor settings are skipped. Maps from outside are
// bounded: sizes must be positive, a layer at most kTMXMaxTiles tiles, tiles at most
// kTMXMaxTileSize a side, decoded data exactly the layer's size; infinite maps, other
// compressions and anything malformed fail the whole parse (logged), which leaves the
// description empty.
class TMXMapInfo : public Ref, public SAXDelegator {
 public:
  static TMXMapInfo* create(const std::string& tmxFile);
  // TSX texts come from `tsxMap` (by source name); tileset images may be given as textures.
  static TMXMapInfo* createWithXML(const std::string& tmxString,
                                   const std::map<std::string, std::string>* tsxMap,
                                   const Map<std::string, Texture2D*>* textures = nullptr);
  // Names in the document resolve against `resourcePath`.
  static TMXMapInfo* createWithXML(const std::string& tmxString, const std::string& resourcePath,
                                   const Map<std::string, Texture2D*>* textures = nullptr);

  TMXMapInfo() = default;
  ~TMXMapInfo() override = default;

  bool initWithTMXFile(const std::string& tmxFile);
  bool initWithXML(const std::string& tmxString, const std::map<std::string, std::string>* tsxMap,
                   const Map<std::string, Texture2D*>* textures = nullptr);
  bool initWithXML(const std::string& tmxString, const std::string& resourcePath,
                   const Map<std::string, Texture2D*>* textures = nullptr);
  // Parse into this description (added to what it holds), names resolving as set before.
  bool parseXMLFile(const std::string& xmlFilename);
  bool parseXMLString(const std::string& xmlString);

  int getOrientation() const { return _orientation; }
  void setOrientation(int value) { _orientation = value; }
  int getStaggerAxis() const { return _staggerAxis; }
  void setStaggerAxis(int value) { _staggerAxis = value; }
  int getStaggerIndex() const { return _staggerIndex; }
  void setStaggerIndex(int value) { _staggerIndex = value; }
  int getHexSideLength() const { return _hexSideLength; }
  void setHexSideLength(int value) { _hexSideLength = value; }
  const Size& getMapSize() const { return _mapSize; }
  void setMapSize(const Size& size) { _mapSize = size; }
  const Size& getTileSize() const { return _tileSize; }
  void setTileSize(const Size& size) { _tileSize = size; }

  const Vector<TMXLayerInfo*>& getLayers() const { return _layers; }
  Vector<TMXLayerInfo*>& getLayers() { return _layers; }
  void setLayers(const Vector<TMXLayerInfo*>& layers) { _layers = layers; }
  const Vector<TMXTilesetInfo*>& getTilesets() const { return _tilesets; }
  Vector<TMXTilesetInfo*>& getTilesets() { return _tilesets; }
  void setTilesets(const Vector<TMXTilesetInfo*>& tilesets) { _tilesets = tilesets; }
  const Vector<TMXObjectGroupInfo*>& getObjectGroups() const { return _objectGroups; }
  Vector<TMXObjectGroupInfo*>& getObjectGroups() { return _objectGroups; }
  void setObjectGroups(const Vector<TMXObjectGroupInfo*>& groups) { _objectGroups = groups; }
  // Layers and object groups in document order.
  const Vector<Ref*>& getAllChildren() const { return _allChildren; }
  Vector<Ref*>& getAllChildren() { return _allChildren; }
  void setAllChildren(const Vector<Ref*>& children) { _allChildren = children; }

  int getParentElement() const { return _parentElement; }
  void setParentElement(int element) { _parentElement = element; }
  int getParentGID() const { return _parentGID; }
  void setParentGID(int gid) { _parentGID = gid; }
  int getLayerAttribs() const { return _layerAttribs; }
  void setLayerAttribs(int attribs) { _layerAttribs = attribs; }
  bool isStoringCharacters() const { return _storingCharacters; }
  void setStoringCharacters(bool storing) { _storingCharacters = storing; }

  const ValueMap& getProperties() const { return _properties; }
  ValueMap& getProperties() { return _properties; }
  void setProperties(const ValueMap& properties) { _properties = properties; }
  const std::string& getTMXFileName() const { return _TMXFileName; }
  void setTMXFileName(const std::string& fileName) { _TMXFileName = fileName; }
  const std::string& getCurrentString() const { return _currentString; }
  void setCurrentString(const std::string& text) { _currentString = text; }
  const ValueMapIntKey& getTileProperties() const { return _tileProperties; }
  ValueMapIntKey& getTileProperties() { return _tileProperties; }
  void setTileProperties(const ValueMapIntKey& properties) { _tileProperties = properties; }
  const std::string& getExternalTilesetFileName() const { return _externalTilesetFilename; }
  // The folder that names in the document resolve against ("" for the search paths alone).
  const std::string& getResources() const { return _resources; }

  // The tileset a GID (flags masked) belongs to: the one with the highest first GID not above
  // it; null when none.
  TMXTilesetInfo* tilesetForGID(uint32_t gid) const;

  // SAXDelegator
  void startElement(void* ctx, const char* name, const char** atts) override;
  void endElement(void* ctx, const char* name) override;
  void textHandler(void* ctx, const char* s, int len) override;

 private:
  void internalInit(const std::string& tmxFileName, const std::string& resourcePath);
  void clearDescription();
  bool parseDocument(const char* data, size_t length, const std::string& where);
  bool parseTilesetDocument(const std::string& source, uint32_t firstGid);
  std::string resolveName(const std::string& name, const std::string& base) const;
  void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void startLayer(const ValueMap& attributes);
  void startData(const ValueMap& attributes);
  void startObject(const ValueMap& attributes);
  void startProperty(const ValueMap& attributes);
  void readPoints(const std::string& text);
  void finishData();
  bool storeTile(uint32_t gid);
  ValueMap* propertiesTarget();

  int _orientation = TMXOrientationOrtho;
  int _staggerAxis = TMXStaggerAxis_Y;
  int _staggerIndex = TMXStaggerIndex_Odd;
  int _hexSideLength = 0;
  Size _mapSize;
  Size _tileSize;
  Vector<TMXLayerInfo*> _layers;
  Vector<TMXTilesetInfo*> _tilesets;
  Vector<TMXObjectGroupInfo*> _objectGroups;
  Vector<Ref*> _allChildren;
  int _parentElement = TMXPropertyNone;
  int _parentGID = 0;
  int _layerAttribs = 0;
  bool _storingCharacters = false;
  ValueMap _properties;
  std::string _TMXFileName;
  std::string _resources;
  std::string _currentString;
  ValueMapIntKey _tileProperties;
  std::string _externalTilesetFilename;
  const std::map<std::string, std::string>* _tsxMap = nullptr;
  Map<std::string, Texture2D*> _textures;

  // Per parse: depth, failure, skipped subtrees, the tile being filled.
  int _depth = 0;
  int _skipDepth = 0;  // >0: inside a skipped element opened at this depth
  bool _failed = false;
  bool _inTileset = false;
  bool _inTsx = false;
  bool _inData = false;
  bool _inTileElement = false;  // a <tile> of a tileset
  uint32_t _tsxFirstGid = 0;
  std::string _tsxBase;  // folder of the TSX file being read
  size_t _tilesFilled = 0;
  std::string _propertyName;  // a property whose value comes as text
  bool _propertyText = false;
};

}  // namespace gale
