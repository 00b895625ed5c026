#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/2d/AtlasNode.h"
#include "engine/base/Types.h"
#include "engine/math/Vec2.h"

namespace gale {

// An atlas node that lays out a tile map from a map image: a TGA file (24 or 32 bits,
// uncompressed or RLE) with one pixel per tile, tile (0, 0) the bottom-left pixel. A pixel's red
// value picks the atlas cell (row by row from the tile image's top left); 0 means no tile.
// Each non-empty tile is one quad. Positions outside the map and accesses after releaseMap are
// refused (logged); map images above kMaxMapSide pixels a side are refused, and so are maps of
// more than kMaxTiles tiles (each keeps a quad of about 200 bytes); setTile adds none past it.
class TileMapAtlas : public AtlasNode {
 public:
  static constexpr int kMaxMapSide = 4096;
  static constexpr int kMaxTiles = 1 << 21;

  static TileMapAtlas* create(const std::string& tile, const std::string& mapFile, int tileWidth,
                              int tileHeight);

  TileMapAtlas() = default;
  ~TileMapAtlas() override = default;

  bool initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth,
                        int tileHeight);
  // The tile's colour; black for a position outside the map or after releaseMap (logged).
  Color3B getTileAt(const Vec2& position) const;
  // Changes the tile and rebuilds its quad.
  void setTile(const Color3B& tile, const Vec2& position);
  // Drops the map image; the quads stay as they are.
  void releaseMap();

  int getMapWidth() const { return _mapWidth; }
  int getMapHeight() const { return _mapHeight; }
  void updateAtlasValues() override;

 private:
  bool loadMap(const std::string& mapFile);
  // The pixel index of a position, or -1 (logged with `caller`).
  long tileIndex(const Vec2& position, const char* caller) const;
  V3F_C4B_T2F_Quad quadFor(const Color3B& tile, int x, int y) const;

  std::vector<Color3B> _map;  // rows from the bottom
  int _mapWidth = 0;
  int _mapHeight = 0;
  bool _released = false;
  std::unordered_map<long, ssize_t> _quadOfTile;  // pixel index -> its quad
};

}  // namespace gale
