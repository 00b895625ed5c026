#include "engine/base/JsonReader.h"

#include <rapidjson/error/en.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/Utf8.h"

namespace gale {

namespace json_detail {

std::string describeFailure(const rapidjson::ParseResult& result, bool tooDeep, int maxDepth) {
  // "WHAT at offset N", without the full stop rapidjson's messages end with.
  std::string text;
  if (tooDeep) {
    char what[64];
    std::snprintf(what, sizeof what, "nested deeper than %d levels", maxDepth);
    text = what;
  } else {
    text = rapidjson::GetParseError_En(result.Code());
  }
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text + " at offset " + std::to_string(result.Offset());
}

bool plainUtf8(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return false;
  return isValidUtf8(std::string_view(text, length));
}

}  // namespace json_detail

bool parseJson(const char* text, size_t length, rapidjson::Document& document, std::string* reason,
               int maxDepth) {
  document.SetNull();
  bool read = false;
  // Populate keeps the document's value stack consistent whatever the reader stops at.
  auto generate = [&](rapidjson::Document& target) {
    read = readJsonEvents(text, length, target, reason, maxDepth);
    return read;
  };
  document.Populate(generate);
  if (read) return true;
  document.SetNull();
  return false;
}

}  // namespace gale
