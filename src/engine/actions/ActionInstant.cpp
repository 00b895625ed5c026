/*
 * Applies one-off effects to a node, such as showing, moving or removing it or calling a function,
 * as actions that are done after their first step. startWithTarget clears _done, and the next step
 * sets it and sends a single runUpdate(1), while the effects themselves sit in the subclasses'
 * update and ignore the time. Removal and function calls can drop references, so they hold the
 * objects involved until the call returns. clone and reverse build new autoreleased actions from
 * the stored parameters, and the base reverse is simply a clone.
 */
#include "engine/actions/ActionInstant.h"

#include <optional>

#include "engine/actions/ActionFactory.h"

namespace gale {

namespace {

// Sets the flip of a sprite target. Only sprites have a flip; a plain node (and, until sprites
// join the engine, every node) is left as it is.
void flipSprite(Node* /*target*/, bool /*horizontal*/, bool /*flipped*/) {}

// Keeps an action alive while it calls out: the call may drop the last reference elsewhere.
class KeepAlive {
 public:
  // The object must not be null, as it is used at once; callers test for that first.
  explicit KeepAlive(Ref* object) : _object(object) { _object->retain(); }
  ~KeepAlive() { _object->release(); }
  // A copy would release the object a second time without having retained it.
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

 private:
  Ref* _object;
};

// Calls a copy of `function` (which may replace itself while it runs) with `owner` kept alive.
template <typename Signature, typename... Args>
void callKept(Ref* owner, const std::function<Signature>& function, Args... args) {
  // Calling an empty std::function throws, so an action without a function does nothing.
  if (!function) return;
  KeepAlive keepOwner(owner);
  // Replacing the stored function during the call would destroy the callable that is running, so a
  // copy runs instead. Changes that a mutable lambda makes to its own captures are lost with the
  // copy, and each call starts from the stored state. The copy is destroyed before the owner is
  // released, since locals go in reverse order.
  const std::function<Signature> copy = function;
  copy(args...);
}

}  // namespace

// --- ActionInstant ------------------------------------------------------------------------------

ActionInstant* ActionInstant::reverse() const { return clone(); }

void ActionInstant::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  // Lets the same action object fire again each time it is started.
  _done = false;
}

void ActionInstant::step(float /*dt*/) {
  if (_done) return;
  // Set before the update, so a nested step returns at once and no member is written after a
  // callback that may have dropped the last reference to this action.
  _done = true;
  runUpdate(1.0f);
}

// --- Show, Hide, ToggleVisibility ---------------------------------------------------------------

Show* Show::create() { return autoreleasedNew<Show>(); }
Show* Show::clone() const { return create(); }
ActionInstant* Show::reverse() const { return Hide::create(); }

void Show::update(float /*time*/) {
  if (Node* target = getTarget()) target->setVisible(true);
}

Hide* Hide::create() { return autoreleasedNew<Hide>(); }
Hide* Hide::clone() const { return create(); }
ActionInstant* Hide::reverse() const { return Show::create(); }

void Hide::update(float /*time*/) {
  if (Node* target = getTarget()) target->setVisible(false);
}

ToggleVisibility* ToggleVisibility::create() { return autoreleasedNew<ToggleVisibility>(); }
ToggleVisibility* ToggleVisibility::clone() const { return create(); }

void ToggleVisibility::update(float /*time*/) {
  // Unlike Show and Hide, a second update undoes the first, so this one depends on step sending
  // just one update per start.
  if (Node* target = getTarget()) target->setVisible(!target->isVisible());
}

// --- RemoveSelf ---------------------------------------------------------------------------------

RemoveSelf* RemoveSelf::create(bool isNeedCleanUp) {
  auto* action = new RemoveSelf();
  return autoreleasedOrNull(action, action->init(isNeedCleanUp));
}

bool RemoveSelf::init(bool isNeedCleanUp) {
  _isNeedCleanUp = isNeedCleanUp;
  return true;
}

RemoveSelf* RemoveSelf::clone() const { return create(_isNeedCleanUp); }

void RemoveSelf::update(float /*time*/) {
  Node* target = getTarget();
  // KeepAlive needs a real object, so a missing target has to leave here.
  if (target == nullptr) return;
  // The removal may stop this action (cleanup) and release the target.
  KeepAlive keepTarget(target);
  target->removeFromParentAndCleanup(_isNeedCleanUp);
}

// --- FlipX, FlipY -------------------------------------------------------------------------------

FlipX* FlipX::create(bool x) {
  auto* action = new FlipX();
  return autoreleasedOrNull(action, action->initWithFlipX(x));
}

bool FlipX::initWithFlipX(bool x) {
  _flipX = x;
  return true;
}

FlipX* FlipX::clone() const { return create(_flipX); }
// The reverse carries the opposite flag; it does not remember the flip the target had before.
FlipX* FlipX::reverse() const { return create(!_flipX); }
void FlipX::update(float /*time*/) { flipSprite(getTarget(), true, _flipX); }

FlipY* FlipY::create(bool y) {
  auto* action = new FlipY();
  return autoreleasedOrNull(action, action->initWithFlipY(y));
}

bool FlipY::initWithFlipY(bool y) {
  _flipY = y;
  return true;
}

FlipY* FlipY::clone() const { return create(_flipY); }
FlipY* FlipY::reverse() const { return create(!_flipY); }
void FlipY::update(float /*time*/) { flipSprite(getTarget(), false, _flipY); }

// --- Place --------------------------------------------------------------------------------------

Place* Place::create(const Vec2& position) {
  auto* action = new Place();
  return autoreleasedOrNull(action, action->initWithPosition(position));
}

bool Place::initWithPosition(const Vec2& position) {
  _position = position;
  return true;
}

Place* Place::clone() const { return create(_position); }

void Place::update(float /*time*/) {
  if (Node* target = getTarget()) target->setPosition(_position);
}

// --- CallFunc, CallFuncN ------------------------------------------------------------------------

CallFunc* CallFunc::create(const std::function<void()>& function) {
  auto* action = new CallFunc();
  return autoreleasedOrNull(action, action->initWithFunction(function));
}

bool CallFunc::initWithFunction(const std::function<void()>& function) {
  _function = function;
  return true;
}

// Does not look at _done, so each direct call runs the function; the limit of one call per start
// lies in step.
void CallFunc::execute() { callKept(this, _function); }

// The clone stores its own copy of the function, but whatever the function captured by pointer or
// reference is shared by both.
CallFunc* CallFunc::clone() const { return create(_function); }

void CallFunc::update(float /*time*/) { execute(); }

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& function) {
  auto* action = new CallFuncN();
  return autoreleasedOrNull(action, action->initWithFunction(function));
}

bool CallFuncN::initWithFunction(const std::function<void(Node*)>& function) {
  _functionN = function;
  return true;
}

void CallFuncN::execute() {
  Node* target = getTarget();
  // A KeepAlive cannot be empty or copied, so the optional builds it in place only when there is a
  // target.
  std::optional<KeepAlive> keepTarget;
  if (target != nullptr) keepTarget.emplace(target);
  // Without a target the function is still called, with a null node, so it must be ready for that.
  // The target is held until after callKept has released this action.
  callKept(this, _functionN, target);
}

CallFuncN* CallFuncN::clone() const { return create(_functionN); }

}  // namespace gale
