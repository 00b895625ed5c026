#pragma once

#include <cstdint>

namespace gale {

// XXTEA (corrected Block TEA) over whole buffers. The data is taken as 32-bit little-endian words
// after a last word that holds its length in bytes; the key is 16 bytes (shorter keys are padded
// with zero bytes, longer ones cut).
//
// Both return a buffer from malloc that the caller frees with free(), its length in
// *resultLength; or null with *resultLength 0: for empty data, and on decryption when the input
// is not a whole number of words (at least two) or the stored length is impossible for it (the
// sign of a wrong key or damaged data).
unsigned char* xxtea_encrypt(const unsigned char* data, uint32_t dataLength,
                             const unsigned char* key, uint32_t keyLength, uint32_t* resultLength);
unsigned char* xxtea_decrypt(const unsigned char* data, uint32_t dataLength,
                             const unsigned char* key, uint32_t keyLength, uint32_t* resultLength);

}  // namespace gale
