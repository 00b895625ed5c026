/*
 * Turns base64 text into bytes in one pass, gathering 6 bits per character and writing three bytes
 * for every four characters. A short last group is settled after the loop, and each failure leaves
 * the output empty.
 */
#include "engine/base/Base64.h"

namespace gale {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

bool base64DecodeStrict(const std::string& text, std::string* out) {
  out->clear();
  out->reserve(text.size() / 4 * 3 + 3);
  unsigned group = 0;
  int count = 0;
  int padding = 0;
  for (char c : text) {
    if (isSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = base64Value(c);
    if (v < 0 || padding > 0) {
      out->clear();
      return false;
    }
    group = group << 6 | static_cast<unsigned>(v);
    // Four characters make 24 bits: "TWFu" gives 19, 22, 5, 46, which is 0x4D616E, "Man".
    if (++count == 4) {
      out->push_back(static_cast<char>(group >> 16));
      out->push_back(static_cast<char>((group >> 8) & 0xFF));
      out->push_back(static_cast<char>(group & 0xFF));
      group = 0;
      count = 0;
    }
  }
  // One character left over holds 6 bits, too few for a byte.
  if (count == 1 || padding > 2) {
    out->clear();
    return false;
  }
  // Two characters hold 12 bits, the low 4 being filler: "TQ" gives 1232, and 1232 >> 4 is 77,
  // "M". Three hold 18, with 2 of filler.
  if (count == 2) {
    out->push_back(static_cast<char>(group >> 4));
  } else if (count == 3) {
    out->push_back(static_cast<char>(group >> 10));
    out->push_back(static_cast<char>((group >> 2) & 0xFF));
  }
  return true;
}

}  // namespace gale
