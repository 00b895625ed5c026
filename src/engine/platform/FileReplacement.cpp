#include "engine/platform/FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace gale {

namespace {

std::atomic<ReplacementStepHook> stepHook{nullptr};

void reached(ReplacementStep step, const std::string& path) {
  if (ReplacementStepHook hook = stepHook.load(std::memory_order_acquire)) hook(step, path);
}

void setError(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open `fd` is still the file under `path` (not removed, not renamed away).
bool stillNamed(int fd, const std::string& path, off_t* size = nullptr) {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || held.st_nlink == 0 || ::lstat(path.c_str(), &named) != 0 ||
      !sameFile(held, named))
    return false;
  if (size != nullptr) *size = held.st_size;
  return true;
}

// Flushes a file's data (and its size) to the disk. File systems that cannot (EINVAL) have
// nothing to flush.
bool flushToDisk(int fd, std::string* error) {
  while (::fdatasync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return true;
    setError(error, std::string("it could not be flushed to the disk: ") + std::strerror(errno));
    return false;
  }
  return true;
}

// The temporary files each folder held when this process first replaced a file in it, by name.
// Only an earlier run's can be leftovers: a replacement that fails in this one removes its own.
std::mutex leftoversMutex;
std::map<std::string, std::vector<std::string>> leftoversByFolder;

// The names in `folder` of the form "NAME.tmp-XXXXXX", read once per folder.
std::vector<std::string> temporaryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (isReplacementTemporary(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// Removes the "BASE.tmp-XXXXXX" files beside `path` that no writer holds: the lock a writer
// keeps on its temporary file ends with its process, so one that can be locked was left by a
// kill. The folder is read once; each name's leftovers are looked at by its first replacement.
void removeLeftovers(const std::string& path) {
  const std::string folder = folderOf(path);
  const std::string prefix = baseOf(path) + ".tmp-";
  std::vector<std::string> mine;
  {
    std::lock_guard<std::mutex> lock(leftoversMutex);
    auto found = leftoversByFolder.find(folder);
    if (found == leftoversByFolder.end())
      found = leftoversByFolder.emplace(folder, temporaryNames(folder)).first;
    std::vector<std::string>& names = found->second;
    for (auto it = names.begin(); it != names.end();) {
      if (it->size() == prefix.size() + 6 && it->compare(0, prefix.size(), prefix) == 0) {
        mine.push_back(std::move(*it));
        it = names.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::string& name : mine) {
    const std::string left = folder + "/" + name;
    FileDescriptor file(
        ::open(left.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (!file.valid() || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save is writing it
    if (stillNamed(file.get(), left)) ::unlink(left.c_str());
  }
}

// Whether a file may be put at `path`. A pipe or a device under the name was put there by
// someone else: it is refused, as an open to write refuses it. A link is replaced by the new
// file, never written through.
bool mayReplace(const std::string& path, std::string* error) {
  if (path.empty() || path.back() == '/') {
    setError(error, "it names no file");
    return false;
  }
  std::string standing = notARegularFileAt(path);
  if (standing.empty()) return true;
  setError(error, std::move(standing));
  return false;
}

constexpr int kTakeAttempts = 8;

}  // namespace

void flushFolderToDisk(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

bool isReplacementTemporary(const std::string& name) {
  const size_t mark = name.size() >= 11 ? name.size() - 11 : std::string::npos;
  return mark != std::string::npos && mark > 0 && name.compare(mark, 5, ".tmp-") == 0;
}

void setReplacementStepHook(ReplacementStepHook hook) {
  stepHook.store(hook, std::memory_order_release);
}

FileReplacement::~FileReplacement() { discard(); }

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : _path(std::move(other._path)),
      _tempPath(std::move(other._tempPath)),
      _file(std::move(other._file)),
      _stream(std::exchange(other._stream, nullptr)),
      _flushed(std::exchange(other._flushed, false)) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    discard();
    _path = std::move(other._path);
    _tempPath = std::move(other._tempPath);
    _file = std::move(other._file);
    _stream = std::exchange(other._stream, nullptr);
    _flushed = std::exchange(other._flushed, false);
  }
  return *this;
}

FileReplacement FileReplacement::begin(const std::string& path, std::string* error) {
  FileReplacement replacement;
  if (!mayReplace(path, error)) return replacement;
  removeLeftovers(path);
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    std::string temp = path + ".tmp-XXXXXX";
    // mkostemp creates with O_EXCL, which follows no link: the file is new and ours.
    FileDescriptor file(::mkostemp(temp.data(), O_CLOEXEC));
    if (!file.valid()) {
      setError(error, std::strerror(errno));
      return replacement;
    }
    // Held until the file is renamed or removed; another process's clean-up may have removed
    // the file before the lock was taken, and then a new one is made.
    while (::flock(file.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    if (!stillNamed(file.get(), temp)) continue;
    // mkostemp makes 0600 files; saved data is ordinary user data.
    if (::fchmod(file.get(), 0644) != 0) {
      setError(error, std::strerror(errno));
      ::unlink(temp.c_str());
      return replacement;
    }
    replacement._path = path;
    replacement._tempPath = std::move(temp);
    replacement._file = std::move(file);
    reached(ReplacementStep::kTemporaryMade, path);
    return replacement;
  }
  setError(error, "its temporary file was removed again and again while it was made");
  return replacement;
}

FileReplacement FileReplacement::beginAt(const std::string& path, const std::string& tempPath,
                                         std::string* error) {
  FileReplacement replacement;
  if (tempPath.empty() || path == tempPath) {
    setError(error, "it names no file");
    return replacement;
  }
  if (!mayReplace(path, error)) return replacement;
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    FileDescriptor file(::open(
        tempPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    if (!file.valid() && errno == ELOOP) {
      // A link under the temporary name is nobody's file: it goes, and is never written through.
      struct stat link {};
      if (::lstat(tempPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        ::unlink(tempPath.c_str());
        continue;
      }
    }
    if (!file.valid()) {
      const int openErrno = errno;
      const std::string standing = notARegularFileAt(tempPath);  // a pipe, a folder, ...
      setError(error, standing.empty() ? std::strerror(openErrno) : standing);
      return replacement;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      const std::string standing = notARegularFileAt(tempPath);
      setError(error, standing.empty() ? "it is not a regular file" : standing);
      return replacement;
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      setError(error,
               errno == EWOULDBLOCK ? "it is being written by another task" : std::strerror(errno));
      return replacement;
    }
    // The holder before us may have renamed it into place or removed it meanwhile.
    off_t size = 0;
    if (!stillNamed(file.get(), tempPath, &size)) continue;
    // A new file is empty already: truncating it anyway would make the file system write it out
    // early when it is closed.
    if (size != 0 && ::ftruncate(file.get(), 0) != 0) {
      setError(error, std::strerror(errno));
      return replacement;
    }
    replacement._path = path;
    replacement._tempPath = tempPath;
    replacement._file = std::move(file);
    reached(ReplacementStep::kTemporaryMade, path);
    return replacement;
  }
  setError(error, "it was taken away again and again while it was opened");
  return replacement;
}

std::FILE* FileReplacement::stream(std::string* error) {
  if (_stream != nullptr || !_file.valid()) {
    if (!_file.valid()) setError(error, "nothing is being written");
    return _stream;
  }
  // Over a second descriptor of the same open file: the lock stays with _file.
  const int fd = ::fcntl(_file.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0 || (_stream = ::fdopen(fd, "wb")) == nullptr) {
    setError(error, std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return _stream;
}

bool FileReplacement::write(const void* bytes, std::size_t size, std::string* error) {
  if (!_file.valid()) {
    setError(error, "nothing is being written");
    return false;
  }
  if (writeAll(_file.get(), bytes, size)) return true;
  setError(error, std::strerror(errno));
  return false;
}

bool FileReplacement::closeStream(std::string* error) {
  if (_stream == nullptr) return true;
  const bool flushed = std::fflush(_stream) == 0 && std::ferror(_stream) == 0;
  const int flushErrno = errno;
  std::fclose(_stream);
  _stream = nullptr;
  if (!flushed) setError(error, std::strerror(flushErrno != 0 ? flushErrno : EIO));
  return flushed;
}

bool FileReplacement::flush(std::string* error, Durability durability) {
  if (!_file.valid()) {
    setError(error, "nothing is being written");
    return false;
  }
  if (_flushed) return true;
  if (durability == Durability::kByCaller) {
    if (closeStream(error)) return true;
    discard();
    return false;
  }
  reached(ReplacementStep::kWritten, _path);
  if (!closeStream(error) || !flushToDisk(_file.get(), error)) {
    discard();
    return false;
  }
  _flushed = true;
  reached(ReplacementStep::kFlushed, _path);
  return true;
}

bool FileReplacement::commit(std::string* error, Durability durability) {
  if (!flush(error, durability)) return false;
  if (::rename(_tempPath.c_str(), _path.c_str()) != 0) {
    setError(error, std::strerror(errno));
    discard();
    return false;
  }
  reached(ReplacementStep::kRenamed, _path);
  // The rename itself survives a power cut once the folder is flushed. The new content is in
  // place already whatever this answers, so a failure here is not the caller's.
  if (durability == Durability::kNow) flushFolderToDisk(folderOf(_path));
  _file.reset();  // releases the lock
  _tempPath.clear();
  _flushed = false;
  return true;
}

void FileReplacement::discard() {
  if (_stream != nullptr) {
    std::fclose(_stream);
    _stream = nullptr;
  }
  if (!_file.valid()) return;
  // Removed while still locked, so nobody else's clean-up takes it for a leftover.
  if (stillNamed(_file.get(), _tempPath)) ::unlink(_tempPath.c_str());
  _file.reset();
  _tempPath.clear();
  _flushed = false;
}

bool replaceFileWhole(const std::string& path, const void* bytes, std::size_t size,
                      std::string* error, FileReplacement::Durability durability) {
  FileReplacement replacement = FileReplacement::begin(path, error);
  return replacement.valid() && replacement.write(bytes, size, error) &&
         replacement.commit(error, durability);
}

}  // namespace gale
