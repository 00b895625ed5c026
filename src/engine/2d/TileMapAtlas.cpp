/*
 * Builds a tile layer from a TGA map and keeps three things in step: the colour grid, the atlas
 * quads and the table that leads from a grid index to its quad slot. Loading checks the header and
 * the pixel data before decoding, then stores the rows bottom first. A full rebuild hands out
 * slots in grid order, while a single edit rewrites the tile's existing slot or appends one at the
 * end. Releasing the map drops the grid and the table, after which rebuilds do nothing and lookups
 * by position are refused.
 */
#include "engine/2d/TileMapAtlas.h"

#include "engine/base/Data.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/TextureAtlas.h"

// Only the TGA reader of Debian's stb_image, private to this unit.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 4096
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace gale {

TileMapAtlas* TileMapAtlas::create(const std::string& tile, const std::string& mapFile,
                                   int tileWidth, int tileHeight) {
  // The new object starts with one reference: release destroys it on failure, autorelease hands it
  // to the pool on success.
  auto* atlas = new TileMapAtlas();
  if (!atlas->initWithTileFile(tile, mapFile, tileWidth, tileHeight)) {
    atlas->release();
    return nullptr;
  }
  atlas->autorelease();
  return atlas;
}

namespace {

// Whether the pixel data after the header holds every pixel: stb_image reads missing bytes as
// zeros, so a truncated file would pass unnoticed.
bool holdsEveryPixel(const unsigned char* bytes, size_t size, size_t pixels, size_t pixelBytes,
                     bool runLength) {
  // The data starts after the 18-byte header and an id of bytes[0] bytes. An uncompressed 2 x 2
  // map at 24 bits without an id thus needs 18 + 4 * 3 = 30 bytes.
  size_t offset = 18 + static_cast<size_t>(bytes[0]);  // after the image id
  if (!runLength) return offset + pixels * pixelBytes <= size;
  size_t read = 0;
  while (read < pixels) {
    if (offset >= size) return false;
    const unsigned char packet = bytes[offset++];
    // The low seven bits hold the pixel count less one, the high bit marks a run. At 3 bytes a
    // pixel, 0x84 is five pixels stored as one (3 bytes), 0x04 five separate pixels (15 bytes).
    const size_t count = static_cast<size_t>(packet & 0x7f) + 1;
    const size_t length = packet & 0x80 ? pixelBytes : count * pixelBytes;
    if (offset + length > size) return false;
    offset += length;
    read += count;
  }
  return true;
}

}  // namespace

// Fills the grid only once all checks have passed, so a refused file leaves an earlier map, its
// size and the released flag untouched.
bool TileMapAtlas::loadMap(const std::string& mapFile) {
  const Data data = FileUtils::getInstance()->getDataFromFile(mapFile);
  const unsigned char* bytes = data.getBytes();
  const ssize_t size = data.getSize();
  if (bytes == nullptr || size <= 0) {
    log("TileMapAtlas: cannot read the map \"%s\"", mapFile.c_str());
    return false;
  }
  // The header: no colour map, true colour (2) or its RLE form (10), 24 or 32 bits a pixel.
  if (size < 18 || bytes[1] != 0 || (bytes[2] != 2 && bytes[2] != 10) ||
      (bytes[16] != 24 && bytes[16] != 32)) {
    log("TileMapAtlas: \"%s\" is not a 24- or 32-bit true-colour TGA file", mapFile.c_str());
    return false;
  }
  // Both sides are little-endian 16-bit values: bytes 0x2C 0x01 give 44 + 256 = 300. They are
  // limited before any pixel count is computed from them.
  const int width = bytes[12] | bytes[13] << 8;
  const int height = bytes[14] | bytes[15] << 8;
  if (width <= 0 || height <= 0 || width > kMaxMapSide || height > kMaxMapSide) {
    log("TileMapAtlas: the map \"%s\" is %d x %d; 1 to %d a side is allowed", mapFile.c_str(),
        width, height, kMaxMapSide);
    return false;
  }
  if (!holdsEveryPixel(bytes, static_cast<size_t>(size),
                       static_cast<size_t>(width) * static_cast<size_t>(height),
                       static_cast<size_t>(bytes[16] / 8), bytes[2] == 10)) {
    log("TileMapAtlas: the map \"%s\" is cut short", mapFile.c_str());
    return false;
  }
  int w = 0, h = 0, channels = 0;
  // Asking for 3 channels drops the alpha of 32-bit maps, so the copy below can step 3 bytes a
  // pixel for both depths.
  unsigned char* pixels =
      stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 3);
  if (pixels == nullptr || w != width || h != height) {
    log("TileMapAtlas: cannot read the map \"%s\": %s", mapFile.c_str(),
        pixels == nullptr ? stbi_failure_reason() : "unexpected size");
    // The pointer may be null here; stb passes it to free, which accepts that.
    stbi_image_free(pixels);
    return false;
  }
  // stb gives rows from the top; tile rows count from the bottom.
  _map.assign(static_cast<size_t>(width) * static_cast<size_t>(height), Color3B());
  for (int y = 0; y < height; ++y) {
    // With a height of 3, grid row 0 is read from decoded row 2 and grid row 2 from decoded row 0.
    const unsigned char* row = pixels + static_cast<size_t>(height - 1 - y) * width * 3;
    for (int x = 0; x < width; ++x) {
      _map[static_cast<size_t>(y) * width + x] =
          Color3B(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]);
    }
  }
  stbi_image_free(pixels);
  _mapWidth = width;
  _mapHeight = height;
  _released = false;
  return true;
}

bool TileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile,
                                    int tileWidth, int tileHeight) {
  if (tileWidth <= 0 || tileHeight <= 0) {
    log("TileMapAtlas: tiles of %d x %d are refused", tileWidth, tileHeight);
    return false;
  }
  if (!loadMap(mapFile)) return false;
  int items = 0;
  // Counts the tiles that need a quad, which gives both the limit check and the atlas capacity.
  for (const Color3B& pixel : _map) items += pixel.r != 0 ? 1 : 0;
  if (items > kMaxTiles) {
    log("TileMapAtlas: the map \"%s\" places %d tiles; at most %d are drawn", mapFile.c_str(),
        items, kMaxTiles);
    releaseMap();
    return false;
  }
  // Slots recorded for an earlier atlas mean nothing in the new one. The capacity stays at least 1
  // even for a map without tiles.
  _quadOfTile.clear();
  return AtlasNode::initWithTileFile(tile, tileWidth, tileHeight, items > 0 ? items : 1);
}

V3F_C4B_T2F_Quad TileMapAtlas::quadFor(const Color3B& tile, int x, int y) const {
  const int cells = _itemsPerRow * _itemsPerColumn;
  // Red values past the last cell give the same all-zero quad as an empty tile: with 4 x 4 cells,
  // 15 is the last that shows and 16 draws nothing.
  if (tile.r == 0 || tile.r >= cells) return V3F_C4B_T2F_Quad{};
  return tileQuad(tile.r,
                  Vec2(static_cast<float>(x * _itemWidth), static_cast<float>(y * _itemHeight)));
}

// Rebuilds all quads from the grid. The atlas and the slot table are emptied together, because a
// slot left over from before would make setTile overwrite another tile's quad.
void TileMapAtlas::updateAtlasValues() {
  TextureAtlas* atlas = getTextureAtlas();
  if (atlas == nullptr || _released) return;
  atlas->removeAllQuads();
  _quadOfTile.clear();
  ssize_t count = 0;
  for (int y = 0; y < _mapHeight; ++y) {
    for (int x = 0; x < _mapWidth; ++x) {
      const long index = static_cast<long>(y) * _mapWidth + x;
      const Color3B& tile = _map[static_cast<size_t>(index)];
      if (tile.r == 0) continue;
      if (count >= atlas->getCapacity()) atlas->resizeCapacity(count + 1);
      atlas->insertQuad(quadFor(tile, x, y), count);
      // Slots are dense and follow the grid order, so count is both the next free slot and the
      // number of quads to draw.
      _quadOfTile[index] = count++;
    }
  }
  setQuadsToDraw(count);
  setContentSize(Size(static_cast<float>(_mapWidth * _itemWidth),
                      static_cast<float>(_mapHeight * _itemHeight)));
}

long TileMapAtlas::tileIndex(const Vec2& position, const char* caller) const {
  if (_released) {
    log("TileMapAtlas::%s: the map was released", caller);
    return -1;
  }
  // Written as a negated "inside" test so that NaN coordinates, for which comparisons are false,
  // are refused too.
  if (!(position.x >= 0 && position.y >= 0 && position.x < static_cast<float>(_mapWidth) &&
        position.y < static_cast<float>(_mapHeight))) {
    log("TileMapAtlas::%s: (%g, %g) is outside the %d x %d map", caller, position.x, position.y,
        _mapWidth, _mapHeight);
    return -1;
  }
  // Fractions are cut off: on a map 10 wide, (3.7, 2.2) is tile (3, 2) with index 2 * 10 + 3 = 23.
  return static_cast<long>(position.y) * _mapWidth + static_cast<long>(position.x);
}

Color3B TileMapAtlas::getTileAt(const Vec2& position) const {
  const long index = tileIndex(position, "getTileAt");
  return index < 0 ? Color3B() : _map[static_cast<size_t>(index)];
}

void TileMapAtlas::setTile(const Color3B& tile, const Vec2& position) {
  const long index = tileIndex(position, "setTile");
  TextureAtlas* atlas = getTextureAtlas();
  if (index < 0 || atlas == nullptr) return;
  _map[static_cast<size_t>(index)] = tile;
  // Undoes the index: 23 on a map 10 wide gives x = 3 and y = 2.
  const int x = static_cast<int>(index % _mapWidth);
  const int y = static_cast<int>(index / _mapWidth);
  auto it = _quadOfTile.find(index);
  // The slot is rewritten in place, so the other tiles' slots stay valid; removing a quad from the
  // middle would shift them.
  if (it != _quadOfTile.end()) {
    // An emptied tile keeps its slot as a quad of no area.
    atlas->updateQuad(quadFor(tile, x, y), it->second);
    return;
  }
  if (tile.r == 0) return;
  // A tile that had no quad goes after the last one, whatever its place in the grid, so slots stop
  // following the grid order after such edits.
  const ssize_t slot = atlas->getTotalQuads();
  if (slot >= kMaxTiles) {
    log("TileMapAtlas::setTile: the map already draws %d tiles", kMaxTiles);
    return;
  }
  if (slot >= atlas->getCapacity()) atlas->resizeCapacity(slot + 1);
  // The slot is recorded and the draw count raised only after the insertion succeeded.
  if (!atlas->insertQuad(quadFor(tile, x, y), slot)) return;
  _quadOfTile[index] = slot;
  setQuadsToDraw(slot + 1);
}

void TileMapAtlas::releaseMap() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<Color3B>().swap(_map);
  _quadOfTile.clear();
  _released = true;
}

}  // namespace gale
