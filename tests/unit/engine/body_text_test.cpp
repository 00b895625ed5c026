/*
 * Tests how a response body becomes UTF-8 text: first the charset is picked out of a Content-Type
 * value, then the bytes are converted by it, by a byte order mark or as plain UTF-8. Each
 * conversion also hands back a note, which stays empty unless the charset is unknown.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/network/BodyText.h"

namespace {

using gale::network::bodyTextAsUtf8;
using gale::network::charsetOf;

std::string read(const std::string& bytes, const std::string& contentType,
                 std::string* note = nullptr) {
  // Gives the converter somewhere to write when the caller passes no note.
  std::string ignored;
  return bodyTextAsUtf8(bytes.data(), bytes.size(), contentType, note ? note : &ignored);
}

TEST(BodyTextTest, CharsetParameterIsFoundWhateverItsForm) {
  const struct {
    const char* contentType;
    const char* charset;
  } cases[] = {
      {"text/plain; charset=ISO-8859-1", "iso-8859-1"},
      {"text/plain;charset=\"utf-16\"", "utf-16"},
      {"text/plain ;  charset = koi8-r ; format=flowed", "koi8-r"},
      {"text/plain; charset=utf-8\r", "utf-8"},
      {"text/plain; xcharset=latin1", ""},
      {"text/charset; name=x", ""},
      {"text/plain; charset=", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(charsetOf(c.contentType), c.charset) << c.contentType;
}

TEST(BodyTextTest, MarksAndCharsetsGiveUtf8) {
  // The rows fix which source wins. A byte order mark beats the header: FF FE labelled iso-8859-1
  // is still read as UTF-16. Without a mark, utf-16 is read low byte first, and byte 80 labelled
  // us-ascii gives the euro sign, as in windows-1252.
  const struct {
    // A std::string, because the UTF-16 rows hold zero bytes. Those rows pass an explicit length;
    // a plain literal would end at its first zero.
    std::string bytes;
    const char* contentType;
    const char* text;
  } cases[] = {
      {"\xEF\xBB\xBF{\"a\":1}", "application/json", "{\"a\":1}"},
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "text/plain; charset=iso-8859-1", "caf\xC3\xA9"},
      {"caf\xC3\xA9", "text/plain", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain; charset=iso-8859-1", "caf\xC3\xA9"},
      {"\x80", "text/plain; charset=us-ascii", "\xE2\x82\xAC"},
      {"\xCF\xF0", "text/plain; charset=windows-1251", "\xD0\x9F\xD1\x80"},
      {"\xCD", "text/plain; charset=koi8-r", "\xD0\xBC"},
      {std::string("\xFF\xFEh\0i\0", 6), "text/plain; charset=iso-8859-1", "hi"},
      {std::string("\xFE\xFF\0h\0i", 6), "text/plain", "hi"},
      {std::string("h\0i\0", 4), "text/plain; charset=utf-16", "hi"},
      {std::string("\0h\0i", 4), "text/plain; charset=utf-16be", "hi"},
      // A unit cut short, and a lone surrogate, become U+FFFD.
      {std::string("h\0i", 3), "text/plain; charset=utf-16le", "h\xEF\xBF\xBD"},
      {std::string("\x00\xD8h\0", 4), "text/plain; charset=utf-16le", "\xEF\xBF\xBDh"},
      {"", "text/plain; charset=iso-8859-1", ""},
  };
  for (const auto& c : cases) {
    std::string note;
    EXPECT_EQ(read(c.bytes, c.contentType, &note), c.text) << c.contentType;
    EXPECT_EQ(note, "") << c.contentType;
  }
}

TEST(BodyTextTest, AnUnknownCharsetIsReadAsUtf8WithANote) {
  for (const char* contentType :
       {"text/plain; charset=x-no-such-set", "text/plain; charset=\xFF\xFE",
        "text/plain; charset=ebcdic-cp-us"}) {
    std::string note;
    EXPECT_EQ(read("caf\xC3\xA9", contentType, &note), "caf\xC3\xA9") << contentType;
    // Only the fixed part of the message is compared, as the charset named in it differs from row
    // to row.
    EXPECT_NE(note.find("is not supported: the body is read as UTF-8"), std::string::npos);
  }
}

}  // namespace
