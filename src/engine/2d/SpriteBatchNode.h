#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/renderer/QuadCommands.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class Sprite;
class Texture2D;
class TextureAtlas;

// Draws its sprite children (and their sprite children) from one texture as quads of one
// texture atlas, in z order, with one draw call. Only sprites of the batch's texture are taken
// (others are refused with a log line). Atlas indices follow the drawing order: a sprite's
// children with negative z before it, the others after; additions go to the end and a reorder
// puts everything back in order before the next draw. Indices given by callers are checked
// (logged, no change when out of range).
class SpriteBatchNode : public Node {
 public:
  static constexpr ssize_t kDefaultCapacity = 29;

  static SpriteBatchNode* create(const std::string& fileImage, ssize_t capacity = kDefaultCapacity);
  static SpriteBatchNode* createWithTexture(Texture2D* texture,
                                            ssize_t capacity = kDefaultCapacity);

  SpriteBatchNode();
  ~SpriteBatchNode() override;

  bool init() override;
  bool initWithFile(const std::string& fileImage, ssize_t capacity = kDefaultCapacity);
  bool initWithTexture(Texture2D* texture, ssize_t capacity = kDefaultCapacity);

  Texture2D* getTexture() const;
  void setTexture(Texture2D* texture);
  TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
  void setTextureAtlas(TextureAtlas* atlas);
  void setBlendFunc(const BlendFunc& blendFunc);
  const BlendFunc& getBlendFunc() const { return _blendFunc; }
  bool holds(const Sprite* sprite) const;
  // The sprites in atlas order.
  const std::vector<Sprite*>& getDescendants() const { return _descendants; }

  // Puts the sprite (and its sprite children) at the end of the atlas.
  void appendChild(Sprite* sprite);
  // Takes the sprite (and its sprite children) out of the atlas; the node tree is unchanged.
  void removeSpriteFromAtlas(Sprite* sprite);
  // A child without a quad of its own: its atlas index is `z`, its quad left to the caller.
  SpriteBatchNode* addSpriteWithoutQuad(Sprite* child, int z, int aTag);
  // Inserts the sprite's quad at `index` (0 to the quad count) and enlists the sprite there.
  void insertQuadFromSprite(Sprite* sprite, ssize_t index);
  void removeChildAtIndex(ssize_t index, bool doCleanup);
  void increaseAtlasCapacity();
  // Numbers `parent` and its descendants from `index` in drawing order, returns the next index;
  // the atlas is then put in that order.
  ssize_t rebuildIndexInOrder(Sprite* parent, ssize_t index);
  ssize_t highestAtlasIndexInChild(Sprite* sprite);
  ssize_t lowestAtlasIndexInChild(Sprite* sprite);
  // Where a sprite with z order `z` belongs among its siblings.
  ssize_t atlasIndexForChild(Sprite* sprite, int z);
  void reorderBatch(bool reorder);
  void markReorderDirty() { _reorderDirty = true; }

  using Node::addChild;
  void addChild(Node* child, int localZOrder, int tag) override;
  void addChild(Node* child, int localZOrder, const std::string& name) override;
  void removeChild(Node* child, bool cleanup = true) override;
  void removeAllChildrenWithCleanup(bool cleanup) override;
  void reorderChild(Node* child, int localZOrder) override;
  void sortAllChildren() override;
  std::string getDescription() const override;

  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 private:
  Sprite* adoptable(Node* child, const char* caller) const;
  // Puts the atlas and the index list in drawing order (after reorders).
  void restoreOrder();
  void collectInOrder(Sprite* sprite, std::vector<Sprite*>* out);
  void updateQuads(const Mat4& transform);

  TextureAtlas* _textureAtlas = nullptr;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  std::vector<Sprite*> _descendants;
  bool _reorderDirty = false;
  std::vector<V3F_C4B_T2F> _vertices;
  QuadCommands _quadCommands;
};

}  // namespace gale
