#pragma once

#include <cstddef>
#include <string>

namespace gale {

// Where a text caret may stop in a text of code points, and how it moves. The layout shapes
// nothing, so the stops are code points, except that a combining mark, a variation selector,
// and a zero-width joiner with the character after it stay with the character before them (the
// clusters the characters themselves tell). Words are runs of letters, digits and '_' (any
// character above ASCII that is not a space or punctuation counts as a letter), as the desktop's
// text entries move by them: Ctrl+Right to the end of the word at or after the caret, Ctrl+Left
// to the start of the word at or before it.
struct TextCaret {
  static std::size_t next(const std::u32string& text, std::size_t position);
  static std::size_t previous(const std::u32string& text, std::size_t position);
  static std::size_t nextWordEnd(const std::u32string& text, std::size_t position);
  static std::size_t previousWordStart(const std::u32string& text, std::size_t position);
  // A stop: not inside a cluster (0 and the length are stops).
  static bool isStop(const std::u32string& text, std::size_t position);
  static bool isWordCharacter(char32_t c);
};

// A caret's blinking: shown for half a second, hidden for half a second, shown again at once
// after each key (restart).
class CaretBlink {
 public:
  static constexpr float kHalfPeriod = 0.5f;

  void restart() { _clock = 0.0f; }
  // Advances the clock; true when the caret's visibility changed.
  bool advance(float seconds);
  bool isShown() const { return _clock < kHalfPeriod; }

 private:
  float _clock = 0.0f;  // 0 .. 2 * kHalfPeriod
};

}  // namespace gale
