#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Protocols.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class TextureAtlas;

// A node that draws the first `quadsToDraw` quads of a texture atlas whose texture is cut into
// equal tiles (tileWidth x tileHeight, row by row from the top left). updateAtlasValues fills
// the quads: here the tiles in order, side by side; nodes that show other arrangements (a
// character map) override it. The quads take the node's colour and opacity. Anchor point
// (0, 0), content size the quads' extent.
class AtlasNode : public Node, public TextureProtocol {
 public:
  static AtlasNode* create(const std::string& tile, int tileWidth, int tileHeight,
                           int itemsToRender);

  AtlasNode() = default;
  ~AtlasNode() override;
  // The file through the director's texture cache. A missing file, tile sizes that are not
  // positive or larger than the texture, and a negative item count fail (logged).
  bool initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender);
  bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender);

  virtual void updateAtlasValues();

  TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
  void setTextureAtlas(TextureAtlas* atlas);
  ssize_t getQuadsToDraw() const { return _quadsToDraw; }
  // Clamped to the atlas's quads when drawn; negative counts are refused (logged).
  void setQuadsToDraw(ssize_t quads);

  Texture2D* getTexture() const override;
  void setTexture(Texture2D* texture) override;
  void setBlendFunc(const BlendFunc& blendFunc) override;
  const BlendFunc& getBlendFunc() const override { return _blendFunc; }

  int getItemsPerRow() const { return _itemsPerRow; }
  int getItemsPerColumn() const { return _itemsPerColumn; }
  int getTileWidth() const { return _itemWidth; }
  int getTileHeight() const { return _itemHeight; }

  void setOpacityModifyRGB(bool modify) override;
  std::string getDescription() const override;
  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  // The quad of tile `tile` placed with its bottom left corner at `at` (in points).
  V3F_C4B_T2F_Quad tileQuad(int tile, const Vec2& at) const;
  void calculateMaxItems();
  void updateColor() override;

  int _itemsPerRow = 0;
  int _itemsPerColumn = 0;
  int _itemWidth = 0;
  int _itemHeight = 0;

 private:
  void updateBlendFunc();

  TextureAtlas* _textureAtlas = nullptr;
  ssize_t _quadsToDraw = 0;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  bool _blendFuncSet = false;
  std::vector<V3F_C4B_T2F> _world;
  std::vector<unsigned short> _indices;
  unsigned _worldVersion = 0;
  bool _worldDirty = true;
  TrianglesCommand _command;
};

}  // namespace gale
