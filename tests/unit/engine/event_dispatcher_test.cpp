/*
 * Custom events are sent through an EventDispatcher to check which listeners run, in what order,
 * and who still holds a reference afterwards. Listeners built by recorder() append a tag to the
 * shared calls list, so comparing that list shows both the order and that nobody else was called.
 * The fixture keeps one reference to such a listener and the dispatcher adds another while it is
 * registered, so a count of 2 means registered and 1 means let go. Several tests change
 * registrations from inside a running callback, where removal works at once but an added listener
 * waits for a later dispatch.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"

namespace {

using gale::Event;
using gale::EventCustom;
using gale::EventDispatcher;
using gale::EventListener;
using gale::EventListenerCustom;

// Each test gets a fresh fixture, so no listener or tag carries over. The dispatcher is a separate
// object, and tests call it directly.
class EventDispatcherTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The dispatcher goes first, while the fixture still holds the listeners and nodes it refers
    // to. Clearing the pool then drops the references that create() left there; owned and nodes
    // let go later, when the fixture is destroyed.
    dispatcher->release();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  // A node that has entered (its scene-graph listeners take part), kept by the fixture.
  gale::Node* runningNode() {
    gale::Node* node = gale::Node::create();
    // No scene runs here, so the node is entered by hand.
    node->onEnter();
    nodes.pushBack(node);
    return node;
  }

  // A listener on `name` that appends `tag` to `calls`, created with new (count 1, ours).
  EventListenerCustom* recorder(const std::string& name, const std::string& tag,
                                std::function<void()> extra = nullptr) {
    // The tag is logged before extra runs, so when extra dispatches another event the outer tag
    // comes before the inner one. The callback copies tag and extra, but whatever extra captured
    // by reference must outlive the dispatches.
    auto* listener = new EventListenerCustom();
    listener->init(name, [this, tag, extra](EventCustom*) {
      calls.push_back(tag);
      if (extra) extra();
    });
    // The deleter calls release() rather than delete, because the dispatcher may hold a reference
    // too. Entries follow the order of the recorder() calls, and tests rely on that when they use
    // owned[0] and the like.
    owned.emplace_back(listener, [](EventListenerCustom* l) { l->release(); });
    return listener;
  }

  gale::Vector<gale::Node*> nodes;
  // Created with a count of 1, which TearDown gives back.
  EventDispatcher* dispatcher = new EventDispatcher();
  std::vector<std::string> calls;
  // Declared last, so it is destroyed first: the callbacks point into the fixture and are let go
  // before calls and nodes.
  std::vector<std::unique_ptr<EventListenerCustom, void (*)(EventListenerCustom*)>> owned;
};

// Lower numbers run first, scene-graph listeners sit between the negative and the positive ones,
// and equal priorities keep their registration order: -7, -2, scene, 1, 1, 5. The listener at -100
// would lead, but it listens to another name.
TEST_F(EventDispatcherTest, FixedPrioritiesAscendWithSceneGraphBetweenNegativeAndPositive) {
  dispatcher->addEventListenerWithFixedPriority(recorder("e", "p5"), 5);
  dispatcher->addEventListenerWithFixedPriority(recorder("e", "n2"), -2);
  dispatcher->addEventListenerWithSceneGraphPriority(recorder("e", "scene"), runningNode());
  dispatcher->addEventListenerWithFixedPriority(recorder("e", "p1-first"), 1);
  dispatcher->addEventListenerWithFixedPriority(recorder("e", "n7"), -7);
  dispatcher->addEventListenerWithFixedPriority(recorder("e", "p1-second"), 1);
  dispatcher->addEventListenerWithFixedPriority(recorder("other", "other"), -100);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"n7", "n2", "scene", "p1-first", "p1-second", "p5"}));

  calls.clear();
  // The indexes follow the recorder() calls above: 0 is p5, 1 is n2 and 2 is scene. Moving p5 from
  // 5 to -10 puts it ahead of n7; had the scene listener accepted 3, it would now run after
  // p1-second.
  dispatcher->setPriority(owned[0].get(), -10);  // p5 now first
  dispatcher->setPriority(owned[2].get(), 3);    // scene-graph listener: refused
  dispatcher->setPriority(owned[1].get(), 0);    // 0 refused
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"p5", "n7", "n2", "scene", "p1-first", "p1-second"}));
}

// A callback may remove its own listener and give up the last outside reference while it is still
// running. The listener is made by hand because the callback releases it; recorder() would make
// the fixture release it a second time.
TEST_F(EventDispatcherTest, ListenerRemovedDuringItsOwnDispatch) {
  auto state = std::make_shared<int>(0);  // lives as long as the listener's callback
  std::weak_ptr<int> alive = state;
  auto* self = new EventListenerCustom();
  self->init("e", [this, state, &self](EventCustom*) {
    calls.push_back("self");
    dispatcher->removeEventListener(self);
    EXPECT_FALSE(self->isRegistered());
    self->release();  // our own reference: the dispatch still holds the listener
    self = nullptr;
  });
  // From here the callback's copy is the only owner of the int, so alive expires exactly when the
  // callback is destroyed.
  state.reset();
  dispatcher->addEventListenerWithFixedPriority(self, -1);
  dispatcher->addEventListenerWithFixedPriority(recorder("e", "after"), 1);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "after"}));
  EXPECT_TRUE(alive.expired());  // freed once the dispatch gave its references back
  // Only "after" is left, so its tag is added a second time.
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "after", "after"}));
}

// A listener removed before its turn is skipped in the same dispatch, while one added during a
// dispatch has to wait for the next, even if its priority would put it first.
TEST_F(EventDispatcherTest, RemovalAndAdditionDuringDispatch) {
  EventListenerCustom* late = recorder("e", "late");
  EventListenerCustom* added = recorder("e", "added");
  EventListenerCustom* remover = recorder("e", "remover", [&] {
    dispatcher->removeEventListener(late);
    dispatcher->addEventListenerWithFixedPriority(added, -50);  // would come first
    EXPECT_TRUE(added->isRegistered());
    EXPECT_TRUE(dispatcher->hasEventListener("e"));
  });
  dispatcher->addEventListenerWithFixedPriority(remover, 1);
  dispatcher->addEventListenerWithFixedPriority(late, 2);
  EXPECT_EQ(late->getReferenceCount(), 2u);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"remover"}));
  EXPECT_EQ(late->getReferenceCount(), 1u);  // the dispatcher gave its reference back

  calls.clear();
  // Without this the remover would run again and try to register "added" a second time. With late
  // already gone, "added" is the only listener left.
  dispatcher->removeEventListener(remover);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}

// The convenience call registers the callback at priority 1, with the event name as the listener's
// ID. The user data arrives as the same pointer, and dispatch calls the listener before it
// returns, so a local variable can serve as payload.
TEST_F(EventDispatcherTest, CustomEventCarriesNameAndUserData) {
  int payload = 42;
  std::string seenName;
  void* seenData = nullptr;
  EventListenerCustom* listener =
      dispatcher->addCustomEventListener("game_on_show", [&](EventCustom* event) {
        seenName = event->getEventName();
        seenData = event->getUserData();
      });
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->getFixedPriority(), 1);
  EXPECT_EQ(listener->getListenerID(), "game_on_show");
  dispatcher->dispatchCustomEvent("game_on_show", &payload);
  EXPECT_EQ(seenName, "game_on_show");
  EXPECT_EQ(seenData, &payload);

  // A plain event of the custom type has no name: it reaches nobody.
  seenName.clear();
  auto* plain = new Event(Event::Type::CUSTOM);
  dispatcher->dispatchEvent(plain);
  plain->release();
  EXPECT_TRUE(seenName.empty());

  // An empty callback is a valid listener that receives nothing.
  EXPECT_NE(dispatcher->addCustomEventListener("quiet", nullptr), nullptr);
  EXPECT_TRUE(dispatcher->hasEventListener("quiet"));
  dispatcher->dispatchCustomEvent("quiet");
}

// Hooks are chosen by event type, not by name, and run whether or not a listener exists.
TEST_F(EventDispatcherTest, HooksRunAroundDispatchesOfTheirType) {
  dispatcher->addEventListenerWithFixedPriority(recorder("e", "listener"), 1);
  dispatcher->setBeforeDispatchEventHook(Event::Type::CUSTOM,
                                         [this](Event*) { calls.push_back("before"); });
  dispatcher->setAfterDispatchEventHook(Event::Type::CUSTOM, [this](Event* event) {
    // The cast relies on each CUSTOM event dispatched in this test being an EventCustom. A plain
    // Event of that type, as in the previous test, must not reach this hook.
    calls.push_back("after:" + static_cast<EventCustom*>(event)->getEventName());
  });
  dispatcher->setBeforeDispatchEventHook(Event::Type::TOUCH,
                                         [this](Event*) { calls.push_back("touch"); });
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"before", "listener", "after:e"}));
  // A name nobody listens to still reaches the hooks.
  calls.clear();
  dispatcher->dispatchCustomEvent("nobody");
  EXPECT_EQ(calls, (std::vector<std::string>{"before", "after:nobody"}));

  calls.clear();
  auto* touch = new Event(Event::Type::TOUCH);
  dispatcher->dispatchEvent(touch);
  touch->release();
  EXPECT_EQ(calls, (std::vector<std::string>{"touch"}));

  calls.clear();
  // A null function takes the hook away; the after hook is set separately and stays.
  dispatcher->setBeforeDispatchEventHook(Event::Type::CUSTOM, nullptr);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"listener", "after:e"}));
}

// Three ways of silencing a listener: stopping the event, disabling the listener or the whole
// dispatcher, and pausing the node it belongs to.
TEST_F(EventDispatcherTest, StopPropagationDisabledAndPausedListeners) {
  EventListenerCustom* stopper = recorder("e", "stopper");
  gale::Node* target = runningNode();
  dispatcher->addEventListenerWithFixedPriority(recorder("e", "first"), -1);
  dispatcher->addEventListenerWithSceneGraphPriority(recorder("e", "scene"), target);
  dispatcher->addEventListenerWithFixedPriority(stopper, 1);
  dispatcher->addEventListenerWithFixedPriority(recorder("e", "never"), 2);
  auto* event = new EventCustom("e");
  // A second init() swaps the recorder's callback while the listener is already registered, so
  // that it can stop the event. Its priority of 1 lets "first" and "scene" run before it and cuts
  // off "never" at 2.
  stopper->init("e", [&](EventCustom* e) {
    calls.push_back("stopper");
    e->stopPropagation();
  });
  dispatcher->dispatchEvent(event);
  EXPECT_TRUE(event->isStopped());
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "scene", "stopper"}));

  calls.clear();
  // The same event object is sent again, so its stopped mark has to be cleared first.
  event->reset();
  // Disabled, the stopper is passed over and cannot stop the event, so "never" is reached this
  // time.
  stopper->setEnabled(false);
  dispatcher->pauseEventListenersForTarget(target);
  dispatcher->dispatchEvent(event);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "never"}));

  calls.clear();
  dispatcher->resumeEventListenersForTarget(target);
  dispatcher->setEnabled(false);
  dispatcher->dispatchEvent(event);
  EXPECT_TRUE(calls.empty());
  dispatcher->setEnabled(true);
  // The scene listener is back because its node was resumed, but the stopper is still disabled:
  // enabling the dispatcher does not enable single listeners.
  dispatcher->dispatchEvent(event);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "scene", "never"}));
  event->release();
}

// Removal by node, by name, by type and of everything, each giving back the dispatcher's
// reference.
TEST_F(EventDispatcherTest, BulkRemovalAndReferences) {
  EventListenerCustom* a = recorder("a", "a");
  EventListenerCustom* b = recorder("b", "b");
  EventListenerCustom* scene = recorder("a", "scene");
  gale::Node* target = runningNode();
  dispatcher->addEventListenerWithFixedPriority(a, 1);
  dispatcher->addEventListenerWithFixedPriority(b, 1);
  dispatcher->addEventListenerWithSceneGraphPriority(scene, target);
  EXPECT_EQ(a->getReferenceCount(), 2u);

  // Both a and scene listen to "a", but only scene belongs to the node, so a stays for the removal
  // by name.
  dispatcher->removeEventListenersForTarget(target);
  EXPECT_FALSE(scene->isRegistered());
  EXPECT_EQ(scene->getReferenceCount(), 1u);
  dispatcher->removeCustomEventListeners("a");
  EXPECT_FALSE(dispatcher->hasEventListener("a"));
  EXPECT_TRUE(dispatcher->hasEventListener("b"));
  dispatcher->removeEventListenersForType(EventListener::Type::CUSTOM);
  EXPECT_FALSE(dispatcher->hasEventListener("b"));
  EXPECT_EQ(b->getReferenceCount(), 1u);

  // A removed listener can be registered again.
  dispatcher->addEventListenerWithFixedPriority(a, 1);
  dispatcher->removeAllEventListeners();
  EXPECT_EQ(a->getReferenceCount(), 1u);
  dispatcher->dispatchCustomEvent("a");
  EXPECT_TRUE(calls.empty());
}

// Refused registrations leave the listener unregistered and its count unchanged.
TEST_F(EventDispatcherTest, RefusesBadRegistrations) {
  // Without init() it has neither a name nor a callback, so it can be neither registered nor
  // cloned.
  auto* uninitialised = new EventListenerCustom();
  dispatcher->addEventListenerWithFixedPriority(uninitialised, 1);
  EXPECT_FALSE(uninitialised->isRegistered());
  EXPECT_EQ(uninitialised->getReferenceCount(), 1u);
  EXPECT_EQ(uninitialised->clone(), nullptr);
  uninitialised->release();

  EventListenerCustom* listener = recorder("e", "x");
  dispatcher->addEventListenerWithFixedPriority(listener, 0);
  dispatcher->addEventListenerWithFixedPriority(nullptr, 1);
  dispatcher->addEventListenerWithSceneGraphPriority(listener, nullptr);
  EXPECT_FALSE(listener->isRegistered());
  dispatcher->addEventListenerWithFixedPriority(listener, 1);
  dispatcher->addEventListenerWithFixedPriority(listener, 2);  // already registered
  // Counts the fixture and one registration; a second accepted registration would have made it 3.
  EXPECT_EQ(listener->getReferenceCount(), 2u);
  dispatcher->dispatchEvent(nullptr);
  EXPECT_EQ(EventListenerCustom::create("", nullptr), nullptr);
}

TEST_F(EventDispatcherTest, CloneKeepsKindAndCallback) {
  EventListenerCustom* original = recorder("e", "shared");
  EventListenerCustom* copy = original->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->getListenerID(), "e");
  dispatcher->addEventListenerWithFixedPriority(copy, 1);
  // Only the copy is registered, so the single tag shows that it carries the original's callback.
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"shared"}));
}

// A removal made in a nested dispatch must not free a listener that the outer dispatch is still
// running.
TEST_F(EventDispatcherTest, NestedDispatchAppliesChangesWhenTheOutermostEnds) {
  EventListenerCustom* inner = recorder("inner", "inner", [&] {
    // The index is looked up when the callback runs, after the swap below. The outer listener does
    // not exist yet at this point, so it cannot be captured by name.
    dispatcher->removeEventListener(owned[0].get());  // "outer", still running
  });
  EventListenerCustom* outer = recorder("outer", "outer", [&] {
    dispatcher->dispatchCustomEvent("inner");
    EXPECT_TRUE(dispatcher->hasEventListener("inner"));
  });
  std::swap(owned[0], owned[1]);  // owned[0] is now "outer"
  dispatcher->addEventListenerWithFixedPriority(outer, 1);
  dispatcher->addEventListenerWithFixedPriority(inner, 1);
  dispatcher->dispatchCustomEvent("outer");
  EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_FALSE(dispatcher->hasEventListener("outer"));
  // The dispatcher's reference is back once the outer dispatch has ended, leaving the fixture's.
  EXPECT_EQ(outer->getReferenceCount(), 1u);
}

// The recursive flag decides whether a call stops at the given node or takes in its whole subtree.
// The results also show that a deeper node hears the event before its ancestor.
TEST_F(EventDispatcherTest, PauseResumeAndRemoveWalkDescendantsWhenRecursive) {
  gale::Node* parent = gale::Node::create();
  gale::Node* child = gale::Node::create();
  gale::Node* grandChild = gale::Node::create();
  parent->addChild(child);
  child->addChild(grandChild);
  parent->onEnter();
  dispatcher->addEventListenerWithSceneGraphPriority(recorder("e", "parent"), parent);
  dispatcher->addEventListenerWithSceneGraphPriority(recorder("e", "child"), child);
  dispatcher->addEventListenerWithSceneGraphPriority(recorder("e", "grandChild"), grandChild);

  dispatcher->pauseEventListenersForTarget(parent);  // the node alone
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"grandChild", "child"}));

  calls.clear();
  dispatcher->pauseEventListenersForTarget(parent, true);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_TRUE(calls.empty());

  // Starting at child leaves the parent paused, so only the two lower nodes answer.
  dispatcher->resumeEventListenersForTarget(child, true);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"grandChild", "child"}));

  calls.clear();
  dispatcher->removeEventListenersForTarget(child, true);
  // Resuming from the parent would wake the whole subtree, so the lone "parent" shows that the
  // listeners below were really removed.
  dispatcher->resumeEventListenersForTarget(parent, true);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"parent"}));
}

// Pausing and resuming a node reach the listeners registered on it while a dispatch runs, and
// no longer reach one that was removed, even when it is registered again on another node.
TEST_F(EventDispatcherTest, PausingANodeReachesItsListenersAsRegisteredNow) {
  gale::Node* node = runningNode();
  gale::Node* other = runningNode();
  EventListenerCustom* moved = recorder("e", "moved");
  EventListenerCustom* late = recorder("e", "late");
  dispatcher->addEventListenerWithSceneGraphPriority(moved, node);
  dispatcher->addEventListenerWithSceneGraphPriority(
      recorder("f", "adder",
               [&] {
                 // Registered while "f" is being dispatched, then paused before that dispatch
                 // ends. The pause has to last, so late stays silent when "e" is sent below.
                 dispatcher->addEventListenerWithSceneGraphPriority(late, node);
                 // Still waiting to join the lists: the node's pause reaches it.
                 dispatcher->pauseEventListenersForTarget(node);
               }),
      other);
  dispatcher->dispatchCustomEvent("f");
  dispatcher->removeEventListener(moved);
  // From now on moved belongs to other. Pausing other must silence it, and resuming node must not
  // wake it through its earlier registration.
  dispatcher->addEventListenerWithSceneGraphPriority(moved, other);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"adder", "moved"}));

  calls.clear();
  dispatcher->pauseEventListenersForTarget(other);
  dispatcher->resumeEventListenersForTarget(node);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"late"}));

  calls.clear();
  // Takes late away but not moved, which was on this node only before.
  dispatcher->removeEventListenersForTarget(node);
  dispatcher->resumeEventListenersForTarget(other);
  dispatcher->dispatchCustomEvent("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"moved"}));
}

}  // namespace

// What the registration observer hears: each listener once when it becomes registered and once
// when it stops (removed, even from inside a dispatch; dropped with its node; its dispatcher
// destroyed), always while the dispatcher still holds it; refused registrations say nothing.
std::vector<std::pair<EventListener*, bool>>& heard() {
  // The observer's lambda captures nothing and reaches the record through this function. The
  // entries are plain pointers that hold no reference and are only compared by address.
  static std::vector<std::pair<EventListener*, bool>> events;
  return events;
}

TEST_F(EventDispatcherTest, RegistrationObserverHearsEveryRegistrationAndItsEnd) {
  heard().clear();
  // Set on the class, so it also hears the second dispatcher created further down.
  EventDispatcher::setRegistrationObserver([](EventListener* listener, bool registered) {
    // The dispatcher's reference is still there when a registration ends.
    EXPECT_GE(listener->getReferenceCount(), 2u);
    heard().emplace_back(listener, registered);
  });
  using Heard = std::vector<std::pair<EventListener*, bool>>;

  EventListenerCustom* fixed = recorder("e", "fixed");
  dispatcher->addEventListenerWithFixedPriority(fixed, 1);
  dispatcher->addEventListenerWithFixedPriority(fixed, 2);  // already registered: refused
  EventListenerCustom* late = recorder("e", "late");
  EventListenerCustom* adder = recorder("e", "adder", [&] {
    if (!late->isRegistered()) dispatcher->addEventListenerWithFixedPriority(late, 3);
    dispatcher->removeEventListener(fixed);
  });
  dispatcher->addEventListenerWithFixedPriority(adder, -1);
  dispatcher->dispatchCustomEvent("e");
  // The refused second registration of fixed leaves no entry. late is reported as soon as the
  // adder registers it, and fixed as soon as it is removed, both in the middle of the dispatch.
  EXPECT_EQ(heard(), (Heard{{fixed, true}, {adder, true}, {late, true}, {fixed, false}}));

  heard().clear();
  gale::Node* node = gale::Node::create();
  node->retain();
  EventListenerCustom* onNode = recorder("e", "node");
  dispatcher->addEventListenerWithSceneGraphPriority(onNode, node);
  // Gives back the reference taken above, so only the pool's is left and clearing the pool
  // destroys the node.
  node->release();
  gale::PoolManager::getInstance()->getCurrentPool()->clear();  // destroyed: its listeners go
  EXPECT_EQ(heard(), (Heard{{onNode, true}, {onNode, false}}));

  heard().clear();
  auto* other = new EventDispatcher();
  EventListenerCustom* held = recorder("e", "held");
  other->addEventListenerWithFixedPriority(held, 1);
  // This was the only reference, so the dispatcher is destroyed with held still registered, and
  // that counts as the end of its registration.
  other->release();
  EXPECT_EQ(heard(), (Heard{{held, true}, {held, false}}));

  // late and adder are still registered, so without this the observer would also hear TearDown
  // release the dispatcher, as well as the tests that run later.
  EventDispatcher::setRegistrationObserver(nullptr);
}
