#include "engine/platform/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace gale {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int FileDescriptor::release() {
  const int fd = _fd;
  _fd = -1;
  return fd;
}

void FileDescriptor::reset(int fd) {
  // A close interrupted by a signal has still released the number on Linux: never close twice.
  if (_fd >= 0) ::close(_fd);
  _fd = fd;
}

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a plain file";
}

std::string notRegular(mode_t mode) {
  return std::string("it is ") + kindOf(mode) + ", not a regular file";
}

// Why an open failed: what lies under the name where that is the reason (a pipe without its
// other end answers ENXIO, a folder opened to write EISDIR), else the system's word.
std::string openFailure(const std::string& path, int error) {
  std::string standing = notARegularFileAt(path);
  return standing.empty() ? std::strerror(error) : standing;
}

void setError(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

std::string overLimit(std::uint64_t size, std::uint64_t maxBytes) {
  return "it holds " + std::to_string(size) + " bytes, over the limit of " +
         std::to_string(maxBytes);
}

// Every open is O_NONBLOCK, and only a regular file is kept. The flag stays set: it means nothing
// to a regular file, whose reads and writes wait for the disk as ever, and clearing it would cost
// two more system calls on every open.
int openFlags(int flags) { return flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY; }

// Keeps `fd` (just opened, -1 when the open failed) only when it is a regular file.
FileDescriptor keepRegular(const std::string& path, int fd, std::string* error, struct stat* info) {
  if (fd < 0) {
    setError(error, openFailure(path, errno));
    return FileDescriptor();
  }
  FileDescriptor file(fd);
  if (::fstat(fd, info) != 0) {
    setError(error, std::strerror(errno));
    return FileDescriptor();
  }
  if (!S_ISREG(info->st_mode)) {
    setError(error, notRegular(info->st_mode));
    return FileDescriptor();
  }
  return file;
}

FileDescriptor openRegular(const std::string& path, int flags, std::string* error,
                           struct stat* info, mode_t mode = 0644) {
  return keepRegular(path, ::open(path.c_str(), openFlags(flags), mode), error, info);
}

// openRegular for a name of the host's own: a link there is removed and the file made in its
// place. A link that comes back between the removal and the open is removed again, a few times.
FileDescriptor openOwnRegular(const std::string& path, int flags, std::string* error,
                              struct stat* info, mode_t mode) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    struct stat standing {};
    if (::lstat(path.c_str(), &standing) == 0 && S_ISLNK(standing.st_mode) &&
        ::unlink(path.c_str()) != 0 && errno != ENOENT) {
      setError(error, std::string("cannot remove the link at its name: ") + std::strerror(errno));
      return FileDescriptor();
    }
    const int fd = ::open(path.c_str(), openFlags(flags | O_NOFOLLOW), mode);
    if (fd < 0 && errno == ELOOP) continue;
    return keepRegular(path, fd, error, info);
  }
  setError(error, "a link keeps coming back at its name");
  return FileDescriptor();
}

// Empties a file just opened to write, once it is known to be a regular one.
FileDescriptor emptied(FileDescriptor file, const struct stat& info, std::string* error) {
  if (file.valid() && info.st_size != 0 && ::ftruncate(file.get(), 0) != 0) {
    setError(error, std::strerror(errno));
    return FileDescriptor();
  }
  return file;
}

// Reads `fd` to its end into a buffer that `grow` resizes (null when memory runs out). At most
// `maxBytes`: one byte past them (the file grew while read) refuses the file.
bool readAll(int fd, std::uint64_t sizeAtOpen, std::uint64_t maxBytes,
             const std::function<unsigned char*(std::size_t)>& grow, std::size_t* used,
             std::string* error) {
  // One byte more than the file's size shows its end with the first read that returns 0.
  const std::uint64_t ceiling = maxBytes == kNoSizeLimit ? maxBytes : maxBytes + 1;
  std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(sizeAtOpen + 1, ceiling));
  unsigned char* buffer = grow(capacity);
  *used = 0;
  for (;;) {
    if (buffer == nullptr) {
      setError(error, "out of memory");
      return false;
    }
    if (*used == capacity) {
      if (capacity >= ceiling) {
        setError(error, "it grew past the limit of " + std::to_string(maxBytes) + " bytes");
        return false;
      }
      capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity * 2, ceiling));
      buffer = grow(capacity);
      continue;
    }
    const std::size_t asked = capacity - *used;
    const ssize_t got = ::read(fd, buffer + *used, asked);
    if (got < 0) {
      if (errno == EINTR) continue;
      setError(error, std::strerror(errno));
      return false;
    }
    if (got == 0) return true;
    *used += static_cast<std::size_t>(got);
    // A file read up to its size that answers less than asked is at its end: no second read to
    // see it. (Files of /proc and /sys tell no size, or not theirs, and answer in pieces: they
    // are read until a read gives nothing.)
    if (sizeAtOpen > 0 && *used >= sizeAtOpen && static_cast<std::size_t>(got) < asked) return true;
  }
}

// A stdio stream that owns the descriptor from now on; null (the descriptor closed) on failure.
std::FILE* streamOf(FileDescriptor file, const char* mode, std::string* error) {
  if (!file.valid()) return nullptr;
  std::FILE* stream = ::fdopen(file.get(), mode);
  if (stream == nullptr) {
    setError(error, std::strerror(errno));
    return nullptr;
  }
  file.release();
  return stream;
}

template <typename Container>
bool readWholeInto(const std::string& path, Container* out, std::string* error,
                   std::uint64_t maxBytes) {
  out->clear();
  std::uint64_t size = 0;
  FileDescriptor file = openFileToRead(path, error, maxBytes, &size);
  if (!file.valid()) return false;
  std::size_t used = 0;
  const bool ok = readAll(
      file.get(), size, maxBytes,
      [out](std::size_t capacity) -> unsigned char* {
        try {
          out->resize(capacity);
        } catch (const std::exception&) {
          return nullptr;
        }
        return reinterpret_cast<unsigned char*>(&(*out)[0]);
      },
      &used, error);
  out->resize(ok ? used : 0);
  out->shrink_to_fit();
  return ok;
}

}  // namespace

FileDescriptor openFileToRead(const std::string& path, std::string* error, std::uint64_t maxBytes,
                              std::uint64_t* size) {
  struct stat info {};
  FileDescriptor file = openRegular(path, O_RDONLY, error, &info);
  if (!file.valid()) return file;
  const auto bytes = static_cast<std::uint64_t>(info.st_size);
  if (bytes > maxBytes) {
    setError(error, overLimit(bytes, maxBytes));
    return FileDescriptor();
  }
  if (size != nullptr) *size = bytes;
  return file;
}

std::FILE* openStreamToRead(const std::string& path, std::string* error, std::uint64_t maxBytes) {
  return streamOf(openFileToRead(path, error, maxBytes), "rb", error);
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error,
                   std::uint64_t maxBytes) {
  return readWholeInto(path, bytes, error, maxBytes);
}

bool readWholeFile(const std::string& path, std::string* text, std::string* error,
                   std::uint64_t maxBytes) {
  return readWholeInto(path, text, error, maxBytes);
}

bool readWholeFile(const std::string& path, unsigned char** bytes, std::size_t* size,
                   std::string* error, std::uint64_t maxBytes) {
  *bytes = nullptr;
  *size = 0;
  std::uint64_t sizeAtOpen = 0;
  FileDescriptor file = openFileToRead(path, error, maxBytes, &sizeAtOpen);
  if (!file.valid()) return false;
  unsigned char* buffer = nullptr;
  std::size_t used = 0;
  const bool ok = readAll(
      file.get(), sizeAtOpen, maxBytes,
      [&buffer](std::size_t capacity) -> unsigned char* {
        auto* bigger = static_cast<unsigned char*>(std::realloc(buffer, capacity));
        if (bigger == nullptr) return nullptr;  // `buffer` still holds what was read
        return buffer = bigger;
      },
      &used, error);
  if (!ok || used == 0) {
    std::free(buffer);
    return ok;
  }
  *bytes = buffer;
  *size = used;
  return true;
}

FileDescriptor openFileToWrite(const std::string& path, std::string* error) {
  struct stat info {};
  // Emptied only once it is known to be a regular file.
  return emptied(openRegular(path, O_WRONLY | O_CREAT, error, &info), info, error);
}

FileDescriptor openFileToUpdate(const std::string& path, std::string* error, unsigned mode) {
  struct stat info {};
  return openRegular(path, O_RDWR | O_CREAT, error, &info, static_cast<mode_t>(mode));
}

FileDescriptor openOwnFileToWrite(const std::string& path, std::string* error) {
  struct stat info {};
  return emptied(openOwnRegular(path, O_WRONLY | O_CREAT, error, &info, 0644), info, error);
}

FileDescriptor openOwnFileToUpdate(const std::string& path, std::string* error, unsigned mode) {
  struct stat info {};
  return openOwnRegular(path, O_RDWR | O_CREAT, error, &info, static_cast<mode_t>(mode));
}

FileIdentity FileIdentity::of(const struct stat& info) {
  FileIdentity identity;
  if (!S_ISREG(info.st_mode)) return identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = static_cast<std::int64_t>(info.st_size);
  identity.modifiedNs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.changedNs =
      static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return identity;
}

FileIdentity FileIdentity::at(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? of(info) : FileIdentity();
}

std::string notARegularFileAt(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::string();
  return notRegular(info.st_mode);
}

std::FILE* openStreamToWrite(const std::string& path, std::string* error) {
  return streamOf(openFileToWrite(path, error), "wb", error);
}

bool writeAll(int fd, const void* bytes, std::size_t size) {
  const auto* data = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return false;
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace gale
