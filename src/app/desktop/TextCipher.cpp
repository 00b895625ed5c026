/*
 * Encrypts and decrypts text with XXTEA and carries the encrypted bytes as Base64. The XXTEA key
 * is derived from a key text: its front part selects and reorders one of four alphabets, and its
 * last part is encoded with the result. Both directions derive the key in the same way, so a text
 * can only be read back with the same key text and the same alphabets. The alphabets come from an
 * environment variable or a built-in table and are shared by the whole process. The encoded text
 * itself uses the standard Base64 alphabet.
 */
#include "app/desktop/TextCipher.h"

#include <cstdlib>
#include <memory>

#include "engine/base/Base64.h"
#include "engine/base/Log.h"
#include "engine/base/XXTEA.h"

namespace desktop {

namespace {

const char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const CipherAlphabets kBuiltInAlphabets = {
    "2MJ1AIFKoBaR/e0ldhxVQfsW+HbOyrUqLcwmtSugYp8PD3ZnNz65X74EG9kCivTj",
    "PDOUxifg84ynHbM9ElSuGQVmI2X+F5jCwscpTz63kY0eAhodLRaKBt1rq7J/ZvNW",
    "eU42CzkyVuDsavdRGIxbE/fYmi1NFZptB6hro50qcO8HSgjl+nKM3Lw7JQXAT9PW",
    "9x5sdfG0HTi+juC/ghFODwVzA1SpZcmt7kBWynY3lI4QLa8beEoqNPXJURM6rKv2",
};

constexpr size_t kAlphabetSize = 64;
constexpr size_t kTailSize = 64;
constexpr size_t kKeySize = 32;

// Base64 of the bytes in the given alphabet (its first 64 characters), "=" padded.
std::string encodeWith(const char* alphabet, const unsigned char* bytes, size_t length) {
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes need 8 characters.
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    // Three bytes form one 24-bit number that is read as four 6-bit indexes. With the standard
    // alphabet "Man" gives 19, 22, 5, 46 and so "TWFu".
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i < length) {
    // One or two bytes are left over; the missing ones count as zero bits. "M" becomes "TQ==" and
    // "Ma" becomes "TWE=".
    const bool two = i + 1 < length;
    const unsigned v = bytes[i] << 16 | (two ? bytes[i + 1] << 8 : 0);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += two ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

CipherAlphabets loadAlphabets() {
  const char* setting = std::getenv("VELQUIST_CIPHER_ALPHABETS");
  // The parser writes its output only on success, so these defaults survive an unusable setting.
  // An unset or empty variable keeps them without a log line.
  CipherAlphabets alphabets = kBuiltInAlphabets;
  if (setting && *setting && !parseCipherAlphabets(setting, &alphabets)) {
    // The value is key material: it is not repeated in the log.
    gale::log(
        "TextCipher: VELQUIST_CIPHER_ALPHABETS is not four comma-separated alphabets of 64 "
        "distinct printable characters; the built-in alphabets are used");
  }
  return alphabets;
}

// The buffers returned by the XXTEA functions are released with std::free; the default deleter
// would use delete[].
struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;
using XXTEAFunction = unsigned char* (*)(const unsigned char*, uint32_t, const unsigned char*,
                                         uint32_t, uint32_t*);

// The engine's encryption or decryption of the bytes under the key; "" when it gives nothing.
std::string applyXXTEA(XXTEAFunction function, const std::string& data, const std::string& key) {
  // Sizes are passed as 32-bit numbers; a larger one would be cut by the cast below.
  if (data.size() > 0xFFFFFFF0u) return "";
  uint32_t length = 0;
  MallocBuffer out(function(reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<uint32_t>(data.size()),
                            reinterpret_cast<const unsigned char*>(key.data()),
                            static_cast<uint32_t>(key.size()), &length));
  // Built with the reported length, so zero bytes inside the result are kept.
  return out ? std::string(reinterpret_cast<const char*>(out.get()), length) : std::string();
}

}  // namespace

bool parseCipherAlphabets(const std::string& setting, CipherAlphabets* out) {
  CipherAlphabets parsed;
  size_t start = 0;
  for (size_t index = 0; index < parsed.size(); ++index) {
    const size_t end = setting.find(',', start);
    const bool last = index + 1 == parsed.size();
    // The first three alphabets must be followed by a comma and the fourth must not, so too few
    // and too many entries are both refused.
    if (last != (end == std::string::npos)) return false;
    std::string alphabet = setting.substr(start, last ? std::string::npos : end - start);
    if (alphabet.size() != kAlphabetSize) return false;
    bool seen[256] = {};
    for (unsigned char c : alphabet) {
      // Refuses blanks, control characters, non-ASCII bytes and repeats. A comma cannot be part of
      // an alphabet, as it separates them.
      if (c <= ' ' || c > '~' || seen[c]) return false;
      seen[c] = true;
    }
    parsed[index] = std::move(alphabet);
    start = end + 1;
  }
  *out = std::move(parsed);
  return true;
}

const CipherAlphabets& cipherAlphabets() {
  // Loaded at the first call and kept; changing the variable afterwards has no effect in a running
  // process.
  static const CipherAlphabets alphabets = loadAlphabets();
  return alphabets;
}

std::string deriveCipherKey(const std::string& keyText) {
  return deriveCipherKey(keyText, cipherAlphabets());
}

std::string deriveCipherKey(const std::string& keyText, const CipherAlphabets& alphabets) {
  // The last 64 characters form the tail: a text of 100 gives a head of 36, and 36 % 4 picks
  // alphabet 0. A text shorter than 64 is all head.
  const size_t headLength =
      keyText.size() < kTailSize ? keyText.size() : keyText.size() - kTailSize;
  const std::string head = keyText.substr(0, headLength);
  const std::string tail = keyText.substr(headLength);
  const std::string& chosen = alphabets[head.size() % alphabets.size()];
  // The chosen alphabet turned by eight places without the head's characters, then the head:
  // never shorter than 64 characters.
  std::string working;
  working.reserve(kAlphabetSize + head.size());
  for (size_t i = 0; i < kAlphabetSize; ++i) {
    const char c = chosen[(i + 8) % kAlphabetSize];
    if (head.find(c) == std::string::npos) working += c;
  }
  // Each character left out above occurs in the head, so appending it brings the length back to at
  // least 64, which encodeWith needs for its indexes 0 to 63.
  working += head;
  std::string key =
      encodeWith(working.c_str(), reinterpret_cast<const unsigned char*>(tail.data()), tail.size());
  // A tail of 64 bytes encodes to 88 characters, of which the first 32 remain; they come from the
  // first 24 bytes of the tail.
  if (key.size() > kKeySize) key.resize(kKeySize);
  return key;
}

std::string textCipherEncrypt(const std::string& keyText, const std::string& plainText) {
  // The encrypted bytes are binary, hence the Base64. If the encryption gives nothing, the result
  // is the empty text.
  const std::string cipher = applyXXTEA(gale::xxtea_encrypt, plainText, deriveCipherKey(keyText));
  return base64Encode(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size());
}

std::string textCipherDecrypt(const std::string& keyText, const std::string& base64Text) {
  return applyXXTEA(gale::xxtea_decrypt, base64Decode(base64Text), deriveCipherKey(keyText));
}

std::string base64Encode(const unsigned char* bytes, size_t length) {
  if (!bytes) return "";
  return encodeWith(kStandardAlphabet, bytes, length);
}

std::string base64Decode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned group = 0;
  int count = 0;
  for (char c : text) {
    const int v = gale::base64Value(c);
    if (v < 0) break;  // "=" or any character outside the alphabet ends the text
    group = group << 6 | static_cast<unsigned>(v);
    // Four digits hold 24 bits, which are exactly three bytes.
    if (++count == 4) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>((group >> 8) & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  // Without full padding, two digits hold 12 bits and give one byte, three hold 18 and give two;
  // the spare low bits are dropped. "TQ" is 1232, and shifted right by 4 that is 77, "M". A single
  // leftover digit gives nothing.
  if (count == 2) {
    out += static_cast<char>(group >> 4);
  } else if (count == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>((group >> 2) & 0xFF);
  }
  return out;
}

std::vector<std::string> splitByDelimiters(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (delimiters.find(c) != std::string::npos) {
      // Empty pieces are skipped, unlike in splitString: "a,,b" split at "," gives only "a" and
      // "b".
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string has an unspecified content, so it is emptied before the next piece.
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace desktop
