#pragma once

#include <vector>

#include "engine/2d/Node.h"

namespace gale {

// Moves its children at their own rates as the parallax node moves: a child added with ratio r
// and offset o is kept where its world position is (absolute position of this node) * r + o,
// e.g. a far background with ratio (0.5, 0.5) moves at half the speed of the foreground.
class ParallaxNode : public Node {
 public:
  static ParallaxNode* create();

  ParallaxNode() = default;

  using Node::addChild;
  // A child that moves with the parallax: its ratio and offset. A child added by tag or name
  // (Node's forms) is an ordinary child that keeps the position it is given.
  virtual void addChild(Node* child, int localZOrder, const Vec2& ratio, const Vec2& offset);
  void removeChild(Node* child, bool cleanup = true) override;
  void removeAllChildrenWithCleanup(bool cleanup) override;
  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

  // The ratio and offset recorded for `child`; false when it is not a parallax child.
  bool getParallaxOf(const Node* child, Vec2* ratio, Vec2* offset) const;

 private:
  struct Layer {
    Node* child;  // held by the child list
    Vec2 ratio;
    Vec2 offset;
  };
  Vec2 absolutePosition() const;
  void forgetRemovedChildren();

  std::vector<Layer> _layers;
  Vec2 _lastPosition;
  bool _positioned = false;
};

}  // namespace gale
