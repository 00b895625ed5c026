/*
 * Fills a texture atlas with a row of tile quads and submits them to the renderer as one triangle
 * command. Initialisation attaches the atlas, derives the tile grid and the default blend function
 * from its texture, then calls updateAtlasValues, which builds each quad with tileQuad. The atlas
 * keeps the quads in the node's own space; draw applies transform, colour and opacity and caches
 * the outcome in _world and _indices. Setters that affect this cache raise _worldDirty, and draw
 * also compares the atlas's version with the one it last used.
 */
#include "engine/2d/AtlasNode.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

namespace {
// A 16-bit index reaches four vertices per quad.
constexpr ssize_t kMaxQuadsPerCommand = 16383;
}  // namespace

AtlasNode* AtlasNode::create(const std::string& tile, int tileWidth, int tileHeight,
                             int itemsToRender) {
  auto* node = new AtlasNode();
  if (!node->initWithTileFile(tile, tileWidth, tileHeight, itemsToRender)) {
    node->release();
    return nullptr;
  }
  node->autorelease();
  return node;
}

AtlasNode::~AtlasNode() {
  if (_textureAtlas != nullptr) _textureAtlas->release();
}

bool AtlasNode::initWithTileFile(const std::string& tile, int tileWidth, int tileHeight,
                                 int itemsToRender) {
  TextureCache* cache = Director::getInstance()->getTextureCache();
  Texture2D* texture = cache != nullptr ? cache->addImage(tile) : nullptr;
  if (texture == nullptr) {
    log("AtlasNode::initWithTileFile: cannot load \"%s\"", tile.c_str());
    return false;
  }
  return initWithTexture(texture, tileWidth, tileHeight, itemsToRender);
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight,
                                int itemsToRender) {
  if (texture == nullptr) {
    log("AtlasNode::initWithTexture: the texture is null");
    return false;
  }
  const Size size = texture->getContentSize();
  // Checked before any member changes, so a refused call leaves the node as it was. A tile no
  // larger than the texture also guarantees at least one column and one row.
  if (tileWidth <= 0 || tileHeight <= 0 || tileWidth > size.width || tileHeight > size.height ||
      itemsToRender < 0) {
    log("AtlasNode::initWithTexture: tiles of %d x %d (%d of them) do not fit a %g x %g texture",
        tileWidth, tileHeight, itemsToRender, size.width, size.height);
    return false;
  }
  TextureAtlas* atlas = TextureAtlas::create(texture, itemsToRender);
  if (atlas == nullptr) return false;
  _itemWidth = tileWidth;
  _itemHeight = tileHeight;
  // Forgets a blend function set earlier, so that updateBlendFunc below chooses by the new
  // texture.
  _blendFuncSet = false;
  // The order matters from here: grid and blend function are read from the attached atlas's
  // texture, and updateAtlasValues needs both the grid and _quadsToDraw.
  setTextureAtlas(atlas);
  calculateMaxItems();
  updateBlendFunc();
  _quadsToDraw = itemsToRender;
  updateAtlasValues();
  return true;
}

void AtlasNode::calculateMaxItems() {
  Texture2D* texture = getTexture();
  if (texture == nullptr || _itemWidth <= 0 || _itemHeight <= 0) {
    _itemsPerRow = _itemsPerColumn = 0;
    return;
  }
  const Size size = texture->getContentSize();
  // The cast drops a partial tile at the right or bottom edge: a texture 100 wide with tiles of 32
  // gives 3 per row, and the last 4 points stay unused.
  _itemsPerRow = static_cast<int>(size.width / static_cast<float>(_itemWidth));
  _itemsPerColumn = static_cast<int>(size.height / static_cast<float>(_itemHeight));
}

V3F_C4B_T2F_Quad AtlasNode::tileQuad(int tile, const Vec2& at) const {
  V3F_C4B_T2F_Quad quad;
  Texture2D* texture = getTexture();
  // An empty grid would make the divisions below divide by zero.
  if (texture == nullptr || _itemsPerRow <= 0) return quad;
  // With 8 tiles per row, tile 10 lies in column 2, row 1.
  const int column = tile % _itemsPerRow;
  const int row = tile / _itemsPerRow;
  const float wide = static_cast<float>(texture->getPixelsWide());
  const float high = static_cast<float>(texture->getPixelsHigh());
  const Size size = texture->getContentSize();
  // Points to texels: a texture's content may be scaled against its pixels.
  const float sx = size.width > 0 ? wide / size.width : 1.0f;
  const float sy = size.height > 0 ? high / size.height : 1.0f;
  // For 32 x 32 tiles on 256 x 128 points held in 512 x 256 pixels, sx and sy are 2, so tile 10
  // gets left 64 * 2 / 512 = 0.25, right 0.375, top 0.25 and bottom 0.5.
  const float left = static_cast<float>(column * _itemWidth) * sx / wide;
  const float right = static_cast<float>((column + 1) * _itemWidth) * sx / wide;
  const float top = static_cast<float>(row * _itemHeight) * sy / high;
  const float bottom = static_cast<float>((row + 1) * _itemHeight) * sy / high;
  const float w = static_cast<float>(_itemWidth);
  const float h = static_cast<float>(_itemHeight);
  const Color4B white(255, 255, 255, 255);
  // Tile rows count downwards while y grows upwards, so the corners at y + h take the smaller
  // coordinate, top.
  quad.tl = {Vec3(at.x, at.y + h, 0), white, {left, top}};
  quad.bl = {Vec3(at.x, at.y, 0), white, {left, bottom}};
  quad.tr = {Vec3(at.x + w, at.y + h, 0), white, {right, top}};
  quad.br = {Vec3(at.x + w, at.y, 0), white, {right, bottom}};
  return quad;
}

void AtlasNode::updateAtlasValues() {
  if (_textureAtlas == nullptr) return;
  const int tiles = _itemsPerRow * _itemsPerColumn;
  const auto count =
      static_cast<int>(std::min<ssize_t>(_quadsToDraw, _textureAtlas->getCapacity()));
  _textureAtlas->removeAllQuads();
  for (int i = 0; i < count && tiles > 0; ++i) {
    // The modulo starts over when there are more quads than tiles: with 32 tiles, quad 33 shows
    // tile 1 again.
    _textureAtlas->insertQuad(tileQuad(i % tiles, Vec2(static_cast<float>(i * _itemWidth), 0)), i);
  }
  setContentSize(Size(static_cast<float>(count * _itemWidth), static_cast<float>(_itemHeight)));
  _worldDirty = true;
}

void AtlasNode::setTextureAtlas(TextureAtlas* atlas) {
  if (atlas == _textureAtlas) return;
  // Retained before the old atlas is released, so the new one cannot die in between if the old one
  // held it.
  if (atlas != nullptr) atlas->retain();
  if (_textureAtlas != nullptr) _textureAtlas->release();
  _textureAtlas = atlas;
  // The version check in draw is not enough here, because a different atlas may happen to carry
  // the same version number.
  _worldDirty = true;
}

void AtlasNode::setQuadsToDraw(ssize_t quads) {
  if (quads < 0) {
    log("AtlasNode::setQuadsToDraw: %zd is negative", quads);
    return;
  }
  // Only the count changes; the atlas is not refilled. A count above the quads present draws just
  // those present.
  _quadsToDraw = quads;
  _worldDirty = true;
}

Texture2D* AtlasNode::getTexture() const {
  return _textureAtlas != nullptr ? _textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture) {
  if (_textureAtlas == nullptr) {
    if (texture == nullptr) return;
    setTextureAtlas(TextureAtlas::create(texture, 0));
  } else {
    _textureAtlas->setTexture(texture);
  }
  calculateMaxItems();
  updateBlendFunc();
  _worldDirty = true;
}

void AtlasNode::setBlendFunc(const BlendFunc& blendFunc) {
  _blendFunc = blendFunc;
  // From now on a texture change keeps this choice; only initWithTexture clears the flag. The
  // cache stays valid because the blend function goes straight into the command.
  _blendFuncSet = true;
}

void AtlasNode::updateBlendFunc() {
  if (_blendFuncSet) return;
  Texture2D* texture = getTexture();
  const bool premultiplied = texture == nullptr || texture->hasPremultipliedAlpha();
  _blendFunc = premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
  // The base version is called directly, so this does not mark the cache dirty; the callers see to
  // that.
  Node::setOpacityModifyRGB(premultiplied);
}

void AtlasNode::setOpacityModifyRGB(bool modify) {
  Node::setOpacityModifyRGB(modify);
  _worldDirty = true;
}

// The colour is baked into the cached vertices, so a change has to rebuild them.
void AtlasNode::updateColor() { _worldDirty = true; }

std::string AtlasNode::getDescription() const {
  return "<AtlasNode | Tag = " + std::to_string(_tag) + ">";
}

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  Texture2D* texture = getTexture();
  if (texture == nullptr || _quadsToDraw <= 0 ||
      !ensureGLProgramState(GLProgram::SHADER_NAME_TEXTURE_COLOR))
    return;
  renderer = rendererOrDirectors(renderer);
  const ssize_t quads =
      std::min({_quadsToDraw, _textureAtlas->getTotalQuads(), kMaxQuadsPerCommand});
  if (quads <= 0) return;
  // Rebuilds only when a setter, the atlas or the transform changed, or when the cached vertex
  // count no longer matches, four per quad.
  if (_worldDirty || _worldVersion != _textureAtlas->getVersion() ||
      (flags & FLAGS_TRANSFORM_DIRTY) != 0 || _world.size() != static_cast<size_t>(quads) * 4) {
    Color4B color(_displayedColor, _displayedOpacity);
    if (_opacityModifyRGB) {
      // Premultiplies the colour: a red of 200 at opacity 128 becomes 200 * 128 / 255 = 100.
      color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
      color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
      color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    _world.clear();
    _indices.clear();
    const V3F_C4B_T2F_Quad* source = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < quads; ++i) {
      V3F_C4B_T2F_Quad quad = transformQuad(transform, source[i]);
      for (V3F_C4B_T2F* v : {&quad.tl, &quad.bl, &quad.tr, &quad.br}) {
        v->colors = Color4B(static_cast<uint8_t>(v->colors.r * color.r / 255),
                            static_cast<uint8_t>(v->colors.g * color.g / 255),
                            static_cast<uint8_t>(v->colors.b * color.b / 255),
                            static_cast<uint8_t>(v->colors.a * color.a / 255));
      }
      // Indices refer to the whole vertex list, so each quad's are shifted by the vertices before
      // it: the third quad starts at 8. The corners must go in the order kQuadIndices expects.
      const auto base = static_cast<unsigned short>(_world.size());
      _world.insert(_world.end(), {quad.tl, quad.bl, quad.tr, quad.br});
      for (unsigned short k : kQuadIndices)
        _indices.push_back(static_cast<unsigned short>(base + k));
    }
    _worldVersion = _textureAtlas->getVersion();
    _worldDirty = false;
  }
  // The command receives pointers into both vectors. They are members because the data must
  // outlive this call, until the renderer has used it.
  _command.init(_globalZOrder, texture, getGLProgramState(), _blendFunc,
                {_world.data(), _indices.data(), static_cast<int>(_world.size()),
                 static_cast<int>(_indices.size())});
  renderer->addCommand(&_command);
}

}  // namespace gale
