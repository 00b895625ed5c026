#include "engine/network/ContentDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

#include "engine/base/Log.h"

namespace gale {
namespace network {

namespace {

// Decoded bytes are passed on in pieces of this size: a bomb never gets further than one piece
// past the ratio bound.
constexpr size_t kPieceBytes = 64 * 1024;

bool equalsNoCase(const char* text, const char* lowerCase, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lowerCase[i]) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A zlib stream's two header bytes: deflate with a window of at most 32 KiB and a check value
// that makes them a multiple of 31. Raw deflate data almost never starts like that.
bool isZlibHeader(const unsigned char head[2]) {
  return (head[0] & 0x0f) == Z_DEFLATED && (head[0] >> 4) <= 7 &&
         ((head[0] << 8) | head[1]) % 31 == 0;
}

}  // namespace

struct ContentDecoder::Stage {
  explicit Stage(bool gzip) : gzip(gzip), out(kPieceBytes) {}
  ~Stage() {
    if (initialised) inflateEnd(&stream);
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  const char* name() const { return gzip ? "gzip" : "deflate"; }

  bool gzip;
  z_stream stream{};
  bool initialised = false;
  bool ended = false;
  bool sawInput = false;
  unsigned char head[2] = {};  // deflate: the first two bytes tell zlib-wrapped from raw
  size_t headLength = 0;
  std::vector<unsigned char> out;
};

ContentDecoder::ContentDecoder(std::string url) : _url(std::move(url)) {}

ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::onHeaderLine(const char* line, size_t length) {
  if (_started) return;  // trailers never change how the body was coded
  if (length >= 5 && std::memcmp(line, "HTTP/", 5) == 0) {
    _codings.clear();
    return;
  }
  constexpr char kName[] = "content-encoding:";
  constexpr size_t kNameLength = sizeof(kName) - 1;
  if (length < kNameLength || !equalsNoCase(line, kName, kNameLength)) return;
  const char* end = line + length;
  for (const char* at = line + kNameLength; at < end;) {
    const char* comma = std::find(at, end, ',');
    const char* first = at;
    const char* last = comma;
    while (first < last && isBlank(*first)) ++first;
    while (last > first && isBlank(last[-1])) --last;
    if (first < last) {
      std::string coding(first, last);
      for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      _codings.push_back(std::move(coding));
    }
    at = comma == end ? end : comma + 1;
  }
}

bool ContentDecoder::start() {
  _started = true;
  std::vector<bool> gzipStages;
  for (const std::string& coding : _codings) {
    if (coding == "identity") continue;
    if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
      gzipStages.push_back(coding != "deflate");
      continue;
    }
    log("Network: the answer from %s names the unknown content coding \"%s\": its body is kept "
        "as sent",
        _url.c_str(), coding.c_str());
    return true;
  }
  if (gzipStages.empty()) return true;
  if (gzipStages.size() > kMaxCodings)
    return fail("The body names " + std::to_string(gzipStages.size()) +
                " content codings; at most " + std::to_string(kMaxCodings) + " are undone");
  _passThrough = false;
  // The coding applied last is listed last and undone first.
  for (auto it = gzipStages.rbegin(); it != gzipStages.rend(); ++it)
    _stages.push_back(std::make_unique<Stage>(*it));
  return true;
}

bool ContentDecoder::write(const char* bytes, size_t length, Sink sink, void* user) {
  if (!_failure.empty()) return false;
  if (!_started && !start()) return false;
  if (_passThrough) return length == 0 || sink(bytes, length, user);
  _sink = sink;
  _user = user;
  _codedBytes += length;
  return feed(0, reinterpret_cast<const unsigned char*>(bytes), length);
}

bool ContentDecoder::feed(size_t index, const unsigned char* bytes, size_t length) {
  Stage& stage = *_stages[index];
  if (length == 0) return true;
  stage.sawInput = true;
  if (!stage.initialised) {
    if (!stage.gzip) {
      while (stage.headLength < 2 && length > 0) {
        stage.head[stage.headLength++] = *bytes++;
        --length;
      }
      if (stage.headLength < 2) return true;
    }
    const int windowBits = stage.gzip ? 15 + 16 : isZlibHeader(stage.head) ? 15 : -15;
    if (inflateInit2(&stage.stream, windowBits) != Z_OK) return fail("zlib cannot start");
    stage.initialised = true;
    if (!stage.gzip) {
      const unsigned char head[2] = {stage.head[0], stage.head[1]};
      if (!feed(index, head, 2)) return false;
    }
  }
  while (length > 0) {
    if (stage.ended) {
      // Another gzip member may follow the first; anything else after the end is ignored.
      if (!stage.gzip || bytes[0] != 0x1f) return true;
      inflateReset(&stage.stream);
      stage.ended = false;
    }
    const size_t given = std::min<size_t>(length, UINT_MAX);
    stage.stream.next_in = const_cast<Bytef*>(bytes);
    stage.stream.avail_in = static_cast<uInt>(given);
    do {
      stage.stream.next_out = stage.out.data();
      stage.stream.avail_out = static_cast<uInt>(stage.out.size());
      const int result = inflate(&stage.stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        const char* why = stage.stream.msg != nullptr ? stage.stream.msg : "damaged data";
        return fail(std::string("The body's ") + stage.name() + " data does not decode: " + why);
      }
      const size_t produced = stage.out.size() - stage.stream.avail_out;
      if (produced > 0 && !deliver(index + 1, stage.out.data(), produced)) return false;
      if (result == Z_STREAM_END) {
        stage.ended = true;
        break;
      }
      if (result == Z_BUF_ERROR) break;  // nothing more without further input
    } while (stage.stream.avail_in > 0 || stage.stream.avail_out == 0);
    const size_t used = given - stage.stream.avail_in;
    bytes += used;
    length -= used;
    if (!stage.ended && used == 0) break;
  }
  return true;
}

bool ContentDecoder::deliver(size_t index, const unsigned char* bytes, size_t length) {
  if (index < _stages.size()) return feed(index, bytes, length);
  _decodedBytes += length;
  if (_decodedBytes > kRatioFloorBytes && _decodedBytes / kMaxRatio > _codedBytes)
    return fail("The body inflates more than " + std::to_string(kMaxRatio) +
                " times its coded size: refused as a compression bomb");
  return _sink(reinterpret_cast<const char*>(bytes), length, _user);
}

bool ContentDecoder::finish() {
  if (!_failure.empty()) return false;
  for (const auto& stage : _stages) {
    if (stage->sawInput && !stage->ended)
      return fail(std::string("The body ends inside its ") + stage->name() + " data");
  }
  return true;
}

bool ContentDecoder::fail(std::string why) {
  if (_failure.empty()) _failure = std::move(why);
  return false;
}

}  // namespace network
}  // namespace gale
