#pragma once

#include <array>
#include <string>
#include <vector>

namespace desktop {

// The text cipher of the desktop services: XXTEA under a key derived from a key text, the cipher
// bytes carried as standard Base64. It hides texts from casual reading; it is not a protection
// against anyone holding the program, whose alphabets and derivation are the key material.

// The four codec alphabets the key derivation chooses from (64 distinct characters each). The
// setting VELQUIST_CIPHER_ALPHABETS replaces them: four alphabets separated by ",", each made of
// 64 distinct printable characters other than ",". Texts made under other alphabets cannot be
// read back. An unusable setting is reported once and the built-in alphabets stay.
using CipherAlphabets = std::array<std::string, 4>;
const CipherAlphabets& cipherAlphabets();
// The alphabets a setting text gives; false (and *out untouched) when it is not usable.
bool parseCipherAlphabets(const std::string& setting, CipherAlphabets* out);

// Key text -> the derived key (at most 32 characters; empty for key texts under 64 characters).
std::string deriveCipherKey(const std::string& keyText);
std::string deriveCipherKey(const std::string& keyText, const CipherAlphabets& alphabets);

// XXTEA of the plain bytes under the derived key, as Base64; "" for an empty plain text.
std::string textCipherEncrypt(const std::string& keyText, const std::string& plainText);
// The plain bytes back; "" when the text holds no cipher bytes or they do not decrypt under the
// key (a wrong key or damaged text may also give bytes that mean nothing).
std::string textCipherDecrypt(const std::string& keyText, const std::string& base64Text);

// Standard Base64 (RFC 4648, "=" padding).
std::string base64Encode(const unsigned char* bytes, size_t length);
// Reads from the start up to the first "=" or the first character outside the alphabet; groups
// of four characters give three bytes, a last group of two or three gives one or two.
std::string base64Decode(const std::string& text);

// The pieces of `text` between any of the delimiter characters; empty pieces are left out.
std::vector<std::string> splitByDelimiters(const std::string& text, const std::string& delimiters);

}  // namespace desktop
