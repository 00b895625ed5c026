// The engine's menus: touch handling through a dispatcher (claiming, re-selection, activation
// only where the touch ends, items and menus that a callback removes and drops), the layouts'
// positions, and the refusals of grid counts, arrays and toggle indices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventTouch.h"
#include "engine/base/Touch.h"

namespace {

using gale::Menu;
using gale::MenuItem;
using gale::Node;
using gale::Value;
using gale::ValueVector;
using gale::Vec2;

// Notes when a node is destroyed.
struct DestroyedFlag : gale::NodeWatcher {
  bool destroyed = false;
  virtual ~DestroyedFlag() = default;
  void onWatchedNodeDestroyed(Node*) override { destroyed = true; }
};

// Gives each test its own dispatcher and one reusable touch event. Tests drive menus through
// `send`, the items made by `item` append their name to `calls` when activated, and the tests
// compare that list.
class MenuTest : public ::testing::Test {
 protected:
  // Nodes take the default dispatcher when they are constructed, so it has to be in place before a
  // test makes its first item or menu.
  void SetUp() override { Node::setDefaultEventDispatcher(dispatcher); }
  // The pool is emptied while the fixture still holds its references to the event and the
  // dispatcher, because the autoreleased items that die here were made with that dispatcher.
  void TearDown() override {
    Node::setDefaultEventDispatcher(nullptr);
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    event->release();
    dispatcher->release();
  }

  // An initialised item of the given size that records its activations under `name`.
  MenuItem* item(const std::string& name, float width, float height) {
    // The pool holds the item's creation reference, so an item no menu takes is still freed in
    // TearDown. `name` is captured by value because the parameter is gone by the time the callback
    // runs.
    auto* made = new MenuItem();
    made->autorelease();
    made->initWithCallback([this, name](gale::Ref*) { calls.push_back(name); });
    made->setContentSize(gale::Size(width, height));
    return made;
  }
  // One phase of touch 0 at view x (on the mid-line, view y 360 = world y 360).
  void send(gale::EventTouch::EventCode code, float x) {
    // Each BEGAN starts with a fresh Touch, and the later phases reuse it as one finger's
    // movement. A sequence has to open with BEGAN, since `touch` is empty before the first one.
    if (code == gale::EventTouch::EventCode::BEGAN) {
      auto* fresh = new gale::Touch();
      touch = gale::RefPtr<gale::Touch>(fresh);
      fresh->release();  // the fixture's RefPtr holds it
    }
    touch->setTouchInfo(0, x, 360);
    event->setEventCode(code);
    event->setTouches({touch.get()});
    dispatcher->dispatchEvent(event);
  }

  // The dispatcher and the event start with one reference each, which TearDown releases.
  gale::EventDispatcher* dispatcher = new gale::EventDispatcher();
  gale::EventTouch* event = new gale::EventTouch();
  gale::RefPtr<gale::Touch> touch;
  std::vector<std::string> calls;
};

using Code = gale::EventTouch::EventCode;

TEST_F(MenuTest, TouchesSelectAndActivateTheItemWhereTheyEnd) {
  // A at the window's centre (202.5, 360), B 150 to its right; both 100 x 40.
  MenuItem* a = item("A", 100, 40);
  MenuItem* b = item("B", 100, 40);
  b->setPosition(150, 0);
  Menu* menu = new Menu();
  ASSERT_TRUE(menu->initWithArray({a, b}));
  // The menu has to be running to receive touches; it is entered directly here, without a scene.
  menu->onEnter();
  struct Row {
    const char* name;
    std::vector<std::pair<Code, float>> steps;
    std::vector<std::string> activated;
  };
  // A covers x from 152.5 to 252.5 and B from 302.5 to 402.5, so 202 and 240 hit A, 352 hits B and
  // 10 hits neither. Ending on B without a MOVED activates nothing, because A is still the
  // selected item. A touch that begins outside is not claimed, so ending it on A has no effect.
  const Row rows[] = {
      {"on A", {{Code::BEGAN, 202}, {Code::ENDED, 240}}, {"A"}},
      {"A, ended on B", {{Code::BEGAN, 202}, {Code::ENDED, 352}}, {}},
      {"A, moved to B", {{Code::BEGAN, 202}, {Code::MOVED, 352}, {Code::ENDED, 352}}, {"B"}},
      {"A, moved back to A",
       {{Code::BEGAN, 202}, {Code::MOVED, 352}, {Code::MOVED, 202}, {Code::ENDED, 202}},
       {"A"}},
      {"cancelled", {{Code::BEGAN, 202}, {Code::CANCELLED, 202}}, {}},
      {"outside", {{Code::BEGAN, 10}, {Code::ENDED, 202}}, {}},
  };
  // The rows share one menu, so each must leave both items unselected or it would affect the next.
  for (const Row& row : rows) {
    calls.clear();
    for (const auto& step : row.steps) send(step.first, step.second);
    EXPECT_EQ(calls, row.activated) << row.name;
    EXPECT_FALSE(a->isSelected() || b->isSelected()) << row.name;
  }
  // Selection follows the touch.
  send(Code::BEGAN, 202);
  EXPECT_TRUE(a->isSelected());
  send(Code::MOVED, 352);
  EXPECT_FALSE(a->isSelected());
  EXPECT_TRUE(b->isSelected());
  send(Code::CANCELLED, 352);
  // A menu disabled while a touch goes on activates nothing when it ends.
  calls.clear();
  send(Code::BEGAN, 202);
  // The touch was claimed while the menu was enabled, so its end still has to deselect A although
  // it must not activate it.
  menu->setEnabled(false);
  send(Code::ENDED, 202);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(a->isSelected());
  menu->setEnabled(true);
  // A disabled menu claims nothing; neither does one that stopped running.
  menu->setEnabled(false);
  calls.clear();
  send(Code::BEGAN, 202);
  send(Code::ENDED, 202);
  menu->setEnabled(true);
  menu->onExit();
  send(Code::BEGAN, 202);
  send(Code::ENDED, 202);
  EXPECT_TRUE(calls.empty());
  // The items outlive the menu, as the pool still holds them until TearDown.
  menu->release();
}

// Checks lifetimes when a callback drops the last outside reference to its own menu. The dispatch
// has to keep the menu and the item alive until the callback returns, and let go of them before
// `send` returns.
TEST_F(MenuTest, ACallbackThatRemovesAndDropsItsMenuFinishesAndTheMenuGoesAfterIt) {
  Node* scene = new Node();
  scene->onEnter();
  Menu* menu = new Menu();
  // Made without `item`, whose autorelease would keep it alive until TearDown and hide the moment
  // it is destroyed.
  auto* removing = new MenuItem();
  removing->setContentSize(gale::Size(100, 40));
  DestroyedFlag menuGone, itemGone;
  bool ranToTheEnd = false;
  removing->initWithCallback([&](gale::Ref* sender) {
    menu->removeFromParent();  // the scene's reference goes: nothing else holds the menu
    EXPECT_FALSE(menuGone.destroyed);
    EXPECT_FALSE(itemGone.destroyed);
    EXPECT_EQ(sender, removing);
    EXPECT_FALSE(removing->isRunning());
    ranToTheEnd = true;
  });
  ASSERT_TRUE(menu->initWithArray({removing}));
  // From here the menu alone owns the item. The release after addChild does the same for the menu,
  // leaving it to the scene.
  removing->release();
  scene->addChild(menu);
  menu->release();
  menu->addWatcher(&menuGone);
  removing->addWatcher(&itemGone);
  send(Code::BEGAN, 202);
  send(Code::ENDED, 202);
  EXPECT_TRUE(ranToTheEnd);
  // The pool has not been emptied yet, so both nodes must have gone by plain reference counting
  // during the ENDED dispatch.
  EXPECT_TRUE(menuGone.destroyed);
  EXPECT_TRUE(itemGone.destroyed);
  scene->onExit();
  scene->release();
}

// Lists positions in the order of `items`, which stays the same whatever order the menu keeps its
// children in.
std::vector<Vec2> positionsOf(const std::vector<MenuItem*>& items) {
  std::vector<Vec2> out;
  for (MenuItem* i : items) out.push_back(i->getPosition());
  return out;
}

TEST_F(MenuTest, LayoutsPlaceItemsAroundTheOrigin) {
  std::vector<MenuItem*> items = {item("a", 100, 20), item("b", 60, 40), item("c", 80, 10)};
  Menu* menu = new Menu();
  ASSERT_TRUE(menu->initWithArray({items[0], items[1], items[2]}));
  // The second count is a floating-point value, which is accepted because it is whole.
  const ValueVector twoOne{Value(2), Value(1.0)};
  struct Row {
    const char* name;
    std::function<void()> align;
    std::vector<Vec2> expected;
  };
  // Vertical: heights 20, 40 and 10 with two gaps of 5 make 80, so the top is at 40 and the
  // centres at 30, -5 and -35. Columns 2, 1 means two items in the first line and one in the next:
  // the first line is 100 + 5 + 60 = 165 wide, so a's centre is at -82.5 + 50 = -32.5. Rows 2, 1
  // stacks a and b in the first column and puts c in the second.
  const Row rows[] = {
      {"vertical", [&] { menu->alignItemsVertically(); }, {{0, 30}, {0, -5}, {0, -35}}},
      {"vertical 0",
       [&] { menu->alignItemsVerticallyWithPadding(0); },
       {{0, 25}, {0, -5}, {0, -30}}},
      {"horizontal", [&] { menu->alignItemsHorizontally(); }, {{-75, 0}, {10, 0}, {85, 0}}},
      {"columns 2, 1",
       [&] { menu->alignItemsInColumnsWithArray(twoOne); },
       {{-32.5f, 7.5f}, {52.5f, 7.5f}, {0, -22.5f}}},
      {"rows 2, 1",
       [&] { menu->alignItemsInRowsWithArray(twoOne); },
       {{-42.5f, 22.5f}, {-42.5f, -12.5f}, {52.5f, 0}}},
      {"b scaled -2",
       [&] {
         // The size used is the absolute scale times the height, 2 * 40 = 80. The total becomes
         // 120, so a moves up to 60 - 10 = 50; a signed height would make the items overlap.
         items[1]->setScale(-2);
         menu->alignItemsVertically();
         items[1]->setScale(1);
       },
       {{0, 50}, {0, -5}, {0, -55}}},
  };
  for (const Row& row : rows) {
    row.align();
    EXPECT_EQ(positionsOf(items), row.expected) << row.name;
  }
  // Counts that do not fit the three children leave the layout as it was.
  const std::vector<Vec2> before = positionsOf(items);
  // Several entries add up to 3 and must fail for another reason: a zero count, fractions, text, a
  // negative number or a boolean. The value 3.0000001 becomes exactly 3 in single precision, so
  // the test for a whole number has to be made in double.
  const ValueVector refused[] = {
      {Value(3), Value(1)},
      {Value(1), Value(1)},
      {Value(2), Value(1), Value(0)},
      {Value(1.5), Value(1.5)},
      {Value("2"), Value("1")},
      {Value(-1), Value(4)},
      {},
      {Value(true), Value(2)},
      {Value(1e300)},
      {Value(3.0000001)},
  };
  for (const ValueVector& counts : refused) {
    menu->alignItemsInColumnsWithArray(counts);
    menu->alignItemsInRowsWithArray(counts);
    EXPECT_EQ(positionsOf(items), before) << counts.size();
  }
  menu->release();
}

// The array is taken as a whole or not at all: one item that already has a parent, or the same
// item twice, leaves the free item without a parent. The same menu can then be initialised again
// with a valid array.
TEST_F(MenuTest, InitWithArrayRefusesItemsItCannotAdd) {
  MenuItem* free = item("free", 1, 1);
  MenuItem* taken = item("taken", 1, 1);
  Menu* owner = new Menu();
  ASSERT_TRUE(owner->initWithArray({taken}));
  Menu* menu = new Menu();
  EXPECT_FALSE(menu->initWithArray({free, taken}));
  EXPECT_FALSE(menu->initWithArray({free, free}));
  EXPECT_EQ(menu->getChildrenCount(), 0);
  EXPECT_EQ(free->getParent(), nullptr);
  EXPECT_FALSE(menu->isEnabled());
  EXPECT_TRUE(menu->initWithArray({free}));
  EXPECT_EQ(free->getParent(), menu);
  menu->release();
  owner->release();
}

TEST_F(MenuTest, TogglesCycleAndRefuseIndicesOutsideTheirItems) {
  auto* toggle = new gale::MenuItemToggle();
  int called = 0;
  toggle->initWithCallback([&](gale::Ref*) { ++called; });
  toggle->activate();  // no sub-items: the callback still runs
  EXPECT_EQ(called, 1);
  EXPECT_EQ(toggle->getSelectedItem(), nullptr);
  // There is no item at index 0 yet, and the index still reads 0 afterwards.
  toggle->setSelectedIndex(0);
  EXPECT_EQ(toggle->getSelectedIndex(), 0u);
  MenuItem* on = item("on", 30, 10);
  MenuItem* off = item("off", 40, 12);
  toggle->addSubItem(on);
  toggle->addSubItem(off);
  std::vector<unsigned> seen;
  toggle->setCallback([&](gale::Ref*) { seen.push_back(toggle->getSelectedIndex()); });
  // The index starts at 0 and wraps after the second item. The callback runs after the change, so
  // it sees 1, 0, 1.
  for (int i = 0; i < 3; ++i) toggle->activate();
  EXPECT_EQ(seen, (std::vector<unsigned>{1, 0, 1}));
  // Only the selected sub-item is a child of the toggle, and the toggle takes over that item's
  // content size.
  EXPECT_EQ(toggle->getChildrenCount(), 1);
  EXPECT_EQ(off->getParent(), toggle);
  EXPECT_EQ(on->getParent(), nullptr);
  EXPECT_EQ(toggle->getContentSize(), gale::Size(40, 12));
  // Valid indices are 0 and 1, so this is refused and the selection stays.
  toggle->setSelectedIndex(2);
  EXPECT_EQ(toggle->getSelectedIndex(), 1u);
  // Replacing the list starts again at index 0 and detaches the old selected item, which is no
  // longer in it.
  toggle->setSubItems(gale::Vector<MenuItem*>{on});
  EXPECT_EQ(toggle->getSelectedIndex(), 0u);
  EXPECT_EQ(on->getParent(), toggle);
  EXPECT_EQ(off->getParent(), nullptr);
  toggle->release();
}

TEST(MenuItemFontTest, TheDirectorsResetRestoresTheClassWideFont) {
  // The director has to exist for destroyInstance to have something to take down. The font
  // settings belong to the class, so without the reset they would carry over into later tests.
  gale::Director::getInstance();
  gale::MenuItemFont::setFontSize(40);
  gale::MenuItemFont::setFontName("Liberation Mono");
  gale::MenuItemFont::setFontSize(-1);  // refused
  EXPECT_EQ(gale::MenuItemFont::getFontSize(), 40);
  gale::Director::destroyInstance();  // what a restart takes down
  EXPECT_EQ(gale::MenuItemFont::getFontSize(), 32);
  EXPECT_EQ(gale::MenuItemFont::getFontName(), "Arial");
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
}

}  // namespace
