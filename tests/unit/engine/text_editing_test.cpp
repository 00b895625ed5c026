// Editing text in an edit box as a desktop player does: caret stops and word moves, the caret's
// blink, every editing key with its modifiers through the input method (text, caret and
// selection after each step), the clipboard (password boxes give nothing, pastes are filtered,
// cut at their first line break and limited), pastes of any size or encoding, and the
// director's statistics overlay text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/StatsOverlay.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/IMEDispatcher.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Scheduler.h"
#include "engine/base/TextCaret.h"
#include "engine/platform/GLView.h"
#include "engine/ui/UIEditBox.h"

namespace {

using gale::CaretBlink;
using gale::IMEDispatcher;
using gale::KeyCode;
using gale::KeyModifiers;
using gale::TextCaret;
using gale::ui::EditBox;

// Modifiers are bit flags: the key steps combine them with |, and 0 means no modifier.
constexpr unsigned kShift = KeyModifiers::SHIFT;
constexpr unsigned kCtrl = KeyModifiers::CONTROL;

// A view without a window system: the clipboard is its own text.
class MemoryView : public gale::GLView {};

// Positions count code points, not bytes. Here "e" is 0, its accent 1, "a" 2, the thumb 3, its
// skin tone 4, "b" 5 and the end 6, so the caret may stand at 0, 2, 3, 5 and 6.
TEST(TextCaretTest, StopsSkipClusterPartsAndWordsFollowTheDesktop) {
  // "e" + combining acute, "a", a thumbs-up with a skin tone, then "b".
  const std::u32string text = U"e\u0301a\U0001F44D\U0001F3FDb";
  EXPECT_EQ(TextCaret::next(text, 0), 2u);
  EXPECT_EQ(TextCaret::next(text, 2), 3u);
  EXPECT_EQ(TextCaret::next(text, 3), 5u);
  // At the end there is nowhere further to go, so the position comes back unchanged.
  EXPECT_EQ(TextCaret::next(text, 6), 6u);
  EXPECT_EQ(TextCaret::previous(text, 5), 3u);
  EXPECT_EQ(TextCaret::previous(text, 2), 0u);
  EXPECT_EQ(TextCaret::previous(text, 0), 0u);
  // A position past the end counts as lying after the last stop, so the answer is the end itself,
  // 6, and not 5.
  EXPECT_EQ(TextCaret::previous(text, 99), 6u);
  EXPECT_FALSE(TextCaret::isStop(text, 1));
  EXPECT_FALSE(TextCaret::isStop(U"a\u200Db", 2));  // after a zero-width joiner

  // Going right stops at the end of a word, going left at the start of one. In "hello brave
  // world" the words span 0-5, 6-11 and 13-18, so from 12, between the two spaces, right gives 18
  // and left gives 6. The other rows show that a full stop parts words, while an accented letter
  // belongs to its word.
  const struct {
    std::u32string text;
    std::size_t from;
    std::size_t wordEnd;
    std::size_t wordStart;
  } words[] = {
      {U"hello brave  world", 0, 5, 0},       {U"hello brave  world", 5, 11, 0},
      {U"hello brave  world", 8, 11, 6},      {U"hello brave  world", 12, 18, 6},
      {U"hello brave  world", 18, 18, 13},    {U"a.b, c_d", 1, 3, 0},
      {U"caf\u00E9 \u00BFs\u00ED?", 4, 8, 0}, {U"", 0, 0, 0},
  };
  for (const auto& w : words) {
    EXPECT_EQ(TextCaret::nextWordEnd(w.text, w.from), w.wordEnd) << w.from;
    EXPECT_EQ(TextCaret::previousWordStart(w.text, w.from), w.wordStart) << w.from;
  }
}

TEST(TextCaretTest, TheCaretBlinksHalfASecondEachWay) {
  CaretBlink blink;
  EXPECT_TRUE(blink.isShown());
  // The result tells whether this step changed the caret between shown and hidden, not which of
  // the two it now is.
  EXPECT_FALSE(blink.advance(0.3f));
  EXPECT_TRUE(blink.advance(0.3f));  // 0.6 s: hidden
  EXPECT_FALSE(blink.isShown());
  EXPECT_TRUE(blink.advance(0.5f));  // 1.1 s: shown again
  EXPECT_TRUE(blink.isShown());
  // A negative step changes nothing on the screen, and the 0.45 s after it still brings the caret
  // to its hidden half.
  EXPECT_FALSE(blink.advance(-1.0f));
  blink.advance(0.45f);
  EXPECT_FALSE(blink.isShown());
  blink.restart();  // a key
  EXPECT_TRUE(blink.isShown());
}

// Runs edit boxes against a real director, scheduler and input dispatcher. Keys are not sent to a
// box: they go to the dispatcher, which passes them to the box being edited, so a test must open a
// box before its keys have any effect.
class TextEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    director = gale::Director::getInstance();
    view = new MemoryView();
    director->setOpenGLView(view);
    // Gives up the reference that new made. The director keeps the view from here on, and the
    // plain pointer stays usable until TearDown destroys the director.
    view->release();
  }
  void TearDown() override {
    // The order matters: editing is ended while the boxes still exist, then onExit answers the
    // onEnter of editingBox, then the references and the pool let go of the boxes, and the
    // director goes last.
    ime->dispatchControlKey(KeyCode::ESCAPE);
    for (auto& box : boxes) box->onExit();
    boxes.clear();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    gale::Director::destroyInstance();
  }
  // An edit box that runs (its caret timer is live) and edits.
  EditBox* editingBox(const char* text) {
    // The box comes from create, so the list below takes a reference of its own. The returned
    // plain pointer is good until TearDown.
    EditBox* box = EditBox::create(gale::Size(200, 30), nullptr);
    // The text is set before editing starts, so the caret begins at its end: 11 for "hello world".
    box->setText(text);
    box->onEnter();
    box->openKeyboard();
    EXPECT_TRUE(box->isEditing());
    boxes.push_back(gale::RefPtr<EditBox>(box));
    return box;
  }
  void key(KeyCode code, unsigned modifiers = 0) { ime->dispatchKeyPress(code, modifiers); }
  void type(const std::string& text) { ime->dispatchInsertText(text.data(), text.size()); }

  gale::Director* director = nullptr;
  MemoryView* view = nullptr;
  // Shared by the tests and not destroyed in TearDown, so a box must not be left editing when a
  // test ends.
  IMEDispatcher* ime = IMEDispatcher::sharedDispatcher();
  std::vector<gale::RefPtr<EditBox>> boxes;
};

TEST_F(TextEditingTest, KeysMoveSelectAndEditAtTheCaret) {
  EditBox* box = editingBox("hello world");
  // Each step, then the text, the caret and the selection.
  const struct Step {
    // A row starts from the state the row before it left, so inserting or moving one changes what
    // the later rows must expect.
    const char* what;
    KeyCode code;  // NONE: type `typed`
    unsigned modifiers;
    const char* typed;
    const char* text;
    // The selection is given in text order, whichever end the caret is at: shift+home from 5 puts
    // the caret at 0 with the selection 0 to 5. With nothing selected, both ends equal the caret.
    std::size_t caret, selectionStart, selectionEnd;
  } steps[] = {
      {"opened at the end", KeyCode::NONE, 0, "", "hello world", 11, 11, 11},
      {"left", KeyCode::LEFT_ARROW, 0, nullptr, "hello world", 10, 10, 10},
      {"ctrl+left", KeyCode::LEFT_ARROW, kCtrl, nullptr, "hello world", 6, 6, 6},
      {"ctrl+left again", KeyCode::LEFT_ARROW, kCtrl, nullptr, "hello world", 0, 0, 0},
      {"left at the start", KeyCode::LEFT_ARROW, 0, nullptr, "hello world", 0, 0, 0},
      {"ctrl+right", KeyCode::RIGHT_ARROW, kCtrl, nullptr, "hello world", 5, 5, 5},
      {"shift+end", KeyCode::END, kShift, nullptr, "hello world", 11, 5, 11},
      {"typing replaces", KeyCode::NONE, 0, "!", "hello!", 6, 6, 6},
      {"home", KeyCode::HOME, 0, nullptr, "hello!", 0, 0, 0},
      {"typing inserts", KeyCode::NONE, 0, ">", ">hello!", 1, 1, 1},
      {"shift+right", KeyCode::RIGHT_ARROW, kShift, nullptr, ">hello!", 2, 1, 2},
      {"shift+ctrl+right", KeyCode::RIGHT_ARROW, kShift | kCtrl, nullptr, ">hello!", 6, 1, 6},
      {"shift+left", KeyCode::LEFT_ARROW, kShift, nullptr, ">hello!", 5, 1, 5},
      {"left collapses", KeyCode::LEFT_ARROW, 0, nullptr, ">hello!", 1, 1, 1},
      {"delete", KeyCode::DELETE, 0, nullptr, ">ello!", 1, 1, 1},
      {"backspace", KeyCode::BACKSPACE, 0, nullptr, "ello!", 0, 0, 0},
      {"backspace at the start", KeyCode::BACKSPACE, 0, nullptr, "ello!", 0, 0, 0},
      {"ctrl+a", KeyCode::A, kCtrl, nullptr, "ello!", 5, 0, 5},
      {"right collapses", KeyCode::RIGHT_ARROW, 0, nullptr, "ello!", 5, 5, 5},
      {"shift+home", KeyCode::HOME, kShift, nullptr, "ello!", 0, 0, 5},
      {"shift+ctrl+a", KeyCode::A, kShift | kCtrl, nullptr, "ello!", 0, 0, 0},
      {"a alone is no command", KeyCode::A, 0, nullptr, "ello!", 0, 0, 0},
      {"shift+right", KeyCode::RIGHT_ARROW, kShift, nullptr, "ello!", 1, 0, 1},
      {"backspace takes the selection", KeyCode::BACKSPACE, 0, nullptr, "llo!", 0, 0, 0},
      {"end", KeyCode::END, 0, nullptr, "llo!", 4, 4, 4},
      {"delete at the end", KeyCode::DELETE, 0, nullptr, "llo!", 4, 4, 4},
      {"up and down do nothing", KeyCode::UP_ARROW, 0, nullptr, "llo!", 4, 4, 4},
  };
  for (const Step& step : steps) {
    if (step.code == KeyCode::NONE) {
      // A row with NONE needs a text, if only an empty one, because building a std::string from a
      // null pointer is undefined.
      type(step.typed);
    } else {
      key(step.code, step.modifiers);
    }
    EXPECT_STREQ(box->getText(), step.text) << step.what;
    EXPECT_EQ(box->getCursorPosition(), step.caret) << step.what;
    EXPECT_EQ(box->getSelectionStart(), step.selectionStart) << step.what;
    EXPECT_EQ(box->getSelectionEnd(), step.selectionEnd) << step.what;
  }
  // Clusters move and go whole: "e" with its accent is one step.
  box->setText("e\xCC\x81x");
  key(KeyCode::LEFT_ARROW);
  // The text is three code points in four bytes, so 2 is the place before "x" counted in code
  // points. Backspace then removes both the accent and the "e".
  EXPECT_EQ(box->getCursorPosition(), 2u);
  key(KeyCode::BACKSPACE);
  EXPECT_STREQ(box->getText(), "x");
  // Keys while no box edits reach nothing.
  box->closeKeyboard();
  key(KeyCode::HOME);
  key(KeyCode::A, kCtrl);
  type("y");
  EXPECT_STREQ(box->getText(), "x");
  // Had ctrl+A reached the closed box, the selection would run from 0 to 1.
  EXPECT_EQ(box->getSelectionStart(), box->getSelectionEnd());
}

TEST_F(TextEditingTest, TheCaretBlinksWhileEditingAndShowsSolidAfterEachKey) {
  EditBox* box = editingBox("abc");
  gale::Scheduler* scheduler = director->getScheduler();
  EXPECT_TRUE(box->isCursorShown());
  scheduler->update(0.3f);
  EXPECT_TRUE(box->isCursorShown());
  scheduler->update(0.3f);
  EXPECT_FALSE(box->isCursorShown());
  // The key restarts the blink, so the times below count from here: hidden at 0.6 s, shown again
  // at 1.1 s.
  key(KeyCode::LEFT_ARROW);
  EXPECT_TRUE(box->isCursorShown());
  scheduler->update(0.6f);
  EXPECT_FALSE(box->isCursorShown());
  scheduler->update(0.5f);
  EXPECT_TRUE(box->isCursorShown());
  box->closeKeyboard();
  EXPECT_FALSE(box->isCursorShown());
  // Two steps are needed to catch a timer left running: from 1.1 s it would hide the caret at 1.6
  // s and show it again at 2.1 s.
  scheduler->update(0.5f);
  scheduler->update(0.5f);
  EXPECT_FALSE(box->isCursorShown());
}

TEST_F(TextEditingTest, TheClipboardCopiesCutsAndPastesButNeverAPassword) {
  EditBox* source = editingBox("copy me");
  // Moves from 7 to 5, the start of "me", so that shift+end selects just that word.
  key(KeyCode::LEFT_ARROW, kCtrl);
  key(KeyCode::END, kShift);
  key(KeyCode::C, kCtrl);
  EXPECT_EQ(view->getClipboardText(), "me");
  key(KeyCode::X, kCtrl);
  EXPECT_STREQ(source->getText(), "copy ");
  key(KeyCode::V, kCtrl);
  // Shift+Insert pastes like ctrl+V, hence "me" twice. Ctrl+Insert below copies, and shift+Delete
  // cuts.
  key(KeyCode::INSERT, kShift);
  EXPECT_STREQ(source->getText(), "copy meme");
  key(KeyCode::A, kCtrl);
  key(KeyCode::INSERT, kCtrl);
  EXPECT_EQ(view->getClipboardText(), "copy meme");
  key(KeyCode::HOME, kShift);  // nothing selected any more: nothing copied
  key(KeyCode::HOME);
  key(KeyCode::C, kCtrl);
  EXPECT_EQ(view->getClipboardText(), "copy meme");
  key(KeyCode::END, kShift);
  key(KeyCode::DELETE, kShift);  // cuts
  EXPECT_STREQ(source->getText(), "");
  EXPECT_EQ(view->getClipboardText(), "copy meme");

  // The first box was not closed; opening this one moves the input here, and the keys below act on
  // it.
  EditBox* password = editingBox("secret");
  password->setInputFlag(EditBox::InputFlag::PASSWORD);
  view->setClipboardText("before");
  key(KeyCode::A, kCtrl);
  for (KeyCode code : {KeyCode::C, KeyCode::X, KeyCode::INSERT}) key(code, kCtrl);
  key(KeyCode::DELETE, kShift);
  EXPECT_EQ(view->getClipboardText(), "before");
  // A refused cut also leaves the text in place; otherwise the password would be lost without
  // reaching the clipboard.
  EXPECT_STREQ(password->getText(), "secret");
  key(KeyCode::V, kCtrl);  // pasting into a password box is fine
  // The selection made by ctrl+A is still there, so the paste replaces "secret" and is not added
  // after it.
  EXPECT_STREQ(password->getText(), "before");
}

TEST_F(TextEditingTest, PastesAreCutFilteredAndLimitedWhateverTheClipboardHolds) {
  const struct {
    const char* what;
    EditBox::InputMode mode;
    // 0 sets no limit of the box's own; kMaxTextLength still holds.
    int maxLength;
    const char* start;  // all selected before the paste when it ends with '|'
    std::string clipboard;
    std::string text;
  } cases[] = {
      {"numeric and short", EditBox::InputMode::NUMERIC, 3, "", "12ab34\n567", "123"},
      {"decimal", EditBox::InputMode::DECIMAL, 0, "", "1.5 kg", "1.5"},
      {"first line", EditBox::InputMode::ANY, 0, "", "one\r\ntwo", "one"},
      {"a line break first", EditBox::InputMode::ANY, 0, "x", "\nabc", "x"},
      {"control characters", EditBox::InputMode::ANY, 0, "",
       "a\tb\x01"
       "c\x7f\xC2\x85"
       "d",
       "abcd"},
      {"invalid UTF-8", EditBox::InputMode::ANY, 0, "", "a\xC3(b\xFF\xE2\x82\xAC",
       "a(b\xE2\x82\xAC"},
      {"surrogate halves", EditBox::InputMode::ANY, 0, "", "x\xED\xA0\x80y", "xy"},
      {"the selection makes room", EditBox::InputMode::ANY, 4, "abcd|", "wxyz!", "wxyz"},
      {"no room", EditBox::InputMode::ANY, 2, "ab", "cd", "ab"},
      {"empty clipboard", EditBox::InputMode::ANY, 0, "ab", "", "ab"},
  };
  for (const auto& c : cases) {
    std::string start = c.start;
    const bool selectAll = !start.empty() && start.back() == '|';
    // The mark only tells the test to select; it must go before the box gets the text.
    if (selectAll) start.pop_back();
    EditBox* box = editingBox(start.c_str());
    box->setInputMode(c.mode);
    box->setMaxLength(c.maxLength);
    if (selectAll) key(KeyCode::A, kCtrl);
    view->setClipboardText(c.clipboard);
    key(KeyCode::V, kCtrl);
    EXPECT_EQ(box->getText(), c.text) << c.what;
    box->closeKeyboard();
  }
  // 10 MB on one line: the box takes what it can hold, at once.
  EditBox* box = editingBox("");
  view->setClipboardText(std::string(10 * 1024 * 1024, 'a'));
  key(KeyCode::V, kCtrl);
  EXPECT_EQ(std::string(box->getText()).size(), EditBox::kMaxTextLength);
  // The pasted letters are one byte each, so the caret position and the byte count are the same
  // number here.
  EXPECT_EQ(box->getCursorPosition(), EditBox::kMaxTextLength);
  key(KeyCode::V, kCtrl);  // full
  EXPECT_EQ(std::string(box->getText()).size(), EditBox::kMaxTextLength);
  box->setMaxLength(5);
  box->setText("");
  // The clipboard still holds the 10 MB, and the smaller limit now cuts it to five letters.
  key(KeyCode::V, kCtrl);
  EXPECT_STREQ(box->getText(), "aaaaa");
}

TEST_F(TextEditingTest, ALongTextScrollsToKeepTheCaretInView) {
  EditBox* box = editingBox("");
  box->setContentSize(gale::Size(60, 30));  // 50 points of text area
  type(std::string(40, 'W'));
  const float atEnd = box->getTextScroll();
  // Only a lower bound is checked, as the exact scroll depends on the width of the letters. The
  // value is kept to compare with after End.
  EXPECT_GT(atEnd, 100.0f);
  key(KeyCode::HOME);
  EXPECT_EQ(box->getTextScroll(), 0.0f);
  key(KeyCode::RIGHT_ARROW);  // still in view: no scroll
  EXPECT_EQ(box->getTextScroll(), 0.0f);
  key(KeyCode::END);
  EXPECT_EQ(box->getTextScroll(), atEnd);
  // Deleting from the end pulls the text back; a short text does not scroll.
  key(KeyCode::A, kCtrl);
  // Typing replaces the selected 40 letters, so the scroll must drop to 0 although the caret is at
  // the end again.
  type("WW");
  EXPECT_EQ(box->getTextScroll(), 0.0f);
}

TEST(StatsOverlayTest, ThreeLinesOfFigures) {
  // This test has no fixture, so it makes the director itself and, at the end, clears the pool
  // before destroying it.
  gale::Director::getInstance();
  gale::StatsOverlay* overlay = gale::StatsOverlay::create();
  ASSERT_NE(overlay, nullptr);
  overlay->setFigures(59.94f, 12, 3456, 0.0166f);
  // The rates are rounded for display: 59.94 to one decimal gives 59.9, and 0.0166 to three gives
  // 0.017.
  EXPECT_EQ(overlay->getLines(),
            (std::vector<std::string>{"FPS: 59.9", "DRAWS: 12 VERTS: 3456", "SPF: 0.017"}));
  const gale::Size size = overlay->getContentSize();
  // The second line is the longest with 21 characters, so the width is 4 + 126 - 1 = 129; the
  // height is 4 + 27 - 2 = 29.
  EXPECT_EQ(size.width, 2 * 2 + 21 * 6 - 1);  // margins, the longest line
  EXPECT_EQ(size.height, 2 * 2 + 3 * 9 - 2);
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  gale::Director::destroyInstance();
}

}  // namespace
