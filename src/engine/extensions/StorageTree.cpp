#include "engine/extensions/StorageTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/base/Log.h"
#include "engine/extensions/AssetFiles.h"

namespace gale {
namespace extension {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The parts of a relative path; empty parts (doubled or trailing '/') are skipped.
std::vector<std::string> partsOf(const std::string& relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    if (slash > start) parts.push_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

int kindIn(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  return static_cast<int>(info.st_mode & S_IFMT);
}

void setError(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

// Opens the regular file `name` of the folder `folder` to read, without following a link and
// without blocking; invalid when anything else stands there.
FileDescriptor openFileIn(int folder, const std::string& name, std::uint64_t maxBytes,
                          std::string* error, std::uint64_t* size = nullptr) {
  FileDescriptor file(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) {
    setError(error, errno == ELOOP ? "it is a link" : std::strerror(errno));
    return file;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    setError(error, "it is not a regular file");
    file.reset();
  } else if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    setError(error, "it is larger than " + std::to_string(maxBytes) + " bytes");
    file.reset();
  } else if (size != nullptr) {
    *size = static_cast<std::uint64_t>(info.st_size);
  }
  return file;
}

// Removes what stands at `name` in `folder`, a folder with all it holds, never following a link.
bool removeIn(int folder, const std::string& name) {
  if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  FileDescriptor inner(::openat(folder, name.c_str(), kFolderFlags));
  if (!inner.valid()) return false;
  // fdopendir takes the descriptor over; the copy keeps one for the removals below.
  DIR* listing = ::fdopendir(::dup(inner.get()));
  if (listing == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.push_back(entryName);
  }
  ::closedir(listing);
  for (const std::string& entryName : names) removeIn(inner.get(), entryName);
  return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

StorageTree::StorageTree(const std::string& root) : _path(root) {
  if (_path.empty() || _path.back() != '/') _path += '/';
  _root.reset(::open(_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!_root.valid()) _error = "cannot open " + _path + ": " + std::strerror(errno);
}

FileDescriptor StorageTree::openFolder(const std::string& relative, bool make,
                                       std::string* error) const {
  Folder folder = walk(relative, make, error);
  if (folder.owned.valid() || !folder.valid()) return std::move(folder.owned);
  return FileDescriptor(::fcntl(folder.fd, F_DUPFD_CLOEXEC, 0));
}

bool StorageTree::makeFolder(const std::string& relative, std::string* error) const {
  return walk(relative, true, error).valid();
}

int StorageTree::kept(const std::string& relative) const {
  if (!_keepFolders) return -1;
  auto it = _kept.find(relative);
  return it == _kept.end() ? -1 : it->second.get();
}

void StorageTree::forget(const std::string& relative) const {
  if (_kept.empty()) return;
  const std::string below = relative + "/";
  for (auto it = _kept.begin(); it != _kept.end();) {
    if (it->first == relative || it->first.compare(0, below.size(), below) == 0)
      it = _kept.erase(it);
    else
      ++it;
  }
}

StorageTree::Folder StorageTree::walk(const std::string& relative, bool make,
                                      std::string* error) const {
  Folder folder;
  if (!valid()) {
    setError(error, _error);
    return folder;
  }
  folder.fd = _root.get();
  std::string walked;
  for (const std::string& part : partsOf(relative)) {
    walked += walked.empty() ? part : "/" + part;
    const int known = kept(walked);
    if (known >= 0) {
      folder.owned.reset();
      folder.fd = known;
      continue;
    }
    const int current = folder.fd;
    FileDescriptor next(::openat(current, part.c_str(), kFolderFlags));
    if (!next.valid() && (errno == ELOOP || errno == ENOTDIR) &&
        (make || kindIn(current, part) == S_IFLNK)) {
      // A link where a folder goes is removed, never entered; a file or a pipe only when a
      // folder is to be made there.
      log("AssetsManagerEx: %s%s is not a folder of the storage path; it is removed", _path.c_str(),
          walked.c_str());
      if (!removeIn(current, part)) {
        setError(error,
                 "cannot remove what stands at " + _path + walked + ": " + std::strerror(errno));
        return Folder();
      }
      errno = ENOENT;
    }
    if (!next.valid() && errno == ENOENT && make) {
      if (::mkdirat(current, part.c_str(), 0755) != 0 && errno != EEXIST) {
        setError(error, "cannot make " + _path + walked + ": " + std::strerror(errno));
        return Folder();
      }
      next.reset(::openat(current, part.c_str(), kFolderFlags));
    }
    if (!next.valid()) {
      setError(error, "cannot open " + _path + walked + ": " + std::strerror(errno));
      return Folder();
    }
    folder.fd = next.get();
    if (_keepFolders) {
      folder.owned.reset();
      _kept.emplace(walked, std::move(next));
    } else {
      folder.owned = std::move(next);
    }
  }
  return folder;
}

StorageTree::Folder StorageTree::parentOf(const std::string& relative, bool make, std::string* name,
                                          std::string* error) const {
  const size_t slash = relative.rfind('/');
  *name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (name->empty()) {
    setError(error, "\"" + relative + "\" names no file");
    return Folder();
  }
  return walk(slash == std::string::npos ? std::string() : relative.substr(0, slash), make, error);
}

int StorageTree::kindAt(const std::string& relative) const {
  std::string name;
  const Folder folder = parentOf(relative, false, &name, nullptr);
  return folder.valid() ? kindIn(folder.fd, name) : -1;
}

std::string StorageTree::digestOf(const std::string& relative, FileIdentity* identity) const {
  if (identity != nullptr) *identity = FileIdentity();
  std::string name;
  const Folder folder = parentOf(relative, false, &name, nullptr);
  if (!folder.valid()) return std::string();
  FileDescriptor file = openFileIn(folder.fd, name, kNoSizeLimit, nullptr);
  if (!file.valid()) return std::string();
  struct stat info {};
  if (identity != nullptr && ::fstat(file.get(), &info) == 0) *identity = FileIdentity::of(info);
  return descriptorMd5(file.get());
}

bool StorageTree::readFile(const std::string& relative, std::string* text, std::uint64_t maxBytes,
                           std::string* error) const {
  text->clear();
  std::string name;
  const Folder folder = parentOf(relative, false, &name, error);
  if (!folder.valid()) return false;
  std::uint64_t size = 0;
  FileDescriptor file = openFileIn(folder.fd, name, maxBytes, error, &size);
  if (!file.valid()) return false;
  text->reserve(static_cast<size_t>(size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t read = ::read(file.get(), buffer, sizeof buffer);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      setError(error, std::strerror(errno));
      return false;
    }
    if (read == 0) return true;
    text->append(buffer, static_cast<size_t>(read));
    if (text->size() > maxBytes) {
      setError(error, "it grew past " + std::to_string(maxBytes) + " bytes");
      return false;
    }
  }
}

bool StorageTree::remove(const std::string& relative) const {
  std::string name;
  const Folder folder = parentOf(relative, false, &name, nullptr);
  if (!folder.valid()) return true;
  forget(relative);
  return removeIn(folder.fd, name);
}

bool StorageTree::move(const std::string& from, const std::string& to, std::string* error) const {
  std::string fromName;
  std::string toName;
  const Folder fromFolder = parentOf(from, false, &fromName, error);
  if (!fromFolder.valid()) return false;
  if (kindIn(fromFolder.fd, fromName) != S_IFREG) {
    setError(error, _path + from + " is not a regular file");
    return false;
  }
  const Folder toFolder = parentOf(to, true, &toName, error);
  if (!toFolder.valid()) return false;
  // A file never replaces a folder: the rename itself refuses (EISDIR).
  if (::renameat(fromFolder.fd, fromName.c_str(), toFolder.fd, toName.c_str()) != 0) {
    setError(error, errno == EISDIR ? "a folder is in the way at " + _path + to
                                    : "cannot move " + _path + from + " to " + _path + to + ": " +
                                          std::strerror(errno));
    return false;
  }
  return true;
}

bool StorageTree::flushFileSystem(std::string* error) const {
  if (!valid()) {
    setError(error, _error);
    return false;
  }
  if (::syncfs(_root.get()) == 0) return true;
  setError(error, "cannot flush " + _path + " to the disk: " + std::strerror(errno));
  return false;
}

bool StorageTree::probe(const std::string& to, Place* place, std::string* error) const {
  if (!valid()) {
    setError(error, _error);
    return false;
  }
  *place = Place();
  // Only real folders are entered (and kept): a link or anything else on the way is left as it
  // is, to be removed when the file is moved.
  int current = _root.get();
  FileDescriptor owned;
  const std::vector<std::string> parts = partsOf(to);
  std::string walked;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i + 1 == parts.size()) {
      place->folderInTheWay = kindIn(current, parts[i]) == S_IFDIR;
      break;
    }
    walked += walked.empty() ? parts[i] : "/" + parts[i];
    const int known = kept(walked);
    if (known >= 0) {
      current = known;
      continue;
    }
    FileDescriptor next(::openat(current, parts[i].c_str(), kFolderFlags));
    if (!next.valid()) break;  // made (or cleared) when the file is moved
    current = next.get();
    if (_keepFolders)
      _kept.emplace(walked, std::move(next));
    else
      owned = std::move(next);
  }
  struct stat info {};
  if (::fstat(current, &info) != 0) {
    setError(error, std::string("cannot look at the folder of ") + _path + to + ": " +
                        std::strerror(errno));
    return false;
  }
  place->device = info.st_dev;
  return true;
}

std::string StorageTree::linkOnTheWay(const std::string& relative) const {
  if (!valid()) return std::string();
  FileDescriptor current(::dup(_root.get()));
  std::string walked;
  for (const std::string& part : partsOf(relative)) {
    walked += walked.empty() ? part : "/" + part;
    if (kindIn(current.get(), part) == S_IFLNK) return walked;
    FileDescriptor next(::openat(current.get(), part.c_str(), kFolderFlags));
    if (!next.valid()) break;
    current = std::move(next);
  }
  return std::string();
}

FileIdentity StorageTree::identityOf(const std::string& relative, int* kind) const {
  if (kind != nullptr) *kind = -1;
  std::string name;
  const Folder folder = parentOf(relative, false, &name, nullptr);
  struct stat info {};
  if (!folder.valid() || ::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return FileIdentity();
  if (kind != nullptr) *kind = static_cast<int>(info.st_mode & S_IFMT);
  return FileIdentity::of(info);
}

}  // namespace extension
}  // namespace gale
