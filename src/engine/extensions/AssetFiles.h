#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/extensions/ManifestAsset.h"

namespace gale {
namespace extension {

// File steps of a hot update.

// The MD5 digest of a file as 32 lowercase hex digits; "" when it cannot be read.
std::string fileMd5(const std::string& path);

// The MD5 digest of what an open file holds from its current offset on, the same way.
std::string descriptorMd5(int fd);

// The MD5 digest of `text`, the same way.
std::string textMd5(const std::string& text);

// The MD5 digest of a text worked out on another thread from the moment the text is known, so that
// whoever needs it later mostly finds it ready. The text is shared and never changed, so nothing
// else waits for the work: only get() does, the first time, when it is not done yet.
class DigestInBackground {
 public:
  DigestInBackground() = default;
  explicit DigestInBackground(std::shared_ptr<const std::string> text);
  DigestInBackground(DigestInBackground&&) = default;
  DigestInBackground& operator=(DigestInBackground&&) = default;
  ~DigestInBackground();

  // Whether it is the digest of `text` (the same shared text).
  bool of(const std::shared_ptr<const std::string>& text) const { return text && text == _text; }
  // The digest ("" when there is no text); waits for it when it is not worked out yet.
  const std::string& get();
  // Whether get() would answer without waiting.
  bool ready() const;

 private:
  std::shared_ptr<const std::string> _text;
  std::future<std::string> _work;
  std::string _digest;
};

// Whether two hex digests name the same digest (any letter case).
bool sameDigest(std::string_view a, std::string_view b);

// Whether `path` (which need not exist yet) stays inside the folder `root` once every symbolic
// link of its existing part is followed.
bool isInsideFolder(const std::string& root, const std::string& path);

// Removes what stands at `path` (a file, a link, a pipe, a folder with all it holds), never
// following a link: a link is removed itself, and a link inside a folder too. A trailing '/' is
// ignored. True when nothing stands there any more.
bool removeWithoutFollowing(std::string path);

// What one archive of an update may expand to. Real assets are a few megabytes at most and
// compress a few times; these stop an archive that would fill the disk (a small file of zeros
// that declares gigabytes) while leaving real updates far below them.
constexpr uint64_t kMaxZipEntryBytes = 256ull << 20;  // one file of an archive
constexpr uint64_t kMaxZipTotalBytes = 1ull << 30;    // all files of one archive together
// Uncompressed bytes per compressed byte, for an entry and for the whole archive, once the
// uncompressed size passes kZipRatioFloorBytes (small files of one repeated byte are fine).
constexpr uint64_t kMaxZipCompressionRatio = 200;
constexpr uint64_t kZipRatioFloorBytes = 1ull << 20;

struct ZipLimits {
  uint64_t maxEntryBytes = kMaxZipEntryBytes;
  uint64_t maxTotalBytes = kMaxZipTotalBytes;
  uint64_t maxRatio = kMaxZipCompressionRatio;
  uint64_t ratioFloorBytes = kZipRatioFloorBytes;
};

// Where an archive is extracted: the folder `folder` (relative to `root`, "" or ending in '/'),
// reached below `root` without following any link (StorageTree).
struct ZipTarget {
  std::string root;
  std::string folder;
  // Why an entry (its name relative to `folder`) may not be extracted, or "" when it may.
  std::function<std::string(const std::string& entry)> refuse;
};

// Extracts the zip archive `zipPath` into `target`. Every entry is checked first: a name that is
// not a safe relative path or that `target.refuse` refuses, two entries of one name (letter case
// aside, so that no file system folds them into one), a symbolic link, one compressed with
// another method than stored or deflate, an encrypted one, or sizes past `limits` fail the whole
// archive before anything is written. An entry whose data goes on past the size its header
// declares fails its checksum. Each file is written whole through a temporary file beside it
// before it takes its name (not flushed to the disk: the caller flushes the file system once
// before anything that must survive a power cut names them); what stands in the way of a folder
// (a link, a file) is removed.
// `cancel` (may be null), when it becomes true, stops the extraction as a failure. False with
// `error` set on any failure (also when minizip, opened at the first extraction, cannot be
// loaded); a failed entry leaves no file of its own. `written` (may be null) receives the files
// it put in place, relative to `target.folder`, with the digests of the bytes written. Any thread.
bool extractZip(const std::string& zipPath, const ZipTarget& target, std::string* error,
                const ZipLimits& limits = ZipLimits(), const std::atomic<bool>* cancel = nullptr,
                std::vector<ExtractedFile>* written = nullptr);

}  // namespace extension
}  // namespace gale
