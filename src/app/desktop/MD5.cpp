/*
 * Computes the MD5 digest of bytes that may arrive in pieces. update passes whole 64-byte blocks
 * to transform, which mixes them into _state, and keeps the rest in _buffer for the next call. The
 * first digest or toString call pads and closes the message; after that update is ignored until
 * reset starts a new one.
 */
#include "app/desktop/MD5.h"

#include <algorithm>
#include <cstring>

namespace desktop {

namespace {

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Left rotation per round. All lie between 4 and 23, which rotateLeft relies on: a count of 0
// would shift by 32, which is undefined.
constexpr int kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Any size gives the same digest, since update carries partial blocks over.
constexpr size_t kStreamPiece = 1024;

uint32_t rotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

MD5::MD5() { reset(); }

MD5::MD5(const std::string& text) : MD5() { update(text); }

MD5::MD5(const void* bytes, size_t length) : MD5() { update(bytes, length); }

MD5::MD5(std::ifstream& stream) : MD5() { update(stream); }

void MD5::reset() {
  _state[0] = 0x67452301;
  _state[1] = 0xefcdab89;
  _state[2] = 0x98badcfe;
  _state[3] = 0x10325476;
  _bitCount = 0;
  std::memset(_buffer, 0, sizeof _buffer);
  _digest.fill(0);
  _finished = false;
}

void MD5::update(const void* bytes, size_t length) {
  if (_finished || length == 0 || bytes == nullptr) return;
  const auto* in = static_cast<const uint8_t*>(bytes);
  // Bytes waiting in the buffer, taken before the count grows: after 70 bytes, 560 bits, it is 6.
  size_t used = static_cast<size_t>((_bitCount / 8) % 64);
  _bitCount += static_cast<uint64_t>(length) * 8;
  if (used > 0) {
    // With 6 bytes waiting and 100 new ones, 58 complete the block and 42 remain to be buffered.
    const size_t take = std::min(length, 64 - used);
    std::memcpy(_buffer + used, in, take);
    in += take;
    length -= take;
    if (used + take < 64) return;
    transform(_buffer);
  }
  for (; length >= 64; in += 64, length -= 64) transform(in);
  // Fewer than 64 bytes are left here, and the buffer's former content has been used.
  std::memcpy(_buffer, in, length);
}

void MD5::update(const std::string& text) { update(text.data(), text.size()); }

void MD5::update(std::ifstream& stream) {
  char piece[kStreamPiece];
  while (stream) {
    stream.read(piece, sizeof piece);
    // The last read is usually short, so gcount, not the piece size, says how much is valid.
    update(piece, static_cast<size_t>(stream.gcount()));
  }
  stream.close();
}

const MD5::Digest& MD5::digest() {
  if (!_finished) finish();
  return _digest;
}

std::string MD5::toString() {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (uint8_t byte : digest()) {
    // High half first: byte 0x9e gives "9e".
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

void MD5::finish() {
  uint8_t length[8];
  // Saved before padding, because update adds the padding to _bitCount too. Lowest byte first.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(_bitCount >> (8 * i));
  // A 1 bit, zeros up to 56 bytes into a block, then the length in bits.
  static const uint8_t kPadding[64] = {0x80};
  const size_t used = static_cast<size_t>((_bitCount / 8) % 64);
  // With 3 bytes used, 53 of padding reach 56; with 60 used, 60 reach 56 in the next block. The
  // most needed is 64, the size of kPadding.
  update(kPadding, used < 56 ? 56 - used : 120 - used);
  // These 8 bytes complete the block, so update runs the last transform. _finished must be set
  // only afterwards, or update would ignore both calls.
  update(length, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) _digest[4 * i + j] = static_cast<uint8_t>(_state[i] >> (8 * j));
  _finished = true;
  std::memset(_buffer, 0, sizeof _buffer);
}

void MD5::transform(const uint8_t block[64]) {
  uint32_t words[16];
  // Builds words lowest byte first by shifting, so the machine's byte order and the block's
  // alignment do not matter.
  for (int i = 0; i < 16; ++i)
    words[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 |
               static_cast<uint32_t>(block[4 * i + 3]) << 24;
  uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each stage of 16 rounds has its own mixing function and reads every word once in its own
    // order: g runs 1, 6, 11 from round 16 and 5, 8, 11 from round 32.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The variables shift by one place. a must keep its old value until b has been computed from
    // it.
    const uint32_t next = d;
    d = c;
    c = b;
    b = b + rotateLeft(a + f + kSines[i] + words[g], kShifts[i]);
    a = next;
  }
  // Adds to the earlier state, wrapping at 32 bits, so the result depends on all blocks so far.
  _state[0] += a;
  _state[1] += b;
  _state[2] += c;
  _state[3] += d;
}

}  // namespace desktop
