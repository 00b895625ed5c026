/*
 * Tests the streaming decoder that undoes the Content-Encoding of an HTTP response. Helpers
 * compress a text with the real libraries; decode() then feeds header lines and the body, cut into
 * pieces, through a ContentDecoder into a collecting sink. A run ends either with finish()
 * accepting the stream or with write() returning false, and the failure text tells a decoding
 * error from a sink that refused. The cases cover chains of codings, damaged or short bodies,
 * unknown codings and the limit on expansion.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/network/ContentDecoder.h"
#include "tests/support/zlib_data.h"

namespace {

using gale::network::ContentDecoder;

// The second argument is zlib's window setting: 15 is the largest window, and adding 16 asks for a
// gzip header and trailer.
std::string gzip(const std::string& data) { return test_support::deflated(data, 15 + 16); }

std::string brotli(const std::string& data) {
  // `size` goes in as the room available and comes back as the bytes written, so the string is cut
  // to it afterwards.
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    data.size(), reinterpret_cast<const uint8_t*>(data.data()),
                                    &size, reinterpret_cast<uint8_t*>(&out[0])));
  out.resize(size);
  return out;
}

// A Zstandard frame without a content size, declaring a window of 2^windowLog bytes.
std::string zstd(const std::string& data, int windowLog = 20) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
  std::string out(ZSTD_compressBound(data.size()) + 64, '\0');
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  ZSTD_outBuffer output{&out[0], out.size(), 0};
  // Given in two calls, the size is unknown when the frame starts: the window stays as asked.
  EXPECT_FALSE(ZSTD_isError(ZSTD_compressStream2(context, &output, &in, ZSTD_e_continue)));
  // A return of 0 means the frame is complete and flushed. Any other value would mean that the
  // output buffer was too small.
  EXPECT_EQ(ZSTD_compressStream2(context, &output, &in, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(context);
  out.resize(output.pos);
  return out;
}
// Positive window bits give the zlib header and checksum, negative ones the bare deflate stream.
// Servers send both under the name "deflate", so the decoder is tested with both.
std::string zlibWrapped(const std::string& data) { return test_support::deflated(data, 15); }
std::string rawDeflate(const std::string& data) { return test_support::deflated(data, -15); }

std::string sampleText() {
  std::string text;
  // The number does not repeat for 10007 lines because 7919 and 10007 share no factor. The text is
  // roughly 240 KB, which compresses well but not extremely, so it stays under the bomb limit.
  for (int i = 0; i < 20000; ++i) text += "entry " + std::to_string(i * 7919 % 10007) + ";\n";
  return text;
}

// The sink's state. The default limit is the largest size_t, which no total can exceed, so by
// default nothing is refused.
struct Collected {
  std::string bytes;
  size_t limit = std::string::npos;
};

bool collect(const char* bytes, size_t length, void* user) {
  auto* out = static_cast<Collected*>(user);
  // A piece that would pass the limit is refused whole, so `bytes` holds only complete pieces.
  if (out->bytes.size() + length > out->limit) return false;
  out->bytes.append(bytes, length);
  return true;
}

// Runs one response through a decoder: its header lines, then the body in pieces of `piece`.
struct Decoded {
  bool written = true;
  bool finished = false;
  std::string body;
  std::string failure;
};

Decoded decode(const std::vector<std::string>& headers, const std::string& body, size_t piece,
               size_t limit = std::string::npos) {
  // A fresh decoder for each run, as it carries the state of one response: the header lines must
  // come before the first body byte.
  ContentDecoder decoder("http://test/");
  for (const std::string& line : headers) {
    const std::string crlf = line + "\r\n";
    decoder.onHeaderLine(crlf.data(), crlf.size());
  }
  Collected out;
  out.limit = limit;
  Decoded run;
  // Stops at the first refused piece. `piece` must not be 0 for a body with content, or `at` would
  // never advance. The last piece may be shorter.
  for (size_t at = 0; at < body.size() && run.written; at += piece)
    run.written = decoder.write(body.data() + at, std::min(piece, body.size() - at), collect, &out);
  // finish() is asked only after every piece was taken; it is what notices a body that stops
  // halfway.
  run.finished = run.written && decoder.finish();
  run.body = out.bytes;
  run.failure = decoder.failure();
  return run;
}

TEST(ContentDecoderTest, UndoesTheCodingsTheFinalAnswerNames) {
  const std::string text = sampleText();
  struct Case {
    const char* what;
    std::vector<std::string> headers;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"gzip", {"HTTP/1.1 200 OK", "Content-Encoding: gzip"}, gzip(text)},
      {"x-gzip, any case", {"HTTP/1.1 200 OK", "CONTENT-ENCODING:  X-Gzip "}, gzip(text)},
      {"zlib-wrapped deflate", {"HTTP/1.1 200 OK", "content-encoding: deflate"}, zlibWrapped(text)},
      {"raw deflate", {"HTTP/1.1 200 OK", "Content-Encoding: deflate"}, rawDeflate(text)},
      {"deflate applied first, then gzip",
       {"HTTP/1.1 200 OK", "Content-Encoding: deflate, gzip"},
       gzip(zlibWrapped(text))},
      {"the same in two header lines, identity ignored",
       {"HTTP/1.1 200 OK", "Content-Encoding: deflate", "Content-Encoding: identity, gzip"},
       gzip(zlibWrapped(text))},
      {"two gzip members",
       {"HTTP/1.1 200 OK", "Content-Encoding: gzip"},
       gzip(text.substr(0, 1000)) + gzip(text.substr(1000))},
      {"a redirect's coding is forgotten",
       {"HTTP/1.1 302 Found", "Content-Encoding: gzip", "HTTP/1.1 200 OK"},
       text},
      {"no coding", {"HTTP/2 200"}, text},
      {"brotli", {"HTTP/2 200", "content-encoding: br"}, brotli(text)},
      {"zstd, two frames",
       {"HTTP/2 200", "content-encoding: zstd"},
       zstd(text.substr(0, 5000)) + zstd(text.substr(5000))},
      {"gzip applied first, then zstd, then br",
       {"HTTP/1.1 200 OK", "Content-Encoding: gzip, zstd, br"},
       brotli(zstd(gzip(text)))},
  };
  for (const Case& c : cases) {
    // One byte at a time splits every header and trailer across calls, 7 puts the cuts at uneven
    // places, and the last size gives the whole body in one call. The output must not depend on
    // the cuts.
    for (size_t piece : {size_t(1), size_t(7), size_t(16384), c.body.size()}) {
      const Decoded run = decode(c.headers, c.body, piece);
      EXPECT_TRUE(run.finished) << c.what << ", pieces of " << piece << ": " << run.failure;
      EXPECT_EQ(run.body, text) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(ContentDecoderTest, AsksForWhatItUndoes) {
  EXPECT_STREQ(ContentDecoder::acceptedEncodings(), "gzip, deflate, br, zstd");
}

TEST(ContentDecoderTest, KeepsABodyOfAnUnknownCodingAsSent) {
  const std::string body = gzip("compressed twice over");
  // Codings are undone from the last to the first. Gzip could be undone here but "compress" could
  // not, so the body is left untouched, gzip layer included, and that counts as success.
  const Decoded run = decode({"HTTP/1.1 200 OK", "Content-Encoding: compress, gzip"}, body, 5);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.body, body);
}

TEST(ContentDecoderTest, FailsBodiesThatDoNotDecode) {
  const std::string coded = gzip(sampleText());
  struct Case {
    const char* what;
    std::string coding;
    std::string body;
    const char* failure;
  };
  // The expected texts are only the start of each message. The single byte 78 could open a zlib
  // header or a raw stream, so that body ends before the decoder can settle on a form.
  const std::vector<Case> cases = {
      {"not gzip at all", "gzip", "plain text, never compressed", "The body's gzip data does not"},
      {"cut short", "gzip", coded.substr(0, coded.size() / 2), "The body ends inside its gzip"},
      {"only one byte of deflate", "deflate", std::string(1, '\x78'), "The body ends inside"},
      {"damaged inside", "gzip", coded.substr(0, 40) + std::string(200, '\xff') + coded.substr(240),
       "The body's gzip data does not"},
      {"five codings", "gzip, gzip, gzip, gzip, gzip", gzip("x"), "The body names 5 content"},
      {"brotli cut short", "br", brotli(sampleText()).substr(0, 500),
       "The body ends inside its br"},
      // Brotli has no magic number: text may read as the start of a stream that never ends.
      {"not brotli", "br", "plain text", "The body "},
      {"zstd cut short", "zstd", zstd(sampleText()).substr(0, 500), "The body ends inside its zs"},
      // A window of 2^25 bytes would make the decoder allocate 32 MiB: refused.
      {"zstd asking for a huge window", "zstd", zstd(sampleText(), 25),
       "The body's zstd data does not decode"},
  };
  for (const Case& c : cases) {
    const Decoded run = decode({"HTTP/1.1 200 OK", "Content-Encoding: " + c.coding}, c.body, 100);
    EXPECT_FALSE(run.finished) << c.what;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(run.failure.rfind(c.failure, 0), 0u) << c.what << ": " << run.failure;
  }
}

TEST(ContentDecoderTest, StopsACompressionBombAtTheRatioBound) {
  // 32 << 20 is 32 MiB of zero bytes.
  const std::string bomb = gzip(std::string(32 << 20, '\0'));  // about 1000 times smaller
  // Fed a kilobyte at a time, the bound is the floor until 200 times the coded bytes pass it,
  // which a bomb never lets happen.
  const Decoded run = decode({"HTTP/1.1 200 OK", "Content-Encoding: gzip"}, bomb, 1024);
  EXPECT_FALSE(run.written);
  EXPECT_NE(run.failure.find("compression bomb"), std::string::npos) << run.failure;
  // Decoding stops at the first piece past the bound: little more than the floor was passed on.
  EXPECT_LE(run.body.size(), ContentDecoder::kRatioFloorBytes + 64 * 1024);
  // The lower bound shows that the decoder did not give up early: it passed on about as much as
  // the floor allows, within 64 KiB either way.
  EXPECT_GE(run.body.size(), ContentDecoder::kRatioFloorBytes - 64 * 1024);

  // Text that compresses well but far less than that passes, also past the floor.
  std::string text;
  // Six copies are needed to get past the floor, which the assertion below confirms. Without it,
  // this part could pass with the ratio never tested.
  for (int i = 0; i < 6; ++i) text += sampleText();
  ASSERT_GT(text.size(), ContentDecoder::kRatioFloorBytes);
  const Decoded fine = decode({"HTTP/1.1 200 OK", "Content-Encoding: gzip"}, gzip(text), 16384);
  EXPECT_TRUE(fine.finished) << fine.failure;
  EXPECT_EQ(fine.body, text);
}

TEST(ContentDecoderTest, ASinkThatRefusesStopsWithoutADecodingFailure) {
  const std::string text = sampleText();
  // The sink takes at most 1000 bytes, far less than the text, so it is the sink that ends the
  // run.
  const Decoded run = decode({"HTTP/1.1 200 OK", "Content-Encoding: gzip"}, gzip(text), 4096, 1000);
  EXPECT_FALSE(run.written);
  // An empty failure is how a caller tells its own refusal from broken data.
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.body, text.substr(0, run.body.size()));
}

TEST(ContentDecoderTest, AnEmptyCodedBodyIsAnEmptyBody) {
  // A gzip stream of no bytes would normally count as cut short, but a response without a body is
  // accepted.
  const Decoded run = decode({"HTTP/1.1 204 No Content", "Content-Encoding: gzip"}, "", 1);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.body, "");
}

}  // namespace
