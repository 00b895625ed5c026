// The text cipher: XXTEA's byte form, Base64, splitting, key derivation and round trips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/TextCipher.h"
#include "engine/base/XXTEA.h"

namespace {

using namespace desktop;

const std::string kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const std::string kReversed(kStandard.rbegin(), kStandard.rend());

using XXTEAFunction = unsigned char* (*)(const unsigned char*, uint32_t, const unsigned char*,
                                         uint32_t, uint32_t*);

// The function's result as bytes, or "<null>" (with a zero length) when it gives nothing.
std::string apply(XXTEAFunction function, const std::string& data, const std::string& key) {
  // The 99 is a marker: a function that returns null without setting the length to zero fails the
  // check below.
  uint32_t length = 99;
  unsigned char* out = function(reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<uint32_t>(data.size()),
                                reinterpret_cast<const unsigned char*>(key.data()),
                                static_cast<uint32_t>(key.size()), &length);
  if (!out) {
    EXPECT_EQ(length, 0u);
    return "<null>";
  }
  // Copied by length, since the bytes may hold zeros. The result is the caller's to release, with
  // free().
  std::string bytes(reinterpret_cast<const char*>(out), length);
  std::free(out);
  return bytes;
}
std::string encrypt(const std::string& data, const std::string& key) {
  return apply(gale::xxtea_encrypt, data, key);
}
std::string decrypt(const std::string& data, const std::string& key) {
  return apply(gale::xxtea_decrypt, data, key);
}

std::string b64(const std::string& data) {
  return base64Encode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

TEST(XXTEA, MatchesTheCommonByteFormAndRoundTrips) {
  // The byte form other XXTEA implementations share: UTF-8 text, a 10-byte key zero-padded.
  EXPECT_EQ(b64(encrypt("Hello World! \xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\xad\xe5\x9b"
                        "\xbd\xef\xbc\x81",
                        "1234567890")),
            "QncB1C0rHQoZ1eRiPM4dsZtRi9pNrp7sqvX76cFXvrrIHXL6");
  // A key longer than 16 bytes is cut, a shorter one padded with zero bytes.
  EXPECT_EQ(encrypt("secret", "0123456789abcdefIGNORED"), encrypt("secret", "0123456789abcdef"));
  EXPECT_EQ(encrypt("secret", "k"), encrypt("secret", std::string("k\0\0", 3)));

  for (const std::string& plain :
       {std::string("a"), std::string("abc"), std::string("abcd"), std::string("abcde"),
        std::string("\0\1\2\3\0", 5), std::string(1000, 'z')}) {
    const std::string cipher = encrypt(plain, "key");
    // The text is filled up to whole 4-byte words and one more word holds its length: 5 bytes
    // become 8 and then 12. Sizes 1, 3, 4 and 5 try both sides of a word's edge, and the stored
    // length lets zero bytes at the end survive.
    EXPECT_EQ(cipher.size(), (plain.size() + 3) / 4 * 4 + 4);
    EXPECT_EQ(decrypt(cipher, "key"), plain);
  }
}

TEST(XXTEA, RefusesWhatCannotBeCipherBytes) {
  // These 11 characters encrypt to 12 + 4 = 16 bytes, so dropping the last one leaves 15, which is
  // not a whole number of words.
  const std::string cipher = encrypt("hello world", "key");
  struct {
    std::string data;
    const char* why;
  } cases[] = {
      {"", "no data"},
      {"abcd", "a single word"},
      {cipher.substr(0, cipher.size() - 1), "not whole words"},
      {std::string(8, '\0'), "stored length 0 for one data word"},
  };
  for (const auto& c : cases) EXPECT_EQ(decrypt(c.data, "key"), "<null>") << c.why;
  EXPECT_EQ(encrypt("", "key"), "<null>");
  // A wrong key almost always breaks the stored length.
  int refused = 0;
  // One of the 26 keys is "key" itself and must decrypt, so at most 25 can be refused; the bound
  // of 24 leaves room for one wrong key whose stored length happens to fit.
  for (char k = 'a'; k <= 'z'; ++k)
    refused += decrypt(cipher, std::string(1, k) + "ey") == "<null>";
  EXPECT_GE(refused, 24);
}

TEST(TextCipher, Base64) {
  // The last row reaches the end of the alphabet: the bits of ff fe fd split into 63, 63, 59 and
  // 61, which are "/", "/", "7" and "9".
  struct {
    std::string plain;
    const char* encoded;
  } rfc[] = {{"", ""},
             {"f", "Zg=="},
             {"fo", "Zm8="},
             {"foo", "Zm9v"},
             {"foob", "Zm9vYg=="},
             {"fooba", "Zm9vYmE="},
             {"foobar", "Zm9vYmFy"},
             {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : rfc) {
    EXPECT_EQ(b64(c.plain), c.encoded);
    EXPECT_EQ(base64Decode(c.encoded), c.plain);
  }
  // Decoding does not fail: it gives the whole bytes read before it stopped. A character carries 6
  // bits, so one left over is less than a byte, two hold one byte and three hold two.
  struct {
    const char* text;
    std::string bytes;
  } decoding[] = {
      {"YW*I", "a"},         // stops at the first character outside the alphabet
      {"Zm9v=Zm9v", "foo"},  // and at the first "="
      {"Zm9vY", "foo"},      // a single leftover character gives nothing
      {"Zm9vYm", "foob"},    // two give one byte
      {"Zm9vYmF", "fooba"},  // three give two
      {"Zm 9v", "f"},        // a blank ends the text too
      {"\xc3\xa9Zm9v", ""},  // so does a non-ASCII byte
  };
  for (const auto& c : decoding) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

TEST(TextCipher, SplitByDelimiters) {
  // Empty pieces are dropped, each character of the second text separates on its own, and with no
  // delimiters the text stays whole.
  struct {
    const char* text;
    const char* delimiters;
    std::vector<std::string> pieces;
  } cases[] = {
      {"==a==b=", "=", {"a", "b"}},     {"===", "=", {}},     {"", "=", {}}, {"key", "=", {"key"}},
      {"a=b;c", "=;", {"a", "b", "c"}}, {"a b", "", {"a b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(splitByDelimiters(c.text, c.delimiters), c.pieces) << c.text;
}

TEST(TextCipher, KeyDerivation) {
  // The key text's last 64 characters are the tail, the rest is the head, and the head's length
  // modulo 4 picks the alphabet. That is turned by eight places, loses the head's characters and
  // gets the head appended. For the head "!" alphabet 1 starts at b, the turn brings j to the
  // front, and a tail of zeros encodes as j throughout. Heads of 196 and of 4 characters both pick
  // alphabet 0.
  const CipherAlphabets alphabets = {
      kStandard, "bcdefghijklmnopqrstuvwxyz0123456789+/ABCDEFGHIJKLMNOPQRSTUVWXYZa",
      "cdefghijklmnopqrstuvwxyz0123456789+/ABCDEFGHIJKLMNOPQRSTUVWXYZab", kReversed};
  const std::string zeros(64, '\0');
  const std::string ones(64, '\xff');
  struct {
    std::string keyText;
    const char* key;
    const char* why;
  } cases[] = {
      {std::string(63, 'k'), "", "under 64 characters: no tail, the empty key"},
      {"", "", "empty"},
      // 64 characters: no head, alphabet 0 turned by eight places; the tail is all 64.
      {kStandard, "YcRLZMdOZ8pRas1UbcBXcNNac9Zddtlg", "64 characters"},
      // Zero bytes encode as the working alphabet's first character, 0xff bytes as its 64th.
      {zeros, "IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII", "alphabet 0, first character"},
      {ones, "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH", "alphabet 0, 64th character"},
      {"!" + zeros, "jjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjj", "one-character head: alphabet 1"},
      {"k!" + zeros, "llllllllllllllllllllllllllllllll",
       "alphabet 2; its ninth character is in the head and drops out"},
      {"ab" + ones, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "the head closes the working alphabet"},
      {"aaaa" + ones, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "four characters: alphabet 0 again, without a; the head follows its 63 characters"},
      {"xyz" + kStandard, "kgr0jwfujATriQHohg7lgvvig/jffPXc", "alphabet 3 without x, y, z"},
  };
  for (const auto& c : cases) EXPECT_EQ(deriveCipherKey(c.keyText, alphabets), c.key) << c.why;
  // Long key texts: only the last 64 characters are encoded.
  EXPECT_EQ(deriveCipherKey(std::string(196, '!') + zeros, alphabets),
            deriveCipherKey("!!!!" + zeros, alphabets));
}

TEST(TextCipher, AlphabetSetting) {
  CipherAlphabets parsed;
  const std::string good = kStandard + "," + kReversed + "," + kStandard + "," + kReversed;
  ASSERT_TRUE(parseCipherAlphabets(good, &parsed));
  EXPECT_EQ(parsed[1], kReversed);
  // A refused setting must leave the earlier result as it was, so each failure is compared with
  // this copy.
  const CipherAlphabets before = parsed;
  std::string duplicate = kStandard;
  // Still 64 characters, but A twice and no B, so only the test for repeats can refuse it. The
  // blank below keeps 64 distinct characters, so there the blank itself is the reason.
  duplicate[1] = 'A';
  std::string blank = kStandard;
  blank[5] = ' ';
  const char* why[] = {"three",   "five", "63 characters", "a repeated character",
                       "a blank", "empty"};
  const std::string bad[] = {
      kStandard + "," + kStandard + "," + kStandard,
      good + "," + kStandard,
      kStandard.substr(1) + "," + kStandard + "," + kStandard + "," + kStandard,
      duplicate + "," + kStandard + "," + kStandard + "," + kStandard,
      blank + "," + kStandard + "," + kStandard + "," + kStandard,
      "",
  };
  for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
    EXPECT_FALSE(parseCipherAlphabets(bad[i], &parsed)) << why[i];
    EXPECT_EQ(parsed, before) << why[i];
  }
  // Without the setting the built-in alphabets hold 64 distinct characters each.
  for (const std::string& alphabet : cipherAlphabets()) {
    CipherAlphabets one;
    EXPECT_TRUE(
        parseCipherAlphabets(alphabet + "," + alphabet + "," + alphabet + "," + alphabet, &one));
  }
}

TEST(TextCipher, RoundTripsAndRefusals) {
  const std::string key = kStandard + "tail of a longer key text";
  for (const std::string& plain :
       {std::string("hello"), std::string("x"), std::string("\0nul\0inside", 11),
        std::string("\xe4\xbd\xa0\xe5\xa5\xbd"), std::string(5000, 'q')}) {
    const std::string cipher = textCipherEncrypt(key, plain);
    EXPECT_EQ(cipher.find_first_not_of(kStandard + "="), std::string::npos);
    EXPECT_EQ(textCipherDecrypt(key, cipher), plain);
    EXPECT_NE(textCipherDecrypt(kStandard, cipher), plain);  // another key
  }
  // Key texts under 64 characters share the empty key.
  EXPECT_EQ(textCipherDecrypt("short", textCipherEncrypt("other", "same key")), "same key");
  // Empty text has no cipher form, as XXTEA gives nothing for it.
  EXPECT_EQ(textCipherEncrypt(key, ""), "");
  const std::string cipher = textCipherEncrypt(key, "hello");
  // The cipher of "hello" is 12 bytes, or 16 characters. Its first 5 characters decode to 3 bytes
  // and its first 12 to 9, neither of them whole words; a leading "!" stops the decoder at once,
  // as do the stars. A refusal comes back as an empty text.
  for (const std::string& damaged :
       {std::string(""), std::string("***"), cipher.substr(0, 5),
        cipher.substr(0, cipher.size() - 4), std::string("!") + cipher})
    EXPECT_EQ(textCipherDecrypt(key, damaged), "") << damaged;
}

}  // namespace
