/*
 * Finds caret stops and word edges in a text of code points, and keeps the blink clock. The moves
 * step one code point at a time and use isStop() so as not to end inside a cluster; positions past
 * the end are brought back to the length.
 */
#include "engine/base/TextCaret.h"

#include <cmath>

namespace gale {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

// Characters that belong to the one before them.
bool extendsCluster(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) ||  // combining diacritical marks
         (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) ||  // combining marks for symbols
         (c >= 0xFE20 && c <= 0xFE2F) ||  // combining half marks
         (c >= 0xFE00 && c <= 0xFE0F) ||  // variation selectors
         (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) ||  // skin tones
         c == kZeroWidthJoiner;
}

}  // namespace

bool TextCaret::isStop(const std::u32string& text, std::size_t position) {
  if (position == 0 || position >= text.size()) return true;
  // The joiner binds on both sides, hence two tests: with A, U+200D, B, positions 1 and 2 are
  // refused and next() goes from 0 to 3.
  return !extendsCluster(text[position]) && text[position - 1] != kZeroWidthJoiner;
}

std::size_t TextCaret::next(const std::u32string& text, std::size_t position) {
  if (position >= text.size()) return text.size();
  ++position;
  while (!isStop(text, position)) ++position;
  return position;
}

std::size_t TextCaret::previous(const std::u32string& text, std::size_t position) {
  if (position > text.size()) return text.size();
  if (position == 0) return 0;
  --position;
  while (!isStop(text, position)) --position;
  return position;
}

bool TextCaret::isWordCharacter(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  const bool space = c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
                     c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  const bool punctuation = (c >= 0x00A1 && c <= 0x00BF) || c == 0x00D7 || c == 0x00F7 ||
                           (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
                           (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
                           (c >= 0xFF01 && c <= 0xFF0F);
  // Combining marks and the joiner come out as word characters, so a separately coded accent does
  // not cut a word.
  return !space && !punctuation;
}

std::size_t TextCaret::nextWordEnd(const std::u32string& text, std::size_t position) {
  // Skips the gap, then the word: in "ab, cd", 2 goes to 6.
  std::size_t at = position > text.size() ? text.size() : position;
  while (at < text.size() && !isWordCharacter(text[at])) ++at;
  while (at < text.size() && (isWordCharacter(text[at]) || !isStop(text, at))) ++at;
  return at;
}

std::size_t TextCaret::previousWordStart(const std::u32string& text, std::size_t position) {
  // Tests the character before the caret: in "ab, cd", 4 goes back over the gap and "ab" to 0.
  std::size_t at = position > text.size() ? text.size() : position;
  while (at > 0 && !isWordCharacter(text[at - 1])) --at;
  while (at > 0 && (isWordCharacter(text[at - 1]) || !isStop(text, at))) --at;
  return at;
}

bool CaretBlink::advance(float seconds) {
  // Written as a negation so that NaN is turned away too; it would stay in the clock until
  // restart().
  if (!(seconds > 0.0f)) return false;
  const bool before = isShown();
  // Only the states before and after are compared: from 0.4, a step of 0.2 reports a change, but
  // 1.0 wraps back to 0.4 and reports none.
  _clock = std::fmod(_clock + seconds, 2 * kHalfPeriod);
  return before != isShown();
}

}  // namespace gale
