#pragma once

#include "engine/2d/Node.h"
#include "engine/renderer/RenderCommand.h"

namespace gale {

// Draws its children only where its stencil node covers the window (or, inverted, only where it
// does not). The stencil node is drawn into one bit of the stencil buffer and never shows; below
// an alpha threshold of 1 only its textured pixels whose alpha is above the threshold count
// (its sprites draw with "gale.texture_color_alpha_test"), at 1 every drawn pixel counts.
// Clipping nodes nest up to kMaxLevels deep (one stencil bit each); a deeper one logs once and
// draws its children unclipped. Without a visible stencil nothing is drawn, or everything
// when inverted.
class ClippingNode : public Node {
 public:
  static constexpr int kMaxLevels = 8;

  static ClippingNode* create();
  static ClippingNode* create(Node* stencil);

  ClippingNode() = default;
  ~ClippingNode() override;
  // The stencil is kept (see Node::getKeeper), never a child.
  void appendKeptParts(std::vector<Node*>* parts) const override;
  bool init() override;
  bool init(Node* stencil);

  Node* getStencil() const { return _stencil; }
  // The stencil is retained and takes part in this node's life cycle (enter, exit, cleanup).
  void setStencil(Node* stencil);
  bool hasContent() const { return !_children.empty(); }
  float getAlphaThreshold() const { return _alphaThreshold; }
  // Clamped to 0..1 (a threshold that is not a number is refused with a log line).
  void setAlphaThreshold(float threshold);
  bool isInverted() const { return _inverted; }
  void setInverted(bool inverted) { _inverted = inverted; }

  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
  using Node::visit;
  void onEnter() override;
  void onEnterTransitionDidFinish() override;
  void onExitTransitionDidStart() override;
  void onExit() override;
  void cleanup() override;
  std::string getDescription() const override;

 private:
  struct SavedStencil;
  void applyAlphaThreshold(Node* node);

  Node* _stencil = nullptr;
  float _alphaThreshold = 1.0f;
  bool _inverted = false;
  GroupCommand _group;
  CustomCommand _beforeStencil;
  CustomCommand _afterStencil;
  CustomCommand _afterChildren;
};

}  // namespace gale
