// The host's one way of reading JSON into rapidjson documents: the data, or no data and a
// reason, for text nested too deep (without touching the stack), broken or not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/JsonReader.h"

namespace {

std::string nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += i % 2 == 0 ? "{\"a\":" : "[";
  text += "1";
  for (int i = levels - 1; i >= 0; --i) text += i % 2 == 0 ? "}" : "]";
  return text;
}

TEST(JsonReaderTest, GivesTheDataOrNoDataAndAReason) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;  // null: read
  } cases[] = {
      {"an object", R"({"name": "hero", "list": [1, 2.5, true, null, "x"]})", nullptr},
      {"nesting at the limit", nested(gale::kMaxJsonDepth), nullptr},
      {"one level more", nested(gale::kMaxJsonDepth + 1),
       "nested deeper than 512 levels at offset"},
      {"200,000 levels", nested(200000), "nested deeper than 512 levels at offset"},
      {"200,000 open arrays", std::string(200000, '['), "nested deeper than 512 levels"},
      {"a syntax error", "{\"a\": 1,}", "at offset 8"},
      {"text after the value", "{} {}", "The document root must not be followed by other values"},
      {"bytes that are not UTF-8", "[\"\xff\xfe\"]", "Invalid encoding in string"},
      // Well-formed text is read without the per-character check; anything else is read with it,
      // and a refusal says the same either way.
      {"letters past ASCII", "[\"h\xc3\xa9ros \xe2\x82\xac \xf0\x9f\x8e\xae\"]", nullptr},
      {"a byte-order mark", "\xef\xbb\xbf{\"a\": 1}", nullptr},
      {"an overlong form", "[\"\xc0\xaf\"]", "Invalid encoding in string"},
      {"a surrogate", "[\"\xed\xa0\x80\"]", "Invalid encoding in string"},
      {"a sequence cut short", "[\"\xe2\x82\"]", "Invalid encoding in string"},
      {"a syntax error after letters past ASCII", "[\"\xc3\xa9\",]", "Invalid value at offset 6"},
      {"a syntax error in plain text", "[\"e\",]", "Invalid value at offset 5"},
      {"nothing", "", "The document is empty"},
  };
  for (const Case& c : cases) {
    rapidjson::Document document;
    document.SetArray();
    std::string reason = "<untouched>";
    const bool read = gale::parseJson(c.text, document, &reason);
    EXPECT_EQ(read, c.reason == nullptr) << c.name << ": " << reason;
    if (c.reason != nullptr) {
      EXPECT_TRUE(document.IsNull()) << c.name;
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    } else {
      EXPECT_EQ(reason, "<untouched>") << c.name;
    }
  }
  rapidjson::Document document;
  ASSERT_TRUE(gale::parseJson(std::string(R"({"name": "hero", "list": [1, 2.5]})"), document));
  EXPECT_STREQ(document["name"].GetString(), "hero");
  EXPECT_EQ(document["list"][1].GetDouble(), 2.5);
  // The offset of a refusal for depth is where the level past the limit opens.
  std::string reason;
  EXPECT_FALSE(gale::parseJson(std::string(600, '['), document, &reason));
  EXPECT_EQ(reason, "nested deeper than 512 levels at offset 512");
  EXPECT_FALSE(gale::parseJson(nullptr, 0, document, &reason));
  EXPECT_TRUE(document.IsNull());
}

}  // namespace
