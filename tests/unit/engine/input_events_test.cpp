// Input events and their listeners on the engine dispatcher: scene-graph order, touch claiming
// and swallowing, nodes entering, exiting and dying, and the event objects themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/EventAcceleration.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/EventListenerAcceleration.h"
#include "engine/base/EventListenerKeyboard.h"
#include "engine/base/EventListenerMouse.h"
#include "engine/base/EventListenerTouch.h"
#include "engine/base/EventMouse.h"
#include "engine/base/EventTouch.h"
#include "engine/base/Touch.h"

namespace {

using gale::EventDispatcher;
using gale::EventListenerTouchAllAtOnce;
using gale::EventListenerTouchOneByOne;
using gale::EventTouch;
using gale::Node;
using gale::Touch;
using Code = EventTouch::EventCode;

// Every test runs on a dispatcher and touch event of its own, because the framework builds a new
// fixture for each test. Listeners made by the helpers append to `calls`, so one vector shows both
// which callbacks ran and in what order. The recording callbacks capture `this`, so no such
// listener may be called after the fixture is gone.
class InputEventsTest : public ::testing::Test {
 protected:
  // Gives back the references the fixture took with `new`, then clears the pool, so that
  // autoreleased touches and nodes do not carry over into the next test.
  void TearDown() override {
    event->release();
    dispatcher->release();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  // The returned pointer is borrowed: the parent's reference keeps the node alive, so callers do
  // not release it.
  Node* child(Node* parent, const std::string& name, int z = 0) {
    Node* node = Node::create();
    node->setName(name);
    parent->addChild(node, z);
    return node;
  }

  // The pool owns the one reference from `new`, which the reference counts checked below include.
  // The y is fixed at 10, so tests tell touches apart by id and x alone.
  Touch* touch(int id, float x) {
    auto* t = new Touch();
    t->setTouchInfo(id, x, 10);
    t->autorelease();
    return t;
  }

  // A one-by-one listener that claims the touches `claims` accepts and records every call as
  // "name:phase:touch id".
  EventListenerTouchOneByOne* oneByOne(const std::string& name, bool swallow,
                                       std::function<bool(Touch*)> claims = nullptr) {
    EventListenerTouchOneByOne* l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(swallow);
    auto record = [this, name](const char* phase, Touch* t) {
      calls.push_back(name + ":" + phase + ":" + std::to_string(t->getID()));
    };
    // The call is recorded before the claim is decided, so a refused touch still leaves a "began"
    // entry. With no `claims` every touch is accepted; the test for an empty function comes first
    // because calling an empty std::function throws.
    l->onTouchBegan = [record, claims](Touch* t, gale::Event*) {
      record("began", t);
      return !claims || claims(t);
    };
    l->onTouchMoved = [record](Touch* t, gale::Event*) { record("moved", t); };
    l->onTouchEnded = [record](Touch* t, gale::Event*) { record("ended", t); };
    l->onTouchCancelled = [record](Touch* t, gale::Event*) { record("cancelled", t); };
    return l;
  }

  // Records one entry for a whole batch, with the ids joined without a separator: touches 1 and 2
  // give "group:moved:12". Ids should stay single digits, or the entry becomes ambiguous. No
  // cancelled callback is set, so that phase leaves no entry.
  EventListenerTouchAllAtOnce* allAtOnce(const std::string& name) {
    EventListenerTouchAllAtOnce* l = EventListenerTouchAllAtOnce::create();
    auto record = [this, name](const char* phase, const std::vector<Touch*>& touches) {
      std::string text = name + ":" + phase + ":";
      for (Touch* t : touches) text += std::to_string(t->getID());
      calls.push_back(text);
    };
    l->onTouchesBegan = [record](const std::vector<Touch*>& t, gale::Event*) {
      record("began", t);
    };
    l->onTouchesMoved = [record](const std::vector<Touch*>& t, gale::Event*) {
      record("moved", t);
    };
    l->onTouchesEnded = [record](const std::vector<Touch*>& t, gale::Event*) {
      record("ended", t);
    };
    return l;
  }

  // The one event is reused for every send. The reset must come first, since it empties the
  // touches and puts the code back to BEGAN. After the dispatch the event still holds its touches
  // until the next reset, which the reference counts and the second dispatcher below rely on.
  void send(Code code, const std::vector<Touch*>& touches) {
    event->reset();
    event->setEventCode(code);
    event->setTouches(touches);
    dispatcher->dispatchEvent(event);
  }

  EventDispatcher* dispatcher = new EventDispatcher();
  EventTouch* event = new EventTouch();
  std::vector<std::string> calls;
};

TEST_F(InputEventsTest, SceneGraphListenersGoFrontToBackWithFixedPrioritiesAround) {
  gale::Scene* scene = gale::Scene::create();
  Node* a = child(scene, "a");
  Node* behind = child(scene, "behind", -1);
  Node* front = child(scene, "front", 1);
  Node* a1 = child(a, "a1");
  // No director runs this scene, so the test enters it by hand; listeners of nodes that have not
  // entered receive nothing.
  scene->onEnter();
  // Listeners are added in an order unlike the expected one, so a pass cannot come from insertion
  // order. The cast gives the braced list a single element type.
  for (Node* node : {behind, a, a1, front, static_cast<Node*>(scene)}) {
    dispatcher->addEventListenerWithSceneGraphPriority(
        oneByOne(node->getName().empty() ? "scene" : node->getName(), false,
                 [](Touch*) { return false; }),
        node);
  }
  dispatcher->addEventListenerWithFixedPriority(
      oneByOne("fixed-1", false, [](Touch*) { return false; }), -1);
  dispatcher->addEventListenerWithFixedPriority(
      oneByOne("fixed+1", false, [](Touch*) { return false; }), 1);
  send(Code::BEGAN, {touch(0, 5)});
  // Negative fixed priorities run before the scene graph and positive ones after it. Within the
  // graph a child precedes its parent, as a1 does a, unless its z is negative: "behind" at -1
  // comes after the scene itself.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"fixed-1:began:0", "front:began:0", "a1:began:0", "a:began:0",
                                      "scene:began:0", "behind:began:0", "fixed+1:began:0"}));

  // A new z order changes the order at the next dispatch.
  calls.clear();
  behind->setLocalZOrder(5);
  send(Code::BEGAN, {touch(0, 5)});
  // Index 0 is still "fixed-1", so index 1 is the frontmost node: z 5 now beats the 1 of "front".
  EXPECT_EQ(calls[1], "behind:began:0");
  scene->onExit();
}

TEST_F(InputEventsTest, TouchesAreClaimedSwallowedAndTheRestGoAllAtOnce) {
  // "left" (fixed -2) claims touches left of x = 100 and swallows them; "all" (fixed -1) claims
  // every touch without swallowing; "group" receives what is not swallowed.
  dispatcher->addEventListenerWithFixedPriority(
      oneByOne("left", true, [](Touch* t) { return t->getLocationInView().x < 100; }), -2);
  dispatcher->addEventListenerWithFixedPriority(oneByOne("all", false), -1);
  dispatcher->addEventListenerWithFixedPriority(allAtOnce("group"), 1);
  // Both touches serve all four steps. The pool keeps them alive while each send's reset makes the
  // event let go of them.
  Touch* t1 = touch(1, 50);
  Touch* t2 = touch(2, 150);

  // In the first step "left" sees both touches but claims only touch 1 (50 < 100) and swallows it,
  // so "all" and "group" get touch 2 alone. The steps must run in this order, as each depends on
  // the claims left by the one before.
  struct Step {
    Code code;
    std::vector<std::string> expected;
  } steps[] = {
      {Code::BEGAN, {"left:began:1", "left:began:2", "all:began:2", "group:began:2"}},
      {Code::MOVED, {"left:moved:1", "all:moved:2", "group:moved:2"}},
      {Code::ENDED, {"left:ended:1", "all:ended:2", "group:ended:2"}},
      // Ended touches belong to nobody: a late move reaches only the group.
      {Code::MOVED, {"group:moved:12"}},
  };
  for (const Step& step : steps) {
    calls.clear();
    send(step.code, {t1, t2});
    EXPECT_EQ(calls, step.expected) << "code " << static_cast<int>(step.code);
  }
}

TEST_F(InputEventsTest, OnlyTheClaimersSeeLaterPhasesAndRemovalGivesClaimsBack) {
  EventListenerTouchOneByOne* refuser = oneByOne("refuser", false, [](Touch*) { return false; });
  EventListenerTouchOneByOne* claimer = oneByOne("claimer", false);
  dispatcher->addEventListenerWithFixedPriority(refuser, 1);
  dispatcher->addEventListenerWithFixedPriority(claimer, 2);
  Touch* t = touch(7, 1);
  send(Code::BEGAN, {t});
  EXPECT_TRUE(claimer->hasClaimed(t));
  EXPECT_FALSE(refuser->hasClaimed(t));
  EXPECT_EQ(t->getReferenceCount(), 3u);  // the pool, the event, the claim

  calls.clear();
  send(Code::CANCELLED, {t});
  EXPECT_EQ(calls, (std::vector<std::string>{"claimer:cancelled:7"}));
  EXPECT_FALSE(claimer->hasClaimed(t));

  // The cancel ended the first claim, so the touch is claimed afresh here, to see what removing
  // the listener does with a live claim.
  send(Code::BEGAN, {t});
  dispatcher->removeEventListener(claimer);
  EXPECT_FALSE(claimer->hasClaimed(t));
  // The claim's reference is gone; the pool and the event, which has not been reset since the
  // send, hold the other two.
  EXPECT_EQ(t->getReferenceCount(), 2u);
}

TEST_F(InputEventsTest, HandlersMayRemoveListenersStopOrDispatchAgain) {
  EventListenerTouchOneByOne* first = oneByOne("first", true);
  EventListenerTouchOneByOne* second = oneByOne("second", false);
  // Replaces the helper's callback, so the entry is a bare "first". Both removals have to precede
  // the nested dispatch: were `first` still taking part, it would call itself again without end.
  first->onTouchBegan = [&](Touch*, gale::Event* e) {
    calls.push_back("first");
    dispatcher->removeEventListener(first);
    dispatcher->removeEventListener(second);
    dispatcher->dispatchEvent(e);  // nested: the removed listeners take no part
    e->stopPropagation();
    return true;
  };
  dispatcher->addEventListenerWithFixedPriority(first, 1);
  dispatcher->addEventListenerWithFixedPriority(second, 2);
  send(Code::BEGAN, {touch(1, 1)});
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  // Removal asked for during a dispatch must be complete once the outer dispatch returns.
  EXPECT_FALSE(dispatcher->hasEventListener(
      EventDispatcher::listenerIDForType(gale::EventListener::Type::TOUCH_ONE_BY_ONE)));
}

TEST_F(InputEventsTest, ListenersOfANodeWaitForItToEnterAndLeaveEveryDispatcherWhenItDies) {
  auto* other = new EventDispatcher();
  Node* node = Node::create();
  // A reference of the test's own, so that the test decides when the node dies.
  node->retain();
  dispatcher->addEventListenerWithSceneGraphPriority(oneByOne("mine", false), node);
  other->addEventListenerWithSceneGraphPriority(oneByOne("other", false), node);

  // The second dispatcher gets the same event without a reset, so it sees the same code and touch.
  // Each round makes a new touch, free of claims from earlier rounds.
  auto sendBoth = [&] {
    calls.clear();
    send(Code::BEGAN, {touch(1, 1)});
    other->dispatchEvent(event);
  };
  sendBoth();
  EXPECT_TRUE(calls.empty());  // not running yet
  node->onEnter();
  sendBoth();
  EXPECT_EQ(calls, (std::vector<std::string>{"mine:began:1", "other:began:1"}));
  node->pause();  // as script's node.pause()
  sendBoth();
  EXPECT_TRUE(calls.empty());
  // Resumed before the exit, so that the silence that follows is due to the exit and not to the
  // pause.
  node->resume();
  node->onExit();
  sendBoth();
  EXPECT_TRUE(calls.empty());

  // Entered again so that the node dies while its listeners are active.
  node->onEnter();
  node->release();
  gale::PoolManager::getInstance()->getCurrentPool()->clear();  // the node dies
  const auto id = EventDispatcher::listenerIDForType(gale::EventListener::Type::TOUCH_ONE_BY_ONE);
  EXPECT_FALSE(dispatcher->hasEventListener(id));
  EXPECT_FALSE(other->hasEventListener(id));
  sendBoth();
  EXPECT_TRUE(calls.empty());
  other->release();
}

TEST_F(InputEventsTest, MouseKeyboardAndAccelerationReachTheirCallbacks) {
  auto* mouse = gale::EventListenerMouse::create();
  mouse->onMouseDown = [&](gale::EventMouse* e) {
    calls.push_back("down " + std::to_string(e->getMouseButton()));
  };
  mouse->onMouseScroll = [&](gale::EventMouse* e) {
    calls.push_back("scroll " + std::to_string(static_cast<int>(e->getScrollY())));
  };
  auto* keys = gale::EventListenerKeyboard::create();
  keys->onKeyReleased = [&](gale::KeyCode code, gale::Event*) {
    calls.push_back("released " + std::to_string(static_cast<int>(code)));
  };
  // The z is printed by std::to_string, which writes six decimals, hence "z 2.000000" below.
  auto* accel = gale::EventListenerAcceleration::create(
      [&](gale::Acceleration* a, gale::Event*) { calls.push_back("z " + std::to_string(a->z)); });
  dispatcher->addEventListenerWithFixedPriority(mouse->clone(), 1);  // a clone works the same
  dispatcher->addEventListenerWithFixedPriority(keys, 1);
  dispatcher->addEventListenerWithFixedPriority(accel, 1);

  auto* down = new gale::EventMouse(gale::MouseEventType::DOWN);
  down->setMouseButton(static_cast<int>(gale::MouseButton::RIGHT));
  dispatcher->dispatchEvent(down);
  down->setMouseEventType(gale::MouseEventType::UP);  // no callback for it
  dispatcher->dispatchEvent(down);
  down->setMouseEventType(gale::MouseEventType::SCROLL);
  down->setScrollData(0, -3);
  dispatcher->dispatchEvent(down);
  down->release();
  auto* key = new gale::EventKeyboard(gale::KeyCode::SPACE, true);
  dispatcher->dispatchEvent(key);  // no pressed callback
  key->setKey(gale::KeyCode::ESCAPE, false);
  dispatcher->dispatchEvent(key);
  key->release();
  gale::Acceleration sample;
  sample.z = 2;
  auto* tilt = new gale::EventAcceleration(sample);
  dispatcher->dispatchEvent(tilt);
  tilt->release();
  EXPECT_EQ(calls, (std::vector<std::string>{"down 1", "scroll -3", "released 27", "z 2.000000"}));

  // Listeners without the callbacks their kind needs are refused.
  auto* silentKeys = gale::EventListenerKeyboard::create();
  auto* silentAccel = gale::EventListenerAcceleration::create(nullptr);
  auto* bareTouch = EventListenerTouchOneByOne::create();
  dispatcher->addEventListenerWithFixedPriority(silentKeys, 1);
  dispatcher->addEventListenerWithFixedPriority(silentAccel, 1);
  dispatcher->addEventListenerWithFixedPriority(bareTouch, 1);
  EXPECT_FALSE(silentKeys->isRegistered() || silentAccel->isRegistered() ||
               bareTouch->isRegistered());
  // A listener made without init clones into an initialised one of its kind.
  auto* raw = new EventListenerTouchOneByOne();
  gale::EventListener* copy = raw->clone();
  // Also fails on a null copy, and stops the test before the copy is used.
  ASSERT_NE(dynamic_cast<EventListenerTouchOneByOne*>(copy), nullptr);
  EXPECT_EQ(copy->getType(), gale::EventListener::Type::TOUCH_ONE_BY_ONE);
  raw->release();
}

TEST_F(InputEventsTest, MouseEventKeepsCursorHistoryInBothSpaces) {
  gale::EventMouse mouseEvent(gale::MouseEventType::MOVE);
  mouseEvent.setCursorPosition(10, 700);
  // The first position has nothing before it, so it becomes the previous and the start location
  // too.
  EXPECT_EQ(mouseEvent.getPreviousLocation(), gale::Vec2(10, 700));
  EXPECT_EQ(mouseEvent.getStartLocation(), gale::Vec2(10, 700));
  mouseEvent.setCursorPosition(15, 690);
  mouseEvent.setScrollData(1.5f, -2);
  // Current minus previous: 15 - 10 and 690 - 700.
  EXPECT_EQ(mouseEvent.getDelta(), gale::Vec2(5, -10));
  EXPECT_EQ(mouseEvent.getLocationInView(), gale::Vec2(15, 30));  // 720 - 690
  EXPECT_EQ(mouseEvent.getStartLocationInView(), gale::Vec2(10, 20));
  mouseEvent.markStartLocation();
  mouseEvent.stopPropagation();
  // A reset clears the stop flag and the scroll but keeps the cursor history, so the start marked
  // at (15, 690) survives it.
  mouseEvent.reset();
  EXPECT_FALSE(mouseEvent.isStopped());
  EXPECT_EQ(mouseEvent.getScrollY(), 0.0f);
  EXPECT_EQ(mouseEvent.getStartLocation(), gale::Vec2(15, 690));
  EXPECT_EQ(mouseEvent.getPreviousLocation(), gale::Vec2(10, 700));
}

TEST_F(InputEventsTest, TouchEventHoldsItsTouches) {
  auto* t = new Touch();
  auto* e = new EventTouch();
  // Nulls are dropped and a repeated touch is held once, so three entries leave one touch with two
  // references: the test's and the event's.
  e->setTouches({t, nullptr, t});
  EXPECT_EQ(e->getTouches().size(), 1u);
  EXPECT_EQ(t->getReferenceCount(), 2u);
  t->release();  // the event keeps it
  EXPECT_EQ(e->getTouches()[0]->getReferenceCount(), 1u);
  e->setEventCode(Code::ENDED);
  // This drops the last reference to the touch, so `t` must not be used from here on.
  e->reset();
  EXPECT_TRUE(e->getTouches().empty());
  EXPECT_EQ(e->getEventCode(), Code::BEGAN);
  e->release();
}

}  // namespace
