#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"

namespace gale {

// A named, switchable piece of behaviour that belongs to at most one node: the node's
// container calls its update every frame while it is enabled, and onEnter/onExit with the node.
// The owner is a plain pointer that the component lets go of when the node dies.
class Component : public Ref, public NodeWatcher {
 public:
  static Component* create();

  Component() = default;
  ~Component() override;
  virtual bool init() { return true; }

  bool isEnabled() const { return _enabled; }
  virtual void setEnabled(bool enabled) { _enabled = enabled; }
  const std::string& getName() const { return _name; }
  virtual void setName(const std::string& name) { _name = name; }
  Node* getOwner() const { return _owner; }
  virtual void setOwner(Node* owner);

  virtual void update(float /*delta*/) {}
  virtual void onEnter() {}
  virtual void onExit() {}
  virtual void onAdd() {}
  virtual void onRemove() {}

  void onWatchedNodeDestroyed(Node* node) override;

 private:
  std::string _name;
  bool _enabled = true;
  Node* _owner = nullptr;
};

// The components of one node, in the order they were added, each under a name of its own.
class ComponentContainer {
 public:
  explicit ComponentContainer(Node* owner) : _owner(owner) {}
  ~ComponentContainer();
  ComponentContainer(const ComponentContainer&) = delete;
  ComponentContainer& operator=(const ComponentContainer&) = delete;

  // Refused (logged, false): null, a component of another node, a name already present.
  bool add(Component* component);
  Component* get(const std::string& name) const;
  bool remove(const std::string& name);
  bool remove(Component* component);
  void removeAll();
  bool isEmpty() const { return _components.empty(); }
  // Calls update on each enabled component (those removed meanwhile are passed over).
  void visit(float delta);
  void onEnter();
  void onExit();
  Node* getOwner() const { return _owner; }

 private:
  void detach(size_t index);

  Node* _owner;
  std::vector<RefPtr<Component>> _components;
};

}  // namespace gale
