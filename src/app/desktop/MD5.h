#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace desktop {

// The MD5 message digest (RFC 1321). Feed it with update, then read digest or toString; the
// first read finishes the computation, and later updates change nothing until reset.
class MD5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  MD5();
  explicit MD5(const std::string& text);
  MD5(const void* bytes, size_t length);
  // Reads the whole stream (see update).
  explicit MD5(std::ifstream& stream);

  // Back to the digest of nothing.
  void reset();
  void update(const void* bytes, size_t length);
  void update(const std::string& text);
  // Reads the stream to its end in pieces of 1024 bytes, then closes it.
  void update(std::ifstream& stream);

  const Digest& digest();
  // The digest as 32 lower-case hexadecimal digits.
  std::string toString();

 private:
  void transform(const uint8_t block[64]);
  void finish();

  uint32_t _state[4];
  uint64_t _bitCount = 0;
  uint8_t _buffer[64];
  Digest _digest{};
  bool _finished = false;
};

}  // namespace desktop
