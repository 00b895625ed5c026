/*
 * Ties components to a node and passes the node's frame and life cycle events on to them. The
 * container holds the references, while each component keeps a plain pointer to its owner and
 * registers as a watcher to learn of the owner's death. Callbacks may change the list, so the
 * event loops walk a copy.
 */
#include "engine/2d/Component.h"

#include "engine/base/Log.h"

namespace gale {

Component* Component::create() {
  auto* component = new Component();
  if (!component->init()) {
    component->release();
    return nullptr;
  }
  component->autorelease();
  return component;
}

Component::~Component() {
  // Without this the node would later notify a component that no longer exists.
  if (_owner != nullptr) _owner->removeWatcher(this);
}

void Component::setOwner(Node* owner) {
  if (owner == _owner) return;
  if (_owner != nullptr) _owner->removeWatcher(this);
  _owner = owner;
  if (_owner != nullptr) _owner->addWatcher(this);
}

void Component::onWatchedNodeDestroyed(Node* node) {
  // The node is already going away, so the pointer is just dropped, without removeWatcher.
  if (node == _owner) _owner = nullptr;
}

// --- ComponentContainer --------------------------------------------------------------------

ComponentContainer::~ComponentContainer() { removeAll(); }

bool ComponentContainer::add(Component* component) {
  if (component == nullptr) {
    log("ComponentContainer::add: the component is null");
    return false;
  }
  if (component->getOwner() != nullptr) {
    log("ComponentContainer::add: the component \"%s\" already belongs to a node",
        component->getName().c_str());
    return false;
  }
  if (get(component->getName()) != nullptr) {
    log("ComponentContainer::add: a component named \"%s\" is already there",
        component->getName().c_str());
    return false;
  }
  _components.emplace_back(component);
  // The owner is set before the callbacks so that they can use it. A node already running has
  // passed its own enter event, so onEnter is made up for here, before onAdd.
  component->setOwner(_owner);
  if (_owner != nullptr && _owner->isRunning()) component->onEnter();
  component->onAdd();
  return true;
}

Component* ComponentContainer::get(const std::string& name) const {
  for (const RefPtr<Component>& c : _components) {
    if (c->getName() == name) return c.get();
  }
  return nullptr;
}

void ComponentContainer::detach(size_t index) {
  // This reference keeps the component alive after the erase, which may drop the last other one.
  RefPtr<Component> component = _components[index];
  _components.erase(_components.begin() + static_cast<std::ptrdiff_t>(index));
  // The component is already off the list, so a callback that removes it again finds nothing, yet
  // it can still reach its owner until the last step.
  if (_owner != nullptr && _owner->isRunning()) component->onExit();
  component->onRemove();
  component->setOwner(nullptr);
}

bool ComponentContainer::remove(const std::string& name) {
  for (size_t i = 0; i < _components.size(); ++i) {
    if (_components[i]->getName() == name) {
      detach(i);
      return true;
    }
  }
  return false;
}

bool ComponentContainer::remove(Component* component) {
  for (size_t i = 0; i < _components.size(); ++i) {
    if (_components[i].get() == component) {
      detach(i);
      return true;
    }
  }
  return false;
}

void ComponentContainer::removeAll() {
  while (!_components.empty()) detach(_components.size() - 1);
}

void ComponentContainer::visit(float delta) {
  // A component added during the loop is not in the copy and gets its first update on the next
  // visit.
  const std::vector<RefPtr<Component>> snapshot = _components;
  for (const RefPtr<Component>& c : snapshot) {
    if (c->isEnabled() && c->getOwner() == _owner) c->update(delta);
  }
}

void ComponentContainer::onEnter() {
  const std::vector<RefPtr<Component>> snapshot = _components;
  for (const RefPtr<Component>& c : snapshot) c->onEnter();
}

void ComponentContainer::onExit() {
  const std::vector<RefPtr<Component>> snapshot = _components;
  for (const RefPtr<Component>& c : snapshot) c->onExit();
}

}  // namespace gale
