#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/renderer/QuadCommands.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class ParticleSystem;
class Texture2D;
class TextureAtlas;

// Draws the particle systems added to it (all of its texture) from one texture atlas with one
// draw call. Each child owns a run of the atlas as long as its capacity, in the children's
// drawing order; every change of the children (adding, removing, reordering, a capacity
// change) lays the atlas out again, so atlas indices always match. The children are not
// visited one by one: their quads are drawn with the atlas. Nodes that are not particle
// systems, systems of another texture, null arguments and indices outside the atlas or the
// child list are refused with a log line.
class ParticleBatchNode : public Node {
 public:
  static constexpr int kDefaultCapacity = 500;

  static ParticleBatchNode* create(const std::string& fileImage, int capacity = kDefaultCapacity);
  static ParticleBatchNode* createWithTexture(Texture2D* texture, int capacity = kDefaultCapacity);

  ParticleBatchNode();
  ~ParticleBatchNode() override;

  // False (logged) for a null texture or a capacity outside 0 to 100,000 (the atlas grows past
  // its capacity when the children need more).
  bool initWithTexture(Texture2D* texture, int capacity);
  bool initWithFile(const std::string& fileImage, int capacity);

  Texture2D* getTexture() const;
  void setTexture(Texture2D* texture);
  TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
  // Takes the atlas (retained; the old one is released). Null is refused: a batch node without
  // an atlas cannot draw.
  void setTextureAtlas(TextureAtlas* atlas);
  void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
  const BlendFunc& getBlendFunc() const { return _blendFunc; }

  // Checks that `system` is a child of this batch node of its texture and that `index` lies in
  // the atlas (0 to the quad count), then lays the atlas out again.
  void insertChild(ParticleSystem* system, int index);
  // Removes the child at `index` of the child list.
  void removeChildAtIndex(int index, bool doCleanup);
  // Blanks the atlas quad at `particleIndex`.
  void disableParticle(int particleIndex);
  bool holdsSystem(const ParticleSystem* system) const;
  // A child's capacity or batch membership changed: the atlas is laid out again.
  void childLayoutChanged();

  using Node::addChild;
  void addChild(Node* child, int localZOrder, int tag) override;
  void addChild(Node* child, int localZOrder, const std::string& name) override;
  void removeChild(Node* child, bool cleanup = true) override;
  void removeAllChildrenWithCleanup(bool cleanup) override;
  void reorderChild(Node* child, int localZOrder) override;
  std::string getDescription() const override;

  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 private:
  ParticleSystem* adoptable(Node* child, const char* caller) const;
  void adopted(ParticleSystem* system);
  void layoutAtlas();

  TextureAtlas* _textureAtlas = nullptr;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  bool _layingOut = false;
  std::vector<V3F_C4B_T2F> _vertices;
  QuadCommands _commands;
};

}  // namespace gale
