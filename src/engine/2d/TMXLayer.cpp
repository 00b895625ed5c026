/*
 * Keeps the tiles of one map layer in a buffer of GIDs with flip flags and turns them into
 * textured quads. Edits change the buffer and set _quadsDirty; the next draw calls rebuildQuads,
 * transforms the result on the CPU and submits it. A tile requested through getTileAt leaves the
 * quads and becomes a sprite child, recorded in _tileSprites under its buffer index, so the
 * buffer, that map and the child list have to change together. After releaseMap the buffer is gone
 * and the last quads are kept.
 */
#include "engine/2d/TMXLayer.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/2d/Sprite.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"

namespace gale {

TMXLayer* TMXLayer::create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo,
                           TMXMapInfo* mapInfo) {
  auto* layer = new TMXLayer();
  // The new layer holds one reference. A failed set-up drops it at once; a successful one leaves
  // it to the autorelease pool, so a caller that keeps the layer must retain it.
  if (!layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo)) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

TMXLayer::TMXLayer() = default;

TMXLayer::~TMXLayer() {
  // The tile sprites need no release here: _tileSprites holds plain pointers, and the references
  // belong to the child list.
  if (_tileSet != nullptr) _tileSet->release();
}

bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo,
                                   TMXMapInfo* mapInfo) {
  if (tilesetInfo == nullptr || layerInfo == nullptr || mapInfo == nullptr) {
    log("TMXLayer::initWithTilesetInfo: the %s description is null",
        tilesetInfo == nullptr ? "tileset"
        : layerInfo == nullptr ? "layer"
                               : "map");
    return false;
  }
  // The dimensions are multiplied as 64-bit integers so that the product can be compared with the
  // limit without overflowing an int. A 100 x 50 layer must come with exactly 5000 tiles, because
  // later accesses index the buffer by width and height alone.
  const int64_t width = static_cast<int64_t>(layerInfo->_layerSize.width);
  const int64_t height = static_cast<int64_t>(layerInfo->_layerSize.height);
  if (width <= 0 || height <= 0 || width * height > kTMXMaxTiles ||
      layerInfo->_tiles.size() != static_cast<size_t>(width * height)) {
    log("TMXLayer::initWithTilesetInfo: layer \"%s\" has %zu tiles for a %lld x %lld layer",
        layerInfo->_name.c_str(), layerInfo->_tiles.size(), static_cast<long long>(width),
        static_cast<long long>(height));
    return false;
  }
  // Empty cells do not count here, so a large but sparse layer can pass the buffer limit above and
  // this one too. The checks up to this point change nothing in the layer.
  const int64_t placed = layerInfo->placedTiles();
  if (placed > kTMXMaxDrawnTiles) {
    log("TMXLayer::initWithTilesetInfo: layer \"%s\" places %lld tiles; at most %lld are drawn",
        layerInfo->_name.c_str(), static_cast<long long>(placed),
        static_cast<long long>(kTMXMaxDrawnTiles));
    return false;
  }
  Texture2D* texture = tilesetInfo->loadTexture();
  // Must run before _tiles is replaced: it zeroes the buffer entries of existing tile sprites, and
  // with the new buffer in place it would erase tiles of the new layer.
  removeAllChildrenWithCleanup(true);
  // A tileset without a texture does not fail the set-up. The tiles are still stored and can be
  // queried by GID.
  if (texture != nullptr && !initWithTexture(texture, kDefaultCapacity)) return false;
  setTileSet(tilesetInfo);
  _layerName = layerInfo->_name;
  _layerSize = layerInfo->_layerSize;
  _tiles = layerInfo->_tiles;
  _bufferWidth = static_cast<int>(width);
  _bufferHeight = static_cast<int>(height);
  _released = false;
  _opacity = layerInfo->_opacity;
  _properties = layerInfo->getProperties();
  _mapTileSize = mapInfo->getTileSize();
  _layerOrientation = mapInfo->getOrientation();
  _staggerAxis = mapInfo->getStaggerAxis();
  _staggerIndex = mapInfo->getStaggerIndex();
  _hexSideLength = mapInfo->getHexSideLength();
  setVisible(layerInfo->_visible);
  setPosition(layerInfo->_offset);
  setContentSize(
      Size(_layerSize.width * _mapTileSize.width, _layerSize.height * _mapTileSize.height));
  _quadsDirty = true;
  return true;
}

void TMXLayer::setTileSet(TMXTilesetInfo* info) {
  // Retaining before releasing matters when the same tileset is passed again: the other order
  // could drop its last reference.
  if (info != nullptr) info->retain();
  if (_tileSet != nullptr) _tileSet->release();
  _tileSet = info;
  _quadsDirty = true;
}

void TMXLayer::releaseMap() {
  // Pending edits have to reach the quads now, because rebuildQuads leaves them untouched once
  // _released is set. For the same reason later tint or opacity changes do not alter the kept
  // quads.
  if (_quadsDirty) rebuildQuads();
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint32_t>().swap(_tiles);
  _released = true;
}

void TMXLayer::setupTiles() {
  // The setters for layer size, map tile size and orientation only store their value, so the quads
  // follow such a change only after a rebuild like this one. Sprites already made for tiles are
  // not moved.
  _quadsDirty = true;
  rebuildQuads();
}

long long TMXLayer::tileIndex(const Vec2& tileCoordinate, const char* caller) const {
  if (_released) {
    log("TMXLayer::%s: the layer's tiles were released", caller);
    return -1;
  }
  const float x = tileCoordinate.x;
  const float y = tileCoordinate.y;
  // Comparisons with NaN are false, so NaN is refused too.
  if (!(x >= 0 && y >= 0 && x < static_cast<float>(_bufferWidth) &&
        y < static_cast<float>(_bufferHeight))) {
    log("TMXLayer::%s: tile (%g, %g) is outside the %d x %d layer", caller, x, y, _bufferWidth,
        _bufferHeight);
    return -1;
  }
  // Fractions are cut off, so (2.7, 1) in a layer 10 wide is column 2 of row 1, index 12.
  return static_cast<long long>(y) * _bufferWidth + static_cast<long long>(x);
}

uint32_t TMXLayer::getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags) {
  // The flags are cleared first so that a refused coordinate does not leave the caller's old value
  // in place.
  if (flags != nullptr) *flags = static_cast<TMXTileFlags>(0);
  const long long index = tileIndex(tileCoordinate, "getTileGIDAt");
  if (index < 0) return 0;
  const uint32_t tile = _tiles[static_cast<size_t>(index)];
  if (flags != nullptr) *flags = static_cast<TMXTileFlags>(tile & kTMXFlipedAll);
  return tile & kTMXFlippedMask;
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& tileCoordinate) {
  setTileGID(gid & kTMXFlippedMask, tileCoordinate, static_cast<TMXTileFlags>(gid & kTMXFlipedAll));
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags) {
  // Flag bits inside gid are dropped here; only those in the flags argument are stored. The
  // two-argument form splits them off and passes them on.
  const uint32_t bare = gid & kTMXFlippedMask;
  if (bare == 0) {
    removeTileAt(tileCoordinate);
    return;
  }
  const long long index = tileIndex(tileCoordinate, "setTileGID");
  if (index < 0) return;
  if (_tileSet == nullptr || !_tileSet->covers(bare)) {
    log("TMXLayer::setTileGID: GID %u is not in the tileset of layer \"%s\"", bare,
        _layerName.c_str());
    return;
  }
  const uint32_t stored = bare | (static_cast<uint32_t>(flags) & kTMXFlipedAll);
  _tiles[static_cast<size_t>(index)] = stored;
  // An existing sprite is updated in place, so pointers handed out by getTileAt stay valid when
  // the tile changes. Column and row are recovered from the index: 12 in a layer 10 wide is column
  // 2, row 1.
  auto it = _tileSprites.find(index);
  if (it != _tileSprites.end()) {
    placeTileSprite(it->second, static_cast<int>(index % _bufferWidth),
                    static_cast<int>(index / _bufferWidth), stored);
  }
  _quadsDirty = true;
}

void TMXLayer::removeTileAt(const Vec2& tileCoordinate) {
  const long long index = tileIndex(tileCoordinate, "removeTileAt");
  if (index < 0) return;
  _tiles[static_cast<size_t>(index)] = 0;
  auto it = _tileSprites.find(index);
  if (it != _tileSprites.end()) {
    Sprite* sprite = it->second;
    // The entry goes first, since removing the child may destroy the sprite. The base class is
    // called directly because the override would only search for an entry that is already gone.
    _tileSprites.erase(it);
    SpriteBatchNode::removeChild(sprite, true);
  }
  _quadsDirty = true;
}

Sprite* TMXLayer::getTileAt(const Vec2& tileCoordinate) {
  const long long index = tileIndex(tileCoordinate, "getTileAt");
  if (index < 0) return nullptr;
  const uint32_t tile = _tiles[static_cast<size_t>(index)];
  if ((tile & kTMXFlippedMask) == 0) return nullptr;
  auto it = _tileSprites.find(index);
  if (it != _tileSprites.end()) return it->second;
  Texture2D* texture = getTexture();
  if (texture == nullptr || _tileSet == nullptr) {
    log("TMXLayer::getTileAt: layer \"%s\" has no tileset texture", _layerName.c_str());
    return nullptr;
  }
  auto* sprite = new Sprite();
  if (!sprite->initWithTexture(texture, _tileSet->getRectForGID(tile))) {
    sprite->release();
    return nullptr;
  }
  placeTileSprite(sprite, static_cast<int>(index % _bufferWidth),
                  static_cast<int>(index / _bufferWidth), tile);
  addChild(sprite, 0, static_cast<int>(index));
  // The child list now holds the sprite, so the reference from new is given up. The map entry and
  // the returned pointer are both borrowed.
  sprite->release();
  _tileSprites[index] = sprite;
  // The tile's quad has to disappear from the next rebuild, or the tile would be drawn twice.
  _quadsDirty = true;
  return sprite;
}

void TMXLayer::placeTileSprite(Sprite* sprite, int x, int y, uint32_t tile) {
  if (_tileSet != nullptr) sprite->setTextureRect(_tileSet->getRectForGID(tile));
  const Size size = sprite->getContentSize();
  const Vec2 origin = positionAt(x, y) + (_tileSet != nullptr ? _tileSet->_tileOffset : Vec2());
  // A sprite may be placed again with a different GID, so flips and rotation from its previous
  // tile are reset before the new flags are applied. The centre anchor makes it turn and mirror
  // about its middle, which is why the position adds half the size.
  sprite->setOpacity(_opacity);
  sprite->setFlippedX(false);
  sprite->setFlippedY(false);
  sprite->setRotation(0);
  sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
  if (tile & kTMXTileDiagonalFlag) {
    // A diagonal flip swaps the axes: a quarter turn, mirrored as the other two flags say.
    sprite->setPosition(origin + Vec2(size.height / 2, size.width / 2));
    const uint32_t flips = tile & (kTMXTileHorizontalFlag | kTMXTileVerticalFlag);
    if (flips == kTMXTileHorizontalFlag) {
      // This must agree with the corner swaps in rebuildQuads. There, diagonal plus horizontal
      // puts the image's top left corner at the top right of the tile, which is a quarter turn
      // clockwise.
      sprite->setRotation(90);
    } else if (flips == kTMXTileVerticalFlag) {
      sprite->setRotation(270);
    } else if (flips == (kTMXTileHorizontalFlag | kTMXTileVerticalFlag)) {
      sprite->setRotation(90);
      sprite->setFlippedX(true);
    } else {
      sprite->setRotation(270);
      sprite->setFlippedX(true);
    }
  } else {
    sprite->setPosition(origin + Vec2(size.width / 2, size.height / 2));
    sprite->setFlippedX((tile & kTMXTileHorizontalFlag) != 0);
    sprite->setFlippedY((tile & kTMXTileVerticalFlag) != 0);
  }
}

Vec2 TMXLayer::positionAt(int x, int y) const {
  // Row 0 is the top row while y grows upwards, so rows count down from the layer height: with 10
  // rows of 32, row 0 lies at y = 288 and row 9 at 0. The height comes from _layerSize, which
  // setLayerSize can change, and not from the buffer dimensions.
  const float tileWidth = _mapTileSize.width;
  const float tileHeight = _mapTileSize.height;
  const float layerWidth = _layerSize.width;
  const float layerHeight = _layerSize.height;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  switch (_layerOrientation) {
    case TMXOrientationIso:
      // In a 10 x 10 layer of 64 x 32 tiles, tile (0, 0) lies at (288, 288) and tile (9, 9)
      // straight below it at (288, 0).
      return Vec2(tileWidth / 2 * (layerWidth + fx - fy - 1),
                  tileHeight / 2 * (layerHeight * 2 - fx - fy - 2));
    case TMXOrientationHex:
    case TMXOrientationStaggered: {
      // Staggered maps are hexagonal maps whose sides have no length.
      const float side =
          _layerOrientation == TMXOrientationHex ? static_cast<float>(_hexSideLength) : 0.0f;
      if (_staggerAxis == TMXStaggerAxis_X) {
        // True for odd columns when the index is odd and for even columns otherwise. Shifted
        // columns sit half a tile lower. Columns are (tileWidth + side) / 2 apart: 24 for a width
        // of 32 and a side of 16.
        const bool shifted = (x % 2 == 1) == (_staggerIndex == TMXStaggerIndex_Odd);
        return Vec2(fx * (tileWidth + side) / 2,
                    (layerHeight - fy - 1) * tileHeight - (shifted ? tileHeight / 2 : 0));
      }
      // The same rule applied to rows: shifted rows move right by half a tile, and rows are
      // (tileHeight + side) / 2 apart.
      const bool shifted = (y % 2 == 1) == (_staggerIndex == TMXStaggerIndex_Odd);
      return Vec2(fx * tileWidth + (shifted ? tileWidth / 2 : 0),
                  (layerHeight - fy - 1) * (tileHeight + side) / 2);
    }
    default:
      return Vec2(fx * tileWidth, (layerHeight - fy - 1) * tileHeight);
  }
}

Vec2 TMXLayer::getPositionAt(const Vec2& tileCoordinate) const {
  // Coordinates outside the layer are accepted, but the cast to int is only defined for values
  // that fit, and 1e9 is below the limit of a 32-bit int.
  if (!std::isfinite(tileCoordinate.x) || !std::isfinite(tileCoordinate.y) ||
      std::fabs(tileCoordinate.x) > 1e9f || std::fabs(tileCoordinate.y) > 1e9f) {
    log("TMXLayer::getPositionAt: tile (%g, %g) has no position", tileCoordinate.x,
        tileCoordinate.y);
    return Vec2::ZERO;
  }
  return positionAt(static_cast<int>(tileCoordinate.x), static_cast<int>(tileCoordinate.y));
}

Value TMXLayer::getProperty(const std::string& propertyName) const {
  auto it = _properties.find(propertyName);
  return it != _properties.end() ? it->second : Value();
}

void TMXLayer::setTileOpacity(unsigned char opacity) {
  _opacity = opacity;
  // Tile sprites carry the opacity themselves, while plain tiles have it worked into their quad
  // colour at the next rebuild.
  for (auto& entry : _tileSprites) entry.second->setOpacity(opacity);
  _quadsDirty = true;
}

// The tint is stored in each quad's vertices, so a change only has to mark them; draw does the
// work once, however many changes came before.
void TMXLayer::updateColor() { _quadsDirty = true; }

void TMXLayer::removeChild(Node* child, bool cleanup) {
  // A tile sprite taken out of the layer takes its tile with it.
  for (auto it = _tileSprites.begin(); it != _tileSprites.end(); ++it) {
    if (it->second == child) {
      // After releaseMap the buffer is empty and indexing it would run out of bounds. A child that
      // is not a tile sprite matches no entry and goes straight to the base class.
      if (!_released) _tiles[static_cast<size_t>(it->first)] = 0;
      _tileSprites.erase(it);
      _quadsDirty = true;
      break;
    }
  }
  SpriteBatchNode::removeChild(child, cleanup);
}

void TMXLayer::removeAllChildrenWithCleanup(bool cleanup) {
  // Only tiles that had become sprites are emptied; tiles drawn as quads stay in the buffer.
  for (auto& entry : _tileSprites) {
    if (!_released) _tiles[static_cast<size_t>(entry.first)] = 0;
  }
  _tileSprites.clear();
  _quadsDirty = true;
  SpriteBatchNode::removeAllChildrenWithCleanup(cleanup);
}

void TMXLayer::rebuildQuads() {
  _quadsDirty = false;
  // Set even when the quads end up empty or unchanged, so that draw never relies on vertices from
  // before the rebuild.
  _verticesDirty = true;
  if (_released) return;
  _quads.clear();
  Texture2D* texture = getTexture();
  if (texture == nullptr || _tileSet == nullptr) return;
  const float pixelsWide = static_cast<float>(texture->getPixelsWide());
  const float pixelsHigh = static_cast<float>(texture->getPixelsHigh());
  if (pixelsWide <= 0 || pixelsHigh <= 0) return;
  const Color3B& tint = getDisplayedColor();
  // Node opacity and tile opacity multiply: 128 and 128 give about 0.252, stored as alpha 64. With
  // a premultiplied texture the tint is scaled by the same factor, so white becomes 64 as well;
  // otherwise it stays 255.
  const float alpha = static_cast<float>(getDisplayedOpacity()) * _opacity / (255.0f * 255.0f);
  const float scale = texture->hasPremultipliedAlpha() ? alpha : 1.0f;
  const Color4B color(static_cast<uint8_t>(tint.r * scale), static_cast<uint8_t>(tint.g * scale),
                      static_cast<uint8_t>(tint.b * scale),
                      static_cast<uint8_t>(std::lround(alpha * 255)));
  // Quads take the tileset's tile size, not the map's, so a larger tile reaches up and to the
  // right from the bottom left of its cell.
  const float width = _tileSet->_tileSize.width;
  const float height = _tileSet->_tileSize.height;
  size_t drawn = 0;
  // Tiles shown by sprites are counted too, so this is an upper bound for the loop below and for
  // the reserve.
  for (uint32_t tile : _tiles) drawn += _tileSet->covers(tile) ? 1u : 0u;
  // Tiles placed from script can fill a layer made sparse; the quads stay within the limit.
  if (drawn > static_cast<size_t>(kTMXMaxDrawnTiles)) {
    log("TMXLayer: layer \"%s\" places %zu tiles; only the first %lld are drawn",
        _layerName.c_str(), drawn, static_cast<long long>(kTMXMaxDrawnTiles));
    drawn = static_cast<size_t>(kTMXMaxDrawnTiles);
  }
  _quads.reserve(drawn);
  for (int y = 0; y < _bufferHeight && _quads.size() < drawn; ++y) {
    for (int x = 0; x < _bufferWidth && _quads.size() < drawn; ++x) {
      const long long index = static_cast<long long>(y) * _bufferWidth + x;
      const uint32_t tile = _tiles[static_cast<size_t>(index)];
      if (!_tileSet->covers(tile) || _tileSprites.count(index) != 0) continue;
      const Rect rect = _tileSet->getRectForGID(tile);
      // The rectangle is in texture pixels, with v growing down the image: a 32 x 32 tile at (64,
      // 32) in a 256 x 128 texture spans u 0.25 to 0.375 and v 0.25 to 0.5.
      Tex2F tl{rect.origin.x / pixelsWide, rect.origin.y / pixelsHigh};
      Tex2F tr{(rect.origin.x + rect.size.width) / pixelsWide, tl.v};
      Tex2F bl{tl.u, (rect.origin.y + rect.size.height) / pixelsHigh};
      Tex2F br{tr.u, bl.v};
      // The diagonal flag swaps the axes first, then the horizontal and vertical flags mirror.
      if (tile & kTMXTileDiagonalFlag) std::swap(tr, bl);
      if (tile & kTMXTileHorizontalFlag) {
        std::swap(tl, tr);
        std::swap(bl, br);
      }
      if (tile & kTMXTileVerticalFlag) {
        std::swap(tl, bl);
        std::swap(tr, br);
      }
      const Vec2 at = positionAt(x, y) + _tileSet->_tileOffset;
      V3F_C4B_T2F_Quad quad;
      quad.bl = {Vec3(at.x, at.y, 0), color, bl};
      quad.br = {Vec3(at.x + width, at.y, 0), color, br};
      quad.tl = {Vec3(at.x, at.y + height, 0), color, tl};
      quad.tr = {Vec3(at.x + width, at.y + height, 0), color, tr};
      _quads.push_back(quad);
    }
  }
}

void TMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  renderer = rendererOrDirectors(renderer);
  if (_quadsDirty) rebuildQuads();
  if (!_quads.empty() && getTexture() != nullptr &&
      ensureGLProgramState(GLProgram::SHADER_NAME_TEXTURE_COLOR)) {
    // Transforming every vertex is skipped while neither the quads nor the matrix have changed.
    // The comparison is bytewise, so at worst equal matrices with different bits cost an extra
    // pass.
    if (_verticesDirty || std::memcmp(&_verticesTransform, &transform, sizeof(Mat4)) != 0) {
      _vertices.resize(_quads.size() * 4);
      QuadCommands::transformQuads(transform, _quads.data(), _quads.size(), _vertices.data());
      _verticesTransform = transform;
      _verticesDirty = false;
    }
    _tileCommands.submit(renderer, _globalZOrder, getTexture(), getGLProgramState(), getBlendFunc(),
                         _vertices.data(), _quads.size());
  }
  // Tile sprites are children, so the base class draws them, after the tile quads have been
  // submitted.
  SpriteBatchNode::draw(renderer, transform, flags);
}

std::string TMXLayer::getDescription() const { return "<TMXLayer | name = " + _layerName + ">"; }

}  // namespace gale
