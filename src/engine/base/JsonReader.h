#pragma once

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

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

// The same reading for a reader that takes the text's events itself (rapidjson's SAX handler
// concept: Null, Bool, Int, ..., String, Key, StartObject, EndObject, StartArray, EndArray)
// instead of a document: a large file read into its own structures without the document's copy.
// A handler that returns false stops the reading; `reason` then says where ("Terminate parsing
// due to Handler error at offset N"). A handler with a member `watch(const
// rapidjson::MemoryStream&)` is shown the stream over `text` before a reading that walks `text`
// itself (its Tell() is the offset just past the last event's text), so that it can point into
// `text` instead of copying a string that stands there as it was read.
template <typename Handler>
bool readJsonEvents(const char* text, size_t length, Handler& handler,
                    std::string* reason = nullptr, int maxDepth = kMaxJsonDepth);

namespace json_detail {

template <typename Handler, typename = void>
struct WatchesStream : std::false_type {};
template <typename Handler>
struct WatchesStream<Handler, std::void_t<decltype(std::declval<Handler&>().watch(
                                  std::declval<const rapidjson::MemoryStream&>()))>>
    : std::true_type {};

constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

// Hands every event on to `Target`, stopping the reader where nesting passes the limit.
template <typename Target>
class DepthLimited {
 public:
  DepthLimited(Target& target, int maxDepth) : _target(target), _maxDepth(maxDepth) {}

  bool tooDeep() const { return _tooDeep; }

  bool Null() { return _target.Null(); }
  bool Bool(bool value) { return _target.Bool(value); }
  bool Int(int value) { return _target.Int(value); }
  bool Uint(unsigned value) { return _target.Uint(value); }
  bool Int64(int64_t value) { return _target.Int64(value); }
  bool Uint64(uint64_t value) { return _target.Uint64(value); }
  bool Double(double value) { return _target.Double(value); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return _target.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return _target.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return _target.Key(text, length, copy);
  }
  bool StartObject() { return enter() && _target.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    --_depth;
    return _target.EndObject(members);
  }
  bool StartArray() { return enter() && _target.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --_depth;
    return _target.EndArray(elements);
  }

 private:
  bool enter() {
    if (++_depth <= _maxDepth) return true;
    _tooDeep = true;
    return false;
  }

  Target& _target;
  const int _maxDepth;
  int _depth = 0;
  bool _tooDeep = false;
};

// Why a reading stopped, as parseJson says it.
std::string describeFailure(const rapidjson::ParseResult& result, bool tooDeep, int maxDepth);

// Whether `text` is well-formed UTF-8 without a byte-order mark: then it reads the same without
// checking each string's encoding on the way.
bool plainUtf8(const char* text, size_t length);

// Reads `text` with the encoding checked in every string (the reference reading); `reason` as
// readJsonEvents gives it.
template <typename Handler>
bool readChecked(const char* text, size_t length, Handler& handler, std::string* reason,
                 int maxDepth) {
  rapidjson::MemoryStream memory(text, length);
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> bytes(memory);
  DepthLimited<Handler> limited(handler, maxDepth);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<kParseFlags>(bytes, limited);
  if (result) return true;
  if (reason != nullptr) *reason = describeFailure(result, limited.tooDeep(), maxDepth);
  return false;
}

}  // namespace json_detail

template <typename Handler>
bool readJsonEvents(const char* text, size_t length, Handler& handler, std::string* reason,
                    int maxDepth) {
  if (text == nullptr) {
    text = "";
    length = 0;
  }
  // Text that is well-formed UTF-8 as a whole reads the same without the per-character check,
  // several times faster; anything else takes the checked reading.
  if (!json_detail::plainUtf8(text, length))
    return json_detail::readChecked(text, length, handler, reason, maxDepth);
  rapidjson::MemoryStream bytes(text, length);
  if constexpr (json_detail::WatchesStream<Handler>::value) handler.watch(bytes);
  json_detail::DepthLimited<Handler> limited(handler, maxDepth);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseIterativeFlag>(bytes, limited);
  if (result) return true;
  if (reason != nullptr) {
    if (result.Code() == rapidjson::kParseErrorTermination && !limited.tooDeep()) {
      *reason = json_detail::describeFailure(result, false, maxDepth);
    } else {
      // Said as the checked reading says it, which fails the same way.
      rapidjson::BaseReaderHandler<> ignore;
      json_detail::readChecked(text, length, ignore, reason, maxDepth);
    }
  }
  return false;
}

}  // namespace gale
