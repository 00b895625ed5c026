#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "engine/platform/FileAccess.h"

namespace gale {

// The one way a file a player keeps is replaced: the new content goes to a temporary file in the
// same folder, is flushed to the disk, and is renamed over the old name; then the folder itself
// is flushed. Whatever stops the program (a kill, a full disk, a power cut) the name holds the
// whole old file or the whole new one, never a mix or an empty file.
//
//   - The temporary file is made new (O_EXCL, no link followed) and held with a lock while it
//     is written. A temporary file left by a save that was killed (nobody holds its lock) is
//     removed by the next replacement of the same name in this process.
//   - A link at the final name is replaced by the new file, never written through. A named pipe,
//     a device, a socket or a folder there (also behind a link) is refused and left as it is.
//   - On any failure the temporary file is removed, the old file stays as it was, and the reason
//     is left for the caller's usual failure line.
//
// Not thread-safe per object; two replacements of one name at once (two threads, two processes)
// each put a whole file in place, the later rename winning.
class FileReplacement {
 public:
  // When the new content reaches the disk. kNow: flush() and commit() flush the file, and commit()
  // its folder after the rename. kByCaller: neither does; a kill still leaves the whole old file
  // or the whole new one, and the caller flushes a whole batch at once (syncfs) before anything
  // that must survive a power cut names the file.
  enum class Durability { kNow, kByCaller };

  FileReplacement() = default;
  // Removes the temporary file unless commit() put it in place.
  ~FileReplacement();
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts replacing `path` through a temporary file "NAME.tmp-XXXXXX" beside it.
  static FileReplacement begin(const std::string& path, std::string* error);

  // Starts replacing `path` through the temporary file `tempPath` (same folder), which a crashed
  // run may have left: it is taken over and emptied. While this holder has it, another holder
  // (another thread or process) is refused with "it is being written by another task".
  static FileReplacement beginAt(const std::string& path, const std::string& tempPath,
                                 std::string* error);

  bool valid() const { return _file.valid(); }
  const std::string& path() const { return _path; }
  const std::string& tempPath() const { return _tempPath; }
  // The temporary file's descriptor, for writers that take one. It stays ours: never close it.
  int descriptor() const { return _file.get(); }
  // A stdio stream on the temporary file ("wb"), made at the first call and owned by this
  // object: never fclose it. Writes through it are flushed by commit().
  std::FILE* stream(std::string* error);

  // Writes all `size` bytes (EINTR and short writes handled).
  bool write(const void* bytes, std::size_t size, std::string* error);

  // Flushes what was written to the file (the stream) and, with kNow, to the disk, so that
  // commit() has only the renames left: a worker thread can take the slow part off the thread
  // that commits. False (nothing replaced, the temporary file removed) with the reason in *error
  // on failure.
  bool flush(std::string* error, Durability durability = Durability::kNow);

  // Flushes the temporary file (unless flush() did), renames it over the final name and, with
  // kNow, flushes the folder. False (nothing replaced, the temporary file removed) with the
  // reason in *error on any failure.
  bool commit(std::string* error, Durability durability = Durability::kNow);

  // Gives up: the temporary file is removed and the old file stays. Safe to call twice.
  void discard();

 private:
  // Flushes and closes the stream, if any; false with the reason on failure.
  bool closeStream(std::string* error);

  std::string _path;
  std::string _tempPath;
  FileDescriptor _file;
  std::FILE* _stream = nullptr;  // over a second descriptor of _file, when asked for
  bool _flushed = false;         // on the disk
};

// Flushes a folder's entries (what was renamed into it or removed) to the disk.
void flushFolderToDisk(const std::string& folder);

// Whether the file name `name` is that of a replacement's temporary file, "NAME.tmp-XXXXXX".
bool isReplacementTemporary(const std::string& name);

// Replaces `path` whole with `size` bytes.
bool replaceFileWhole(const std::string& path, const void* bytes, std::size_t size,
                      std::string* error,
                      FileReplacement::Durability durability = FileReplacement::Durability::kNow);

// The steps of a replacement, for tests that stop a process at one of them.
enum class ReplacementStep {
  kTemporaryMade,  // the temporary file exists, empty
  kWritten,        // its content is written, not yet flushed
  kFlushed,        // flushed, not yet renamed
  kRenamed,        // in place, the folder not yet flushed
};
using ReplacementStepHook = void (*)(ReplacementStep step, const std::string& path);
// Test seam: `hook` runs at each step of every replacement (null to remove).
void setReplacementStepHook(ReplacementStepHook hook);

}  // namespace gale
