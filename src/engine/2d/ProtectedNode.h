#pragma once

#include "engine/2d/Node.h"

namespace gale {

// A node with a second list of children, the protected ones, kept apart from the normal list (a
// widget's own parts, for instance). They follow the same tree rules (ordering, life cycle,
// cascading) and are visited together with the normal children.
class ProtectedNode : public Node {
 public:
  static ProtectedNode* create();

  ProtectedNode() = default;
  ~ProtectedNode() override;

  // The short forms go through the (child, z, tag) form.
  void addProtectedChild(Node* child);
  void addProtectedChild(Node* child, int localZOrder);
  virtual void addProtectedChild(Node* child, int localZOrder, int tag);
  virtual Node* getProtectedChildByTag(int tag) const;
  virtual void removeProtectedChild(Node* child, bool cleanup = true);
  virtual void removeProtectedChildByTag(int tag, bool cleanup = true);
  virtual void removeAllProtectedChildren();
  virtual void removeAllProtectedChildrenWithCleanup(bool cleanup);
  virtual void reorderProtectedChild(Node* child, int localZOrder);
  virtual void sortAllProtectedChildren();
  const Vector<Node*>& getProtectedChildren() const { return _protectedChildren; }

  // Stop passing this node's displayed colour (opacity) on: every child shows its own again.
  virtual void disableCascadeColor();
  virtual void disableCascadeOpacity();

  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
  void updateDisplayedOpacity(uint8_t parentOpacity) override;
  void updateDisplayedColor(const Color3B& parentColor) override;
  void setCascadeOpacityEnabled(bool enabled) override;
  void setCascadeColorEnabled(bool enabled) override;
  void setCameraMask(unsigned short mask, bool applyChildren = true) override;

 protected:
  void propagateToChildren(void (Node::*step)()) override;
  bool holdsChild(const Node* child) const override {
    return listHolds(_children, child) || listHolds(_protectedChildren, child);
  }

 private:
  Vector<Node*> _protectedChildren;
  bool _reorderProtectedChildDirty = false;
};

}  // namespace gale
