/*
 * Runs actions made out of other actions: lists played in turn or side by side, counted and
 * endless repeats, time reversal, and an action bound to a node of its own. A composite checks a
 * new child with acceptsChild, retains it, takes its own duration from it and releases it when
 * replaced or destroyed. Starting a list or a Repeat starts no child; update does that once the
 * time reaches it, while the other wrappers start theirs at once. A call into a child may stop or
 * restart the composite, so ActionChildren, Repeat and RepeatForever compare a run counter after
 * such calls and return when it moved.
 */
#include "engine/actions/ActionComposite.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/actions/ActionFactory.h"
#include "engine/actions/ActionInstant.h"
#include "engine/base/Log.h"

namespace gale {

namespace {

// The time a composite gives a child: negative and NaN durations count as 0, and an instant
// action takes none whatever its duration says (so it fires once).
float countedDuration(const FiniteTimeAction* action) {
  if (dynamic_cast<const ActionInstant*>(action) != nullptr) return 0.0f;
  const float duration = action->getDuration();
  return duration > 0.0f ? duration : 0.0f;
}

Vector<FiniteTimeAction*> pairOf(FiniteTimeAction* first, FiniteTimeAction* second) {
  Vector<FiniteTimeAction*> actions;
  if (first != nullptr) actions.pushBack(first);
  if (second != nullptr) actions.pushBack(second);
  return actions;
}

// Replaces a retained inner action.
template <typename T>
void replaceRetained(T** slot, T* action) {
  // Setting the same action again must not touch its count. Otherwise the new action is retained
  // before the old one is released, because the old one may hold the last reference to it, for
  // instance when an inner action is replaced by its own child.
  if (action == *slot) return;
  if (action != nullptr) action->retain();
  if (*slot != nullptr) (*slot)->release();
  *slot = action;
}

}  // namespace

// --- ActionChildren -----------------------------------------------------------------------------

ActionChildren::~ActionChildren() { releaseAll(); }

void ActionChildren::releaseAll() {
  // The list is moved to a local before anything is released, so code that runs from a child's
  // destructor finds an empty list and not pointers that are being released.
  std::vector<Child> children;
  children.swap(_children);
  for (const Child& child : children) child.action->release();
}

bool ActionChildren::assign(const Action* owner, const Vector<FiniteTimeAction*>& actions,
                            const char* caller) {
  if (actions.empty()) {
    log("%s: no actions", caller);
    return false;
  }
  // Every action is checked before anything changes, so a refusal at the last one still leaves the
  // old children and their run untouched.
  for (FiniteTimeAction* action : actions) {
    if (!Action::acceptsChild(owner, action, caller)) return false;
  }
  // The old children are stopped while they are still held; only then is the new list built.
  reset();
  std::vector<Child> children;
  children.reserve(actions.size());
  float end = 0.0f;
  for (FiniteTimeAction* action : actions) {
    action->retain();
    const float duration = countedDuration(action);
    // Ends are running sums of the counted durations. Durations 1, 0 and 2 give ends 1, 1 and 3.
    // They never decrease, which the binary search in firstEndingAfter depends on.
    end += duration;
    children.push_back(Child{action, duration, end, State::kIdle});
  }
  // The new children are already retained here, so an action that is in both lists survives the
  // release of the old one.
  releaseAll();
  _children.swap(children);
  return true;
}

// Builds a separate list of the same actions: adding to it or removing from it does not change the
// children.
Vector<FiniteTimeAction*> ActionChildren::actions() const {
  Vector<FiniteTimeAction*> actions(_children.size());
  for (const Child& child : _children) actions.pushBack(child.action);
  return actions;
}

// The comparison is strict, so a child whose end equals the time counts as over. With ends 1, 1
// and 3, time 0.5 gives child 0 and time 1 gives child 2, skipping the instant child in between.
size_t ActionChildren::firstEndingAfter(float time) const {
  auto it = std::upper_bound(_children.begin(), _children.end(), time,
                             [](float t, const Child& child) { return t < child.end; });
  return static_cast<size_t>(it - _children.begin());
}

void ActionChildren::reset() {
  // The counter moves before any child is stopped, so a caller further up the stack that is inside
  // a child call sees the change when it gets control back.
  ++_run;
  for (Child& child : _children) {
    const State state = child.state;
    // The state is cleared before stop is called, so a nested reset from within that stop does not
    // stop the same child twice.
    child.state = State::kIdle;
    if (state == State::kRunning) child.action->stop();
  }
}

bool ActionChildren::ensureRunning(size_t i, Node* target) {
  if (_children[i].state == State::kRunning) return true;
  const unsigned run = _run;
  // Marked as running before the start call: if the child stops the composite while it is
  // starting, reset sees it as running and stops it too.
  _children[i].state = State::kRunning;
  _children[i].action->startWithTarget(target);
  return run == _run;
}

// A child that is already finished is left alone, so callers may ask for this at each update
// without firing it again. The action pointer is kept in a local because the calls into the child
// can lead to a different list in _children.
bool ActionChildren::finish(size_t i, Node* target) {
  if (_children[i].state == State::kFinished) return true;
  const unsigned run = _run;
  FiniteTimeAction* action = _children[i].action;
  if (!ensureRunning(i, target)) return false;
  action->runUpdate(1.0f);
  // Index i may belong to another run or another list now, so the state must not be written.
  if (run != _run) return false;
  // Set before the stop, so a reset triggered by it does not stop the child a second time.
  _children[i].state = State::kFinished;
  action->stop();
  return run == _run;
}

// Only a running child gets any calls. A finished or idle one just becomes idle, which lets a
// later ensureRunning or finish start it again.
bool ActionChildren::rewind(size_t i) {
  const State state = _children[i].state;
  _children[i].state = State::kIdle;
  if (state != State::kRunning) return true;
  const unsigned run = _run;
  FiniteTimeAction* action = _children[i].action;
  if (_children[i].duration > 0.0f) {
    action->runUpdate(0.0f);
    if (run != _run) return false;
  }
  action->stop();
  return run == _run;
}

bool ActionChildren::contains(const Action* other) const {
  for (const Child& child : _children) {
    if (child.action->contains(other)) return true;
  }
  return false;
}

// Gives the depth of the deepest child, or 0 without children; the group adds 1 for itself.
int ActionChildren::nestingDepth() const {
  int depth = 0;
  for (const Child& child : _children) depth = std::max(depth, child.action->nestingDepth());
  return depth;
}

// On failure the list may already hold copies of the earlier children, so callers must discard it,
// as ActionGroup::copy does.
bool ActionChildren::clones(Vector<FiniteTimeAction*>* out) const {
  for (const Child& child : _children) {
    FiniteTimeAction* copy = child.action->clone();
    if (copy == nullptr) return false;
    out->pushBack(copy);
  }
  return true;
}

bool ActionChildren::reversed(Vector<FiniteTimeAction*>* out) const {
  // The test compares before it decrements, so the unsigned index reaches 0 without wrapping and
  // an empty list is skipped. Children A, B, C come out as reversed C, B, A.
  for (size_t i = _children.size(); i-- > 0;) {
    FiniteTimeAction* copy = _children[i].action->reverse();
    if (copy == nullptr) return false;
    out->pushBack(copy);
  }
  return true;
}

// --- ActionGroup --------------------------------------------------------------------------------

bool ActionGroup::init(const Vector<FiniteTimeAction*>& actions) {
  const std::string caller = std::string(groupName()) + "::init";
  if (!_children.assign(this, actions, caller.c_str())) return false;
  // Computed only after assign succeeded, because the Sequence version reads the last child and
  // needs at least one. update scales time by _total, so it works with the same figures as the
  // children's ends and durations.
  _total = durationOfChildren();
  restart();
  return ActionInterval::initWithDuration(_total);
}

bool ActionGroup::initWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second) {
  // Checked here because pairOf leaves nulls out: without this test a pair with one null would
  // become a group of one action.
  if (first == nullptr || second == nullptr) {
    log("%s::initWithTwoActions: an action is null", groupName());
    return false;
  }
  return init(pairOf(first, second));
}

template <typename T>
T* ActionGroup::copy(bool reversed) const {
  // create refuses an empty list, so a group that was never initialised is copied as a new,
  // equally empty one.
  if (_children.empty()) return autoreleasedNew<T>();
  Vector<FiniteTimeAction*> copies;
  const bool complete = reversed ? _children.reversed(&copies) : _children.clones(&copies);
  return complete ? T::create(copies) : nullptr;
}

void ActionGroup::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // Children left running by an earlier run are stopped, and all become idle. None is started
  // here: update does that when its time comes.
  _children.reset();
  restart();
}

void ActionGroup::stop() {
  _children.reset();
  restart();
  ActionInterval::stop();
}

// Visits the direct children only, in list order.
void ActionGroup::visitChildren(ChildVisitor visit, void* context) const {
  for (size_t i = 0; i < _children.size(); ++i) visit(_children.at(i), context);
}

bool ActionGroup::contains(const Action* other) const {
  return other == this || _children.contains(other);
}

int ActionGroup::nestingDepth() const { return 1 + _children.nestingDepth(); }

// --- Sequence -----------------------------------------------------------------------------------

Sequence* Sequence::create(const Vector<FiniteTimeAction*>& actions) {
  auto* action = new Sequence();
  return autoreleasedOrNull(action, action->init(actions));
}

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second) {
  auto* action = new Sequence();
  return autoreleasedOrNull(action, action->initWithTwoActions(first, second));
}

// The last child's end is the sum of all durations. The index would wrap on an empty list, so this
// may be called only after a successful assign.
float Sequence::durationOfChildren() const { return _children.endOf(_children.size() - 1); }

Sequence* Sequence::clone() const { return copy<Sequence>(false); }
Sequence* Sequence::reverse() const { return copy<Sequence>(true); }

void Sequence::update(float time) {
  const size_t count = _children.size();
  Node* target = getTarget();
  // Not started (or its target is gone): there is nothing to run the children on.
  if (count == 0 || target == nullptr) return;
  // The child the time falls in (count: past the end). Instant children end where they start,
  // so they are finished as soon as the time reaches them.
  const bool atEnd = !(time < 1.0f);
  // A NaN time fails the comparison and counts as the end. At the end the index is set to count
  // directly, so rounding in the product cannot keep the last child from finishing; negative times
  // count as 0.
  const float elapsed = atEnd ? _total : std::max(0.0f, time) * _total;
  const size_t index = atEnd ? count : _children.firstEndingAfter(elapsed);
  // Time went back: later children return to their start.
  for (size_t k = count; k-- > index + 1;) {
    // Goes from the last child backwards, undoing them in the opposite order to the one they ran
    // in. When the run changed, restart has already reset _current, and going on would disturb the
    // new run.
    if (!_children.rewind(k)) return;
  }
  // After a step back the child at the index may already be finished; lowering _current brings it
  // into play again, and ensureRunning below restarts it.
  _current = std::min(_current, index);
  // Children that the time has passed are completed in order, also those that one large step
  // skipped entirely.
  for (; _current < index && _current < count; ++_current) {
    if (!_children.finish(_current, target)) return;
  }
  if (index >= count) return;
  if (!_children.ensureRunning(index, target)) return;
  const float start = index == 0 ? 0.0f : _children.endOf(index - 1);
  // The divisor is above 0, since this child ends after the elapsed time and the one before it
  // does not. With durations 1, 0 and 2, time 0.5 is 1.5 elapsed: the first two are finished and
  // the third gets (1.5 - 1) / 2 = 0.25.
  _children.at(index)->runUpdate((elapsed - start) / _children.durationOf(index));
}

// --- Spawn --------------------------------------------------------------------------------------

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& actions) {
  auto* action = new Spawn();
  return autoreleasedOrNull(action, action->init(actions));
}

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second) {
  auto* action = new Spawn();
  return autoreleasedOrNull(action, action->initWithTwoActions(first, second));
}

float Spawn::durationOfChildren() const {
  // Starting from 0 makes a spawn of instant actions only last 0.
  float longest = 0.0f;
  for (size_t i = 0; i < _children.size(); ++i)
    longest = std::max(longest, _children.durationOf(i));
  return longest;
}

Spawn* Spawn::clone() const { return copy<Spawn>(false); }
Spawn* Spawn::reverse() const { return copy<Spawn>(true); }

void Spawn::update(float time) {
  Node* target = getTarget();
  if (target == nullptr) return;
  const bool atEnd = !(time < 1.0f);
  const float elapsed = atEnd ? _total : std::max(0.0f, time) * _total;
  for (size_t i = 0; i < _children.size(); ++i) {
    const float duration = _children.durationOf(i);
    // Children shorter than the spawn finish early; instant ones at once.
    if (atEnd || !(duration > elapsed)) {
      // Does nothing for a child that finished in an earlier update, so each one ends once unless
      // time goes back.
      if (!_children.finish(i, target)) return;
      continue;
    }
    if (_children.stateOf(i) == ActionChildren::State::kFinished) {
      // Time went back into this child's run: it starts again.
      if (!_children.rewind(i)) return;
    }
    if (!_children.ensureRunning(i, target)) return;
    // With durations 1 and 4, time 0.5 is 2 elapsed: the first child is finished and the second
    // gets 0.5. If time then drops to 0.125, elapsed is 0.5, so the first child restarts and gets
    // 0.5. The duration is above the elapsed time here and so never 0.
    _children.at(i)->runUpdate(elapsed / duration);
  }
}

// --- Repeat -------------------------------------------------------------------------------------

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times) {
  auto* repeat = new Repeat();
  return autoreleasedOrNull(repeat, repeat->initWithAction(action, times));
}

Repeat::Repeat() = default;

// The template argument is written out because it cannot be deduced from nullptr.
Repeat::~Repeat() { replaceRetained<FiniteTimeAction>(&_innerAction, nullptr); }

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times) {
  if (!acceptsChild(this, action, "Repeat::initWithAction")) return false;
  // Ends the run of the former inner action while it is still held; the new one is put in place
  // after that.
  stop();
  replaceRetained(&_innerAction, action);
  _times = times;
  _innerDuration = countedDuration(action);
  return ActionInterval::initWithDuration(_innerDuration * static_cast<float>(times));
}

void Repeat::setInnerAction(FiniteTimeAction* action) {
  if (!acceptsChild(this, action, "Repeat::setInnerAction")) return;
  if (_innerRunning) _innerAction->stop();
  _innerRunning = false;
  // Makes an update that is inside the old action return without touching the new one. _round is
  // kept, so a swap during a run goes on at the same round with the new action.
  ++_run;
  replaceRetained(&_innerAction, action);
  _innerDuration = countedDuration(action);
  _duration = _innerDuration * static_cast<float>(_times);
}

Repeat* Repeat::clone() const {
  if (_innerAction == nullptr) return autoreleasedNew<Repeat>();
  FiniteTimeAction* copy = _innerAction->clone();
  return copy != nullptr ? create(copy, _times) : nullptr;
}

// Reversing each round is enough, since all rounds are alike; the count stays the same.
Repeat* Repeat::reverse() const {
  FiniteTimeAction* inner = _innerAction != nullptr ? _innerAction->reverse() : nullptr;
  return inner != nullptr ? create(inner, _times) : nullptr;
}

void Repeat::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  ++_run;
  // A second start without a stop in between would otherwise leave the inner action running from
  // the earlier run. The new run's first round begins in update.
  if (_innerRunning) _innerAction->stop();
  _innerRunning = false;
  _round = 0;
}

void Repeat::stop() {
  ++_run;
  if (_innerRunning) _innerAction->stop();
  _innerRunning = false;
  _round = 0;
  ActionInterval::stop();
}

// Completes the round whether or not it has begun: an inner action that an earlier update started
// only gets its final update and stop.
bool Repeat::finishRound() {
  const unsigned run = _run;
  if (!_innerRunning) {
    // Set before the start call, so a stop of this repeat from within it also stops the inner
    // action.
    _innerRunning = true;
    _innerAction->startWithTarget(getTarget());
    if (run != _run) return false;
  }
  _innerAction->runUpdate(1.0f);
  if (run != _run) return false;
  // Cleared before the stop for the opposite reason: a nested stop must not stop the inner action
  // again. The round is counted only once all the calls have returned in the same run.
  _innerRunning = false;
  _innerAction->stop();
  if (run != _run) return false;
  ++_round;
  return true;
}

void Repeat::update(float time) {
  if (_innerAction == nullptr || _times == 0 || getTarget() == nullptr) return;
  // An inner action without duration has no position within a round, so all rounds are due on the
  // first update, whatever the time.
  const bool atEnd = !(time < 1.0f) || !(_innerDuration > 0.0f);
  // Rounds covered so far, and how far into the current one.
  const double rounds = atEnd ? _times : std::max(0.0, static_cast<double>(time) * _times);
  // With 4 times and time 0.625, rounds is 2.5: two whole rounds, and the third is halfway. The
  // product is a double because a float cannot hold large counts exactly.
  const unsigned whole = static_cast<unsigned>(std::min<double>(std::floor(rounds), _times));
  // Going back within the current round does not come here; the running inner action simply gets a
  // smaller time below.
  if (whole < _round) {
    // Time went back: the current round starts again.
    const unsigned run = ++_run;
    if (_innerRunning) _innerAction->stop();
    if (run != _run) return;
    _innerRunning = false;
    _round = whole;
  }
  unsigned budget = kMaxRoundsPerUpdate;
  // An instant action repeated 250000 times runs 100000 rounds here, and the other 150000 are
  // counted as done below without being run.
  while (_round < whole && budget > 0) {
    if (!finishRound()) return;
    --budget;
  }
  if (_round < whole) {
    log("Repeat: %u rounds dropped in one update", whole - _round);
    _round = whole;
  }
  // After the last round nothing is started, so the inner action stays stopped at its end.
  if (_round >= _times) return;
  const unsigned run = _run;
  if (!_innerRunning) {
    _innerRunning = true;
    _innerAction->startWithTarget(getTarget());
    if (run != _run) return;
  }
  // Only the part within the current round is passed on: 2.5 rounds with 2 whole ones gives 0.5.
  _innerAction->runUpdate(static_cast<float>(rounds - whole));
}

void Repeat::visitChildren(ChildVisitor visit, void* context) const {
  if (_innerAction != nullptr) visit(_innerAction, context);
}

bool Repeat::contains(const Action* other) const {
  return other == this || (_innerAction != nullptr && _innerAction->contains(other));
}

int Repeat::nestingDepth() const {
  return _innerAction != nullptr ? 1 + _innerAction->nestingDepth() : 1;
}

// --- RepeatForever ------------------------------------------------------------------------------

RepeatForever* RepeatForever::create(ActionInterval* action) {
  auto* repeat = new RepeatForever();
  return autoreleasedOrNull(repeat, repeat->initWithAction(action));
}

RepeatForever::RepeatForever() = default;

RepeatForever::~RepeatForever() { replaceRetained<ActionInterval>(&_innerAction, nullptr); }

bool RepeatForever::initWithAction(ActionInterval* action) {
  // Checked here as well as in setInnerAction, which returns nothing and so could not report a
  // refusal.
  if (!acceptsChild(this, action, "RepeatForever::initWithAction")) return false;
  setInnerAction(action);
  return true;
}

void RepeatForever::setInnerAction(ActionInterval* action) {
  if (!acceptsChild(this, action, "RepeatForever::setInnerAction")) return;
  ++_run;
  replaceRetained(&_innerAction, action);
  // The duration is that of a single round; isDone does not look at it.
  _duration = action->getDuration();
}

RepeatForever* RepeatForever::clone() const {
  if (_innerAction == nullptr) return autoreleasedNew<RepeatForever>();
  ActionInterval* copy = _innerAction->clone();
  return copy != nullptr ? create(copy) : nullptr;
}

RepeatForever* RepeatForever::reverse() const {
  ActionInterval* inner = _innerAction != nullptr ? _innerAction->reverse() : nullptr;
  return inner != nullptr ? create(inner) : nullptr;
}

bool RepeatForever::isDone() const { return _innerAction == nullptr; }

void RepeatForever::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  ++_run;
  // Unlike Repeat, the inner action starts right away, because step passes time straight to it and
  // does not start the first round.
  if (_innerAction != nullptr && target != nullptr) _innerAction->startWithTarget(target);
}

void RepeatForever::stop() {
  ++_run;
  if (_innerAction != nullptr) _innerAction->stop();
  ActionInterval::stop();
}

// The inner action keeps its own clock, and this class only watches for its end. The run is
// compared before isDone is asked, so after a change made during the inner step the loop ends
// without asking.
void RepeatForever::step(float dt) {
  if (_innerAction == nullptr || getTarget() == nullptr) return;
  const unsigned run = _run;
  _innerAction->step(dt);
  // Each finished round starts the next one with the time left over.
  for (unsigned rounds = 0; rounds < kMaxRoundsPerStep && run == _run && _innerAction->isDone();
       ++rounds) {
    const bool timed = _innerAction->getDuration() > 0.0f;
    // Read before the stop and restart, while the clock still belongs to the finished round. A
    // duration of 1 with 2.5 elapsed leaves 1.5 for the next round, which may finish in turn and
    // pass on what remains.
    const float left = timed ? _innerAction->getElapsed() - _innerAction->getDuration() : 0.0f;
    _innerAction->stop();
    if (run != _run) return;
    _innerAction->startWithTarget(getTarget());
    // An instant round uses no time: the next one runs at the next step.
    if (run != _run || !timed) return;
    // The new round gets a step of zero first, and the time left over follows as a step of its
    // own. The run is compared in between, as either step may stop or replace things.
    _innerAction->step(0.0f);
    if (run != _run || !(left > 0.0f)) return;
    _innerAction->step(left);
  }
}

void RepeatForever::update(float time) {
  if (_innerAction != nullptr) _innerAction->runUpdate(time);
}

void RepeatForever::visitChildren(ChildVisitor visit, void* context) const {
  if (_innerAction != nullptr) visit(_innerAction, context);
}

bool RepeatForever::contains(const Action* other) const {
  return other == this || (_innerAction != nullptr && _innerAction->contains(other));
}

int RepeatForever::nestingDepth() const {
  return _innerAction != nullptr ? 1 + _innerAction->nestingDepth() : 1;
}

// --- ReverseTime --------------------------------------------------------------------------------

ReverseTime* ReverseTime::create(FiniteTimeAction* action) {
  auto* reverse = new ReverseTime();
  return autoreleasedOrNull(reverse, reverse->initWithAction(action));
}

ReverseTime::~ReverseTime() { replaceRetained<FiniteTimeAction>(&_other, nullptr); }

bool ReverseTime::initWithAction(FiniteTimeAction* action) {
  if (!acceptsChild(this, action, "ReverseTime::initWithAction")) return false;
  // A target is taken as the sign that the old action was started, so it is stopped before it is
  // let go.
  if (_other != nullptr && getTarget() != nullptr) _other->stop();
  replaceRetained(&_other, action);
  return ActionInterval::initWithDuration(action->getDuration());
}

ReverseTime* ReverseTime::clone() const {
  if (_other == nullptr) return autoreleasedNew<ReverseTime>();
  FiniteTimeAction* copy = _other->clone();
  return copy != nullptr ? create(copy) : nullptr;
}

// The result has to be an interval action. A copy that is one is returned as it is, and any other
// copy is wrapped in a new ReverseTime. If there is no copy, the cast and the result are both
// null.
ActionInterval* ReverseTime::reverse() const {
  if (_other == nullptr) return nullptr;
  // Time reversed twice runs forwards; an instant action is the same either way.
  FiniteTimeAction* copy = _other->clone();
  if (auto* interval = dynamic_cast<ActionInterval*>(copy)) return interval;
  return copy != nullptr ? create(copy) : nullptr;
}

void ReverseTime::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (_other != nullptr && target != nullptr) _other->startWithTarget(target);
}

void ReverseTime::stop() {
  if (_other != nullptr) _other->stop();
  ActionInterval::stop();
}

void ReverseTime::update(float time) {
  // Time 0 gives the inner action 1 and time 0.25 gives it 0.75, so its first update puts it near
  // its end.
  if (_other != nullptr) _other->runUpdate(1.0f - time);
}

void ReverseTime::visitChildren(ChildVisitor visit, void* context) const {
  if (_other != nullptr) visit(_other, context);
}

bool ReverseTime::contains(const Action* other) const {
  return other == this || (_other != nullptr && _other->contains(other));
}

int ReverseTime::nestingDepth() const { return _other != nullptr ? 1 + _other->nestingDepth() : 1; }

// --- TargetedAction -----------------------------------------------------------------------------

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action) {
  auto* targeted = new TargetedAction();
  return autoreleasedOrNull(targeted, targeted->initWithTarget(target, action));
}

TargetedAction::~TargetedAction() {
  replaceRetained<FiniteTimeAction>(&_action, nullptr);
  replaceRetained<Node>(&_forcedTarget, nullptr);
}

bool TargetedAction::initWithTarget(Node* target, FiniteTimeAction* action) {
  if (target == nullptr) {
    log("TargetedAction::initWithTarget: the target is null");
    return false;
  }
  if (!acceptsChild(this, action, "TargetedAction::initWithTarget")) return false;
  // The old action is stopped before the old forced target is released, since that is the node it
  // was started on.
  if (_action != nullptr && getTarget() != nullptr) _action->stop();
  replaceRetained(&_forcedTarget, target);
  replaceRetained(&_action, action);
  return ActionInterval::initWithDuration(action->getDuration());
}

void TargetedAction::setForcedTarget(Node* target) {
  if (target == nullptr) {
    log("TargetedAction::setForcedTarget: the target is null");
    return;
  }
  replaceRetained(&_forcedTarget, target);
}

// Only the action is copied; the copy runs on the same forced target and retains it too. Without
// an action there may be no target either, and create would refuse that, so an empty one is
// returned.
TargetedAction* TargetedAction::clone() const {
  if (_action == nullptr) return autoreleasedNew<TargetedAction>();
  FiniteTimeAction* copy = _action->clone();
  return copy != nullptr ? create(_forcedTarget, copy) : nullptr;
}

TargetedAction* TargetedAction::reverse() const {
  FiniteTimeAction* inner = _action != nullptr ? _action->reverse() : nullptr;
  return inner != nullptr ? create(_forcedTarget, inner) : nullptr;
}

void TargetedAction::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // The base class is started with the node passed in, while the inner action gets the forced
  // target.
  if (_action != nullptr) _action->startWithTarget(_forcedTarget);
}

void TargetedAction::stop() {
  if (_action != nullptr) _action->stop();
  ActionInterval::stop();
}

void TargetedAction::update(float time) {
  if (_action != nullptr) _action->runUpdate(time);
}

void TargetedAction::visitChildren(ChildVisitor visit, void* context) const {
  if (_action != nullptr) visit(_action, context);
}

bool TargetedAction::contains(const Action* other) const {
  return other == this || (_action != nullptr && _action->contains(other));
}

int TargetedAction::nestingDepth() const {
  return _action != nullptr ? 1 + _action->nestingDepth() : 1;
}

}  // namespace gale
