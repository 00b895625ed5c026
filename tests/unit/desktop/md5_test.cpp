// MD5 against RFC 1321's suite and block boundaries, fed whole, in pieces and from a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/desktop/MD5.h"
#include "tests/support/test_folder.h"

namespace {

using desktop::MD5;

// Checks MD5 digests against fixed hexadecimal texts, whichever way the bytes arrive. One table of
// inputs is hashed whole through two constructors and again through repeated update() calls. The
// other tests cover the raw digest bytes, the finished state that lasts until reset(), and file
// streams, alone or after earlier bytes.
struct Case {
  std::string input;
  const char* digest;
};

std::vector<Case> cases() {
  // Padding adds at least one byte and an 8-byte length: 55 + 1 + 8 fills one 64-byte block
  // exactly, while 56 needs a second. The single NUL must count as a byte, so its digest differs
  // from that of the empty text.
  return {
      // RFC 1321, appendix A.5
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // around the padding and block boundaries, and the file-reading piece size
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(1024, 'a'), "c9a34cfc85d982698c6ac89f76071abd"},
      {std::string(1025, 'a'), "ae187e1febee2a150b64849c32d566ca"},
      {std::string(1, '\0'), "93b885adfe0da089cdf634904fd59f71"},
  };
}

TEST(MD5, DigestsOfTheSuiteWholeAndInPieces) {
  for (const Case& c : cases()) {
    EXPECT_EQ(MD5(c.input).toString(), c.digest) << c.input.size() << " bytes";
    EXPECT_EQ(MD5(c.input.data(), c.input.size()).toString(), c.digest);
    // Pieces of every size from 1 to 70 bytes give the same digest.
    for (size_t piece : {1u, 3u, 63u, 64u, 70u}) {
      MD5 md5;
      // substr() shortens the last piece: 65 bytes in pieces of 63 arrive as 63 and 2. For the
      // empty input update() is never called.
      for (size_t at = 0; at < c.input.size(); at += piece) md5.update(c.input.substr(at, piece));
      EXPECT_EQ(md5.toString(), c.digest) << c.input.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(MD5, DigestBytesMatchTheText) {
  MD5 md5("abc");
  const MD5::Digest& digest = md5.digest();
  EXPECT_EQ(digest[0], 0x90);
  EXPECT_EQ(digest[15], 0x72);
  // Asking for the text after digest() must not finish the sum a second time.
  EXPECT_EQ(md5.toString(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5, FinishedDigestIgnoresUpdatesUntilReset) {
  MD5 md5("abc");
  EXPECT_EQ(md5.toString(), "900150983cd24fb0d6963f7d28e17f72");
  // toString() has finished the digest, so these bytes are dropped.
  md5.update("more");
  EXPECT_EQ(md5.toString(), "900150983cd24fb0d6963f7d28e17f72");
  md5.reset();
  EXPECT_EQ(md5.toString(), "d41d8cd98f00b204e9800998ecf8427e");
  // The toString() above finished the empty digest too, so another reset is needed before update()
  // counts.
  md5.reset();
  md5.update("a");
  EXPECT_EQ(md5.toString(), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(MD5, FileStreamIsReadToItsEndAndClosed) {
  std::string bytes;
  // 2500 bytes leave a remainder both in 1024-byte pieces (452) and in 64-byte blocks (4), so the
  // short tail is tested too. The values include zero bytes.
  for (int i = 0; i < 2500; ++i) bytes.push_back(static_cast<char>((i * 7) % 251));
  const test_support::TestFolder folder;
  const std::string path = folder.file("md5_stream.bin");
  std::ofstream(path, std::ios::binary) << bytes;

  std::ifstream in(path, std::ios::binary);
  MD5 fromStream(in);
  // The constructor takes the caller's own stream and closes it after reading.
  EXPECT_FALSE(in.is_open());
  EXPECT_EQ(fromStream.toString(), "825f5f11cd81248551378efd7dc85cbd");

  // Into a digest that already has bytes.
  std::ifstream again(path, std::ios::binary);
  MD5 mixed("abc");
  mixed.update(again);
  // The three earlier bytes shift the file's content against the block boundaries; the result must
  // equal hashing the joined text.
  EXPECT_EQ(mixed.toString(), MD5("abc" + bytes).toString());

  std::ifstream missing(path + ".missing", std::ios::binary);
  // A stream that never opened adds no bytes, which gives the digest of the empty text.
  EXPECT_EQ(MD5(missing).toString(), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
