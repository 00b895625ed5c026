/*
 * Keeps a ratio and an offset for each parallax child in a list beside the ordinary child list,
 * and turns them into local positions just before drawing. Removals go through the base class
 * first and then drop the entries whose child is gone, which keeps the raw pointers in that list
 * usable. Positions are worked out again in visit only when a parallax child was added or the
 * summed position of this node and its ancestors changed.
 */
#include "engine/2d/ParallaxNode.h"

#include <algorithm>

#include "engine/base/Log.h"

namespace gale {

ParallaxNode* ParallaxNode::create() {
  auto* node = new ParallaxNode();
  if (!node->init()) {
    node->release();
    return nullptr;
  }
  node->autorelease();
  return node;
}

void ParallaxNode::addChild(Node* child, int localZOrder, const Vec2& ratio, const Vec2& offset) {
  if (!canAdopt(child, "ParallaxNode::addChild")) return;
  _layers.push_back({child, ratio, offset});
  child->setPosition(offset);
  _positioned = false;
  Node::addChild(child, localZOrder, child->getTag());
  forgetRemovedChildren();  // the enter step may have removed it again
}

void ParallaxNode::removeChild(Node* child, bool cleanup) {
  Node::removeChild(child, cleanup);
  forgetRemovedChildren();
}

void ParallaxNode::removeAllChildrenWithCleanup(bool cleanup) {
  Node::removeAllChildrenWithCleanup(cleanup);
  forgetRemovedChildren();
}

void ParallaxNode::forgetRemovedChildren() {
  _layers.erase(std::remove_if(_layers.begin(), _layers.end(),
                               [this](const Layer& l) { return !_children.contains(l.child); }),
                _layers.end());
}

bool ParallaxNode::getParallaxOf(const Node* child, Vec2* ratio, Vec2* offset) const {
  for (const Layer& l : _layers) {
    if (l.child != child) continue;
    if (ratio != nullptr) *ratio = l.ratio;
    if (offset != nullptr) *offset = l.offset;
    return true;
  }
  return false;
}

Vec2 ParallaxNode::absolutePosition() const {
  Vec2 position = getPosition();
  // Adds plain positions; rotation and scale of the ancestors do not enter.
  for (const Node* p = _parent; p != nullptr; p = p->getParent()) position += p->getPosition();
  return position;
}

void ParallaxNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  forgetRemovedChildren();
  Vec2 position = absolutePosition();
  if (!_positioned || position != _lastPosition) {
    for (const Layer& l : _layers) {
      // The child inherits this node's position, so that is subtracted. At x = 100, ratio 0.5 and
      // offset 10 the local x is 10 + 50 - 100 = -40, which shows the child at 60.
      l.child->setPosition(l.offset.x + position.x * l.ratio.x - position.x,
                           l.offset.y + position.y * l.ratio.y - position.y);
    }
    _lastPosition = position;
    _positioned = true;
  }
  Node::visit(renderer, parentTransform, parentFlags);
}

}  // namespace gale
