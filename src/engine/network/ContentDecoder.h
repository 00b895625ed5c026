#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gale {
namespace network {

// Undoes the content codings a server applied to a response body (its Content-Encoding), while
// the body streams in, so that what a request hands on is the resource itself: gzip (x-gzip;
// concatenated members joined), deflate (zlib-wrapped, or raw deflate as some servers send it),
// and Brotli (br) and Zstandard (zstd) where their libraries load, stacked up to kMaxCodings
// deep. The transfers ask for exactly these (acceptedEncodings()) and decode them here rather
// than in libcurl, whose decoder fails the whole request on a coding it does not know: such a
// body is handed on as sent, with a log line.
//
// A body that does not decode, or is cut short inside its coded data, fails the request. A body
// that inflates more than kMaxRatio times its coded size once past kRatioFloorBytes is refused
// as a compression bomb: decoding stops there, so at most that much is ever held or written.
//
// One decoder serves one transfer, on the thread running it.
class ContentDecoder {
 public:
  // The Accept-Encoding value of every transfer: "gzip, deflate", then "br" and "zstd" where
  // their libraries load (opened at the first call).
  static const char* acceptedEncodings();
  static constexpr size_t kMaxCodings = 4;
  static constexpr uint64_t kMaxRatio = 200;
  static constexpr uint64_t kRatioFloorBytes = 1u << 20;

  // Receives decoded bytes; false refuses them (the transfer stops; the caller knows why).
  using Sink = bool (*)(const char* bytes, size_t length, void* user);

  // `url` only names the transfer in log lines.
  explicit ContentDecoder(std::string url);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // One response header line as libcurl hands it over. A status line starts a new response
  // (redirects and interim answers come before the final one), forgetting earlier codings.
  void onHeaderLine(const char* line, size_t length);

  // Body bytes as they arrive; the decoded bytes go to `sink`. False stops the transfer: the
  // sink refused, or decoding failed (then failure() says why).
  bool write(const char* bytes, size_t length, Sink sink, void* user);

  // After the transfer ended without error: false (failure() set) when the body stopped inside
  // its coded data.
  bool finish();

  // Why decoding failed; empty while it has not.
  const std::string& failure() const { return _failure; }

 private:
  struct Stage;

  bool start();
  bool feed(size_t index, const unsigned char* bytes, size_t length);
  bool deliver(size_t index, const unsigned char* bytes, size_t length);
  bool fail(std::string why);

  std::string _url;
  std::vector<std::string> _codings;  // as listed: the last applied comes last
  bool _started = false;
  bool _passThrough = true;
  std::vector<std::unique_ptr<Stage>> _stages;  // decoding order: the last coding first
  uint64_t _codedBytes = 0;
  uint64_t _decodedBytes = 0;
  Sink _sink = nullptr;
  void* _user = nullptr;
  std::string _failure;
};

}  // namespace network
}  // namespace gale
