/*
 * Encrypts and decrypts whole buffers with XXTEA. Both directions turn bytes into little-endian
 * words, scramble or restore those in place, and copy the result into a new malloc buffer.
 * Encryption stores the byte length in an extra last word; decryption reads it back to drop the
 * padding. The two word loops must stay exact mirrors of each other.
 */
#include "engine/base/XXTEA.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace gale {

namespace {

constexpr uint32_t kDelta = 0x9e3779b9;

uint32_t mix(uint32_t sum, uint32_t y, uint32_t z, uint32_t p, uint32_t e, const uint32_t* k) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void encryptWords(uint32_t* v, uint32_t n, const uint32_t* k) {
  // Short blocks get more rounds: 2 words give 6 + 26 = 32, 53 or more give 6. Both callers pass
  // at least 2 words.
  uint32_t rounds = 6 + 52 / n;
  uint32_t sum = 0;
  uint32_t z = v[n - 1];
  do {
    sum += kDelta;
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p = 0;
    for (; p < n - 1; ++p) z = v[p] += mix(sum, v[p + 1], z, p, e, k);
    z = v[n - 1] += mix(sum, v[0], z, p, e, k);
  } while (--rounds);
}

void decryptWords(uint32_t* v, uint32_t n, const uint32_t* k) {
  uint32_t rounds = 6 + 52 / n;
  // Starts at the sum encryption ended on, modulo 2^32, and counts down, so the rounds are undone
  // in reverse order.
  uint32_t sum = rounds * kDelta;
  uint32_t y = v[0];
  do {
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p = n - 1;
    // Runs from the last word down, so v[p - 1] still holds the value encryption mixed in, while y
    // carries the word restored just before.
    for (; p > 0; --p) y = v[p] -= mix(sum, y, v[p - 1], p, e, k);
    y = v[0] -= mix(sum, y, v[n - 1], p, e, k);
    sum -= kDelta;
  } while (--rounds);
}

// Bytes to little-endian words; a partial last word is padded with zero bytes.
std::vector<uint32_t> toWords(const unsigned char* bytes, uint32_t length, uint32_t words) {
  std::vector<uint32_t> v(words, 0);
  for (uint32_t i = 0; i < length; ++i)
    v[i >> 2] |= static_cast<uint32_t>(bytes[i]) << ((i & 3) * 8);
  return v;
}

void keyWords(const unsigned char* key, uint32_t keyLength, uint32_t k[4]) {
  unsigned char padded[16] = {};
  if (key) std::memcpy(padded, key, keyLength < 16 ? keyLength : 16);
  for (int i = 0; i < 4; ++i)
    k[i] = static_cast<uint32_t>(padded[4 * i]) | static_cast<uint32_t>(padded[4 * i + 1]) << 8 |
           static_cast<uint32_t>(padded[4 * i + 2]) << 16 |
           static_cast<uint32_t>(padded[4 * i + 3]) << 24;
}

unsigned char* toBytes(const uint32_t* v, uint32_t length) {
  auto* out = static_cast<unsigned char*>(std::malloc(length));
  if (!out) return nullptr;
  for (uint32_t i = 0; i < length; ++i)
    out[i] = static_cast<unsigned char>(v[i >> 2] >> ((i & 3) * 8));
  return out;
}

}  // namespace

unsigned char* xxtea_encrypt(const unsigned char* data, uint32_t dataLength,
                             const unsigned char* key, uint32_t keyLength, uint32_t* resultLength) {
  *resultLength = 0;
  // The result is a whole number of words plus the length word, and its size must fit 32 bits.
  if (!data || dataLength == 0 || dataLength > 0xFFFFFFFFu - 8) return nullptr;
  // 5 bytes need 2 data words plus the length word: n is 3 and the result 12 bytes.
  const uint32_t n = (dataLength + 3) / 4 + 1;
  std::vector<uint32_t> v = toWords(data, dataLength, n);
  v[n - 1] = dataLength;
  uint32_t k[4];
  keyWords(key, keyLength, k);
  encryptWords(v.data(), n, k);
  unsigned char* out = toBytes(v.data(), n * 4);
  if (out) *resultLength = n * 4;
  return out;
}

unsigned char* xxtea_decrypt(const unsigned char* data, uint32_t dataLength,
                             const unsigned char* key, uint32_t keyLength, uint32_t* resultLength) {
  *resultLength = 0;
  if (!data || dataLength < 8 || dataLength % 4 != 0) return nullptr;
  const uint32_t n = dataLength / 4;
  std::vector<uint32_t> v = toWords(data, dataLength, n);
  uint32_t k[4];
  keyWords(key, keyLength, k);
  decryptWords(v.data(), n, k);
  const uint32_t stored = v[n - 1];
  const uint32_t dataBytes = (n - 1) * 4;
  // Padding adds at most 3 bytes, so with n = 3 only lengths 5 to 8 pass. Testing the upper bound
  // first keeps stored + 3 from wrapping.
  if (stored > dataBytes || stored + 3 < dataBytes) return nullptr;
  unsigned char* out = toBytes(v.data(), stored);
  if (out) *resultLength = stored;
  return out;
}

}  // namespace gale
