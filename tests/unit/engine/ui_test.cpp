// The user-interface engine classes without a window: the edit box's editing rules through the
// input-method dispatcher, the widget's layout, focus bookkeeping, cloning and event listener,
// and the helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/IMEDispatcher.h"
#include "engine/ui/UIEditBox.h"
#include "engine/ui/UIHelper.h"
#include "engine/ui/UIWidget.h"

namespace {

using gale::IMEDispatcher;
using gale::KeyCode;
using gale::Size;
using gale::Vec2;
using gale::ui::EditBox;
using gale::ui::Widget;

// Records what an edit box reports; a Ref, so the box keeps it alive while it is the delegate.
class Recorder : public gale::Ref, public gale::ui::EditBoxDelegate {
 public:
  void editBoxEditingDidBegin(EditBox*) override { heard.push_back("began"); }
  void editBoxEditingDidEnd(EditBox* box) override {
    heard.push_back(std::string("ended ") + box->getText());
  }
  void editBoxTextChanged(EditBox*, const std::string& text) override {
    heard.push_back("changed " + text);
  }
  void editBoxReturn(EditBox*) override { heard.push_back("return"); }
  std::vector<std::string> heard;
};

// Boxes and widgets made by create() belong to the autorelease pool, which TearDown empties, so
// their pointers stay good to the end of a test unless it clears the pool itself.
class UiTest : public ::testing::Test {
 protected:
  void TearDown() override { gale::PoolManager::getInstance()->getCurrentPool()->clear(); }
  EditBox* box() { return EditBox::create(Size(100, 30), nullptr); }
  IMEDispatcher* ime = IMEDispatcher::sharedDispatcher();
};

TEST_F(UiTest, TypingFollowsTheModeTheMaximumLengthInCodePointsAndTheEditingKeys) {
  // A maximum of 0 sets no limit, so the first row passes whole. With a limit of 3, four euro
  // signs of three bytes each are cut to three signs, nine bytes; a limit in bytes would fail the
  // row. DECIMAL keeps the point that NUMERIC drops, and neither keeps the minus sign.
  const struct {
    EditBox::InputMode mode;
    int maxLength;
    const char* typed;
    const char* text;
  } cases[] = {
      {EditBox::InputMode::ANY, 0, "h\xC3\xA9llo w", "h\xC3\xA9llo w"},
      {EditBox::InputMode::ANY, 3, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
      {EditBox::InputMode::NUMERIC, 0, "a1.2-3", "123"},
      {EditBox::InputMode::DECIMAL, 0, "a1.2-3", "1.23"},
      {EditBox::InputMode::PHONE_NUMBER, 0, "+1 (2)x#", "+1 (2)#"},
      {EditBox::InputMode::SINGLE_LINE, 0, "a\tb", "ab"},
  };
  for (const auto& c : cases) {
    EditBox* b = box();
    b->setInputMode(c.mode);
    b->setMaxLength(c.maxLength);
    b->openKeyboard();
    // The length is in bytes: 8 for the seven characters of the first row.
    ime->dispatchInsertText(c.typed, std::string(c.typed).size());
    EXPECT_STREQ(b->getText(), c.text) << c.typed;
    b->closeKeyboard();
  }
  // Backspace takes the last code point; Enter ends with return, Escape without.
  auto* recorder = new Recorder();
  EditBox* b = box();
  b->setDelegate(recorder);
  // Must follow setDelegate, where the box takes its own reference; after this the box alone keeps
  // the recorder alive.
  recorder->release();
  b->openKeyboard();
  ime->dispatchCharacter(0x1F600);
  ime->dispatchCharacter('x');
  ime->dispatchCharacter(0xD800);  // no character
  ime->dispatchKeyPress(KeyCode::BACKSPACE);
  ime->dispatchKeyPress(KeyCode::DELETE);  // nothing follows the end of the text
  ime->dispatchKeyPress(KeyCode::SPACE);   // no editing key: its character comes apart
  EXPECT_EQ(ime->getContentText(), "\xF0\x9F\x98\x80");
  ime->dispatchKeyPress(KeyCode::NUMPAD_ENTER);
  ime->dispatchCharacter('y');  // nobody edits
  b->openKeyboard();
  ime->dispatchKeyPress(KeyCode::ESCAPE);
  // Each accepted edit reports the whole text, so two characters and one backspace give three
  // changes. Enter reports the end before the return. The second session starts with the text the
  // first one left.
  EXPECT_EQ(recorder->heard, (std::vector<std::string>{
                                 "began", "changed \xF0\x9F\x98\x80", "changed \xF0\x9F\x98\x80x",
                                 "changed \xF0\x9F\x98\x80", "ended \xF0\x9F\x98\x80", "return",
                                 "began", "ended \xF0\x9F\x98\x80"}));
}

TEST_F(UiTest, OneBoxEditsAtATimeAndADisabledBoxEditsNot) {
  EditBox* first = box();
  EditBox* second = box();
  first->openKeyboard();
  second->openKeyboard();
  EXPECT_FALSE(first->isEditing());
  EXPECT_TRUE(second->isEditing());
  second->setEnabled(false);
  EXPECT_FALSE(second->isEditing());
  second->openKeyboard();
  EXPECT_FALSE(second->isEditing());
  EXPECT_EQ(ime->getAttachedDelegate(), nullptr);
  // A box that dies while editing leaves the dispatcher without it.
  first->retain();
  first->openKeyboard();
  first->release();
  // The retain and release cancel out, so the pool's reference is the last one and clearing the
  // pool destroys the box in the middle of its editing.
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  EXPECT_EQ(ime->getAttachedDelegate(), nullptr);
  // With nobody attached this must do nothing; a pointer left to the dead box would be used here.
  ime->dispatchInsertText("z", 1);
}

TEST_F(UiTest, PasswordShowsBulletsAndThePlaceholderShowsWhileEmpty) {
  EditBox* b = box();
  b->setText("\xC3\xA9t\xC3\xA9");
  EXPECT_FALSE(b->isPlaceholderShown());
  b->setInputFlag(EditBox::InputFlag::PASSWORD);
  // One bullet for each code point: the text has three, in five bytes.
  EXPECT_EQ(b->getDisplayedText(), "\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F");
  b->setText(nullptr);
  EXPECT_TRUE(b->isPlaceholderShown());
  EXPECT_STREQ(b->getText(), "");
}

TEST_F(UiTest, WidgetLayoutFocusCloneAndEvents) {
  Widget* parent = Widget::create();
  parent->setContentSize(Size(200, 100));
  Widget* w = Widget::create();
  parent->addChild(w);
  w->setContentSize(Size(50, 20));
  w->setPosition(Vec2(100, 50));
  // The position is the widget's middle and y grows upwards: left is 100 - 50 / 2 = 75, top is 50
  // + 20 / 2 = 60.
  EXPECT_FLOAT_EQ(w->getLeftBoundary(), 75);
  EXPECT_FLOAT_EQ(w->getTopBoundary(), 60);
  EXPECT_FLOAT_EQ(w->getSizePercent().x, 0.25f);
  EXPECT_FLOAT_EQ(w->getPositionPercent().y, 0.5f);
  w->setSizeType(Widget::SizeType::PERCENT);
  w->setSizePercent(Vec2(0.5f, 0.5f));
  w->setPositionType(Widget::PositionType::PERCENT);
  w->setPositionPercent(Vec2(0.1f, 0.2f));
  EXPECT_EQ(w->getContentSize(), Size(100, 50));
  EXPECT_EQ(w->getPosition(), Vec2(20, 20));
  parent->setContentSize(Size(400, 200));
  // The parent is now 400 by 200, so 0.5 gives 200 by 100, while 0.1 and 0.2 both give 40.
  w->updateSizeAndPosition();
  EXPECT_EQ(w->getContentSize(), Size(200, 100));
  EXPECT_EQ(w->getPosition(), Vec2(40, 40));

  w->setFocused(true);
  EXPECT_EQ(Widget::getCurrentFocusedWidget(), w);
  w->onFocusChange(w, parent);
  EXPECT_EQ(Widget::getCurrentFocusedWidget(), parent);
  EXPECT_FALSE(w->isFocused());
  // The focused widget is shared by the whole class, so it is cleared here before the pool frees
  // the parent.
  parent->setFocused(false);
  EXPECT_EQ(Widget::getCurrentFocusedWidget(), nullptr);

  w->setName("w");
  w->setActionTag(3);
  Widget* copy = parent->clone();
  ASSERT_NE(copy, nullptr);
  // Cloning the parent copies its child too, with name, action tag and size, and the copy must be
  // a separate object.
  Widget* inner = gale::ui::Helper::seekWidgetByName(copy, "w");
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner, w);
  EXPECT_EQ(inner->getActionTag(), 3);
  EXPECT_EQ(inner->getContentSize(), Size(200, 100));
  EXPECT_EQ(gale::ui::Helper::seekActionWidgetByActionTag(nullptr, 3), nullptr);

  std::vector<int> events;
  w->addGESEventListener([&](gale::Ref* sender, int event) {
    EXPECT_EQ(sender, w);
    events.push_back(event);
  });
  w->raiseGESEvent(-1);
  w->raiseGESEvent(9);
  // A null listener removes the old one, so the 10 is not recorded.
  w->addGESEventListener(nullptr);
  w->raiseGESEvent(10);
  EXPECT_EQ(events, (std::vector<int>{-1, 9}));
}

// Hears the touch phases its descendants offer it.
class Interceptor : public Widget {
 public:
  static Interceptor* make() {
    auto* w = new Interceptor();
    w->init();
    w->autorelease();
    return w;
  }
  void interceptTouchEvent(TouchEventType event, Widget* sender, gale::Touch* touch) override {
    heard.push_back(static_cast<int>(event));
    EXPECT_NE(sender, this);
    Widget::interceptTouchEvent(event, sender, touch);
  }
  std::vector<int> heard;
};

TEST_F(UiTest, TouchPhasesPropagateToWidgetAncestorsWhilePropagationIsOn) {
  Interceptor* top = Interceptor::make();
  Interceptor* middle = Interceptor::make();
  Widget* child = Widget::create();
  top->addChild(middle);
  middle->addChild(child);
  child->propagateTouchEvent(Widget::TouchEventType::MOVED, child, nullptr);
  middle->setPropagateTouchEvents(false);
  // The switch that is off is the middle's own: child still passes ENDED (2) to it, but it goes no
  // further, so top heard only MOVED (1).
  child->propagateTouchEvent(Widget::TouchEventType::ENDED, child, nullptr);
  EXPECT_EQ(middle->heard, (std::vector<int>{1, 2}));
  EXPECT_EQ(top->heard, (std::vector<int>{1}));
}

TEST_F(UiTest, HelperSubstringsAndCapInsets) {
  using gale::Rect;
  using gale::ui::Helper;
  // Start and length count code points, so these three characters are four bytes.
  EXPECT_EQ(Helper::getSubStringOfUTF8String("h\xC3\xA9llo", 1, 3), "\xC3\xA9ll");
  EXPECT_EQ(Helper::getSubStringOfUTF8String("abc", 2, 100), "c");
  EXPECT_EQ(Helper::getSubStringOfUTF8String("abc", 4, 1), "");
  // The rectangle is cut to the 8 by 8 size: width 8 - 2 = 6, height 8 - 3 = 5.
  EXPECT_EQ(Helper::restrictCapInsetRect(Rect(2, 3, 10, 10), Size(8, 8)), Rect(2, 3, 6, 5));
  // The origin is brought into 0 to 8, from -1 to 0 and from 20 to 8, which leaves a height of 8 -
  // 8 = 0.
  EXPECT_EQ(Helper::restrictCapInsetRect(Rect(-1, 20, 1, 1), Size(8, 8)), Rect(0, 8, 1, 0));
  EXPECT_EQ(Helper::convertBoundingBoxToScreen(nullptr), Rect::ZERO);
}

}  // namespace
