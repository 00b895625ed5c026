/*
 * Checks gzip and zlib decompression against streams that zlib itself produces in memory, so no
 * data files are needed. deflateAll and gzip build the input, and inflateToText runs it through
 * inflateMemory, turns the result into a string and frees the buffer. The damage cases start from
 * one good stream and spoil a copy in a single way. Failure has one form throughout: length 0 and
 * a null output pointer, with no partial text.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/ZipUtils.h"

namespace {

using gale::ZipUtils;
using Bytes = std::vector<unsigned char>;

// Compresses with zlib: windowBits 15 + 16 writes a gzip stream, 15 a zlib stream.
Bytes deflateAll(const std::string& text, int windowBits) {
  z_stream stream{};
  EXPECT_EQ(
      deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  // Room for the whole result, since deflate is called just once with Z_FINISH; with too little
  // space it would not return Z_STREAM_END.
  Bytes out(deflateBound(&stream, text.size()) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer down to the bytes really written. It has to come before deflateEnd only in so
  // far as total_out is read from the live stream.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

Bytes gzip(const std::string& text) { return deflateAll(text, 15 + 16); }

std::string sampleText() {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + ";\n";
  return text;
}

// Inflates and returns the text, or nullopt-like "<null>" when nothing came back.
std::string inflateToText(const Bytes& in, long* length = nullptr) {
  unsigned char* out = reinterpret_cast<unsigned char*>(1);  // must be overwritten
  long n = ZipUtils::inflateMemory(in.data(), static_cast<long>(in.size()), &out);
  if (length) *length = n;
  if (!out) return "<null>";
  std::string text(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  // The caller owns the buffer and releases it with free, not delete.
  std::free(out);
  return text;
}

TEST(ZipUtils, RecognisesGzipMagic) {
  const unsigned char gz[] = {0x1f, 0x8b, 0x08};
  const unsigned char other[] = {0x78, 0x9c};
  const unsigned char half[] = {0x1f};
  EXPECT_TRUE(ZipUtils::isGZipBuffer(gz, 3));
  EXPECT_FALSE(ZipUtils::isGZipBuffer(other, 2));
  EXPECT_FALSE(ZipUtils::isGZipBuffer(half, 1));
  // The second magic byte is there in the array, but the stated length must rule.
  EXPECT_FALSE(ZipUtils::isGZipBuffer(gz, 1));
  EXPECT_FALSE(ZipUtils::isGZipBuffer(nullptr, 2));
}

TEST(ZipUtils, InflatesGzipAndZlibStreams) {
  const std::string text = sampleText();
  ASSERT_GT(text.size(), 400000u);  // grows past the first buffer guess several times
  long length = 0;
  EXPECT_EQ(inflateToText(gzip(text), &length), text);
  EXPECT_EQ(length, static_cast<long>(text.size()));
  EXPECT_EQ(inflateToText(deflateAll(text, 15)), text);
  // Empty content is not a failure: the pointer is non-null with length 0, or this would read
  // "<null>".
  EXPECT_EQ(inflateToText(gzip("")), "");

  // A gzip file may hold several members in a row. zlib's inflate stops at the end of the first,
  // so decoding has to start again for the second.
  Bytes twoMembers = gzip("first,");
  Bytes second = gzip("second");
  twoMembers.insert(twoMembers.end(), second.begin(), second.end());
  EXPECT_EQ(inflateToText(twoMembers), "first,second");
}

TEST(ZipUtils, DamagedOrTruncatedDataGivesNothing) {
  const Bytes good = gzip(sampleText());
  struct Case {
    const char* name;
    Bytes data;
  };
  std::vector<Case> cases;
  cases.push_back({"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2)});
  // A gzip stream ends in 8 bytes, a 4-byte CRC and a 4-byte length; this removes the length.
  cases.push_back({"trailer cut", Bytes(good.begin(), good.end() - 4)});
  cases.push_back({"last byte missing", Bytes(good.begin(), good.end() - 1)});
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + 10)});
  Bytes flipped = good;
  flipped[flipped.size() / 2] ^= 0x55;
  cases.push_back({"flipped byte", flipped});
  Bytes badCrc = good;
  // Six bytes from the end lies inside the CRC, so the data inflates completely and only the final
  // check can reject it.
  badCrc[badCrc.size() - 6] ^= 0x01;
  cases.push_back({"wrong checksum", badCrc});
  Bytes trailing = good;
  trailing.push_back('x');
  trailing.push_back('y');
  cases.push_back({"garbage after the stream", trailing});
  cases.push_back({"not compressed at all", Bytes{'h', 'e', 'l', 'l', 'o'}});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    long length = -1;
    EXPECT_EQ(inflateToText(c.data, &length), "<null>");
    EXPECT_EQ(length, 0);
  }
}

TEST(ZipUtils, RefusesOutputBeyondTheLimitAndBadArguments) {
  const Bytes bomb = gzip(std::string(1 << 20, '\0'));  // 1 MiB of zeros in about 1 KiB
  unsigned char* out = nullptr;
  // The limit is 65536 bytes and the content 1048576, so the call must refuse outright instead of
  // returning the first 64 KiB. The second call allows 2 MiB and succeeds.
  EXPECT_EQ(ZipUtils::inflateMemoryBounded(bomb.data(), static_cast<long>(bomb.size()), &out, 256,
                                           64 * 1024),
            0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ZipUtils::inflateMemoryBounded(bomb.data(), static_cast<long>(bomb.size()), &out, 256,
                                           2 << 20),
            1 << 20);
  ASSERT_NE(out, nullptr);
  std::free(out);

  // `out` still holds the freed address here, so the null check that follows proves that the call
  // resets it.
  EXPECT_EQ(ZipUtils::inflateMemory(nullptr, 10, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ZipUtils::inflateMemory(bomb.data(), 0, &out), 0);
  EXPECT_EQ(ZipUtils::inflateMemory(bomb.data(), -5, &out), 0);
  EXPECT_EQ(ZipUtils::inflateMemory(bomb.data(), static_cast<long>(bomb.size()), nullptr), 0);
}

}  // namespace
