/*
 * Implements the base action's link to its nodes and the wrapper that runs an inner action at
 * another speed. The target and the original target are plain pointers, each backed by a watcher
 * registration on its node, so they are changed through the setters, which move the registration
 * along. The wrapper owns a reference to its inner action and passes start, step and stop on to
 * it. Composition goes through one shared check that keeps out null children, cycles and overly
 * deep nesting.
 */
#include "engine/actions/Action.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/actions/ActionInterval.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"

namespace gale {

// --- Action -------------------------------------------------------------------------------------

Action::~Action() {
  // The two fields hold separate registrations, so a node that is both targets is unregistered
  // twice.
  if (_target != nullptr) _target->removeWatcher(this);
  if (_originalTarget != nullptr) _originalTarget->removeWatcher(this);
}

std::string Action::description() const {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "<Action | Tag = %d>", _tag);
  return buffer;
}

Action* Action::reverse() const { return nullptr; }

// A plain action has nothing to wait for; actions that last override this.
bool Action::isDone() const { return true; }

void Action::startWithTarget(Node* target) {
  // Started without a target the action runs without changing anything.
  if (target == nullptr) log("%s: the target is null", "Action::startWithTarget");
  setOriginalTarget(target);
  setTarget(target);
  // Forgets the answer of the previous run, so the script side is asked again at the first update.
  _scriptUpdates = ScriptUpdates::kUnknown;
}

// Only the target is cleared; the original target stays set and watched.
void Action::stop() { setTarget(nullptr); }

void Action::step(float /*dt*/) {}

void Action::update(float /*time*/) {}

void Action::runUpdate(float time) {
  update(time);
  if (!_sendsUpdateEvents) return;
  if (_scriptUpdates == ScriptUpdates::kUnknown) {
    _scriptUpdates = ScriptEngineManager::hasActionUpdateHandler(this) ? ScriptUpdates::kYes
                                                                       : ScriptUpdates::kNo;
  }
  if (_scriptUpdates == ScriptUpdates::kYes)
    ScriptEngineManager::sendActionEventToScript(this, kActionUpdate, time);
}

void Action::watch(Node* previous, Node* next) {
  // Setting the same node again must not add a second registration, since the field later removes
  // just one.
  if (previous == next) return;
  if (next != nullptr) next->addWatcher(this);
  if (previous != nullptr) previous->removeWatcher(this);
}

void Action::setTarget(Node* target) {
  watch(_target, target);
  _target = target;
}

void Action::setOriginalTarget(Node* originalTarget) {
  watch(_originalTarget, originalTarget);
  _originalTarget = originalTarget;
}

void Action::onWatchedNodeDestroyed(Node* node) {
  // The node has already dropped every registration; only the fields are cleared.
  if (_target == node) _target = nullptr;
  if (_originalTarget == node) _originalTarget = nullptr;
}

bool Action::acceptsChild(const Action* owner, const Action* child, const char* caller) {
  if (child == nullptr) {
    log("%s: the action is null", caller);
    return false;
  }
  // Also catches an action given to itself, as contains is true for the action itself.
  if (child->contains(owner)) {
    log("%s: an action cannot run inside itself", caller);
    return false;
  }
  // The owner adds one level: a child of depth 255 makes 256 and is accepted, a child of depth 256
  // is refused.
  if (child->nestingDepth() >= kMaxNestingDepth) {
    log("%s: actions nested more than %d deep are refused", caller, kMaxNestingDepth);
    return false;
  }
  return true;
}

// --- Speed --------------------------------------------------------------------------------------

Speed* Speed::create(ActionInterval* action, float speed) {
  auto* result = new Speed();
  if (!result->initWithAction(action, speed)) {
    result->release();
    return nullptr;
  }
  result->autorelease();
  return result;
}

Speed::Speed() = default;

Speed::~Speed() {
  if (_innerAction != nullptr) _innerAction->release();
}

bool Speed::initWithAction(ActionInterval* action, float speed) {
  if (!std::isfinite(speed)) {
    log("Speed::initWithAction: refused speed %f", static_cast<double>(speed));
    return false;
  }
  // Checked here as well as in setInnerAction, which returns nothing and so could not report the
  // refusal; _speed stays unchanged in that case.
  if (!acceptsChild(this, action, "Speed::initWithAction")) return false;
  setInnerAction(action);
  _speed = speed;
  return true;
}

void Speed::setSpeed(float speed) {
  if (!std::isfinite(speed)) {
    log("Speed::setSpeed: refused speed %f", static_cast<double>(speed));
    return;
  }
  _speed = speed;
}

void Speed::setInnerAction(ActionInterval* action) {
  if (!acceptsChild(this, action, "Speed::setInnerAction")) return;
  if (action == _innerAction) return;
  // Retained before the old action is released, because the old one may hold the last reference to
  // the new one, as when a wrapper is replaced by its own inner action.
  action->retain();
  if (_innerAction != nullptr) _innerAction->release();
  _innerAction = action;
  setSteppedAction(action);
}

Speed* Speed::clone() const {
  // create refuses a null action, so a wrapper without an inner action is copied by hand.
  if (_innerAction == nullptr) {
    auto* copy = new Speed();
    copy->_speed = _speed;
    copy->autorelease();
    return copy;
  }
  // The inner action is cloned too, so that the two wrappers do not share one running state.
  return create(_innerAction->clone(), _speed);
}

// Reverses the inner action and keeps the speed; null when there is no inner action or it has no
// reverse.
Speed* Speed::reverse() const {
  ActionInterval* inner = _innerAction != nullptr ? _innerAction->reverse() : nullptr;
  return inner != nullptr ? create(inner, _speed) : nullptr;
}

bool Speed::isDone() const { return _innerAction == nullptr || _innerAction->isDone(); }

void Speed::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  if (_innerAction != nullptr && target != nullptr) _innerAction->startWithTarget(target);
}

void Speed::stop() {
  // The inner action stops first, while this one still has its target.
  if (_innerAction != nullptr) _innerAction->stop();
  Action::stop();
}

void Speed::step(float dt) {
  // The step is cleaned before scaling: dt 0.5 at speed 2 advances the inner action by 1.0, and a
  // dt of -0.1 by 0.
  if (_innerAction != nullptr) _innerAction->step(sanitizedStep(dt) * _speed);
}

void Speed::visitChildren(ChildVisitor visit, void* context) const {
  if (_innerAction != nullptr) visit(_innerAction, context);
}

bool Speed::contains(const Action* other) const {
  return other == this || (_innerAction != nullptr && _innerAction->contains(other));
}

int Speed::nestingDepth() const {
  // A wrapper around a plain action has depth 2.
  return _innerAction != nullptr ? 1 + _innerAction->nestingDepth() : 1;
}

}  // namespace gale
