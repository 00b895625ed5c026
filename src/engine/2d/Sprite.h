#pragma once

#include <sys/types.h>

#include <string>

#include "engine/2d/Node.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
class TextureAtlas;

// A node that shows one rectangle of a texture: its content size is the untrimmed size, the
// rectangle sits at the frame's offset inside it, upright whatever way the texture stores it.
// Alone it draws itself with "gale.texture_color"; in a SpriteBatchNode its quad is one of the
// batch's. Colour and opacity tint the quad (premultiplied when the texture is). The blend
// function follows the texture's premultiplied alpha until one is set. Bad arguments (null
// texture or frame, unknown names, a texture other than the batch's) are logged and change
// nothing. Anchor point (0.5, 0.5).
class Sprite : public Node {
 public:
  // What the sprite was last given its image from (getResourceType).
  enum class ResourceType : int32_t { NONE = 0, FILE = 1, FRAME_NAME = 2, TEXTURE = 3, FRAME = 4 };

  static Sprite* create();
  static Sprite* create(const std::string& filename);
  static Sprite* createWithTexture(Texture2D* texture);
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);
  static Sprite* createWithSpriteFrameName(const std::string& name);

  Sprite();
  ~Sprite() override;

  bool init() override;
  bool initWithFile(const std::string& filename);
  bool initWithFile(const std::string& filename, const Rect& rect);
  bool initWithTexture(Texture2D* texture);
  bool initWithTexture(Texture2D* texture, const Rect& rect);
  bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
  bool initWithSpriteFrame(SpriteFrame* frame);
  bool initWithSpriteFrameName(const std::string& name);

  Texture2D* getTexture() const { return _texture; }
  virtual void setTexture(Texture2D* texture);
  // Loads the file through the director's texture cache and shows all of it.
  void setTexture(const std::string& filename);

  // The rectangle of the texture shown, in points; the untrimmed size becomes the content size.
  void setTextureRect(const Rect& rect);
  void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
  const Rect& getTextureRect() const { return _rect; }
  bool isTextureRectRotated() const { return _rectRotated; }
  // Where the quad lies in the node, without touching the texture coordinates.
  void setVertexRect(const Rect& rect);
  const Vec2& getOffsetPosition() const { return _offsetPosition; }

  void setSpriteFrame(SpriteFrame* frame);
  void setSpriteFrame(const std::string& name);
  // The frame last set; for a sprite given a texture, a frame of it, made once.
  SpriteFrame* getSpriteFrame();
  bool isFrameDisplayed(SpriteFrame* frame) const;
  // Shows frame `index` of the named animation of the engine's animation cache.
  void setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t index);

  void setFlippedX(bool flipped);
  bool isFlippedX() const { return _flippedX; }
  void setFlippedY(bool flipped);
  bool isFlippedY() const { return _flippedY; }

  void setBlendFunc(const BlendFunc& blendFunc);
  const BlendFunc& getBlendFunc() const { return _blendFunc; }

  const std::string& getResourceName() const { return _resourceName; }
  int32_t getResourceType() const { return static_cast<int32_t>(_resourceType); }

  // --- batching -------------------------------------------------------------------------------
  SpriteBatchNode* getBatchNode() const { return _batchNode; }
  // Only confirms what the batch node decided: a batch node that does not hold the sprite, or
  // null while one holds it, is refused (logged). Batch nodes use attachToBatch.
  void setBatchNode(SpriteBatchNode* batchNode);
  void attachToBatch(SpriteBatchNode* batchNode);
  ssize_t getAtlasIndex() const { return _atlasIndex; }
  // Checked against the batch's quad count (logged, no change when outside); batch nodes use
  // assignAtlasIndex.
  void setAtlasIndex(ssize_t index);
  void assignAtlasIndex(ssize_t index) { _atlasIndex = index; }
  TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
  void setTextureAtlas(TextureAtlas* atlas) { _textureAtlas = atlas; }
  bool isDirty() const { return _dirty; }
  void setDirty(bool dirty) { _dirty = dirty; }
  // The quad in the sprite's own space (vertices from the offset rectangle).
  const V3F_C4B_T2F_Quad& getQuad() const { return _quad; }
  // In a batch: the quad in the batch's space, given the sprite's transform to the batch.
  V3F_C4B_T2F_Quad quadInBatch(const Mat4& toBatch) const;

  // --- node -----------------------------------------------------------------------------------
  using Node::addChild;
  void addChild(Node* child, int localZOrder, int tag) override;
  void addChild(Node* child, int localZOrder, const std::string& name) override;
  void removeChild(Node* child, bool cleanup = true) override;
  void removeAllChildrenWithCleanup(bool cleanup) override;
  void reorderChild(Node* child, int localZOrder) override;
  void setRotationSkewX(float degrees) override;
  void setRotationSkewY(float degrees) override;
  void setVisible(bool visible) override;
  void setOpacityModifyRGB(bool modify) override;
  std::string getDescription() const override;

  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  void updateColor() override;

 private:
  bool adoptsChild(Node* child, const char* caller) const;
  template <typename Label>
  void addChildBatched(Node* child, int localZOrder, const Label& label);
  bool adoptsTexture(Texture2D* texture) const;
  void setTextureCoords(const Rect& rectInPoints);
  void updateBlendFuncFromTexture();
  void setTextureRetained(Texture2D* texture);
  void setSpriteFrameRetained(SpriteFrame* frame);
  void markBatchDirty();

  Texture2D* _texture = nullptr;
  SpriteFrame* _spriteFrame = nullptr;
  Rect _rect;
  bool _rectRotated = false;
  Vec2 _offsetPosition;
  Vec2 _unflippedOffsetPositionFromCenter;
  bool _flippedX = false;
  bool _flippedY = false;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  bool _blendFuncSet = false;
  std::string _resourceName;
  ResourceType _resourceType = ResourceType::NONE;

  SpriteBatchNode* _batchNode = nullptr;
  TextureAtlas* _textureAtlas = nullptr;
  ssize_t _atlasIndex = -1;
  bool _dirty = false;

  V3F_C4B_T2F_Quad _quad;
  V3F_C4B_T2F_Quad _world;
  bool _worldDirty = true;
  TrianglesCommand _command;
};

}  // namespace gale
