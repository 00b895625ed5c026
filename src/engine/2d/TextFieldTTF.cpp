/*
 * Holds the typed text apart from what the base Label displays, and rebuilds the displayed string
 * from it whenever something changes. The input text, its length in characters and the cursor
 * position belong together: the cursor counts characters, not bytes, and stays between zero and
 * the length. Editing calls, whether from code or from the input method, check the UTF-8, update
 * these three and finish in refreshDisplay, which restarts the blink and calls showText. While the
 * input method is attached, a timer calls showText again as the cursor blinks.
 */
#include "engine/2d/TextFieldTTF.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Autoreleased.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Utf8.h"
#include "engine/platform/FileUtils.h"

namespace gale {

namespace {

// Continuation bytes have the form 10xxxxxx. In the pair C3 A9, C3 masks to C0 and starts a
// character, while A9 masks to 80 and continues it.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Scheduling and unscheduling must use the same key, or the blink timer would outlive the input
// session.
const char* const kCursorTimer = "TextFieldTTF.cursor";

// The extension alone decides; any other name is taken as a system font name.
bool isFontFile(const std::string& name) {
  std::string ext = FileUtils::getInstance()->getFileExtension(name);
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

}  // namespace

TextFieldTTF* TextFieldTTF::textFieldWithPlaceHolder(const std::string& placeholder,
                                                     const std::string& fontName, float fontSize) {
  auto* field = new TextFieldTTF();
  return autoreleasedOrNull(field, field->initWithPlaceHolder(placeholder, fontName, fontSize));
}

TextFieldTTF* TextFieldTTF::textFieldWithPlaceHolder(const std::string& placeholder,
                                                     const Size& dimensions,
                                                     TextHAlignment alignment,
                                                     const std::string& fontName, float fontSize) {
  auto* field = new TextFieldTTF();
  return autoreleasedOrNull(
      field, field->initWithPlaceHolder(placeholder, dimensions, alignment, fontName, fontSize));
}

TextFieldTTF::TextFieldTTF() { refreshDisplay(); }

TextFieldTTF::~TextFieldTTF() = default;

// Only the font file branch can report failure; the system font branch returns true whatever the
// name.
bool TextFieldTTF::setFont(const std::string& fontName, float fontSize) {
  if (isFontFile(fontName)) {
    TTFConfig config;
    config.fontFilePath = fontName;
    config.fontSize = fontSize;
    return setTTFConfig(config);
  }
  setSystemFontName(fontName);
  setSystemFontSize(fontSize);
  return true;
}

bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const std::string& fontName,
                                       float fontSize) {
  if (!setFont(fontName, fontSize)) return false;
  setPlaceHolder(placeholder);
  return true;
}

bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const Size& dimensions,
                                       TextHAlignment alignment, const std::string& fontName,
                                       float fontSize) {
  if (!setFont(fontName, fontSize)) return false;
  setDimensions(dimensions.width, dimensions.height);
  setHorizontalAlignment(alignment);
  setPlaceHolder(placeholder);
  return true;
}

// --- input text ---------------------------------------------------------------------------------

void TextFieldTTF::setString(const std::string& text) {
  std::size_t characters = 0;
  // Checking comes before any assignment, so a refused text leaves input, count and cursor
  // consistent. The same pass yields the character count.
  if (!isValidUtf8(text, &characters)) {
    log("TextFieldTTF::setString: the text is not valid UTF-8; the input is unchanged");
    return;
  }
  _inputText = text;
  _charCount = characters;
  _cursorPosition = characters;
  refreshDisplay();
}

void TextFieldTTF::appendString(const std::string& text) {
  if (!isValidUtf8(text, nullptr)) {
    log("TextFieldTTF::appendString: the text is not valid UTF-8; nothing was added");
    return;
  }
  insertAtCursor(text);
}

// Turns a character index into a byte index by stepping over each lead byte and its continuation
// bytes. For the bytes 61 C3 A9 62, index 2 gives offset 3. An index past the end gives the size
// in bytes.
std::size_t TextFieldTTF::byteOffset(std::size_t characters) const {
  std::size_t offset = 0;
  for (std::size_t seen = 0; offset < _inputText.size() && seen < characters; ++seen) {
    ++offset;
    while (offset < _inputText.size() && isContinuation(_inputText[offset])) ++offset;
  }
  return offset;
}

void TextFieldTTF::insertAtCursor(const std::string& text) {
  std::size_t characters = 0;
  // Called for the count alone; appendString has already refused invalid text.
  isValidUtf8(text, &characters);
  if (characters == 0) return;
  // Without a cursor, typing goes to the end.
  const std::size_t at = _cursorEnabled ? _cursorPosition : _charCount;
  _inputText.insert(byteOffset(at), text);
  _charCount += characters;
  _cursorPosition = at + characters;
  refreshDisplay();
}

// Removes all bytes of one character: with 61 C3 A9 62, index 1 erases bytes 1 and 2. An index at
// or past the end does nothing, which deleteForward relies on.
void TextFieldTTF::eraseCharacter(std::size_t index) {
  if (index >= _charCount) return;
  const std::size_t from = byteOffset(index);
  const std::size_t to = byteOffset(index + 1);
  _inputText.erase(from, to - from);
  --_charCount;
  // A cursor behind the erased character moves back with the text; one at or before it stays.
  if (_cursorPosition > index) --_cursorPosition;
  refreshDisplay();
}

// --- placeholder and colours --------------------------------------------------------------------

void TextFieldTTF::setPlaceHolder(const std::string& text) {
  if (!isValidUtf8(text, nullptr)) {
    log("TextFieldTTF::setPlaceHolder: the text is not valid UTF-8; the placeholder is unchanged");
    return;
  }
  _placeHolder = text;
  refreshDisplay();
}

void TextFieldTTF::setColorSpaceHolder(const Color4B& color) {
  _colorSpaceHolder = color;
  refreshDisplay();
}

void TextFieldTTF::setColorSpaceHolder(const Color3B& color) {
  setColorSpaceHolder(Color4B(color, 255));
}

void TextFieldTTF::setTextColor(const Color4B& color) {
  _colorText = color;
  refreshDisplay();
}

// --- password and cursor ------------------------------------------------------------------------

void TextFieldTTF::setSecureTextEntry(bool secure) {
  if (secure == _secureTextEntry) return;
  _secureTextEntry = secure;
  refreshDisplay();
}

void TextFieldTTF::setPasswordTextStyle(const std::string& style) {
  if (!isValidUtf8(style, nullptr)) {
    log("TextFieldTTF::setPasswordTextStyle: the text is not valid UTF-8; the style is unchanged");
    return;
  }
  _passwordStyleText = style;
  refreshDisplay();
}

void TextFieldTTF::setCursorEnabled(bool enabled) {
  if (enabled == _cursorEnabled) return;
  _cursorEnabled = enabled;
  // A disabled cursor sits at the end, where typing then goes.
  if (!enabled) _cursorPosition = _charCount;
  refreshDisplay();
}

void TextFieldTTF::setCursorChar(char cursor) {
  if (cursor < 0x20 || cursor == 0x7F) {
    log("TextFieldTTF::setCursorChar: %d is not a printable character; the cursor is unchanged",
        static_cast<int>(cursor));
    return;
  }
  _cursorChar = cursor;
  refreshDisplay();
}

void TextFieldTTF::setCursorPosition(std::size_t position) {
  // Clamping here lets callers pass a position past the end, as the right arrow does.
  _cursorPosition = std::min(position, _charCount);
  refreshDisplay();
}

void TextFieldTTF::setCursorFromPoint(const Vec2& point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
    log("TextFieldTTF::setCursorFromPoint: the point is not a number");
    return;
  }
  // With no input the label shows the placeholder, whose character boundaries say nothing about
  // the input.
  if (_inputText.empty()) {
    setCursorPosition(0);
    return;
  }
  std::size_t shown = static_cast<std::size_t>(characterBoundaryAt(convertToNodeSpace(point)));
  // Back from what is shown to the input: a masked character takes as many places as the
  // password style has, the cursor character one.
  std::size_t perCharacter = 1;
  if (_secureTextEntry) isValidUtf8(_passwordStyleText, &perCharacter);
  // With the cursor drawn at 2 in "ab|cd", the boundary after c is 4 on screen but 3 in the input.
  if (_cursorShown && shown > _cursorPosition * perCharacter) --shown;
  // Rounds to the nearest input character. With a three-character style, boundary 4 gives (4 + 1)
  // / 3 = 1 and boundary 5 gives 2. An empty style would divide by zero, so the cursor goes to the
  // end.
  setCursorPosition(perCharacter == 0 ? _charCount : (shown + perCharacter / 2) / perCharacter);
}

// --- input method -------------------------------------------------------------------------------

bool TextFieldTTF::detachWithIME() { return IMEDelegate::detachWithIME(); }

void TextFieldTTF::didAttachWithIME() {
  schedule([this](float dt) { tickCursor(dt); }, 0.0f, Scheduler::kRepeatForever, 0.0f,
           kCursorTimer);
  // showText draws the cursor only while attached, so the text is rebuilt on this change.
  refreshDisplay();
}

void TextFieldTTF::didDetachWithIME() {
  unschedule(kCursorTimer);
  refreshDisplay();
}

// Calls showText rather than refreshDisplay, which would restart the blink at each change. The
// blink is advanced first, so it keeps time even when no cursor is shown.
void TextFieldTTF::tickCursor(float dt) {
  // The shown text changes only when the blink does.
  if (_blink.advance(dt) && _cursorShown) showText();
}

void TextFieldTTF::controlKey(KeyCode code, unsigned /*modifiers*/) {
  // Shift+Delete comes as a control key (a cut where there is a selection); a field has none.
  if (code == KeyCode::DELETE) {
    deleteForward();
    return;
  }
  if (!_cursorEnabled) return;
  switch (code) {
    case KeyCode::LEFT_ARROW:
      // The position is unsigned: 0 - 1 would wrap to a huge value and be clamped to the end.
      if (_cursorPosition > 0) setCursorPosition(_cursorPosition - 1);
      break;
    case KeyCode::RIGHT_ARROW:
      setCursorPosition(_cursorPosition + 1);
      break;
    case KeyCode::HOME:
      setCursorPosition(0);
      break;
    case KeyCode::END:
      setCursorPosition(_charCount);
      break;
    default:
      return;
  }
  // Moving shows the cursor at once, even where it does not move.
  refreshDisplay();
}

// Input ends at the first newline: "ab\ncd" inserts "ab", drops the rest and detaches. A lone
// newline only detaches.
void TextFieldTTF::insertText(const char* text, std::size_t length) {
  std::string typed(text, length);
  const std::size_t newline = typed.find('\n');
  if (newline != std::string::npos) typed.erase(newline);
  if (!typed.empty()) appendString(typed);
  if (newline != std::string::npos) detachWithIME();
}

void TextFieldTTF::deleteBackward() {
  const std::size_t at = _cursorEnabled ? _cursorPosition : _charCount;
  if (at > 0) eraseCharacter(at - 1);
}

void TextFieldTTF::deleteForward() {
  if (_cursorEnabled) eraseCharacter(_cursorPosition);
}

std::string TextFieldTTF::getDescription() const {
  return "<TextFieldTTF | Tag = " + std::to_string(getTag()) + ", Text = '" + _inputText + "'>";
}

void TextFieldTTF::refreshDisplay() {
  _blink.restart();
  showText();
}

void TextFieldTTF::showText() {
  // Stays true through the hidden half of the blink, since a space then holds the place.
  // setCursorFromPoint needs this to discount that place.
  _cursorShown = _cursorEnabled && !_inputText.empty() && isAttachedWithIME();
  // In the hidden half of its blink the cursor's place holds a space, so the text stays put.
  const char cursor = _blink.isShown() ? _cursorChar : ' ';
  if (_inputText.empty()) {
    // The Label versions are named explicitly: this class's own setters would call refreshDisplay
    // and recurse, and its setString would overwrite the input.
    Label::setTextColor(_colorSpaceHolder);
    Label::setString(_placeHolder);
    return;
  }
  std::string shown;
  if (_secureTextEntry) {
    shown.reserve(_passwordStyleText.size() * _charCount + 1);
    for (std::size_t i = 0; i < _charCount; ++i) {
      if (_cursorShown && i == _cursorPosition) shown += cursor;
      shown += _passwordStyleText;
    }
    // The loop places the cursor only before a character, so the end position needs its own step.
    if (_cursorShown && _cursorPosition >= _charCount) shown += cursor;
  } else {
    shown = _inputText;
    // The cursor counts characters while insert takes bytes, hence the conversion.
    if (_cursorShown) shown.insert(byteOffset(_cursorPosition), 1, cursor);
  }
  Label::setTextColor(_colorText);
  Label::setString(shown);
}

}  // namespace gale
