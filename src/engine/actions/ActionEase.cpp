#include "engine/actions/ActionEase.h"

#include "engine/actions/ActionFactory.h"

namespace gale {

ActionEase* ActionEase::create(ActionInterval* action) {
  auto* ease = new ActionEase();
  return autoreleasedOrNull(ease, ease->initWithAction(action));
}

ActionEase::~ActionEase() {
  if (_inner != nullptr) _inner->release();
}

bool ActionEase::initWithAction(ActionInterval* action) {
  if (!acceptsChild(this, action, "ActionEase::initWithAction")) return false;
  if (action != _inner) {
    action->retain();
    if (_inner != nullptr) {
      if (getTarget() != nullptr) _inner->stop();
      _inner->release();
    }
    _inner = action;
  }
  return ActionInterval::initWithDuration(action->getDuration());
}

ActionEase* ActionEase::clone() const {
  if (_inner == nullptr) return autoreleasedNew<ActionEase>();
  ActionInterval* copy = _inner->clone();
  return copy != nullptr ? create(copy) : nullptr;
}

ActionEase* ActionEase::reverse() const {
  ActionInterval* inner = _inner != nullptr ? _inner->reverse() : nullptr;
  return inner != nullptr ? create(inner) : nullptr;
}

void ActionEase::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (_inner != nullptr && target != nullptr) _inner->startWithTarget(target);
}

void ActionEase::stop() {
  if (_inner != nullptr) _inner->stop();
  ActionInterval::stop();
}

void ActionEase::update(float time) {
  if (_inner != nullptr) _inner->runUpdate(easedTime(time));
}

bool ActionEase::contains(const Action* other) const {
  return other == this || (_inner != nullptr && _inner->contains(other));
}

int ActionEase::nestingDepth() const { return _inner != nullptr ? 1 + _inner->nestingDepth() : 1; }

}  // namespace gale
