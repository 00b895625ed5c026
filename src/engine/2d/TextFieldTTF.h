#pragma once

#include <string>

#include "engine/2d/Label.h"
#include "engine/base/IMEDispatcher.h"
#include "engine/base/TextCaret.h"

namespace gale {

// A label the player types into. It keeps the input text apart from what it shows: while the
// input is empty it shows the placeholder in the placeholder colour, otherwise the input (or, with
// secure entry, the password style text once per character) in the text colour, with the cursor
// character at the cursor while the cursor is enabled and the field is attached to the input
// method; the cursor blinks (half a second shown, half hidden, shown again after each key) and
// moves with Left, Right, Home and End. getString gives the input text, setString replaces it.
//
// Attached with attachWithIME (one field at a time: attaching another detaches this one), it
// takes what IMEDispatcher delivers: text is inserted at the cursor, Backspace deletes the
// character before it, Delete the one after it, and "\n" (Enter) ends the input: the field
// detaches. Text that is not valid UTF-8 is refused with a log line. Main thread.
class TextFieldTTF : public Label, public IMEDelegate {
 public:
  static constexpr char kDefaultCursorChar = '|';

  // A font name with a font file's extension (.ttf, .otf, .ttc) loads that file; any other name
  // is a system font family. Null (logged) when the font file does not load.
  static TextFieldTTF* textFieldWithPlaceHolder(const std::string& placeholder,
                                                const std::string& fontName, float fontSize);
  static TextFieldTTF* textFieldWithPlaceHolder(const std::string& placeholder,
                                                const Size& dimensions, TextHAlignment alignment,
                                                const std::string& fontName, float fontSize);

  TextFieldTTF();
  ~TextFieldTTF() override;

  bool initWithPlaceHolder(const std::string& placeholder, const std::string& fontName,
                           float fontSize);
  bool initWithPlaceHolder(const std::string& placeholder, const Size& dimensions,
                           TextHAlignment alignment, const std::string& fontName, float fontSize);

  // --- input text -----------------------------------------------------------------------------
  // Replaces the input (invalid UTF-8 is refused, logged); the cursor goes to its end.
  void setString(const std::string& text) override;
  const std::string& getString() const override { return _inputText; }
  // Inserts UTF-8 text at the cursor (at the end while the cursor is disabled); invalid UTF-8 is
  // refused with a log line.
  void appendString(const std::string& text);
  // Characters (code points) of the input.
  std::size_t getCharCount() const { return _charCount; }

  // --- placeholder ----------------------------------------------------------------------------
  void setPlaceHolder(const std::string& text);
  const std::string& getPlaceHolder() const { return _placeHolder; }
  void setColorSpaceHolder(const Color4B& color);
  // Opaque (alpha 255).
  void setColorSpaceHolder(const Color3B& color);
  const Color4B& getColorSpaceHolder() const { return _colorSpaceHolder; }
  // The colour of the input text.
  void setTextColor(const Color4B& color) override;

  // --- password -------------------------------------------------------------------------------
  void setSecureTextEntry(bool secure);
  bool isSecureTextEntry() const { return _secureTextEntry; }
  // Shown once per input character with secure entry on (default "\u2022"); invalid UTF-8 is
  // refused.
  void setPasswordTextStyle(const std::string& style);
  const std::string& getPasswordTextStyle() const { return _passwordStyleText; }

  // --- cursor ---------------------------------------------------------------------------------
  void setCursorEnabled(bool enabled);
  bool isCursorEnabled() const { return _cursorEnabled; }
  // A printable ASCII character; anything else is refused with a log line.
  void setCursorChar(char cursor);
  char getCursorChar() const { return _cursorChar; }
  // In characters, clamped to the input's length.
  void setCursorPosition(std::size_t position);
  std::size_t getCursorPosition() const { return _cursorPosition; }
  // Puts the cursor at the character boundary nearest a point in world coordinates (the end
  // while the input is empty).
  void setCursorFromPoint(const Vec2& point);

  // --- input method ---------------------------------------------------------------------------
  // Also called when the player presses Enter: the input ends.
  bool detachWithIME() override;

  std::string getDescription() const override;

 protected:
  void didAttachWithIME() override;
  void didDetachWithIME() override;
  void insertText(const char* text, std::size_t length) override;
  void deleteBackward() override;
  void deleteForward() override;
  void controlKey(KeyCode code, unsigned modifiers) override;
  const std::string& getContentText() override { return _inputText; }

 private:
  bool setFont(const std::string& fontName, float fontSize);
  // Byte offset of a character index of the input.
  std::size_t byteOffset(std::size_t characters) const;
  void insertAtCursor(const std::string& text);
  void eraseCharacter(std::size_t index);
  // Shows the placeholder or the input (masked, with the cursor) in the right colour; the
  // cursor shown solid again.
  void refreshDisplay();
  // The same without restarting the blink.
  void showText();
  void tickCursor(float dt);

  std::string _inputText;
  std::size_t _charCount = 0;
  std::string _placeHolder;
  Color4B _colorSpaceHolder{127, 127, 127, 255};
  Color4B _colorText = Color4B::WHITE;
  bool _secureTextEntry = false;
  std::string _passwordStyleText = "\u2022";
  bool _cursorEnabled = false;
  char _cursorChar = kDefaultCursorChar;
  std::size_t _cursorPosition = 0;
  bool _cursorShown = false;  // the shown text holds the cursor character
  CaretBlink _blink;
};

}  // namespace gale
