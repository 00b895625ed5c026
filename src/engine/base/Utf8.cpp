/*
 * Walks the text once, skipping plain ASCII in blocks and decoding other sequences to check their
 * values; the count is written only on success.
 */
#include "engine/base/Utf8.h"

#include <cstdint>
#include <cstring>

namespace gale {

bool isValidUtf8(std::string_view text, std::size_t* characters) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    // Eight ASCII bytes at a time: large texts (manifests, skeletons) are mostly ASCII.
    std::uint64_t word = 0;
    // The mask tests the top bit of each byte, so byte order does not matter, and memcpy permits
    // an unaligned position.
    if (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), true) &&
        (word & 0x8080808080808080ull) == 0) {
      i += 8;
      count += 7;  // and one more by the loop
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F, smallest = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F, smallest = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07, smallest = 0x10000;
    } else {
      return false;
    }
    // At i = 4 with two bytes to follow, a text of 6 bytes is cut short: 4 + 2 >= 6.
    if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The bytes C0 80 decode to 0, below the two-byte minimum of 0x80, and are refused as
    // overlong.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  if (characters != nullptr) *characters = count;
  return true;
}

}  // namespace gale
