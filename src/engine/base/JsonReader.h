#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

namespace gale {

// How deep objects and arrays may nest in JSON read from outside. Real documents stay within a
// few dozen levels; the limit keeps everything that walks a document (readers, writers, copies)
// far from the end of the stack.
constexpr int kMaxJsonDepth = 512;

// The one way the host reads JSON text into a rapidjson document: iterative (the text never
// drives recursion), UTF-8 checked, and refused when objects and arrays nest deeper than
// `maxDepth` (kMaxJsonDepth unless a reader that never walks the document asks for more). On
// failure `document` is Null and `reason` (when given) says why and where,
// e.g. "nested deeper than 512 levels at offset 512" or "Invalid value at offset 0"; the
// caller logs it in its one line about the refused file.
bool parseJson(const char* text, size_t length, rapidjson::Document& document,
               std::string* reason = nullptr, int maxDepth = kMaxJsonDepth);
inline bool parseJson(const std::string& text, rapidjson::Document& document,
                      std::string* reason = nullptr, int maxDepth = kMaxJsonDepth) {
  return parseJson(text.data(), text.size(), document, reason, maxDepth);
}

}  // namespace gale
