/*
 * Keeps a second child list beside the normal one and gives it the same treatment as the node's
 * ordinary children. Adding, removing and reordering act on the protected list alone, with a dirty
 * flag that puts off sorting until the next visit. The overrides for tree steps, displayed colour
 * and opacity, cascading and camera mask first let Node do its own work and then repeat it for the
 * protected list. visit interleaves both lists around the node's own drawing.
 */
#include "engine/2d/ProtectedNode.h"

#include "engine/base/Log.h"

namespace gale {

ProtectedNode* ProtectedNode::create() {
  auto* node = new ProtectedNode();
  if (!node->init()) {
    node->release();
    return nullptr;
  }
  node->autorelease();
  return node;
}

ProtectedNode::~ProtectedNode() {
  // A protected child may be held elsewhere and outlive this node, so its parent pointer is
  // cleared rather than left dangling.
  for (Node* child : _protectedChildren) child->setParent(nullptr);
}

void ProtectedNode::addProtectedChild(Node* child) {
  if (child == nullptr) {
    log("ProtectedNode::addProtectedChild: the child is null");
    return;
  }
  // The null check has to come first, because the child's own z order and tag are read here.
  addProtectedChild(child, child->getLocalZOrder(), child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder) {
  if (child == nullptr) {
    log("ProtectedNode::addProtectedChild: the child is null");
    return;
  }
  addProtectedChild(child, localZOrder, child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag) {
  // Both shorter forms end here, so this is the one place where a child is checked for adoption,
  // and a refused child keeps its tag.
  if (!canAdopt(child, "ProtectedNode::addProtectedChild")) return;
  child->setTag(tag);
  attachChild(_protectedChildren, _reorderProtectedChildDirty, child, localZOrder);
}

// Tags need not be unique: the first match in the list's current order is returned, and sorting
// can change which one that is. INVALID_TAG finds nothing, so untagged children are not matched by
// accident.
Node* ProtectedNode::getProtectedChildByTag(int tag) const {
  if (tag == INVALID_TAG) return nullptr;
  for (Node* child : _protectedChildren) {
    if (child->getTag() == tag) return child;
  }
  return nullptr;
}

void ProtectedNode::removeProtectedChild(Node* child, bool cleanup) {
  // The parent check alone is not enough, since a normal child has the same parent but sits in the
  // other list. A node that does not belong here is ignored without a log.
  if (child == nullptr || child->getParent() != this || !_protectedChildren.contains(child)) {
    return;
  }
  detachChild(_protectedChildren, child, cleanup);
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup) {
  Node* child = getProtectedChildByTag(tag);
  if (child == nullptr) {
    log("ProtectedNode::removeProtectedChildByTag: no protected child with tag %d", tag);
    return;
  }
  removeProtectedChild(child, cleanup);
}

void ProtectedNode::removeAllProtectedChildren() { removeAllProtectedChildrenWithCleanup(true); }

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup) {
  detachAllChildren(_protectedChildren, cleanup);
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder) {
  long index = child == nullptr ? -1 : _protectedChildren.getIndex(child);
  if (index < 0) {
    log("ProtectedNode::reorderProtectedChild: the node is not a protected child of this node");
    return;
  }
  // The list may hold the last reference, so an extra one keeps the child alive between erase and
  // pushBack.
  child->retain();
  _protectedChildren.erase(static_cast<size_t>(index));
  _protectedChildren.pushBack(child);
  child->release();
  child->_setLocalZOrder(localZOrder);
  _reorderProtectedChildDirty = true;
}

void ProtectedNode::sortAllProtectedChildren() {
  // visit calls this every time, so an unchanged list costs only this test.
  if (!_reorderProtectedChildDirty) return;
  sortNodes(_protectedChildren);
  _reorderProtectedChildDirty = false;
}

void ProtectedNode::propagateToChildren(void (Node::*step)()) {
  Node::propagateToChildren(step);
  forEachChild(_protectedChildren, step);
}

void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible) return;
  uint32_t flags = processParentFlags(parentFlags);
  _modelViewTransform = parentTransform * getNodeToParentTransform();
  // Runs before the sorting, so z orders changed by the callback already count in this visit.
  if (_beforeVisitCallback) _beforeVisitCallback(renderer);
  sortAllChildren();
  sortAllProtectedChildren();

  // Protected children behind, normal children behind, this node, then the rest of each list.
  Vector<Node*> normal(_children);
  // Copies are walked because a child's visit may add or remove children. One removed meanwhile is
  // still in the copy, and the parent checks below skip it.
  Vector<Node*> protectedOnes(_protectedChildren);
  size_t i = 0;
  size_t j = 0;
  // Relies on the sort above: the loop stops at the first z order of 0 or more, and j keeps that
  // place for the loop after draw. The lists are not merged by z: protected -1 and 2 with normal
  // -3 and 0 are visited as protected -1, normal -3, this node, protected 2, normal 0.
  for (; j < protectedOnes.size() && protectedOnes.at(j)->getLocalZOrder() < 0; ++j) {
    if (protectedOnes.at(j)->getParent() == this) {
      protectedOnes.at(j)->visit(renderer, _modelViewTransform, flags);
    }
  }
  for (; i < normal.size() && normal.at(i)->getLocalZOrder() < 0; ++i) {
    if (normal.at(i)->getParent() == this)
      normal.at(i)->visit(renderer, _modelViewTransform, flags);
  }
  draw(renderer, _modelViewTransform, flags);
  for (; j < protectedOnes.size(); ++j) {
    if (protectedOnes.at(j)->getParent() == this) {
      protectedOnes.at(j)->visit(renderer, _modelViewTransform, flags);
    }
  }
  for (; i < normal.size(); ++i) {
    if (normal.at(i)->getParent() == this)
      normal.at(i)->visit(renderer, _modelViewTransform, flags);
  }
  if (_afterVisitCallback) _afterVisitCallback(renderer);
}

void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity) {
  Node::updateDisplayedOpacity(parentOpacity);
  if (!_cascadeOpacityEnabled) return;
  // Uses the value Node has just worked out for this node, so the base call must come first.
  for (Node* child : _protectedChildren) child->updateDisplayedOpacity(_displayedOpacity);
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor) {
  Node::updateDisplayedColor(parentColor);
  if (!_cascadeColorEnabled) return;
  for (Node* child : _protectedChildren) child->updateDisplayedColor(_displayedColor);
}

void ProtectedNode::setCascadeOpacityEnabled(bool enabled) {
  if (_cascadeOpacityEnabled == enabled) return;
  // Node switches the setting before the loop asks inheritedOpacityForChildren, so the protected
  // children get the value that belongs to the new setting.
  Node::setCascadeOpacityEnabled(enabled);
  for (Node* child : _protectedChildren) {
    child->updateDisplayedOpacity(inheritedOpacityForChildren());
  }
}

void ProtectedNode::setCascadeColorEnabled(bool enabled) {
  if (_cascadeColorEnabled == enabled) return;
  Node::setCascadeColorEnabled(enabled);
  for (Node* child : _protectedChildren) child->updateDisplayedColor(inheritedColorForChildren());
}

void ProtectedNode::disableCascadeOpacity() { setCascadeOpacityEnabled(false); }

void ProtectedNode::disableCascadeColor() { setCascadeColorEnabled(false); }

void ProtectedNode::setCameraMask(unsigned short mask, bool applyChildren) {
  Node::setCameraMask(mask, applyChildren);
  if (!applyChildren) return;
  // Passes true so that the mask reaches the whole subtree below each protected child.
  for (Node* child : _protectedChildren) child->setCameraMask(mask, true);
}

}  // namespace gale
