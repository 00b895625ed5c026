// Strict UTF-8 checking: what is accepted, with its code point count, and every malformed form
// that is refused.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/Utf8.h"

namespace {

TEST(Utf8, AcceptsWellFormedTextAndCountsItsCodePoints) {
  struct Case {
    std::string text;
    std::size_t characters;
  };
  // The rows sit on the edges of the two-, three- and four-byte forms, with the smallest and
  // largest code point of each. The text with a NUL is built with its length, 3, because the NUL
  // must count as a character.
  const Case cases[] = {
      {"", 0},
      {"plain", 5},
      {std::string("a\0b", 3), 3},
      {"\xC2\x80", 1},                          // U+0080, the smallest two-byte form
      {"bild-\xC3\xA4.png", 10},                // U+00E4
      {"\xDF\xBF\xE0\xA0\x80", 2},              // U+07FF, U+0800
      {"\xED\x9F\xBF\xEE\x80\x80", 2},          // U+D7FF, U+E000 around the surrogates
      {"\xEF\xBF\xBF", 1},                      // U+FFFF
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 2},  // U+10000, U+10FFFF
      {"\xE2\x82\xAC"
       "1\xF0\x9F\x98\x80",
       3},  // euro sign, "1", an emoji
  };
  for (const Case& c : cases) {
    // A start value that no row expects shows whether the count was written at all, also for the
    // empty text, whose count is 0.
    std::size_t characters = 99;
    EXPECT_TRUE(gale::isValidUtf8(c.text, &characters)) << c.text;
    EXPECT_EQ(characters, c.characters) << c.text;
    // The count is optional.
    EXPECT_TRUE(gale::isValidUtf8(c.text)) << c.text;
  }
}

TEST(Utf8, RefusesMalformedText) {
  struct Case {
    const char* what;
    std::string text;
  };
  // Overlong rows spell a code point in more bytes than it needs: E0 9F BF would be U+07FF, which
  // fits in two. F4 90 80 80 would be U+110000, one past the last code point.
  const Case cases[] = {
      {"a lone continuation byte", "a\x80"},
      {"a byte never used in UTF-8", "\xFF"},
      {"a five-byte lead", "\xF8\x88\x80\x80\x80"},
      {"a lead without its continuation", "\xC3("},
      {"a sequence cut at the end", "ok\xE2\x82"},
      {"a four-byte sequence cut at the end", "\xF0\x9F\x98"},
      {"an overlong two-byte form", "\xC0\xAF"},
      {"an overlong two-byte form of U+007F", "\xC1\xBF"},
      {"an overlong three-byte form", "\xE0\x9F\xBF"},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF"},
      {"the first surrogate", "\xED\xA0\x80"},
      {"the last surrogate", "\xED\xBF\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"a valid start, then a bad byte", "bild-\xC3\xA4\xE4.png"},
  };
  for (const Case& c : cases) {
    std::size_t characters = 99;
    EXPECT_FALSE(gale::isValidUtf8(c.text, &characters)) << c.what;
    EXPECT_EQ(characters, 99u) << c.what << ": no count for refused text";
  }
}

}  // namespace
