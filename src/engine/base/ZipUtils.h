#pragma once

namespace gale {

// gzip and zlib inflation of whole buffers.
class ZipUtils {
 public:
  // Upper bound of an inflated result; larger outputs are refused as damaged or hostile data.
  static constexpr long kMaxInflatedSize = 512L * 1024 * 1024;

  // True when the buffer starts with the gzip magic bytes 0x1f 0x8b.
  static bool isGZipBuffer(const unsigned char* buffer, long length);

  // Inflates a complete gzip or zlib stream (the format is detected from its header;
  // concatenated gzip members are joined). On success returns the inflated length and sets *out
  // to a buffer from malloc that the caller frees with free(). On damaged, truncated or
  // oversized data returns 0 and sets *out to null: never a partial result.
  static long inflateMemory(const unsigned char* in, long inLength, unsigned char** out);
  // The same, starting with an output buffer of `outLengthHint` bytes.
  static long inflateMemoryWithHint(const unsigned char* in, long inLength, unsigned char** out,
                                    long outLengthHint);
  // The same with a caller-chosen output limit (at most kMaxInflatedSize).
  static long inflateMemoryBounded(const unsigned char* in, long inLength, unsigned char** out,
                                   long outLengthHint, long maxOutLength);

  ZipUtils() = delete;
};

}  // namespace gale
