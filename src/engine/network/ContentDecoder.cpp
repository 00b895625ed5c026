#include "engine/network/ContentDecoder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

#include "engine/base/Log.h"
#include "engine/platform/SharedLibrary.h"

namespace gale {
namespace network {

namespace {

// Brotli and Zstandard, opened at the first transfer (libcurl already maps both). Without one,
// its coding is not asked for.
// clang-format off
#define VELQUIST_BROTLI_FUNCTIONS(X)                                                             \
  X(BrotliDecoderCreateInstance) X(BrotliDecoderDestroyInstance)                                 \
  X(BrotliDecoderDecompressStream) X(BrotliDecoderGetErrorCode) X(BrotliDecoderErrorString)
#define VELQUIST_ZSTD_FUNCTIONS(X)                                                               \
  X(ZSTD_createDCtx) X(ZSTD_freeDCtx) X(ZSTD_DCtx_setParameter) X(ZSTD_decompressStream)         \
  X(ZSTD_isError) X(ZSTD_getErrorName)
// clang-format on
VELQUIST_DECLARE_LIBRARY_TABLE(BrotliFunctions, VELQUIST_BROTLI_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(brotliLibrary, BrotliFunctions, VELQUIST_BROTLI_FUNCTIONS,
                              VELQUIST_BROTLIDEC_SONAME, "Network")
VELQUIST_DECLARE_LIBRARY_TABLE(ZstdFunctions, VELQUIST_ZSTD_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(zstdLibrary, ZstdFunctions, VELQUIST_ZSTD_FUNCTIONS,
                              VELQUIST_ZSTD_SONAME, "Network")

// Decoded bytes are passed on in pieces of this size: a bomb never gets further than one piece
// past the ratio bound.
constexpr size_t kPieceBytes = 64 * 1024;

// The largest Zstandard window accepted (8 MiB, what HTTP peers are expected to stay within): a
// frame may otherwise make the decoder allocate up to 128 MiB.
constexpr int kMaxZstdWindowLog = 23;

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

enum class Coding { Gzip, Deflate, Brotli, Zstd };

const char* nameOf(Coding coding) {
  switch (coding) {
    case Coding::Gzip:
      return "gzip";
    case Coding::Deflate:
      return "deflate";
    case Coding::Brotli:
      return "br";
    case Coding::Zstd:
      return "zstd";
  }
  return "";
}

// The codings a name stands for; false for a name not undone here.
bool codingNamed(const std::string& name, Coding* coding) {
  if (name == "gzip" || name == "x-gzip") {
    *coding = Coding::Gzip;
  } else if (name == "deflate") {
    *coding = Coding::Deflate;
  } else if (name == "br" && brotliLibrary() != nullptr) {
    *coding = Coding::Brotli;
  } else if (name == "zstd" && zstdLibrary() != nullptr) {
    *coding = Coding::Zstd;
  } else {
    return false;
  }
  return true;
}

}  // namespace

const char* ContentDecoder::acceptedEncodings() {
  static const std::string accepted = [] {
    std::string list = "gzip, deflate";
    if (brotliLibrary() != nullptr) list += ", br";
    if (zstdLibrary() != nullptr) list += ", zstd";
    return list;
  }();
  return accepted.c_str();
}

// One coding being undone: its library's stream state and the piece its output goes through.
struct ContentDecoder::Stage {
  // What one step did with the input and output it was given.
  enum class Step { Going, Ended, Failed };

  explicit Stage(Coding coding) : coding(coding), out(kPieceBytes) {}
  ~Stage() {
    if (!initialised) return;
    switch (coding) {
      case Coding::Gzip:
      case Coding::Deflate:
        inflateEnd(&zlib);
        break;
      case Coding::Brotli:
        brotliLibrary()->BrotliDecoderDestroyInstance(brotli);
        break;
      case Coding::Zstd:
        zstdLibrary()->ZSTD_freeDCtx(zstd);
        break;
    }
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Deflate tells zlib-wrapped from raw data by its first two bytes, so it starts with them.
  bool init(const unsigned char head[2]) {
    switch (coding) {
      case Coding::Gzip:
        initialised = inflateInit2(&zlib, 15 + 16) == Z_OK;
        break;
      case Coding::Deflate:
        initialised = inflateInit2(&zlib, isZlibHeader(head) ? 15 : -15) == Z_OK;
        break;
      case Coding::Brotli:
        brotli = brotliLibrary()->BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        initialised = brotli != nullptr;
        break;
      case Coding::Zstd:
        zstd = zstdLibrary()->ZSTD_createDCtx();
        initialised = zstd != nullptr;
        if (initialised)
          zstdLibrary()->ZSTD_DCtx_setParameter(zstd, ZSTD_d_windowLogMax, kMaxZstdWindowLog);
        break;
    }
    return initialised;
  }

  // Another gzip member or Zstandard frame may follow the end; anything else there is ignored.
  bool startsAnother(unsigned char first) {
    if (coding == Coding::Gzip && first == 0x1f) {
      inflateReset(&zlib);
      return true;
    }
    return coding == Coding::Zstd;  // its stream goes on across frames by itself
  }

  // Decodes from `in` into `out`, moving both along; `why` is set on failure.
  Step step(const unsigned char*& in, size_t& inLength, size_t* produced, std::string* why) {
    unsigned char* next = out.data();
    size_t room = out.size();
    Step result = Step::Going;
    switch (coding) {
      case Coding::Gzip:
      case Coding::Deflate: {
        zlib.next_in = const_cast<Bytef*>(in);
        zlib.avail_in = static_cast<uInt>(std::min<size_t>(inLength, UINT_MAX));
        const uInt given = zlib.avail_in;
        zlib.next_out = next;
        zlib.avail_out = static_cast<uInt>(room);
        const int code = inflate(&zlib, Z_NO_FLUSH);
        in += given - zlib.avail_in;
        inLength -= given - zlib.avail_in;
        room = zlib.avail_out;
        if (code == Z_STREAM_END) {
          result = Step::Ended;
        } else if (code != Z_OK && code != Z_BUF_ERROR) {
          *why = zlib.msg != nullptr ? zlib.msg : "damaged data";
          result = Step::Failed;
        }
        break;
      }
      case Coding::Brotli: {
        const BrotliFunctions& lib = *brotliLibrary();
        const BrotliDecoderResult code =
            lib.BrotliDecoderDecompressStream(brotli, &inLength, &in, &room, &next, nullptr);
        if (code == BROTLI_DECODER_RESULT_SUCCESS) {
          result = Step::Ended;
        } else if (code == BROTLI_DECODER_RESULT_ERROR) {
          *why = lib.BrotliDecoderErrorString(lib.BrotliDecoderGetErrorCode(brotli));
          result = Step::Failed;
        }
        break;
      }
      case Coding::Zstd: {
        const ZstdFunctions& lib = *zstdLibrary();
        ZSTD_inBuffer input{in, inLength, 0};
        ZSTD_outBuffer output{next, room, 0};
        const size_t code = lib.ZSTD_decompressStream(zstd, &output, &input);
        in += input.pos;
        inLength -= input.pos;
        room -= output.pos;
        if (lib.ZSTD_isError(code)) {
          *why = lib.ZSTD_getErrorName(code);
          result = Step::Failed;
        } else if (code == 0) {
          result = Step::Ended;  // a frame is complete and flushed
        }
        break;
      }
    }
    *produced = out.size() - room;
    return result;
  }

  Coding coding;
  bool initialised = false;
  bool ended = false;
  bool sawInput = false;
  unsigned char head[2] = {};  // deflate: the first two bytes, gathered before starting
  size_t headLength = 0;
  z_stream zlib{};
  BrotliDecoderState* brotli = nullptr;
  ZSTD_DCtx* zstd = nullptr;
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
  std::vector<Coding> codings;
  for (const std::string& name : _codings) {
    if (name == "identity") continue;
    Coding coding;
    if (codingNamed(name, &coding)) {
      codings.push_back(coding);
      continue;
    }
    log("Network: the answer from %s names the unknown content coding \"%s\": its body is kept "
        "as sent",
        _url.c_str(), name.c_str());
    return true;
  }
  if (codings.empty()) return true;
  if (codings.size() > kMaxCodings)
    return fail("The body names " + std::to_string(codings.size()) + " content codings; at most " +
                std::to_string(kMaxCodings) + " are undone");
  _passThrough = false;
  // The coding applied last is listed last and undone first.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it)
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
    if (stage.coding == Coding::Deflate) {
      while (stage.headLength < 2 && length > 0) {
        stage.head[stage.headLength++] = *bytes++;
        --length;
      }
      if (stage.headLength < 2) return true;
    }
    if (!stage.init(stage.head)) return fail(std::string(nameOf(stage.coding)) + " cannot start");
    if (stage.coding == Coding::Deflate) {
      const unsigned char head[2] = {stage.head[0], stage.head[1]};
      if (!feed(index, head, 2)) return false;
    }
  }
  while (length > 0) {
    if (stage.ended) {
      if (!stage.startsAnother(bytes[0])) return true;
      stage.ended = false;
    }
    // Until the input is used up and the last piece was not full: a full piece may hide more.
    size_t produced = 0;
    do {
      const size_t before = length;
      std::string why;
      const Stage::Step step = stage.step(bytes, length, &produced, &why);
      if (step == Stage::Step::Failed)
        return fail(std::string("The body's ") + nameOf(stage.coding) +
                    " data does not decode: " + why);
      if (produced > 0 && !deliver(index + 1, stage.out.data(), produced)) return false;
      if (step == Stage::Step::Ended) {
        stage.ended = true;
        break;
      }
      if (produced == 0 && length == before) break;  // no progress: it wants nothing more
    } while (length > 0 || produced == stage.out.size());
    if (!stage.ended) break;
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
      return fail(std::string("The body ends inside its ") + nameOf(stage->coding) + " data");
  }
  return true;
}

bool ContentDecoder::fail(std::string why) {
  if (_failure.empty()) _failure = std::move(why);
  return false;
}

}  // namespace network
}  // namespace gale
