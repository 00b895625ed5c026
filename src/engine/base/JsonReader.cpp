#include "engine/base/JsonReader.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace gale {

namespace {

constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

// Hands every event on to the document, stopping the reader where nesting passes the limit.
class DepthLimitedHandler {
 public:
  DepthLimitedHandler(rapidjson::Document& document, int maxDepth)
      : _document(document), _maxDepth(maxDepth) {}

  bool tooDeep() const { return _tooDeep; }

  bool Null() { return _document.Null(); }
  bool Bool(bool value) { return _document.Bool(value); }
  bool Int(int value) { return _document.Int(value); }
  bool Uint(unsigned value) { return _document.Uint(value); }
  bool Int64(int64_t value) { return _document.Int64(value); }
  bool Uint64(uint64_t value) { return _document.Uint64(value); }
  bool Double(double value) { return _document.Double(value); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return _document.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return _document.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return _document.Key(text, length, copy);
  }
  bool StartObject() { return enter() && _document.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    --_depth;
    return _document.EndObject(members);
  }
  bool StartArray() { return enter() && _document.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --_depth;
    return _document.EndArray(elements);
  }

 private:
  bool enter() {
    if (++_depth <= _maxDepth) return true;
    _tooDeep = true;
    return false;
  }

  rapidjson::Document& _document;
  const int _maxDepth;
  int _depth = 0;
  bool _tooDeep = false;
};

// "WHAT at offset N", without the full stop rapidjson's messages end with.
std::string describe(const char* what, size_t offset) {
  std::string text = what;
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text + " at offset " + std::to_string(offset);
}

}  // namespace

bool parseJson(const char* text, size_t length, rapidjson::Document& document, std::string* reason,
               int maxDepth) {
  document.SetNull();
  if (text == nullptr) length = 0;
  rapidjson::MemoryStream memory(text != nullptr ? text : "", length);
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> bytes(memory);
  DepthLimitedHandler handler(document, maxDepth);
  rapidjson::ParseResult result;
  // Populate keeps the document's value stack consistent whatever the reader stops at.
  auto generate = [&](rapidjson::Document&) {
    rapidjson::Reader reader;
    result = reader.Parse<kParseFlags>(bytes, handler);
    return static_cast<bool>(result);
  };
  document.Populate(generate);
  if (result) return true;
  document.SetNull();
  if (reason != nullptr) {
    if (handler.tooDeep()) {
      char what[64];
      std::snprintf(what, sizeof what, "nested deeper than %d levels", maxDepth);
      *reason = describe(what, result.Offset());
    } else {
      *reason = describe(rapidjson::GetParseError_En(result.Code()), result.Offset());
    }
  }
  return false;
}

}  // namespace gale
