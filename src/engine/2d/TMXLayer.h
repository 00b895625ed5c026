#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/TMXXMLParser.h"
#include "engine/base/Value.h"
#include "engine/renderer/QuadCommands.h"

namespace gale {

class Sprite;

// One tile layer of a map, drawn with its tileset's texture. The tiles live in a buffer whose
// dimensions are fixed when the layer is set up (from the layer description); every tile
// access is checked against them, and after releaseMap tile accesses are refused (logged).
// Tile (x, y) is column x, row y from the top. Tiles are drawn as quads of their own; a tile
// asked for with getTileAt becomes a sprite child (the same sprite until the tile is removed),
// drawn in its place. setLayerSize only stores the size that positions are computed from.
class TMXLayer : public SpriteBatchNode {
 public:
  // Null descriptions are refused (logged).
  static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo,
                          TMXMapInfo* mapInfo);

  TMXLayer();
  ~TMXLayer() override;

  bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo,
                           TMXMapInfo* mapInfo);
  // Drops the tile buffer; what is drawn stays.
  void releaseMap();
  // Lays the tile quads out again from the buffer.
  void setupTiles();

  // The tile's sprite, made on first request; null for an empty tile or a coordinate outside
  // the layer (logged).
  Sprite* getTileAt(const Vec2& tileCoordinate);
  // The GID without its flag bits (0 outside the layer, logged); the flags go to `flags`.
  uint32_t getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags = nullptr);
  // GID 0 removes the tile; a GID the layer's tileset does not cover is refused (logged). The
  // two-argument form keeps the flag bits the GID carries.
  void setTileGID(uint32_t gid, const Vec2& tileCoordinate);
  void setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags);
  void removeTileAt(const Vec2& tileCoordinate);
  // The bottom left of the tile in the layer's space, for the layer's orientation.
  Vec2 getPositionAt(const Vec2& tileCoordinate) const;
  // The property's value; an empty value when there is none.
  Value getProperty(const std::string& propertyName) const;
  void setTileOpacity(unsigned char opacity);
  unsigned char getTileOpacity() const { return _opacity; }

  const std::string& getLayerName() const { return _layerName; }
  void setLayerName(const std::string& name) { _layerName = name; }
  const Size& getLayerSize() const { return _layerSize; }
  void setLayerSize(const Size& size) { _layerSize = size; }
  const Size& getMapTileSize() const { return _mapTileSize; }
  void setMapTileSize(const Size& size) { _mapTileSize = size; }
  TMXTilesetInfo* getTileSet() const { return _tileSet; }
  void setTileSet(TMXTilesetInfo* info);
  int getLayerOrientation() const { return _layerOrientation; }
  void setLayerOrientation(int orientation) { _layerOrientation = orientation; }
  const ValueMap& getProperties() const { return _properties; }
  ValueMap& getProperties() { return _properties; }
  void setProperties(const ValueMap& properties) { _properties = properties; }

  // The tile buffer (flags kept) and its dimensions; empty after releaseMap.
  const std::vector<uint32_t>& getTileBuffer() const { return _tiles; }
  int getBufferWidth() const { return _bufferWidth; }
  int getBufferHeight() const { return _bufferHeight; }
  bool isMapReleased() const { return _released; }

  using SpriteBatchNode::removeChild;
  void removeChild(Node* child, bool cleanup = true) override;
  void removeAllChildrenWithCleanup(bool cleanup) override;
  std::string getDescription() const override;
  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  void updateColor() override;

 private:
  // The buffer index of a coordinate, or -1 (logged with `caller`) outside the buffer or after
  // releaseMap.
  long long tileIndex(const Vec2& tileCoordinate, const char* caller) const;
  Vec2 positionAt(int x, int y) const;
  void rebuildQuads();
  void placeTileSprite(Sprite* sprite, int x, int y, uint32_t gid);

  std::string _layerName;
  Size _layerSize;
  Size _mapTileSize;
  std::vector<uint32_t> _tiles;
  int _bufferWidth = 0;
  int _bufferHeight = 0;
  bool _released = false;
  TMXTilesetInfo* _tileSet = nullptr;
  int _layerOrientation = TMXOrientationOrtho;
  int _staggerAxis = TMXStaggerAxis_Y;
  int _staggerIndex = TMXStaggerIndex_Odd;
  int _hexSideLength = 0;
  ValueMap _properties;
  unsigned char _opacity = 255;

  std::unordered_map<long long, Sprite*> _tileSprites;  // buffer index -> its sprite (a child)
  std::vector<V3F_C4B_T2F_Quad> _quads;                 // layer space
  bool _quadsDirty = true;
  std::vector<V3F_C4B_T2F> _vertices;  // world space
  Mat4 _verticesTransform;
  bool _verticesDirty = true;
  QuadCommands _tileCommands;
};

}  // namespace gale
