#pragma once

#include <algorithm>
#include <string>

#include "engine/base/IMEDispatcher.h"
#include "engine/base/TextCaret.h"
#include "engine/base/Types.h"
#include "engine/ui/UIWidget.h"

namespace gale {

class ClippingNode;
class DrawNode;
class EventListenerTouchOneByOne;
class Label;

namespace ui {

class EditBox;
class Scale9Sprite;

// Hears an edit box's editing: it began, the text changed (the whole text), it ended, and,
// after the end, that it ended with Enter.
class EditBoxDelegate {
 public:
  virtual ~EditBoxDelegate() = default;
  virtual void editBoxEditingDidBegin(EditBox* /*editBox*/) {}
  virtual void editBoxEditingDidEnd(EditBox* /*editBox*/) {}
  virtual void editBoxTextChanged(EditBox* /*editBox*/, const std::string& /*text*/) {}
  virtual void editBoxReturn(EditBox* /*editBox*/) {}
};

// A one-line text input: a nine-slice background (pressed and disabled ones optional), the text
// and, while it is empty, the placeholder drawn with labels (bullets in place of the characters
// under the password flag). A touch that ends inside the enabled box begins editing: the box
// takes the keyboard from the IMEDispatcher (so one box edits at a time) and shows a blinking
// caret. Editing follows the desktop's text entries: typed characters go in at the caret (at
// most the maximum length in code points; the numeric, decimal and phone modes drop other
// characters) replacing the selection; Backspace and Delete remove the selection or the
// character on their side; Left, Right, Home and End move the caret (by word with Ctrl), with
// Shift they select, Ctrl+A selects all, a press places the caret and a drag selects; Ctrl+C,
// Ctrl+X and Ctrl+V (also Ctrl+Insert, Shift+Delete, Shift+Insert) copy, cut and paste through
// the window's clipboard (a password box gives nothing to it; a paste is cut at its first line
// break and filtered like typing). The selection is drawn behind the text; a text wider than
// the box scrolls so the caret stays in view. Every change reports the whole text to the
// delegate. Enter, Escape, a touch elsewhere or another input taking the keyboard end editing
// ("did end", then "return" for Enter only). The other input flags only matter to on-screen
// keyboards: they are kept and nothing more.
class EditBox : public Widget, public IMEDelegate {
 public:
  enum class KeyboardReturnType { DEFAULT, DONE, SEND, SEARCH, GO };
  enum class InputMode { ANY, EMAIL_ADDRESS, NUMERIC, PHONE_NUMBER, URL, DECIMAL, SINGLE_LINE };
  enum class InputFlag {
    PASSWORD,
    SENSITIVE,
    INITIAL_CAPS_WORD,
    INITIAL_CAPS_SENTENCE,
    INITIAL_CAPS_ALL_CHARACTERS
  };

  // A box of `size`; without a usable background it has none (logged). Autoreleased.
  static EditBox* create(const Size& size, Scale9Sprite* normalSprite,
                         Scale9Sprite* pressedSprite = nullptr,
                         Scale9Sprite* disabledSprite = nullptr);
  static EditBox* create(const Size& size, const std::string& normalImage,
                         TextureResType texType = TextureResType::LOCAL);

  EditBox();
  ~EditBox() override;
  bool init() override;

  // False (logged; the size is still set) when there is no background.
  bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalSprite);
  bool initWithSizeAndBackgroundSprite(const Size& size, const std::string& normalImage,
                                       TextureResType texType = TextureResType::LOCAL);

  // A delegate that is also a Ref is retained while it is the box's delegate.
  void setDelegate(EditBoxDelegate* delegate);
  EditBoxDelegate* getDelegate() const { return _delegate; }

  void setText(const char* text);
  const char* getText() const { return _text.c_str(); }
  void setPlaceHolder(const char* text);
  const char* getPlaceHolder() const { return _placeHolder.c_str(); }

  void setFont(const char* fontName, int fontSize);
  void setFontName(const char* fontName);
  void setFontSize(int fontSize);
  void setFontColor(const Color3B& color);
  void setFontColor(const Color4B& color);
  void setPlaceholderFont(const char* fontName, int fontSize);
  void setPlaceholderFontName(const char* fontName);
  void setPlaceholderFontSize(int fontSize);
  void setPlaceholderFontColor(const Color3B& color);
  void setPlaceholderFontColor(const Color4B& color);
  const std::string& getFontName() const { return _fontName; }
  int getFontSize() const { return _fontSize; }
  const Color4B& getFontColor() const { return _fontColor; }
  const std::string& getPlaceholderFontName() const { return _placeholderFontName; }
  int getPlaceholderFontSize() const { return _placeholderFontSize; }
  const Color4B& getPlaceholderFontColor() const { return _placeholderFontColor; }

  void setInputMode(InputMode mode) { _inputMode = mode; }
  InputMode getInputMode() const { return _inputMode; }
  void setInputFlag(InputFlag flag);
  InputFlag getInputFlag() const { return _inputFlag; }
  void setReturnType(KeyboardReturnType type) { _returnType = type; }
  KeyboardReturnType getReturnType() const { return _returnType; }
  // At most this many code points are typed; 0 or less: no limit.
  void setMaxLength(int maxLength) { _maxLength = maxLength; }
  int getMaxLength() const { return _maxLength; }

  Scale9Sprite* getBackgroundSprite() const { return _backgroundSprite; }
  // What the text label shows (the text, or bullets under the password flag).
  std::string getDisplayedText() const;
  bool isPlaceholderShown() const;

  // Begins editing (when enabled; the caret at the end of the text) / ends it.
  void openKeyboard();
  void closeKeyboard();
  bool isEditing() const { return _editing; }

  // The caret and the selection in code points of the text; the selection runs between the
  // anchor and the caret (empty when they are equal).
  std::size_t getCursorPosition() const { return _caret; }
  std::size_t getSelectionStart() const { return std::min(_anchor, _caret); }
  std::size_t getSelectionEnd() const { return std::max(_anchor, _caret); }
  // Whether the caret is drawn now (editing, in the shown half of its blink).
  bool isCursorShown() const;
  // How far the text is scrolled left to keep the caret in view, in points.
  float getTextScroll() const { return _scroll; }
  // A box holds at most this many code points whatever its maximum length (as the desktop's
  // entries do): a paste of any size stays cheap to lay out.
  static constexpr std::size_t kMaxTextLength = 65535;

  void setContentSize(const Size& size) override;
  void setEnabled(bool enabled) override;

 protected:
  // Only an enabled box takes the keyboard.
  bool canAttachWithIME() override;
  void didAttachWithIME() override;
  void didDetachWithIME() override;
  void insertText(const char* text, std::size_t length) override;
  void deleteBackward() override;
  void deleteForward() override;
  void controlKey(KeyCode code, unsigned modifiers) override;
  const std::string& getContentText() override { return _text; }

  void pushDownEvent() override;
  void moveEvent() override;
  void releaseUpEvent() override;
  void cancelUpEvent() override;
  void onPressStateChangedToNormal() override;
  void onPressStateChangedToPressed() override;
  void onPressStateChangedToDisabled() override;
  Widget* createCloneInstance() override;
  void copySpecialProperties(Widget* model) override;

 private:
  void setBackgrounds(Scale9Sprite* normal, Scale9Sprite* pressed, Scale9Sprite* disabled);
  void placeBackground(Scale9Sprite* sprite);
  void showBackground(Scale9Sprite* shown);
  void refreshLabels();
  bool accepts(char32_t c) const;
  // Replaces the selection with what `text` holds that the box accepts, up to the maximum
  // length (typing and pasting); false when nothing changed.
  bool replaceSelection(const std::u32string& text);
  bool eraseSelection();
  void textChanged();
  // Moves the caret; `extend` keeps the anchor (a selection grows), otherwise it follows.
  void moveCaret(std::size_t position, bool extend);
  // Copy and cut give nothing from a password box.
  void copySelection();
  void cutSelection();
  void paste();
  // The character boundary nearest a point in world space.
  std::size_t boundaryAt(const Vec2& worldPoint);
  // Places the caret, the selection and the scroll after a change; the caret shown solid.
  void refreshCaret();
  void tickCaret(float dt);
  template <typename Call>
  void notify(const Call& call);

  std::string _text;
  std::u32string _chars;  // the text's code points
  std::size_t _caret = 0;
  std::size_t _anchor = 0;
  bool _placedByTouch = false;  // a press placed the caret before editing began
  CaretBlink _blink;
  float _scroll = 0.0f;
  std::string _placeHolder;
  std::string _fontName = "Arial";
  int _fontSize = 20;
  Color4B _fontColor = Color4B::WHITE;
  std::string _placeholderFontName = "Arial";
  int _placeholderFontSize = 20;
  Color4B _placeholderFontColor = Color4B(128, 128, 128, 255);
  InputMode _inputMode = InputMode::ANY;
  InputFlag _inputFlag = InputFlag::INITIAL_CAPS_ALL_CHARACTERS;
  KeyboardReturnType _returnType = KeyboardReturnType::DEFAULT;
  int _maxLength = -1;
  bool _editing = false;
  bool _returnPending = false;

  Scale9Sprite* _backgroundSprite = nullptr;  // protected children (retained by the tree)
  Scale9Sprite* _pressedSprite = nullptr;
  Scale9Sprite* _disabledSprite = nullptr;
  ClippingNode* _textClip = nullptr;  // the text area, padding excluded
  DrawNode* _textClipStencil = nullptr;
  Node* _textScroller = nullptr;  // in the clip: selection, text, caret; moved by the scroll
  DrawNode* _selectionNode = nullptr;
  DrawNode* _caretNode = nullptr;
  Label* _textLabel = nullptr;
  Label* _placeholderLabel = nullptr;
  EditBoxDelegate* _delegate = nullptr;
  Ref* _delegateRef = nullptr;  // the delegate's reference, when it is a Ref
  EventListenerTouchOneByOne* _outsideListener = nullptr;  // while editing
};

}  // namespace ui
}  // namespace gale
