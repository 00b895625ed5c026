/*
 * Runs engine actions on real nodes through action managers and compares what the nodes then show,
 * mostly as short strings, with values worked out by hand. The timeline table carries the bulk of
 * the value checks: runTimeline plays a row step by step, once with the action as made and once
 * with its clone. The other tests cover reverses, refused input, target lifetime, changes made to
 * a manager during its own update, nodes, the director and the observer. The first update an
 * unpaused action gets starts it and counts as time 0, so most tests call update(0) before a step
 * that should move something. Tests keep what they need through Held and empty the autorelease
 * pool when done.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/actions/Action.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

namespace {

using gale::Action;
using gale::ActionManager;
using gale::FiniteTimeAction;
using gale::Node;
using gale::Vec2;

// Drops the references the pool still holds. Tests call it last, and also midway where they check
// whether a node is kept alive by something other than the pool.
void clearPool() { gale::PoolManager::getInstance()->getCurrentPool()->clear(); }

// Holds one reference for the scope of a test.
template <typename T>
class Held {
 public:
  // Adds a reference of its own and leaves the caller's alone. An object made with `new` therefore
  // has two afterwards, which is why `Held<ActionManager> manager(new ActionManager())` is
  // followed by `manager->release()`. Releasing before the Held exists would destroy the object.
  explicit Held(T* object) : _object(object) {
    if (_object != nullptr) _object->retain();
  }
  ~Held() {
    if (_object != nullptr) _object->release();
  }
  // A copy would not retain, yet its destructor would release, so one reference would be given
  // back twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* get() const { return _object; }
  T* operator->() const { return _object; }

 private:
  T* _object;
};

// A node that records its destruction.
class MortalNode : public Node {
 public:
  // The flag belongs to the test and must outlive the node, because the destructor writes through
  // this pointer.
  explicit MortalNode(bool* destroyed) : _destroyed(destroyed) {}
  ~MortalNode() override { *_destroyed = true; }

 private:
  bool* _destroyed;
};

// Takes doubles only, so patterns may hold at most three floating-point conversions; arguments a
// pattern does not use are ignored by snprintf. %g drops trailing zeros and keeps six significant
// digits, so 10.0 reads "10", 7.5 reads "7.5", and tiny float rounding does not reach the expected
// strings.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
  return buffer;
}

std::string position(Node* n) { return format("(%g, %g)", n->getPositionX(), n->getPositionY()); }
// Shows both angles because a rotation may turn them apart: a plain turn of 30 reads "30/30",
// while RotateBy(1, 90, -90) reads "45/-45" halfway.
std::string rotation(Node* n) {
  return format("%g/%g", n->getRotationSkewX(), n->getRotationSkewY());
}
std::string scale(Node* n) {
  return format("%g %g %g", n->getScaleX(), n->getScaleY(), n->getScaleZ());
}
std::string skew(Node* n) { return format("%g %g", n->getSkewX(), n->getSkewY()); }
std::string color(Node* n) {
  const gale::Color3B& c = n->getColor();
  return format("%g %g %g", c.r, c.g, c.b);
}
std::string opacity(Node* n) { return format("%g", n->getOpacity()); }
std::string visibility(Node* n) { return n->isVisible() ? "shown" : "hidden"; }
std::string positionAndVisibility(Node* n) { return position(n) + " " + visibility(n); }

// Fixes the element type, so that a braced list may mix classes such as MoveBy and Place; each
// pointer converts to FiniteTimeAction*.
gale::Vector<FiniteTimeAction*> list(std::initializer_list<FiniteTimeAction*> actions) {
  return gale::Vector<FiniteTimeAction*>(actions);
}

// One action run by a manager on a fresh node: after each update by dt, what the node shows and
// how many actions it still runs (" #n").
struct Timeline {
  const char* name;
  // A factory and not an action, since the table outlives a run and is played by two tests, while
  // an action belongs to one run and is let go with the pool.
  std::function<Action*()> make;
  // May be null, in which case the node is used just as it was created.
  std::function<void(Node*)> prepare;
  std::function<std::string(Node*)> observe;
  // Each float is the time since the previous step, not the total: 0, 0.25, 0.25, 0.5 looks at the
  // node at 0, 0.25, 0.5 and 1 second.
  std::vector<std::pair<float, std::string>> steps;
};

// Built at the first call and shared afterwards. Expected colours and opacities are cut to whole
// numbers, not rounded: FadeIn at a quarter is 63.75 and shows 63, FadeOut there is 191.25 and
// shows 191, and TintTo halfway from 255 to 128 is 191.5 and shows 191.
const std::vector<Timeline>& timelines() {
  // The row with a NaN duration captures this by value, because its lambda lives in the static
  // table and runs after this local is gone.
  const float nan = std::nanf("");
  // Some values traced: JumpBy makes two hops in 1 second, so 0.125 is a quarter of a hop and the
  // height is 40 * 4 * 0.25 * 0.75 = 30. RotateTo 270 from 0 turns by -90, and from 350 to 10 by
  // +20, ending at 370 without wrapping. SkewTo 200 from 0 goes by -160. Blink gives each of its
  // two blinks 0.5 seconds, hidden first and shown after, so 0.375 is shown and 0.5 hidden again.
  static const std::vector<Timeline> table = {
      {"MoveBy",
       [] { return gale::MoveBy::create(1, Vec2(100, -40)); },
       [](Node* n) { n->setPosition(10, 10); },
       position,
       {{0, "(10, 10) #1"},
        {0.25f, "(35, 0) #1"},
        {0.25f, "(60, -10) #1"},
        {0.5f, "(110, -30) #0"}}},
      {"MoveBy ignores NaN and negative steps",
       [] { return gale::MoveBy::create(1, Vec2(100, 0)); },
       nullptr,
       position,
       {{0, "(0, 0) #1"}, {nan, "(0, 0) #1"}, {-1, "(0, 0) #1"}, {0.5f, "(50, 0) #1"}}},
      {"MoveTo",
       [] { return gale::MoveTo::create(1, Vec2(110, 50)); },
       [](Node* n) { n->setPosition(10, 10); },
       position,
       {{0, "(10, 10) #1"},
        {0.25f, "(35, 20) #1"},
        {0.25f, "(60, 30) #1"},
        {0.5f, "(110, 50) #0"}}},
      {"JumpBy: two hops of height 40",
       [] { return gale::JumpBy::create(1, Vec2(100, 0), 40, 2); },
       nullptr,
       position,
       {{0, "(0, 0) #1"},
        {0.125f, "(12.5, 30) #1"},
        {0.125f, "(25, 40) #1"},
        {0.25f, "(50, 0) #1"},
        {0.5f, "(100, 0) #0"}}},
      {"JumpTo",
       [] { return gale::JumpTo::create(1, Vec2(60, 20), 10, 1); },
       [](Node* n) { n->setPosition(20, 0); },
       position,
       {{0, "(20, 0) #1"}, {0.5f, "(40, 20) #1"}, {0.5f, "(60, 20) #0"}}},
      {"RotateBy",
       [] { return gale::RotateBy::create(1, 90); },
       [](Node* n) { n->setRotation(30); },
       rotation,
       {{0, "30/30 #1"}, {0.25f, "52.5/52.5 #1"}, {0.25f, "75/75 #1"}, {0.5f, "120/120 #0"}}},
      {"RotateBy with two angles",
       [] { return gale::RotateBy::create(1, 90, -90); },
       nullptr,
       rotation,
       {{0, "0/0 #1"}, {0.5f, "45/-45 #1"}, {0.5f, "90/-90 #0"}}},
      {"RotateTo turns the shorter way",
       [] { return gale::RotateTo::create(1, 270); },
       nullptr,
       rotation,
       {{0, "0/0 #1"}, {0.5f, "-45/-45 #1"}, {0.5f, "-90/-90 #0"}}},
      {"RotateTo across a whole turn",
       [] { return gale::RotateTo::create(1, 10, 180); },
       [](Node* n) { n->setRotation(350); },
       rotation,
       {{0, "350/350 #1"}, {0.5f, "360/265 #1"}, {0.5f, "370/180 #0"}}},
      {"ScaleTo one scale sets x, y and z",
       [] { return gale::ScaleTo::create(1, 3); },
       nullptr,
       scale,
       {{0, "1 1 1 #1"}, {0.25f, "1.5 1.5 1.5 #1"}, {0.75f, "3 3 3 #0"}}},
      {"ScaleTo x and y takes z back to 1",
       [] { return gale::ScaleTo::create(1, 2, 4); },
       [](Node* n) { n->setScaleZ(3); },
       scale,
       {{0, "1 1 3 #1"}, {0.5f, "1.5 2.5 2 #1"}, {0.5f, "2 4 1 #0"}}},
      {"ScaleTo with z",
       [] { return gale::ScaleTo::create(1, 2, 3, 5); },
       nullptr,
       scale,
       {{0, "1 1 1 #1"}, {0.5f, "1.5 2 3 #1"}, {0.5f, "2 3 5 #0"}}},
      {"ScaleBy multiplies",
       [] { return gale::ScaleBy::create(1, 2); },
       [](Node* n) { n->setScale(1.5f); },
       scale,
       {{0, "1.5 1.5 1.5 #1"}, {0.5f, "2.25 2.25 2.25 #1"}, {0.5f, "3 3 3 #0"}}},
      {"SkewTo the shorter way",
       [] { return gale::SkewTo::create(1, 30, 200); },
       nullptr,
       skew,
       {{0, "0 0 #1"}, {0.5f, "15 -80 #1"}, {0.5f, "30 -160 #0"}}},
      {"SkewBy",
       [] { return gale::SkewBy::create(1, 30, 200); },
       nullptr,
       skew,
       {{0, "0 0 #1"}, {0.5f, "15 100 #1"}, {0.5f, "30 200 #0"}}},
      {"TintTo",
       [] { return gale::TintTo::create(1, 0, 128, 255); },
       nullptr,
       color,
       {{0, "255 255 255 #1"}, {0.5f, "127 191 255 #1"}, {0.5f, "0 128 255 #0"}}},
      {"TintBy keeps each channel in 0..255",
       [] { return gale::TintBy::create(1, -100, 50, -300); },
       [](Node* n) { n->setColor(gale::Color3B(200, 200, 200)); },
       color,
       {{0, "200 200 200 #1"}, {0.5f, "150 225 50 #1"}, {0.5f, "100 250 0 #0"}}},
      {"FadeTo",
       [] { return gale::FadeTo::create(1, 55); },
       nullptr,
       opacity,
       {{0, "255 #1"}, {0.5f, "155 #1"}, {0.5f, "55 #0"}}},
      {"FadeIn",
       [] { return gale::FadeIn::create(1); },
       [](Node* n) { n->setOpacity(0); },
       opacity,
       {{0, "0 #1"}, {0.25f, "63 #1"}, {0.25f, "127 #1"}, {0.5f, "255 #0"}}},
      {"FadeOut",
       [] { return gale::FadeOut::create(1); },
       nullptr,
       opacity,
       {{0, "255 #1"}, {0.25f, "191 #1"}, {0.25f, "127 #1"}, {0.5f, "0 #0"}}},
      {"Blink twice, then as before",
       [] { return gale::Blink::create(1, 2); },
       nullptr,
       visibility,
       {{0, "hidden #1"}, {0.375f, "shown #1"}, {0.125f, "hidden #1"}, {0.5f, "shown #0"}}},
      {"DelayTime",
       [] { return gale::DelayTime::create(1); },
       nullptr,
       position,
       {{0, "(0, 0) #1"}, {0.75f, "(0, 0) #1"}, {0.25f, "(0, 0) #0"}}},
      {"Sequence with an instant in the middle",
       [] {
         // A child starts from the values at its own turn, not from those at the start of the
         // sequence. At 0.5 the first move has reached (100, 0) and Place puts the node at (0,
         // 500) in the same step, so the last move climbs from there: 550 at 0.75 and 600 at 1.
         return gale::Sequence::create(
             list({gale::MoveBy::create(0.5f, Vec2(100, 0)), gale::Place::create(Vec2(0, 500)),
                   gale::MoveBy::create(0.5f, Vec2(0, 100))}));
       },
       nullptr,
       position,
       {{0, "(0, 0) #1"},
        {0.25f, "(50, 0) #1"},
        {0.25f, "(0, 500) #1"},
        {0.25f, "(0, 550) #1"},
        {0.25f, "(0, 600) #0"}}},
      {"Sequence: one large step fires the instant once",
       [] {
         // The step of 5 passes the whole 1-second sequence at once. Both moves must still arrive,
         // 10 + 10 = 20, and the toggle must run an odd number of times; a second run would leave
         // the node shown.
         return gale::Sequence::create(
             list({gale::MoveBy::create(0.5f, Vec2(10, 0)), gale::ToggleVisibility::create(),
                   gale::MoveBy::create(0.5f, Vec2(10, 0))}));
       },
       nullptr,
       positionAndVisibility,
       {{0, "(0, 0) shown #1"}, {5, "(20, 0) hidden #0"}}},
      {"An instant with a duration set still fires once",
       [] {
         FiniteTimeAction* toggle = gale::ToggleVisibility::create();
         // The steps add up to 1.5 seconds and the sequence is expected to be over by then, so
         // this second must not be added to the delay's own. The node stays hidden throughout, as
         // another toggle would show it again.
         toggle->setDuration(1);
         return gale::Sequence::createWithTwoActions(toggle, gale::DelayTime::create(1));
       },
       nullptr,
       visibility,
       {{0, "hidden #1"}, {0.25f, "hidden #1"}, {0.25f, "hidden #1"}, {1, "hidden #0"}}},
      {"Sequence of instants only",
       [] {
         // With no time to spend, both children run and the sequence ends within the first update,
         // hence the single step with #0.
         return gale::Sequence::createWithTwoActions(gale::ToggleVisibility::create(),
                                                     gale::Place::create(Vec2(3, 4)));
       },
       nullptr,
       positionAndVisibility,
       {{0, "(3, 4) hidden #0"}}},
      {"Spawn",
       [] {
         // Lasts as long as its longest child. Both moves act on one position and their shares add
         // up, instead of the last write winning: at 0.25 the node is at (25, 50). From 0.5 on the
         // shorter move is done and its 100 stays while the other goes on.
         return gale::Spawn::create(
             list({gale::MoveBy::create(1, Vec2(100, 0)), gale::MoveBy::create(0.5f, Vec2(0, 100)),
                   gale::ToggleVisibility::create()}));
       },
       nullptr,
       positionAndVisibility,
       {{0, "(0, 0) hidden #1"},
        {0.25f, "(25, 50) hidden #1"},
        {0.25f, "(50, 100) hidden #1"},
        {0.5f, "(100, 100) hidden #0"}}},
      {"Repeat",
       [] { return gale::Repeat::create(gale::MoveBy::create(0.5f, Vec2(10, 0)), 3); },
       nullptr,
       position,
       {{0, "(0, 0) #1"}, {0.25f, "(5, 0) #1"}, {0.5f, "(15, 0) #1"}, {0.75f, "(30, 0) #0"}}},
      {"Repeat carries time over between rounds",
       [] { return gale::Repeat::create(gale::MoveBy::create(0.5f, Vec2(10, 0)), 4); },
       nullptr,
       position,
       {{0, "(0, 0) #1"}, {1.25f, "(25, 0) #1"}, {1, "(40, 0) #0"}}},
      {"Repeat of an instant fires each round once",
       [] { return gale::Repeat::create(gale::ToggleVisibility::create(), 3); },
       nullptr,
       visibility,
       {{0, "hidden #0"}}},
      {"RepeatForever carries time over",
       [] { return gale::RepeatForever::create(gale::MoveBy::create(1, Vec2(10, 0))); },
       nullptr,
       position,
       {{0, "(0, 0) #1"}, {0.5f, "(5, 0) #1"}, {1, "(15, 0) #1"}, {2.5f, "(40, 0) #1"}}},
      {"ReverseTime",
       [] { return gale::ReverseTime::create(gale::MoveBy::create(1, Vec2(100, 0))); },
       nullptr,
       position,
       {{0, "(100, 0) #1"}, {0.25f, "(75, 0) #1"}, {0.75f, "(0, 0) #0"}}},
      {"Speed doubles the steps",
       [] { return gale::Speed::create(gale::MoveBy::create(1, Vec2(100, 0)), 2); },
       nullptr,
       position,
       {{0, "(0, 0) #1"}, {0.25f, "(50, 0) #1"}, {0.25f, "(100, 0) #0"}}},
      {"A duration of 0 is instant",
       [] { return gale::MoveBy::create(0, Vec2(100, 0)); },
       nullptr,
       position,
       {{0, "(100, 0) #0"}}},
      {"A NaN duration is instant",
       [=] { return gale::MoveBy::create(nan, Vec2(100, 0)); },
       nullptr,
       position,
       {{0.5f, "(100, 0) #0"}}},
      {"A negative duration is instant",
       [] { return gale::ScaleTo::create(-1, 2); },
       nullptr,
       scale,
       {{0, "2 2 2 #0"}}},
      {"Hide", [] { return gale::Hide::create(); }, nullptr, visibility, {{0, "hidden #0"}}},
      {"Show",
       [] { return gale::Show::create(); },
       [](Node* n) { n->setVisible(false); },
       visibility,
       {{0, "shown #0"}}},
      {"Place",
       [] { return gale::Place::create(Vec2(7, 8)); },
       nullptr,
       position,
       {{0, "(7, 8) #0"}}},
      {"FlipX leaves a plain node alone",
       [] { return gale::FlipX::create(true); },
       nullptr,
       positionAndVisibility,
       {{0, "(0, 0) shown #0"}}},
  };
  // New rows should use steps whose sums a float holds exactly, such as eighths and quarters. A
  // total just short of the duration would leave the action running and turn an expected #0 into
  // #1.
  return table;
}

// Runs a timeline on a fresh node and a manager of its own; `wrap` may replace the action (a
// clone, for instance).
void runTimeline(const Timeline& row, const std::function<Action*(Action*)>& wrap) {
  // Names the row in the failures below, which would otherwise look alike for the whole table.
  SCOPED_TRACE(row.name);
  Held<ActionManager> manager(new ActionManager());
  manager->release();
  Held<Node> node(Node::create());
  if (row.prepare) row.prepare(node.get());
  // The wrap sees the action before it has a target or any elapsed time, so a clone is taken from
  // an unstarted original.
  Action* action = wrap(row.make());
  // A failed ASSERT returns from this function only, so the calling loop goes on with the next
  // row.
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(manager->addAction(action, node.get(), false));
  for (const auto& [dt, expected] : row.steps) {
    manager->update(dt);
    // The count is read after the update, so an action that reaches its end must have left the
    // manager in that very step to give #0.
    EXPECT_EQ(row.observe(node.get()) + " #" +
                  std::to_string(manager->getNumberOfRunningActionsInTarget(node.get())),
              expected)
        << "after a step of " << dt;
  }
  clearPool();
}

TEST(ActionTimelines, ValuesAtExactTimes) {
  for (const Timeline& row : timelines()) runTimeline(row, [](Action* a) { return a; });
}

TEST(ActionTimelines, ACloneRunsTheSameWayAndHasTheSameClass) {
  for (const Timeline& row : timelines()) {
    // The original is never added to the manager, so the values seen come from the copy alone.
    runTimeline(row, [&row](Action* original) {
      Action* copy = original->clone();
      EXPECT_NE(copy, original) << row.name;
      // typeid on a dereferenced null pointer throws. A null copy is passed on instead and fails
      // the null check in runTimeline, which names the row.
      if (copy != nullptr) {
        // Compares the dynamic classes. A class that inherited its base's clone would be caught
        // here even if the copy gave the same values.
        EXPECT_EQ(typeid(*copy), typeid(*original)) << row.name;
      }
      return copy;
    });
  }
}

TEST(ActionTimelines, AStartedActionRunsAgainFromItsNewStart) {
  // The same action, run to its end twice: the by-actions count from the value at each start.
  Held<ActionManager> manager(new ActionManager());
  manager->release();
  Held<Node> node(Node::create());
  // One object serves both runs, so the elapsed time and start value left by the first run must be
  // replaced when the second begins.
  Held<Action> move(gale::MoveBy::create(1, Vec2(10, 0)));
  for (int run = 1; run <= 2; ++run) {
    // Accepted the second time because the action left the manager when its first run ended; one
    // still running would be refused.
    ASSERT_TRUE(manager->addAction(move.get(), node.get(), false));
    manager->update(0);
    manager->update(1);
    // The first run goes from 0 to 10 and the second from 10 to 20. A start value kept from the
    // first run would give 10 again.
    EXPECT_EQ(position(node.get()), format("(%g, 0)", 10.0 * run));
  }
  clearPool();
}

TEST(ActionReverse, ClassesAndAbsentReverses) {
  struct Row {
    const char* name;
    std::function<Action*()> make;
    const std::type_info* reverse;  // null: no reverse
  };
  auto move = [] { return gale::MoveBy::create(1, Vec2(1, 2)); };
  // The timed actions that go to a fixed value, from MoveTo to FadeTo, expect no reverse. FadeIn
  // and FadeOut swap classes, as do Show and Hide. Scaling by 0 has no reverse because undoing it
  // would need 1/0. ReverseTime gives back the class of the action inside it, here MoveBy, and not
  // another ReverseTime.
  const Row rows[] = {
      {"MoveBy", move, &typeid(gale::MoveBy)},
      {"MoveTo", [] { return gale::MoveTo::create(1, Vec2(1, 2)); }, nullptr},
      {"JumpBy", [] { return gale::JumpBy::create(1, Vec2(1, 2), 3, 1); }, &typeid(gale::JumpBy)},
      {"JumpTo", [] { return gale::JumpTo::create(1, Vec2(1, 2), 3, 1); }, nullptr},
      {"RotateBy", [] { return gale::RotateBy::create(1, 5); }, &typeid(gale::RotateBy)},
      {"RotateTo", [] { return gale::RotateTo::create(1, 5); }, nullptr},
      {"ScaleTo", [] { return gale::ScaleTo::create(1, 2); }, nullptr},
      {"ScaleBy", [] { return gale::ScaleBy::create(1, 2); }, &typeid(gale::ScaleBy)},
      {"ScaleBy by 0", [] { return gale::ScaleBy::create(1, 0); }, nullptr},
      {"SkewTo", [] { return gale::SkewTo::create(1, 2, 3); }, nullptr},
      {"SkewBy", [] { return gale::SkewBy::create(1, 2, 3); }, &typeid(gale::SkewBy)},
      {"TintTo", [] { return gale::TintTo::create(1, 1, 2, 3); }, nullptr},
      {"TintBy", [] { return gale::TintBy::create(1, 1, 2, 3); }, &typeid(gale::TintBy)},
      {"FadeTo", [] { return gale::FadeTo::create(1, 3); }, nullptr},
      {"FadeIn", [] { return gale::FadeIn::create(1); }, &typeid(gale::FadeOut)},
      {"FadeOut", [] { return gale::FadeOut::create(1); }, &typeid(gale::FadeIn)},
      {"Blink", [] { return gale::Blink::create(1, 2); }, &typeid(gale::Blink)},
      {"DelayTime", [] { return gale::DelayTime::create(1); }, &typeid(gale::DelayTime)},
      {"Show", [] { return gale::Show::create(); }, &typeid(gale::Hide)},
      {"Hide", [] { return gale::Hide::create(); }, &typeid(gale::Show)},
      {"ToggleVisibility", [] { return gale::ToggleVisibility::create(); },
       &typeid(gale::ToggleVisibility)},
      {"FlipX", [] { return gale::FlipX::create(true); }, &typeid(gale::FlipX)},
      {"Place", [] { return gale::Place::create(Vec2()); }, &typeid(gale::Place)},
      {"RemoveSelf", [] { return gale::RemoveSelf::create(); }, &typeid(gale::RemoveSelf)},
      {"Sequence", [&] { return gale::Sequence::createWithTwoActions(move(), move()); },
       &typeid(gale::Sequence)},
      {"Sequence holding a MoveTo",
       [&] {
         // One child without a reverse leaves the whole sequence without one; a sequence that
         // undid only part of the way would be worse than null.
         return gale::Sequence::createWithTwoActions(move(), gale::MoveTo::create(1, Vec2()));
       },
       nullptr},
      {"Spawn", [&] { return gale::Spawn::createWithTwoActions(move(), move()); },
       &typeid(gale::Spawn)},
      {"Repeat", [&] { return gale::Repeat::create(move(), 2); }, &typeid(gale::Repeat)},
      {"RepeatForever", [&] { return gale::RepeatForever::create(move()); },
       &typeid(gale::RepeatForever)},
      {"ReverseTime", [&] { return gale::ReverseTime::create(move()); }, &typeid(gale::MoveBy)},
      {"Speed", [&] { return gale::Speed::create(move(), 2); }, &typeid(gale::Speed)},
      {"ActionEase", [&] { return gale::ActionEase::create(move()); }, &typeid(gale::ActionEase)},
  };
  for (const Row& row : rows) {
    Action* reverse = row.make()->reverse();
    // Null is checked on both sides before typeid, which would throw on it. A missing reverse is
    // then reported by name and the remaining rows still run.
    if (row.reverse == nullptr) {
      EXPECT_EQ(reverse, nullptr) << row.name;
    } else if (reverse == nullptr) {
      ADD_FAILURE() << row.name << " has no reverse";
    } else {
      EXPECT_EQ(typeid(*reverse), *row.reverse) << row.name;
    }
  }
  clearPool();
}

TEST(ActionReverse, AReversedMoveUndoesTheMove) {
  Held<ActionManager> manager(new ActionManager());
  manager->release();
  Held<Node> node(Node::create());
  node->setPosition(5, 5);
  // Moves the node by (10, 20) and then (3, 0), so from (5, 5) it reaches (18, 25) before the way
  // back begins.
  auto* there = gale::Sequence::createWithTwoActions(gale::MoveBy::create(1, Vec2(10, 20)),
                                                     gale::JumpBy::create(1, Vec2(3, 0), 9, 2));
  manager->addAction(gale::Sequence::createWithTwoActions(there, there->reverse()), node.get(),
                     false);
  manager->update(0);
  // Each half lasts 2 seconds, so a single step of 4 runs all four parts, and what the first two
  // added must be taken off again in the same update.
  manager->update(4);
  EXPECT_EQ(position(node.get()), "(5, 5)");
  clearPool();
}

TEST(ActionBadInput, RefusedArgumentsAndCycles) {
  auto move = [] { return gale::MoveBy::create(1, Vec2(1, 0)); };
  // A composite refuses a missing child by returning null, so callers must check what create gives
  // them. An empty list is refused in the same way further down.
  EXPECT_EQ(gale::Sequence::createWithTwoActions(nullptr, nullptr), nullptr);
  EXPECT_EQ(gale::Sequence::createWithTwoActions(move(), nullptr), nullptr);
  EXPECT_EQ(gale::Sequence::create(gale::Vector<FiniteTimeAction*>()), nullptr);
  EXPECT_EQ(gale::Spawn::createWithTwoActions(nullptr, move()), nullptr);
  EXPECT_EQ(gale::ReverseTime::create(nullptr), nullptr);
  EXPECT_EQ(gale::Repeat::create(nullptr, 2), nullptr);
  EXPECT_EQ(gale::RepeatForever::create(nullptr), nullptr);
  EXPECT_EQ(gale::TargetedAction::create(nullptr, move()), nullptr);
  EXPECT_EQ(gale::TargetedAction::create(Node::create(), nullptr), nullptr);
  // A speed that is not a finite number is refused here as well as in setSpeed below.
  EXPECT_EQ(gale::Speed::create(move(), std::nanf("")), nullptr);
  EXPECT_EQ(gale::ActionEase::create(nullptr), nullptr);

  gale::MoveBy* inner = move();
  gale::Speed* speed = gale::Speed::create(inner, 2);
  // The setters return nothing, so a refusal shows only in the old value staying: the inner action
  // is still `inner`, and after INFINITY the speed is still 2.
  speed->setInnerAction(nullptr);
  EXPECT_EQ(speed->getInnerAction(), inner);
  speed->setSpeed(INFINITY);
  EXPECT_EQ(speed->getSpeed(), 2);

  // An action cannot contain itself, directly or further down.
  gale::Sequence* outer = gale::Sequence::createWithTwoActions(move(), move());
  // Now `repeat` contains `outer`. Giving `repeat` to `outer` as a child would close a loop
  // through two levels, while passing `outer` to itself closes it directly.
  gale::Repeat* repeat = gale::Repeat::create(outer, 2);
  EXPECT_FALSE(outer->initWithTwoActions(repeat, move()));
  EXPECT_FALSE(outer->initWithTwoActions(outer, move()));
  // The refused calls must leave the sequence as it was, with its two former children, and not
  // emptied or half set up.
  EXPECT_EQ(outer->getActions().size(), 2u);
  gale::RepeatForever* forever = gale::RepeatForever::create(move());
  forever->setInnerAction(forever);
  EXPECT_NE(forever->getInnerAction(), forever);

  // Nesting is bounded, so starting and stepping cannot run out of stack.
  FiniteTimeAction* nested = move();
  // The lone move is level 1 and each sequence wrapped around it adds one.
  int depth = 1;
  // Ends only when create returns null, so the loop itself depends on the bound. The depth reached
  // is the deepest nesting accepted, counting the innermost action.
  while (true) {
    gale::Sequence* next = gale::Sequence::createWithTwoActions(nested, move());
    if (next == nullptr) break;
    nested = next;
    ++depth;
  }
  EXPECT_EQ(depth, Action::kMaxNestingDepth);
  clearPool();
}

TEST(ActionBadInput, NeverInitialisedActionsStepHarmlessly) {
  // Made by their default constructors (as script's `new` makes them) and run or stepped: no
  // crash, nothing moves, and each ends.
  std::vector<Action*> actions = {
      new gale::Sequence(),      new gale::Spawn(),       new gale::Repeat(),
      new gale::RepeatForever(), new gale::ReverseTime(), new gale::TargetedAction(),
      new gale::Speed(),         new gale::ActionEase(),  new gale::MoveBy(),
      new gale::MoveTo(),        new gale::JumpTo(),      new gale::RotateTo(),
      new gale::ScaleBy(),       new gale::SkewBy(),      new gale::TintTo(),
      new gale::FadeIn(),        new gale::Blink(),       new gale::DelayTime(),
      new gale::CallFunc(),      new gale::CallFuncN(),   new gale::RemoveSelf(),
  };
  Held<ActionManager> manager(new ActionManager());
  manager->release();
  Held<Node> node(Node::create());
  node->setPosition(1, 2);
  for (Action* action : actions) {
    // Both calls come before addAction, which would give the action a target.
    action->step(0.5f);  // never started: no target
    action->update(0.5f);
    EXPECT_TRUE(manager->addAction(action, node.get(), false)) << typeid(*action).name();
    // Gives back the reference from `new`; the manager keeps the action for as long as it runs it.
    action->release();
  }
  manager->update(0);
  manager->update(1);
  // Even RepeatForever must be gone after two updates, since with nothing inside it there is
  // nothing to repeat.
  EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node.get()), 0);
  // The node was put at (1, 2) and not left at the origin, so that a MoveTo or JumpTo going to a
  // zero position would be noticed.
  EXPECT_EQ(position(node.get()), "(1, 2)");
  clearPool();
}

TEST(ActionBadInput, RepeatCountsBeyondReasonDoNotHang) {
  Held<ActionManager> manager(new ActionManager());
  manager->release();
  Held<Node> node(Node::create());
  // The count is the largest 32-bit unsigned value. The toggle takes no time, so all the rounds
  // fall due in the first update and would be run one after another without a bound. The count is
  // odd, so running every round would leave the node hidden, not visible as expected below.
  manager->addAction(gale::Repeat::create(gale::ToggleVisibility::create(), 4294967295u),
                     node.get(), false);
  manager->update(0);
  EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node.get()), 0);
  // The rounds beyond the per-update bound are dropped; an even number of toggles ran.
  EXPECT_TRUE(node->isVisible());
  manager->addAction(gale::RepeatForever::create(gale::MoveBy::create(0.001f, Vec2(1, 0))),
                     node.get(), false);
  manager->update(0);
  // No number of 0.001-second rounds uses up an infinite step, so update can return only if the
  // rounds in one update are limited.
  manager->update(INFINITY);
  // Unlike the Repeat above, which ends when its rounds are cut short, the endless action goes on
  // running.
  EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node.get()), 1);
  clearPool();
}

TEST(ActionTargets, ADestroyedNodeIsClearedFromEveryActionNamingIt) {
  bool destroyed = false;
  auto* node = new MortalNode(&destroyed);
  Held<gale::MoveBy> move(gale::MoveBy::create(1, Vec2(1, 1)));
  Held<gale::MoveBy> other(gale::MoveBy::create(1, Vec2(1, 1)));
  // Started directly and without a manager on purpose: a manager keeps a node alive while it runs
  // actions on it, and the release below would then not destroy it.
  move->startWithTarget(node);
  // Names the node in both fields, then clears and sets one of them again. Losing track of the
  // node when only one field is cleared would leave a dangling pointer in the other.
  other->setTarget(node);
  other->setOriginalTarget(node);
  other->setTarget(nullptr);
  other->setTarget(node);
  node->release();
  // Also shows that an action does not own its target: two actions name the node, yet releasing
  // the test's reference destroys it.
  ASSERT_TRUE(destroyed);
  EXPECT_EQ(move->getTarget(), nullptr);
  EXPECT_EQ(move->getOriginalTarget(), nullptr);
  EXPECT_EQ(other->getTarget(), nullptr);
  EXPECT_EQ(other->getOriginalTarget(), nullptr);
  move->step(0.5f);  // nothing to move
  clearPool();
}

TEST(ActionTargets, TargetedActionMovesItsForcedTarget) {
  Held<ActionManager> manager(new ActionManager());
  manager->release();
  Held<Node> runner(Node::create());
  Held<Node> moved(Node::create());
  // The action is run on `runner` but carries a target of its own. Half of the 8 must show on
  // `moved` after 0.5 seconds while `runner` stays at the origin.
  auto* targeted = gale::TargetedAction::create(moved.get(), gale::MoveBy::create(1, Vec2(8, 0)));
  EXPECT_EQ(targeted->getForcedTarget(), moved.get());
  manager->addAction(targeted, runner.get(), false);
  manager->update(0);
  manager->update(0.5f);
  EXPECT_EQ(position(moved.get()) + " " + position(runner.get()), "(4, 0) (0, 0)");
  clearPool();
}

TEST(ActionTargets, CallFuncNGetsItsTargetAndFadeInReturnsToWhereItsReverseStarted) {
  Held<ActionManager> manager(new ActionManager());
  manager->release();
  Held<Node> node(Node::create());
  Node* seen = nullptr;
  int calls = 0;
  // Both callbacks write to locals of this test by reference, so they must run before it returns.
  manager->addAction(gale::CallFuncN::create([&](Node* n) { seen = n, ++calls; }), node.get(),
                     false);
  manager->addAction(gale::CallFunc::create([&] { ++calls; }), node.get(), false);
  manager->update(0);
  // A further update must add no calls: each callback counts once, which makes 2.
  manager->update(1);
  EXPECT_EQ(seen, node.get());
  EXPECT_EQ(calls, 2);

  node->setOpacity(200);
  gale::FadeIn* in = gale::FadeIn::create(1);
  // In the sequence below, this fades from 200 to 0 in the first second. The FadeIn it came from
  // then rises to the full 255, not back to 200.
  gale::FadeTo* out = in->reverse();
  manager->addAction(gale::Sequence::createWithTwoActions(out, in), node.get(), false);
  manager->update(0);
  manager->update(1);
  EXPECT_EQ(opacity(node.get()), "0");
  manager->update(1);
  EXPECT_EQ(opacity(node.get()), "255");
  // A FadeOut whose reverse action started at 200 returns there when reversed again.
  gale::FadeTo* back = out->reverse();
  // The FadeTo with no duration brings the node to 0 in the first update, so `back` has a way to
  // go. `back` was made after `out` had run and so could take over the 200 at which `out` began;
  // that is the value expected a second later.
  manager->addAction(gale::Sequence::createWithTwoActions(gale::FadeTo::create(0, 0), back),
                     node.get(), false);
  manager->update(0);
  EXPECT_EQ(opacity(node.get()), "0");
  manager->update(1);
  EXPECT_EQ(opacity(node.get()), "200");
  clearPool();
}

// --- The action manager ----------------------------------------------------------------------

class ActionManagerTest : public ::testing::Test {
 protected:
  // The fixture owns the reference from `new`, so tests here use the manager without a Held.
  void SetUp() override { manager = new ActionManager(); }
  void TearDown() override {
    // The manager goes before the pool is cleared, so that its hold on actions and targets is gone
    // when the pool lets go of the rest. The Held locals of the test body have already been
    // destroyed by then.
    manager->release();
    clearPool();
  }
  // An action that runs `body` at its first step, then waits.
  Action* callingFirst(std::function<void()> body) {
    // The 5-second delay keeps the action in the manager after the call, so that a count can tell
    // a removed action from one that simply finished. Anything `body` captures by reference must
    // live until the first update.
    return gale::Sequence::createWithTwoActions(gale::CallFunc::create(std::move(body)),
                                                gale::DelayTime::create(5));
  }
  ssize_t running(Node* n) { return manager->getNumberOfRunningActionsInTarget(n); }

  ActionManager* manager = nullptr;
};

TEST_F(ActionManagerTest, AStepMayRemoveItsOwnActionItsTargetOrOthers) {
  struct Row {
    const char* name;
    // What the first node's first action does in its first step.
    std::function<void(ActionManager*, Node* self, Node* other, Action* mine)> body;
    const char* counts;  // running actions of self and other after two updates
  };
  // Before the body runs, the first node has two actions and the second has one, that is "2 1".
  // Removing itself gives "1 1", and adding to the other node gives "2 2". Pausing leaves "2 1",
  // because a paused action still counts as running.
  const Row rows[] = {
      {"removes itself",
       [](ActionManager* m, Node*, Node*, Action* mine) { m->removeAction(mine); }, "1 1"},
      {"removes its target's actions",
       [](ActionManager* m, Node* self, Node*, Action*) { m->removeAllActionsFromTarget(self); },
       "0 1"},
      {"removes the other target's actions",
       [](ActionManager* m, Node*, Node* other, Action*) { m->removeAllActionsFromTarget(other); },
       "2 0"},
      {"removes everything", [](ActionManager* m, Node*, Node*, Action*) { m->removeAllActions(); },
       "0 0"},
      {"adds to another target",
       [](ActionManager* m, Node*, Node* other, Action*) {
         // Lasts longer than the two updates, so it is still there to be counted.
         m->addAction(gale::DelayTime::create(5), other, false);
       },
       "2 2"},
      {"pauses its target",
       [](ActionManager* m, Node* self, Node*, Action*) { m->pauseTarget(self); }, "2 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool selfGone = false;
    auto* self = new MortalNode(&selfGone);
    Held<Node> other(Node::create());
    Action* mine = nullptr;
    // The lambda captures `mine` by reference and reads it only when the action is first stepped.
    // By then the assignment is done; a captured copy would still be null.
    mine = callingFirst([&] { row.body(manager, self, other.get(), mine); });
    manager->addAction(mine, self, false);
    manager->addAction(gale::DelayTime::create(5), self, false);
    manager->addAction(gale::DelayTime::create(5), other.get(), false);
    self->release();  // the manager keeps it while it runs actions
    manager->update(0);
    // A second update shows that the manager can go on after its lists were changed in the middle
    // of the first.
    manager->update(0.5f);
    // The node must still be alive in the rows that took away all its actions too. It is expected
    // to be gone only once the manager is emptied and the pool cleared below.
    EXPECT_FALSE(selfGone);
    EXPECT_EQ(std::to_string(running(self)) + " " + std::to_string(running(other.get())),
              row.counts);
    manager->removeAllActions();
    clearPool();
    EXPECT_TRUE(selfGone);
  }
}

TEST_F(ActionManagerTest, RemoveSelfInASequenceTakesItsNodeOut) {
  Held<Node> parent(Node::create());
  bool gone = false;
  auto* child = new MortalNode(&gone);
  // Gives the child a second holder, so after its own reference is released it lives through the
  // parent and the manager.
  parent->addChild(child);
  child->setActionManager(manager);  // its cleanup stops its actions there
  manager->addAction(
      gale::Sequence::create(list({gale::MoveBy::create(1, Vec2(1, 0)), gale::RemoveSelf::create(),
                                   gale::MoveBy::create(1, Vec2(1, 0))})),
      child, false);
  child->release();
  manager->update(0);
  manager->update(5);  // past the removal: its cleanup stops the sequence in the middle
  EXPECT_EQ(parent->getChildrenCount(), 0);
  // Zero here means the sequence was stopped and dropped, although its last move had not had its
  // turn.
  EXPECT_EQ(manager->getNumberOfRunningActions(), 0);
  EXPECT_FALSE(gone);  // held until the end of the frame
  clearPool();
  EXPECT_TRUE(gone);
}

TEST_F(ActionManagerTest, TargetsLiveWhileTheirActionsRun) {
  bool gone = false;
  auto* node = new MortalNode(&gone);
  manager->addAction(gale::DelayTime::create(1), node, false);
  node->release();
  manager->update(0);
  manager->update(0.5f);
  // Emptying the pool first rules it out as the holder, which leaves the running action as the
  // reason the node is alive.
  clearPool();
  EXPECT_FALSE(gone);
  // Completes the 1-second delay. With its last action done the manager lets the node go, and the
  // next clearing of the pool must be the end of it.
  manager->update(0.5f);
  clearPool();
  EXPECT_TRUE(gone);
}

TEST_F(ActionManagerTest, PauseResumeAndTheirBulkForms) {
  Held<Node> a(Node::create());
  Held<Node> b(Node::create());
  Held<Node> c(Node::create());
  manager->addAction(gale::MoveBy::create(1, Vec2(10, 0)), a.get(), false);
  manager->addAction(gale::MoveBy::create(1, Vec2(10, 0)), b.get(), true);  // starts paused
  manager->addAction(gale::MoveBy::create(1, Vec2(10, 0)), c.get(), false);
  manager->update(0);
  // Paused after its start, unlike `b`, which was added paused and has not been started. The
  // difference shows when `b` is resumed.
  manager->pauseTarget(c.get());
  manager->update(0.5f);
  EXPECT_EQ(position(a.get()) + position(b.get()) + position(c.get()), "(5, 0)(0, 0)(0, 0)");
  // Returns only the targets this call paused. `b` and `c` were paused already and are left out,
  // so resuming the returned list later does not wake them by mistake.
  gale::Vector<Node*> paused = manager->pauseAllRunningActions();
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(paused.at(0), a.get());
  // Everything is paused, so this quarter second must be lost to all three nodes and not caught up
  // afterwards.
  manager->update(0.25f);
  manager->resumeTargets(paused);
  manager->resumeTarget(b.get());
  EXPECT_FALSE(manager->isTargetPaused(a.get()));
  EXPECT_TRUE(manager->isTargetPaused(c.get()));
  // `a` goes on from 5 to 7.5. For `b` this is the first update it takes part in, so it is only
  // started and its 0.25 does not count; it stays at the origin.
  manager->update(0.25f);
  EXPECT_EQ(position(a.get()) + position(b.get()) + position(c.get()), "(7.5, 0)(0, 0)(0, 0)");
  manager->update(0.25f);  // b's first step since it started
  EXPECT_EQ(position(b.get()), "(2.5, 0)");
}

TEST_F(ActionManagerTest, TagsAndFlags) {
  Held<Node> node(Node::create());
  // Adds actions that no update steps in this test, so the counts change only through removals.
  // The flags are bit masks: 1, 2 and 4 for the three actions tagged 5, then 3 and 8.
  auto add = [&](int tag, unsigned flags) {
    Action* action = gale::DelayTime::create(1);
    action->setTag(tag);
    action->setFlags(flags);
    manager->addAction(action, node.get(), false);
    return action;
  };
  Action* first5 = add(5, 1);
  add(5, 2);
  add(5, 4);
  add(6, 3);
  add(7, 8);
  // Three actions share tag 5; the one added first is found.
  EXPECT_EQ(manager->getActionByTag(5, node.get()), first5);
  EXPECT_EQ(manager->getActionByTag(9, node.get()), nullptr);
  EXPECT_EQ(manager->getActionByTag(5, nullptr), nullptr);
  // Takes out one match and not all three, so five actions become four. The removed one can still
  // be read on the next lines because the pool holds it.
  manager->removeActionByTag(5, node.get());
  EXPECT_EQ(running(node.get()), 4);
  EXPECT_EQ(first5->getTarget(), nullptr);       // removed before its end: stopped
  // An action matches if it shares a bit with the mask: 2 & 2 and 3 & 2 do, 4 and 8 do not, which
  // leaves two.
  manager->removeActionsByFlags(2, node.get());  // the second 5 and the 6
  EXPECT_EQ(running(node.get()), 2);
  // A mask of 0 shares no bit with anything, and the invalid tag does not stand for untagged
  // actions, so neither call removes any.
  manager->removeActionsByFlags(0, node.get());
  manager->removeAllActionsByTag(Action::INVALID_TAG, node.get());
  EXPECT_EQ(running(node.get()), 2);
  manager->removeAllActionsByTag(5, node.get());
  EXPECT_EQ(running(node.get()), 1);
  EXPECT_EQ(manager->getActionByTag(7, node.get())->getTag(), 7);
}

TEST_F(ActionManagerTest, RefusalsAndWhatIsAddedDuringAnUpdate) {
  Held<Node> node(Node::create());
  Held<Node> other(Node::create());
  Action* move = gale::MoveBy::create(1, Vec2(1, 0));
  EXPECT_FALSE(manager->addAction(nullptr, node.get(), false));
  EXPECT_FALSE(manager->addAction(move, nullptr, false));
  EXPECT_TRUE(manager->addAction(move, node.get(), false));
  // A running action cannot be added again, here or to another manager.
  EXPECT_FALSE(manager->addAction(move, other.get(), false));
  Held<ActionManager> second(new ActionManager());
  second->release();
  EXPECT_FALSE(second->addAction(move, other.get(), false));
  // The refused calls must not have touched the action: it keeps the node it is running on.
  EXPECT_EQ(move->getTarget(), node.get());

  // An update from inside an update is refused; an action added meanwhile waits.
  gale::MoveBy* late = gale::MoveBy::create(1, Vec2(0, 8));
  // The sequence is added after `move`, and its callback runs inside the manager's update. If the
  // inner update(1) were carried out, `move` would already have arrived at (1, 0) when that update
  // returns.
  manager->addAction(callingFirst([&] {
                       manager->update(1);
                       manager->addAction(late, other.get(), false);
                     }),
                     node.get(), false);
  manager->update(0);
  EXPECT_EQ(position(node.get()) + position(other.get()), "(0, 0)(0, 0)");
  EXPECT_EQ(late->getElapsed(), 0);
  // The first update `late` takes part in, so it counts as time 0 for it and the node stays put,
  // while `move` covers half its way.
  manager->update(0.5f);
  EXPECT_EQ(position(node.get()) + position(other.get()), "(0.5, 0)(0, 0)");
  // Ends `move`, and brings `late` to half of its 8, which is 4.
  manager->update(0.5f);
  EXPECT_EQ(position(node.get()) + position(other.get()), "(1, 0)(0, 4)");

  // Once done, the action may run again, also elsewhere.
  EXPECT_EQ(running(node.get()), 1);
  // Accepted now that `move` has ended. The one action left on `node` is the calling sequence,
  // still in its 5-second delay.
  EXPECT_TRUE(second->addAction(move, other.get(), false));
}

// --- Nodes and the director ------------------------------------------------------------------

TEST(NodeActions, RunPausedUntilTheNodeEntersAndStoppedByCleanup) {
  Held<ActionManager> manager(new ActionManager());
  manager->release();
  Held<Node> node(Node::create());
  // Gives the node a manager that this test steps by hand, so no director is needed to drive it.
  node->setActionManager(manager.get());
  EXPECT_EQ(node->runAction(nullptr), nullptr);
  Action* move = node->runAction(gale::MoveBy::create(1, Vec2(10, 0)));
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(node->getNumberOfRunningActions(), 1);
  manager->update(0);
  manager->update(0.5f);
  EXPECT_EQ(position(node.get()), "(0, 0)");  // not running: paused
  // Called directly, in place of the node being added to a running scene. The two updates before
  // it went by without starting the move, so the next update(0) is its time 0.
  node->onEnter();
  manager->update(0);
  manager->update(0.5f);
  EXPECT_EQ(position(node.get()), "(5, 0)");
  node->onExit();
  manager->update(0.25f);
  EXPECT_EQ(position(node.get()), "(5, 0)");
  node->onEnter();
  // No update(0) is needed this time, as the move was started before the pause and keeps its
  // elapsed time: 0.5 + 0.25 gives 7.5.
  manager->update(0.25f);
  EXPECT_EQ(position(node.get()), "(7.5, 0)");

  move->setTag(3);
  EXPECT_EQ(node->getActionByTag(3), move);
  node->stopActionByTag(3);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0);
  node->runAction(gale::DelayTime::create(1));
  node->runAction(gale::DelayTime::create(1));
  node->cleanup();
  EXPECT_EQ(node->getNumberOfRunningActions(), 0);

  // Moving to another manager stops the actions on the old one; null is refused.
  node->runAction(gale::DelayTime::create(1));
  Held<ActionManager> other(new ActionManager());
  other->release();
  node->setActionManager(other.get());
  // Refused without effect, so the node keeps the manager it was given on the line before.
  node->setActionManager(nullptr);
  EXPECT_EQ(node->getActionManager(), other.get());
  EXPECT_EQ(manager->getNumberOfRunningActions(), 0);
  // Balances the onEnter above before the node is destroyed.
  node->onExit();
  clearPool();
}

TEST(NodeActions, TheDirectorStepsItsManagerEveryFrameBeforeOtherUpdates) {
  gale::Director* director = gale::Director::getInstance();
  // Makes every frame last 0.25 seconds whatever the real clock says; the positions below depend
  // on it.
  director->setFixedDeltaTime(0.25f);
  // Keeps the manager alive past destroyInstance, so that its count can still be read after the
  // reset.
  Held<ActionManager> manager(director->getActionManager());
  ASSERT_NE(manager.get(), nullptr);
  gale::Scene* scene = gale::Scene::create();
  director->runWithScene(scene);
  Node* node = Node::create();
  EXPECT_EQ(node->getActionManager(), manager.get());
  scene->addChild(node);
  node->runAction(gale::MoveBy::create(1, Vec2(4, 0)));
  // Another per-frame update sees the position the actions gave in the same frame.
  std::vector<std::string> seen;
  // Takes the earliest priority open to other code. If even this callback sees the new position,
  // the actions were stepped before it. It refers to `seen` and `node`, so it must be unscheduled
  // before they go.
  director->getScheduler()->schedulePerFrame([&](float) { seen.push_back(position(node)); }, &seen,
                                             gale::Scheduler::kPriorityNonSystemMin, false);
  for (int i = 0; i < 3; ++i) director->mainLoop();
  // The first frame only enters the scene; the node's first step counts as time 0.
  EXPECT_EQ(seen, (std::vector<std::string>{"(0, 0)", "(0, 0)", "(1, 0)"}));
  director->getScheduler()->unscheduleAll();  // spares the system priority
  // A fourth frame still moves the node, from 1 to 2, so the manager's own update has survived
  // unscheduleAll.
  director->mainLoop();
  EXPECT_EQ(position(node), "(2, 0)");
  gale::Director::destroyInstance();  // the reset stops every action
  EXPECT_EQ(manager->getNumberOfRunningActions(), 0);
  clearPool();
}

TEST(NodeActions, TheDirectorsResetEndsTheActionsOfEveryManager) {
  // Makes sure there is an instance for the reset below to act on.
  gale::Director::getInstance();
  // A node and a manager of its own that runs its action hold each other while the action runs.
  bool gone = false;
  auto* node = new MortalNode(&gone);
  auto* manager = new ActionManager();
  // One half of the cycle; the other is the manager's hold on the node while the action runs. The
  // action is endless, so time alone would not break it, and after both releases below the two
  // keep each other alive.
  node->setActionManager(manager);
  manager->addAction(gale::RepeatForever::create(gale::MoveBy::create(1, Vec2(1, 0))), node, false);
  manager->release();
  node->release();
  clearPool();
  EXPECT_FALSE(gone);
  // This test never hands the manager to the director, yet the reset must reach it, end its action
  // and so break the cycle.
  gale::Director::destroyInstance();
  clearPool();
  EXPECT_TRUE(gone);
}

}  // namespace

namespace {

// Records what the managers' observer hears; asks to hear of the leaving of every action it
// was told about except those tagged 7.
class RecordingObserver final : public gale::ActionObserver {
 public:
  // Installs itself for as long as it lives. The destructor installs null again, so that no
  // manager is left calling an object that is gone.
  RecordingObserver() { gale::ActionObserver::install(this); }
  ~RecordingObserver() override { gale::ActionObserver::install(nullptr); }
  // The result says whether the manager should report this action's leaving; false for tag 7 means
  // its end goes unrecorded.
  bool actionStarting(Action* action, Node* target) override {
    events.push_back("start " + std::to_string(action->getTag()) +
                     (target ? "" : " without target"));
    return action->getTag() != 7;
  }
  void actionLeaving(Action* action, Node* /*target*/) override {
    events.push_back("leave " + std::to_string(action->getTag()));
  }
  std::vector<std::string> events;
};

Action* tagged(Action* action, int tag) {
  action->setTag(tag);
  return action;
}

}  // namespace

TEST(ActionObserver, HearsEveryWayAnActionLeavesItsManager) {
  // Declared first and therefore destroyed last, so it is still listening when the manager goes at
  // the end of the inner scope.
  RecordingObserver observer;
  Held<Node> node(Node::create());
  {
    Held<ActionManager> manager(new ActionManager());
    manager->release();
    manager->addAction(tagged(gale::DelayTime::create(0.5f), 1), node.get(), false);  // finishes
    Action* removed = tagged(gale::DelayTime::create(9), 2);
    manager->addAction(removed, node.get(), false);
    manager->addAction(tagged(gale::DelayTime::create(9), 3), node.get(), false);     // by target
    manager->addAction(tagged(gale::DelayTime::create(0.5f), 7), node.get(), false);  // unheard
    manager->update(0);
    // Ends the two half-second delays, 1 and 7. Only the first adds a line, because the observer
    // declined to hear more of 7.
    manager->update(1);
    manager->removeAction(removed);
    manager->removeAllActionsFromTarget(node.get());
    manager->addAction(tagged(gale::DelayTime::create(9), 4), node.get(), false);  // manager goes
  }
  // "start 4" is expected although no update follows that addition, so the start is reported when
  // an action is added and not at its first step. "leave 4" comes from the manager's own
  // destruction.
  const std::vector<std::string> expected = {"start 1", "start 2", "start 3", "start 7", "leave 1",
                                             "leave 2", "leave 3", "start 4", "leave 4"};
  EXPECT_EQ(observer.events, expected);
  clearPool();
}

TEST(ActionObserver, CompositesVisitTheirOwnChildrenOnly) {
  auto move = [] { return gale::MoveBy::create(1, Vec2(1, 0)); };
  Held<Node> target(Node::create());
  auto* inner = move();
  // Used in two rows. In the Repeat row only the sequence itself may be visited, giving 1; a visit
  // that went on into its two moves would give 3.
  auto* pair = gale::Sequence::createWithTwoActions(inner, move());
  struct Row {
    const char* name;
    Action* action;
    size_t children;
  };
  const Row rows[] = {
      {"MoveBy", move(), 0},
      {"Sequence", pair, 2},
      {"Spawn", gale::Spawn::createWithTwoActions(move(), move()), 2},
      {"Repeat", gale::Repeat::create(pair, 2), 1},
      {"RepeatForever", gale::RepeatForever::create(move()), 1},
      {"ReverseTime", gale::ReverseTime::create(move()), 1},
      {"TargetedAction", gale::TargetedAction::create(target.get(), move()), 1},
      {"Speed", gale::Speed::create(move(), 2), 1},
      {"ActionEase", gale::ActionEase::create(move()), 1},
  };
  for (const Row& row : rows) {
    std::vector<Action*> seen;
    // The callback captures nothing and gets the vector through the context pointer, so the cast
    // must name exactly the type of `seen`.
    row.action->visitChildren(
        [](Action* child, void* context) {
          static_cast<std::vector<Action*>*>(context)->push_back(child);
        },
        &seen);
    EXPECT_EQ(seen.size(), row.children) << row.name;
    // Ties the two queries together: whatever visitChildren hands out must also be found by
    // contains, and an action must not report itself as its own child.
    for (Action* child : seen)
      EXPECT_TRUE(row.action->contains(child) && child != row.action) << row.name;
  }
  clearPool();
}
