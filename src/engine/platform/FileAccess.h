#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gale {

// The one way every loader, writer and worker opens a file a game names. A game cannot vouch for
// what lies under a name: a half-finished download, a modder's folder or a link a user made can
// put a named pipe, a device or a file of many gigabytes there. So:
//   - nothing blocks: files open with O_NONBLOCK (a pipe without a writer, or a writer without a
//     reader, answers at once) and only a regular file is kept, after following links;
//   - the check is made on the open descriptor, so a name that turns into something else between
//     a look-up and the open cannot slip through;
//   - a whole-file read refuses a file above its limit before reading a byte, and stops a file
//     that grows past it while read.
// Every refusal leaves a reason in *error, for the caller's usual failure and log line. No
// function here throws.

// The largest file read whole into memory: images, property lists, maps, skeletons, particle
// data, bitmap fonts, manifests, scripts, anything read through FileUtils.
constexpr std::uint64_t kMaxWholeFileBytes = std::uint64_t{256} << 20;  // 256 MiB
constexpr std::uint64_t kNoSizeLimit = UINT64_MAX;

// An open file descriptor with one owner, closed exactly once: when the holder is reset or
// destroyed, unless release() handed it on to a new owner.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : _fd(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : _fd(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return _fd; }
  bool valid() const { return _fd >= 0; }
  // Gives the descriptor up: the caller closes it now.
  int release();
  void reset(int fd = -1);

 private:
  int _fd = -1;
};

// Opens `path` to read: a regular file of at most `maxBytes` (its size at opening in *size, when
// given). Anything else is refused with the reason in *error.
FileDescriptor openFileToRead(const std::string& path, std::string* error,
                              std::uint64_t maxBytes = kNoSizeLimit, std::uint64_t* size = nullptr);

// The same as a stdio stream opened "rb" (null when refused); the caller fcloses it.
std::FILE* openStreamToRead(const std::string& path, std::string* error,
                            std::uint64_t maxBytes = kNoSizeLimit);

// Reads a whole regular file of at most `maxBytes`. An empty file gives empty bytes and true.
bool readWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error,
                   std::uint64_t maxBytes = kMaxWholeFileBytes);
bool readWholeFile(const std::string& path, std::string* text, std::string* error,
                   std::uint64_t maxBytes = kMaxWholeFileBytes);
// Into a malloc'd buffer the caller frees (null for an empty file).
bool readWholeFile(const std::string& path, unsigned char** bytes, std::size_t* size,
                   std::string* error, std::uint64_t maxBytes = kMaxWholeFileBytes);

// Opens `path` to write from its start: a missing file is made (mode 0644 less the umask), a
// regular one emptied. A named pipe, a device, a socket or a folder under that name, or behind a
// link of that name, is refused and left as it is.
FileDescriptor openFileToWrite(const std::string& path, std::string* error);

// Opens `path` to read and write, keeping what it holds: a missing file is made with `mode` (less
// the umask). Refused as openFileToWrite refuses.
FileDescriptor openFileToUpdate(const std::string& path, std::string* error, unsigned mode = 0644);

// The same for a file the host keeps under a name of its own in the player's folder (a lock, a
// recording): a link at that name is removed, never followed, and the file made in its place.
FileDescriptor openOwnFileToWrite(const std::string& path, std::string* error);
FileDescriptor openOwnFileToUpdate(const std::string& path, std::string* error,
                                   unsigned mode = 0644);

// The same as a stdio stream opened "wb" (null when refused); the caller fcloses it.
std::FILE* openStreamToWrite(const std::string& path, std::string* error);

// Writes all `size` bytes to `fd`, going on after short writes and signals. False with errno set
// when the file takes no more (a full disk, a write error).
bool writeAll(int fd, const void* bytes, std::size_t size);

// Why nothing may be written at `path`: what stands there, looked at through links, when it is
// something other than a regular file (a named pipe, a device, a socket, a folder); empty when
// it is a regular file or nothing is there.
std::string notARegularFileAt(const std::string& path);

// What tells that a file changed without reading it: the file (device and inode), its size and
// the times its content and its state last changed. A file replaced, truncated, written or
// re-dated since differs in one of them, as a version-control index notices a changed file
// without hashing it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = -1;  // -1: nothing known (no file)
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  static FileIdentity of(const struct stat& info);
  // The regular file at `path` (a link followed); unknown when there is none.
  static FileIdentity at(const std::string& path);
  bool known() const { return size >= 0; }
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs && changedNs == other.changedNs;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

}  // namespace gale
