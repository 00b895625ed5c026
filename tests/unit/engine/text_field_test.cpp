// Text fields and the input method: what a field keeps and shows, which field receives typed
// text, and typed text entering through the window's own GLFW character callback (that case needs
// an X server, as scripts/test.sh provides).
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/2d/TextFieldTTF.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/IMEDispatcher.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/WindowInput.h"

namespace {

using gale::Color4B;
using gale::IMEDispatcher;
using gale::TextFieldTTF;

// What the field shows (the label's own text), as opposed to its input.
std::string shown(TextFieldTTF* field) { return field->Label::getString(); }

// The fixture keeps one reference to each field made through makeField and gives it back after the
// test. Destroying the Director at the end means the next test starts with a new one.
class TextFieldTest : public ::testing::Test {
 protected:
  // A failed creation is reported by EXPECT_NE, which does not stop the test. The extra reference
  // keeps the field alive until TearDown, which releases exactly one per entry in `fields`.
  TextFieldTTF* makeField(const std::string& placeholder = "name") {
    TextFieldTTF* field = TextFieldTTF::textFieldWithPlaceHolder(placeholder, "Arial", 20);
    EXPECT_NE(field, nullptr);
    field->retain();
    fields.push_back(field);
    return field;
  }
  void TearDown() override {
    // The fields' own references go first, then what the pool still holds, and the Director last,
    // so the fields are let go while it still exists.
    for (TextFieldTTF* field : fields) field->release();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    gale::Director::destroyInstance();
  }
  std::vector<TextFieldTTF*> fields;
};

// The steps build on each other: text, cursor place, cursor character and attachment carry over
// from one to the next, so moving or removing a step changes what the later ones must expect.
TEST_F(TextFieldTest, EditingKeepsTheInputAndShowsPlaceholderPasswordAndCursor) {
  // Each step acts on one field; after it the input, its character count and what is shown.
  struct Step {
    const char* what;
    // A plain function pointer, so the lambdas can capture nothing and get the field as their
    // argument.
    void (*act)(TextFieldTTF*);
    const char* input;
    // Counts characters, not bytes: "h\xC3\xA9" is three bytes but 2 characters, and the four-byte
    // emoji adds one more to make 3.
    size_t chars;
    const char* shows;
  } steps[] = {
      {"empty", [](TextFieldTTF*) {}, "", 0, "name"},
      {"append", [](TextFieldTTF* f) { f->appendString("h\xC3\xA9"); }, "h\xC3\xA9", 2,
       "h\xC3\xA9"},
      {"invalid utf-8 refused", [](TextFieldTTF* f) { f->appendString("\xC3("); }, "h\xC3\xA9", 2,
       "h\xC3\xA9"},
      {"overlong refused", [](TextFieldTTF* f) { f->appendString("\xC0\xAF"); }, "h\xC3\xA9", 2,
       "h\xC3\xA9"},
      {"emoji", [](TextFieldTTF* f) { f->appendString("\xF0\x9F\x98\x80"); },
       "h\xC3\xA9\xF0\x9F\x98\x80", 3, "h\xC3\xA9\xF0\x9F\x98\x80"},
      {"password", [](TextFieldTTF* f) { f->setSecureTextEntry(true); },
       "h\xC3\xA9\xF0\x9F\x98\x80", 3, "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"},
      {"password style", [](TextFieldTTF* f) { f->setPasswordTextStyle("*"); },
       "h\xC3\xA9\xF0\x9F\x98\x80", 3, "***"},
      {"cursor inside a masked text",
       [](TextFieldTTF* f) {
         // The cursor shows when it is both enabled and attached. Position 1 counts characters, so
         // it falls after the first mask character: "***" becomes "*|**".
         f->setCursorEnabled(true);
         f->attachWithIME();
         f->setCursorPosition(1);
       },
       "h\xC3\xA9\xF0\x9F\x98\x80", 3, "*|**"},
      {"insert at the cursor",
       [](TextFieldTTF* f) {
         // The mask goes first so that the shown text is the input again. The cursor still stands
         // at 1, so appendString puts "ab" after the "h" and leaves the cursor at 3.
         f->setSecureTextEntry(false);
         f->appendString("ab");
       },
       "hab\xC3\xA9\xF0\x9F\x98\x80", 5, "hab|\xC3\xA9\xF0\x9F\x98\x80"},
      {"cursor beyond the text clamps", [](TextFieldTTF* f) { f->setCursorPosition(99); },
       "hab\xC3\xA9\xF0\x9F\x98\x80", 5, "hab\xC3\xA9\xF0\x9F\x98\x80|"},
      {"cursor character", [](TextFieldTTF* f) { f->setCursorChar('_'); },
       "hab\xC3\xA9\xF0\x9F\x98\x80", 5, "hab\xC3\xA9\xF0\x9F\x98\x80_"},
      {"detached: no cursor", [](TextFieldTTF* f) { f->detachWithIME(); },
       "hab\xC3\xA9\xF0\x9F\x98\x80", 5, "hab\xC3\xA9\xF0\x9F\x98\x80"},
      {"cursor from a point left of the text",
       [](TextFieldTTF* f) {
         // The step before detached the field, so it must attach again or no cursor would show. A
         // point at -1000 lies left of the text whatever the width of the glyphs, which gives
         // position 0.
         f->attachWithIME();
         f->setCursorFromPoint(gale::Vec2(-1000, 0));
       },
       "hab\xC3\xA9\xF0\x9F\x98\x80", 5, "_hab\xC3\xA9\xF0\x9F\x98\x80"},
      {"cursor from a point right of it",
       [](TextFieldTTF* f) {
         f->setCursorFromPoint({1000, 0});
       },
       "hab\xC3\xA9\xF0\x9F\x98\x80", 5, "hab\xC3\xA9\xF0\x9F\x98\x80_"},
      {"setString replaces", [](TextFieldTTF* f) { f->setString("xy"); }, "xy", 2, "xy_"},
      {"emptied: the placeholder", [](TextFieldTTF* f) { f->setString(""); }, "", 0, "name"},
      {"deleted back to empty",
       [](TextFieldTTF* f) {
         // From "ab" with the cursor at 1, the forward delete takes the "b" and the first backward
         // delete the "a". The second one meets an empty field and must change nothing. The
         // placeholder then shows without a cursor, although the field is still attached.
         f->appendString("ab");
         f->setCursorPosition(1);
         IMEDispatcher::sharedDispatcher()->dispatchDeleteForward();
         IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
         IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
       },
       "", 0, "name"},
  };
  TextFieldTTF* field = makeField();
  for (const Step& step : steps) {
    step.act(field);
    EXPECT_EQ(field->getString(), step.input) << step.what;
    EXPECT_EQ(field->getCharCount(), step.chars) << step.what;
    EXPECT_EQ(shown(field), step.shows) << step.what;
  }
}

TEST_F(TextFieldTest, ThePlaceholderShowsInItsColourAndTheInputInTheTextColour) {
  TextFieldTTF* field = makeField("ph");
  // A Color3B has no alpha, so the field stores it as fully opaque (255).
  field->setColorSpaceHolder(gale::Color3B(1, 2, 3));
  EXPECT_EQ(field->getColorSpaceHolder(), Color4B(1, 2, 3, 255));
  EXPECT_EQ(field->getTextColor(), Color4B(1, 2, 3, 255));
  // getTextColor gives the colour in use. A text colour set while the placeholder shows is kept
  // aside until there is input.
  field->setTextColor(Color4B(9, 8, 7, 6));
  EXPECT_EQ(field->getTextColor(), Color4B(1, 2, 3, 255));  // still the placeholder
  field->appendString("a");
  EXPECT_EQ(field->getTextColor(), Color4B(9, 8, 7, 6));
  // The reverse case: a placeholder colour set while input shows takes effect once the field is
  // emptied.
  field->setColorSpaceHolder(Color4B(4, 5, 6, 7));
  field->setString("");
  EXPECT_EQ(field->getTextColor(), Color4B(4, 5, 6, 7));
}

TEST_F(TextFieldTest, OneFieldIsAttachedAndItTakesWhatIsTyped) {
  TextFieldTTF* first = makeField();
  TextFieldTTF* second = makeField();
  IMEDispatcher* ime = IMEDispatcher::sharedDispatcher();
  // This text must vanish rather than wait for the next field to attach; the first field's string
  // below starts with "o".
  ime->dispatchInsertText("lost", 4);  // nobody attached
  EXPECT_TRUE(first->attachWithIME());
  // dispatchCharacter takes a code point and the field keeps UTF-8, so 0xE9 arrives as the two
  // bytes C3 A9.
  ime->dispatchCharacter('o');
  ime->dispatchCharacter(0xE9);    // é
  ime->dispatchCharacter(0x08);    // a control character: dropped
  ime->dispatchCharacter(0xD800);  // a surrogate: dropped
  EXPECT_EQ(first->getString(), "o\xC3\xA9");
  // Attaching the second field detaches the first by itself, so the explicit detach that follows
  // has nothing to do and returns false.
  EXPECT_TRUE(second->attachWithIME());
  EXPECT_FALSE(first->isAttachedWithIME());
  EXPECT_FALSE(first->detachWithIME());
  ime->dispatchInsertText("k", 1);
  ime->dispatchDeleteBackward();
  // The length 10 covers "ok", the newline and "ignored". What stands before the newline goes in,
  // the newline detaches the field and the rest is dropped.
  ime->dispatchInsertText("ok\nignored", 10);  // Enter ends the input
  EXPECT_FALSE(second->isAttachedWithIME());
  ime->dispatchInsertText("z", 1);
  EXPECT_EQ(second->getString(), "ok");
  EXPECT_EQ(first->getString(), "o\xC3\xA9");
  EXPECT_FALSE(ime->isAnyDelegateAttachedWithIME());
}

// Time passes through Scheduler::update alone, so the blinking is tested without waiting.
TEST_F(TextFieldTest, TheCursorBlinksAndMovesWithTheArrowsHomeAndEnd) {
  gale::Director* director = gale::Director::getInstance();
  TextFieldTTF* field = makeField();
  field->setCursorEnabled(true);
  // The field has no parent scene here, so the test calls onEnter itself and pairs it with onExit
  // at the end.
  field->onEnter();  // running: its blink timer runs
  ASSERT_TRUE(field->attachWithIME());
  IMEDispatcher* ime = IMEDispatcher::sharedDispatcher();
  ime->dispatchInsertText("abc", 3);
  // Each step, then the cursor's place and what the field shows.
  const struct {
    const char* what;
    gale::KeyCode key;  // NONE: only time passes
    // The cursor changes every 0.5 s: 0.4 s leaves it shown, another 0.2 s makes 0.6 s and hides
    // it, and a whole second spans two changes and ends with it shown.
    float seconds;
    size_t cursor;
    // A hidden cursor leaves a space in its place, so the shown string keeps its length while
    // blinking.
    const char* shows;
  } steps[] = {
      {"typed", gale::KeyCode::NONE, 0.0f, 3, "abc|"},
      {"0.4 s: still shown", gale::KeyCode::NONE, 0.4f, 3, "abc|"},
      {"0.6 s: hidden", gale::KeyCode::NONE, 0.2f, 3, "abc "},
      {"left shows it at once", gale::KeyCode::LEFT_ARROW, 0.0f, 2, "ab|c"},
      {"home", gale::KeyCode::HOME, 0.0f, 0, "|abc"},
      {"left at the start", gale::KeyCode::LEFT_ARROW, 0.0f, 0, "|abc"},
      {"0.5 s later hidden", gale::KeyCode::NONE, 0.5f, 0, " abc"},
      {"right", gale::KeyCode::RIGHT_ARROW, 0.0f, 1, "a|bc"},
      {"end", gale::KeyCode::END, 0.0f, 3, "abc|"},
      {"right at the end", gale::KeyCode::RIGHT_ARROW, 0.0f, 3, "abc|"},
      {"1 s later shown again", gale::KeyCode::NONE, 1.0f, 3, "abc|"},
  };
  for (const auto& step : steps) {
    // A key step has 0 seconds and leaves the scheduler alone, so its effect is seen before any
    // time passes.
    if (step.key != gale::KeyCode::NONE) ime->dispatchKeyPress(step.key);
    if (step.seconds > 0) director->getScheduler()->update(step.seconds);
    EXPECT_EQ(field->getCursorPosition(), step.cursor) << step.what;
    EXPECT_EQ(shown(field), step.shows) << step.what;
  }
  // Typing goes in at the cursor; detached, the cursor neither shows nor blinks.
  ime->dispatchKeyPress(gale::KeyCode::LEFT_ARROW);
  // The cursor went from 3 to 2, so "X" lands between "b" and "c" and the cursor moves on to 3.
  ime->dispatchInsertText("X", 1);
  EXPECT_EQ(field->getString(), "abXc");
  // With nothing selected, Shift+Delete works as a forward delete and takes the "c". Typing "c"
  // again restores the text; had the key done nothing, it would read "abXcc".
  ime->dispatchKeyPress(gale::KeyCode::DELETE, gale::KeyModifiers::SHIFT);  // no selection
  ime->dispatchInsertText("c", 1);
  EXPECT_EQ(field->getString(), "abXc");
  field->detachWithIME();
  director->getScheduler()->update(0.7f);
  EXPECT_EQ(shown(field), "abXc");
  // Without the cursor enabled the keys move nothing.
  field->setCursorEnabled(false);
  // Attached but with the cursor disabled, Home is ignored and "!" goes to the end instead of the
  // front.
  field->attachWithIME();
  ime->dispatchKeyPress(gale::KeyCode::HOME);
  ime->dispatchInsertText("!", 1);
  EXPECT_EQ(field->getString(), "abXc!");
  field->detachWithIME();
  field->onExit();
}

TEST_F(TextFieldTest, ADestroyedFieldLeavesTheInputMethod) {
  // Not made with makeField, whose extra reference would keep the field alive until TearDown; this
  // one must die within the test.
  auto* field = TextFieldTTF::textFieldWithPlaceHolder("", "Arial", 12);
  field->retain();
  field->attachWithIME();
  field->release();
  // Clearing the pool drops the last reference while the field is still attached. The dispatcher
  // must forget it then, or the insert below would reach a destroyed object.
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  EXPECT_FALSE(IMEDispatcher::sharedDispatcher()->isAnyDelegateAttachedWithIME());
  IMEDispatcher::sharedDispatcher()->dispatchInsertText("x", 1);  // no one to reach
}

TEST_F(TextFieldTest, TypedCharactersReachTheAttachedFieldThroughTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
  gale::GLViewImpl* view =
      gale::GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 100, 100), 1.0f, false);
  ASSERT_NE(view, nullptr);
  view->retain();
  gale::Director::getInstance()->setOpenGLView(view);
  gale::WindowInput input;
  input.attach(view);
  // The callbacks GLFW calls for the window.
  GLFWwindow* window = view->getNativeWindow();
  // GLFW has no getter for callbacks; setting one returns the one before. So each is taken out by
  // setting null and put straight back.
  GLFWcharfun character = glfwSetCharCallback(window, nullptr);
  glfwSetCharCallback(window, character);
  GLFWkeyfun key = glfwSetKeyCallback(window, nullptr);
  glfwSetKeyCallback(window, key);
  ASSERT_TRUE(character && key);

  TextFieldTTF* field = makeField();
  // Lost, as no field is attached: the "a" is missing from the string checked below.
  character(window, 'a');  // not attached yet
  EXPECT_FALSE(view->isIMEKeyboardOpen());
  ASSERT_TRUE(field->attachWithIME());
  EXPECT_TRUE(view->isIMEKeyboardOpen());
  for (unsigned int c : {0x48u, 0x69u, 0x21u, 0x20ACu}) character(window, c);  // "Hi!€"
  // The press removes the euro sign whole, though it is three bytes in UTF-8, and the repeat
  // removes "!". That leaves "Hi", and the "o" makes "Hio".
  key(window, GLFW_KEY_BACKSPACE, 0, GLFW_PRESS, 0);
  key(window, GLFW_KEY_BACKSPACE, 0, GLFW_REPEAT, 0);
  key(window, GLFW_KEY_BACKSPACE, 0, GLFW_RELEASE, 0);  // a release deletes nothing
  character(window, 'o');
  EXPECT_EQ(field->getString(), "Hio");
  key(window, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
  EXPECT_FALSE(field->isAttachedWithIME());
  EXPECT_FALSE(view->isIMEKeyboardOpen());
  character(window, 'x');
  EXPECT_EQ(field->getString(), "Hio");

  // The input lets go of the view first, then the Director, and then the test's own reference is
  // released.
  input.attach(nullptr);
  gale::Director::getInstance()->setOpenGLView(nullptr);
  view->release();
}

}  // namespace
