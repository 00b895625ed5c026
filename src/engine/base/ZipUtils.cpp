/*
 * Inflates whole gzip or zlib buffers into one malloc buffer that grows as needed. The simpler
 * entry points choose a starting size and the default limit; one loop then makes room, feeds
 * input, inflates and interprets zlib's status. A failure inside the loop records its reason and
 * leaves, so the stream is closed and the buffer freed in one place.
 */
#include "engine/base/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/base/Log.h"

namespace gale {

bool ZipUtils::isGZipBuffer(const unsigned char* buffer, long length) {
  return buffer && length >= 2 && buffer[0] == 0x1f && buffer[1] == 0x8b;
}

// The division in the test keeps inLength * 4 from overflowing for huge inputs. A 10-byte input
// starts with 256 bytes, not 40.
long ZipUtils::inflateMemory(const unsigned char* in, long inLength, unsigned char** out) {
  // Compressed assets usually grow by a small factor; start at four times the input.
  long hint = inLength > kMaxInflatedSize / 4 ? kMaxInflatedSize : std::max(inLength * 4, 256L);
  return inflateMemoryWithHint(in, inLength, out, hint);
}

long ZipUtils::inflateMemoryWithHint(const unsigned char* in, long inLength, unsigned char** out,
                                     long outLengthHint) {
  return inflateMemoryBounded(in, inLength, out, outLengthHint, kMaxInflatedSize);
}

long ZipUtils::inflateMemoryBounded(const unsigned char* in, long inLength, unsigned char** out,
                                    long outLengthHint, long maxOutLength) {
  if (!out) {
    log("ZipUtils::inflateMemory: no output pointer given");
    return 0;
  }
  *out = nullptr;
  if (!in || inLength <= 0) {
    log("ZipUtils::inflateMemory: empty input");
    return 0;
  }

  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK) {  // 15-bit window, gzip or zlib header
    log("ZipUtils::inflateMemory: inflateInit2 failed");
    return 0;
  }

  const std::size_t limit =
      static_cast<std::size_t>(std::clamp(maxOutLength, 1L, kMaxInflatedSize));
  // The limit wins over the 256-byte minimum: a hint of 50 gives 256 bytes, but only 100 when the
  // limit is 100.
  std::size_t capacity =
      std::min(static_cast<std::size_t>(std::clamp(outLengthHint, 256L, kMaxInflatedSize)), limit);
  auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
  std::size_t produced = 0;
  const unsigned char* next = in;
  std::size_t remaining = static_cast<std::size_t>(inLength);
  bool ok = buffer != nullptr;
  const char* failure = ok ? nullptr : "out of memory";

  while (ok) {
    // A finished stream leaves the loop below, so a full buffer here means more may come. With a
    // limit of 1000, the capacity goes 256, 512, 1000, and then the data is refused.
    if (produced == capacity) {
      if (capacity >= limit) {
        ok = false;
        failure = "inflated data exceeds the size limit";
        break;
      }
      std::size_t grown = std::min(capacity * 2, limit);
      auto* bigger = static_cast<unsigned char*>(std::realloc(buffer, grown));
      // A failed realloc leaves the old block allocated, so `buffer` keeps it for the free after
      // the loop.
      if (!bigger) {
        ok = false;
        failure = "out of memory";
        break;
      }
      buffer = bigger;
      capacity = grown;
    }
    // zlib counts in 32 bits: feed large inputs in slices.
    if (stream.avail_in == 0 && remaining > 0) {
      uInt slice = static_cast<uInt>(std::min<std::size_t>(remaining, UINT_MAX));
      stream.next_in = const_cast<Bytef*>(next);
      stream.avail_in = slice;
      next += slice;
      remaining -= slice;
    }
    uInt room = static_cast<uInt>(std::min<std::size_t>(capacity - produced, UINT_MAX));
    stream.next_out = buffer + produced;
    stream.avail_out = room;
    int status = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;

    if (status == Z_STREAM_END) {
      std::size_t left = stream.avail_in + remaining;
      if (left == 0) break;  // done
      const unsigned char* rest = stream.next_in;
      // The slices are consecutive parts of one input, so `rest` can be read across a slice
      // boundary. A single leftover byte fails the test, as the magic needs two.
      if (!isGZipBuffer(rest, static_cast<long>(std::min<std::size_t>(left, 2)))) {
        ok = false;
        failure = "unexpected data after the end of the stream";
        break;
      }
      inflateReset(&stream);  // another gzip member follows
      continue;
    }
    // Z_BUF_ERROR only means that no progress was possible. It is fatal here because no input is
    // left to feed and room remained; otherwise the next turn supplies what was lacking.
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && remaining == 0 && stream.avail_out != 0) {
      ok = false;
      failure = "truncated data";
      break;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      ok = false;
      failure = stream.msg ? stream.msg : "damaged data";
      break;
    }
    if (stream.avail_in == 0 && remaining == 0 && stream.avail_out != 0) {
      // Everything consumed, room left, yet no end of stream: the input stops early.
      ok = false;
      failure = "truncated data";
      break;
    }
  }
  inflateEnd(&stream);

  if (!ok) {
    log("ZipUtils::inflateMemory: %s; nothing returned", failure);
    std::free(buffer);
    return 0;
  }
  *out = buffer;
  // A valid stream of no bytes also returns 0, but with *out set, so the caller tells success by
  // *out and must still free it.
  return static_cast<long>(produced);
}

}  // namespace gale
