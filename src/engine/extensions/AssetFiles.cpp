#include "engine/extensions/AssetFiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "engine/extensions/Manifest.h"
#include "engine/extensions/StorageTree.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/SharedLibrary.h"

namespace gale {
namespace extension {

namespace fs = std::filesystem;

namespace {

// The compression methods minizip decodes; another one would be written out still compressed.
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// General-purpose flag bit 0: the entry is encrypted.
constexpr unsigned long kEncryptedFlag = 1;
// Made by a Unix zip tool: the high 16 bits of the external attributes are the file mode.
constexpr int kMadeByUnix = 3;

// minizip, opened at the first archive extracted (on the extraction thread: the table's first
// call is thread-safe).
// clang-format off
#define VELQUIST_MINIZIP_FUNCTIONS(X)                                                         \
  X(unzOpen2_64) X(unzClose) X(unzGoToFirstFile) X(unzGoToNextFile) X(unzGetCurrentFileInfo64)  \
  X(unzOpenCurrentFile) X(unzReadCurrentFile) X(unzCloseCurrentFile)
// clang-format on
VELQUIST_DECLARE_LIBRARY_TABLE(MinizipFunctions, VELQUIST_MINIZIP_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(minizip, MinizipFunctions, VELQUIST_MINIZIP_FUNCTIONS,
                              VELQUIST_MINIZIP_SONAME, "AssetsManagerEx")

// minizip reads the archive through these, so that it is opened as every file a game names is:
// without blocking, and only when it is a regular file.
voidpf openZipFile(voidpf, const void* path, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return openStreamToRead(static_cast<const char*>(path), nullptr);
}
uLong readZipFile(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<std::FILE*>(stream)));
}
uLong writeZipFile(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T tellZipFile(voidpf, voidpf stream) {
  const off_t at = ::ftello(static_cast<std::FILE*>(stream));
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}
long seekZipFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                     : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                        : SEEK_SET;
  return ::fseeko(static_cast<std::FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0
                                                                                            : -1;
}
int closeZipFile(voidpf, voidpf stream) { return std::fclose(static_cast<std::FILE*>(stream)); }
int zipFileError(voidpf, voidpf stream) { return std::ferror(static_cast<std::FILE*>(stream)); }

zlib_filefunc64_def zipFileFunctions() {
  zlib_filefunc64_def files{};
  files.zopen64_file = openZipFile;
  files.zread_file = readZipFile;
  files.zwrite_file = writeZipFile;
  files.ztell64_file = tellZipFile;
  files.zseek64_file = seekZipFile;
  files.zclose_file = closeZipFile;
  files.zerror_file = zipFileError;
  return files;
}

struct ZipCloser {
  const MinizipFunctions* unz;
  void operator()(void* zip) const { unz->unzClose(zip); }
};

}  // namespace

namespace {

// An MD5 digest fed piece by piece, given as lowercase hex.
class Md5 {
 public:
  Md5() : _context(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    _ok = _context && EVP_DigestInit_ex(_context.get(), EVP_md5(), nullptr) == 1;
  }
  bool add(const void* bytes, size_t size) {
    _ok = _ok && (size == 0 || EVP_DigestUpdate(_context.get(), bytes, size) == 1);
    return _ok;
  }
  // "" when any step failed.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!_ok || EVP_DigestFinal_ex(_context.get(), digest, &length) != 1) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
      text += kHex[digest[i] >> 4];
      text += kHex[digest[i] & 15];
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> _context;
  bool _ok = false;
};

}  // namespace

std::string fileMd5(const std::string& path) {
  // A pipe or device under an asset's name has no digest: the asset is fetched again.
  FileDescriptor file = openFileToRead(path, nullptr);
  return file.valid() ? descriptorMd5(file.get()) : std::string();
}

std::string descriptorMd5(int fd) {
  Md5 md5;
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    const ssize_t read = ::read(fd, buffer.data(), buffer.size());
    if (read < 0 && errno == EINTR) continue;
    if (read < 0 || !md5.add(buffer.data(), static_cast<size_t>(read))) return std::string();
    if (read == 0) return md5.hex();
  }
}

std::string textMd5(const std::string& text) {
  Md5 md5;
  md5.add(text.data(), text.size());
  return md5.hex();
}

bool removeWithoutFollowing(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // remove_all looks at each name without following it: a link is removed, never its target.
  std::error_code error;
  fs::remove_all(path, error);
  struct stat info {};
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

DigestInBackground::DigestInBackground(std::shared_ptr<const std::string> text)
    : _text(std::move(text)) {
  if (!_text) return;
  try {
    _work = std::async(std::launch::async, [text = _text] { return textMd5(*text); });
  } catch (const std::system_error&) {
    // No thread to be had: worked out when asked for.
  }
}

DigestInBackground::~DigestInBackground() {
  if (_work.valid()) _work.wait();
}

const std::string& DigestInBackground::get() {
  if (_work.valid())
    _digest = _work.get();
  else if (_digest.empty() && _text)
    _digest = textMd5(*_text);
  return _digest;
}

bool DigestInBackground::ready() const {
  if (_work.valid()) return _work.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  return !_digest.empty() || !_text;
}

bool sameDigest(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  if (a == b) return true;  // the common case, with digests written the same way
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool isInsideFolder(const std::string& root, const std::string& path) {
  std::error_code error;
  const fs::path base = fs::weakly_canonical(root, error);
  if (error) return false;
  const fs::path target = fs::weakly_canonical(path, error);
  if (error) return false;
  auto b = base.begin();
  auto t = target.begin();
  for (; b != base.end(); ++b, ++t) {
    if (b->empty()) continue;  // the trailing separator of a folder
    if (t == target.end() || *b != *t) return false;
  }
  return true;
}

namespace {

// Whether `expanded` bytes from `compressed` ones pass the ratio limit.
bool ratioAllowed(uint64_t expanded, uint64_t compressed, const ZipLimits& limits) {
  return expanded <= limits.ratioFloorBytes ||
         expanded / std::max<uint64_t>(compressed, 1) < limits.maxRatio;
}

// Why an entry cannot be extracted, or "" when it can (its sizes alone: the archive's total is
// checked by the caller).
std::string refusalOf(const unz_file_info64& info, const ZipLimits& limits) {
  if (info.compression_method != kStored && info.compression_method != kDeflated)
    return "is compressed with the unsupported method " + std::to_string(info.compression_method);
  if (info.flag & kEncryptedFlag) return "is encrypted";
  if (info.uncompressed_size > limits.maxEntryBytes)
    return "expands to " + std::to_string(info.uncompressed_size) + " bytes, more than " +
           std::to_string(limits.maxEntryBytes);
  if (!ratioAllowed(info.uncompressed_size, info.compressed_size, limits))
    return "expands " +
           std::to_string(info.uncompressed_size / std::max<uint64_t>(info.compressed_size, 1)) +
           " times, more than " + std::to_string(limits.maxRatio);
  return std::string();
}

// An entry's name as a file system that ignores letter case would see it, without a trailing '/'.
std::string foldedName(const std::string& name) {
  std::string folded = name;
  while (!folded.empty() && folded.back() == '/') folded.pop_back();
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// Names two entries share (letter case aside), or that are a file and a folder at once.
class EntryNames {
 public:
  // False when `name` was an entry already.
  bool add(const std::string& name, bool isFolder) {
    const std::string folded = foldedName(name);
    if (!_entries.insert(folded).second) return false;
    (isFolder ? _folders : _files).insert(folded);
    for (size_t slash = folded.find('/'); slash != std::string::npos;
         slash = folded.find('/', slash + 1))
      _folders.insert(folded.substr(0, slash));
    return true;
  }
  // A file at a name some other entry needs as a folder, or "".
  std::string fileAtAFolder() const {
    for (const std::string& file : _files)
      if (_folders.count(file)) return file;
    return std::string();
  }

 private:
  std::set<std::string> _entries, _files, _folders;
};

// A new temporary file beside `name` in `folder`, never at a name that stands already.
FileDescriptor makeTemporaryIn(int folder, const std::string& name, std::string* tempName) {
  static std::atomic<unsigned> counter{0};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u +
                    counter.fetch_add(1) * 40503u + static_cast<unsigned>(attempt);
    std::string suffix = ".tmp-";
    for (int i = 0; i < 6; ++i, seed /= 62) suffix += kLetters[seed % 62];
    *tempName = name + suffix;
    FileDescriptor file(::openat(folder, tempName->c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.valid() || errno != EEXIST) return file;
  }
  return FileDescriptor();
}

}  // namespace

bool extractZip(const std::string& zipPath, const ZipTarget& target, std::string* error,
                const ZipLimits& limits, const std::atomic<bool>* cancel,
                std::vector<ExtractedFile>* written) {
  if (written != nullptr) written->clear();
  const MinizipFunctions* unz = minizip();
  if (unz == nullptr) {
    *error = "cannot open the archive " + zipPath + ": minizip could not be loaded";
    return false;
  }
  zlib_filefunc64_def files = zipFileFunctions();
  std::unique_ptr<void, ZipCloser> zip(unz->unzOpen2_64(zipPath.c_str(), &files), ZipCloser{unz});
  if (!zip) {
    *error = "cannot open the archive " + zipPath;
    return false;
  }
  auto cancelled = [cancel, error] {
    if (cancel == nullptr || !cancel->load()) return false;
    *error = "the extraction was cancelled";
    return true;
  };
  struct Entry {
    std::string name;
    bool folder;
  };
  std::vector<Entry> entries;
  EntryNames names;
  uint64_t totalSize = 0;
  uint64_t totalCompressed = 0;
  // First pass: every name and size is checked before anything is written.
  for (int status = unz->unzGoToFirstFile(zip.get()); status == UNZ_OK;
       status = unz->unzGoToNextFile(zip.get())) {
    unz_file_info64 info;
    char name[4096];
    if (unz->unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        info.size_filename >= sizeof name) {
      *error = "an entry of " + zipPath + " cannot be read";
      return false;
    }
    const std::string entryName(name, info.size_filename);
    const bool isFolder = !entryName.empty() && entryName.back() == '/';
    const int madeBy = static_cast<int>(info.version >> 8);
    const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
    if (!Manifest::isSafeRelativePath(entryName, true) ||
        (madeBy == kMadeByUnix && S_ISLNK(mode))) {
      *error = "the archive " + zipPath + " has an unsafe entry \"" + entryName + "\"";
      return false;
    }
    const std::string refused = target.refuse ? target.refuse(entryName) : std::string();
    if (!refused.empty()) {
      *error = "the archive " + zipPath + " has an entry \"" + entryName + "\" that " + refused;
      return false;
    }
    if (!names.add(entryName, isFolder)) {
      *error = "the archive " + zipPath + " has two entries named \"" + entryName + "\"";
      return false;
    }
    const std::string refusal = refusalOf(info, limits);
    if (!refusal.empty()) {
      *error = "the entry \"" + entryName + "\" of " + zipPath + " " + refusal;
      return false;
    }
    totalSize += info.uncompressed_size;
    totalCompressed += info.compressed_size;
    if (totalSize > limits.maxTotalBytes || !ratioAllowed(totalSize, totalCompressed, limits)) {
      *error = "the archive " + zipPath + " expands to more than " +
               std::to_string(limits.maxTotalBytes) + " bytes or more than " +
               std::to_string(limits.maxRatio) + " times its size";
      return false;
    }
    if (cancelled()) return false;
    entries.push_back({entryName, isFolder});
  }
  const std::string clash = names.fileAtAFolder();
  if (!clash.empty()) {
    *error = "the archive " + zipPath + " has \"" + clash + "\" both as a file and as a folder";
    return false;
  }
  // Second pass: extraction, each file through a temporary name, every folder reached without
  // following a link.
  StorageTree tree(target.root);
  tree.keepFolders();
  std::vector<char> buffer(1 << 16);
  size_t index = 0;
  for (int status = unz->unzGoToFirstFile(zip.get()); status == UNZ_OK && index < entries.size();
       status = unz->unzGoToNextFile(zip.get()), ++index) {
    const Entry& entry = entries[index];
    const std::string relative = target.folder + entry.name;
    const size_t slash = relative.find_last_of('/', relative.size() - (entry.folder ? 2 : 1));
    const std::string folder =
        entry.folder ? relative : (slash == std::string::npos ? "" : relative.substr(0, slash));
    std::string reason;
    FileDescriptor into = tree.openFolder(folder, true, &reason);
    if (!into.valid()) {
      *error = "cannot make the folder of " + tree.path() + relative + ": " + reason;
      return false;
    }
    if (entry.folder) continue;
    if (unz->unzOpenCurrentFile(zip.get()) != UNZ_OK) {
      *error = "cannot read the entry " + entry.name;
      return false;
    }
    // Written whole before it takes the name: a kill leaves the whole file or none. The caller
    // flushes the file system once before anything that must survive a power cut names it.
    const std::string fileName = relative.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string tempName;
    FileDescriptor out = makeTemporaryIn(into.get(), fileName, &tempName);
    bool ok = out.valid();
    if (!ok) reason = std::strerror(errno);
    Md5 md5;
    // minizip reads no more than the size the header declares (which passed the limits): an
    // entry whose data goes on fails its checksum when it is closed.
    while (ok && !cancelled()) {
      const int read =
          unz->unzReadCurrentFile(zip.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
      if (read < 0) ok = false;
      if (read <= 0) break;
      ok = md5.add(buffer.data(), static_cast<size_t>(read)) &&
           writeAll(out.get(), buffer.data(), static_cast<size_t>(read));
      if (!ok) reason = std::strerror(errno);
    }
    ok = ok && !(cancel != nullptr && cancel->load());
    // A damaged entry fails its checksum here.
    ok = unz->unzCloseCurrentFile(zip.get()) == UNZ_OK && ok;
    if (ok && ::renameat(into.get(), tempName.c_str(), into.get(), fileName.c_str()) != 0) {
      ok = false;
      reason = std::strerror(errno);
    }
    if (!ok) {
      if (out.valid()) ::unlinkat(into.get(), tempName.c_str(), 0);
      if (!cancelled())
        *error = "cannot extract " + entry.name + " from " + zipPath +
                 (reason.empty() ? std::string() : ": " + reason);
      return false;
    }
    // Taken after the rename, which changes the file's state time.
    struct stat info {};
    if (written != nullptr)
      written->push_back(
          {entry.name, md5.hex(),
           ::fstat(out.get(), &info) == 0 ? FileIdentity::of(info) : FileIdentity()});
  }
  return true;
}

}  // namespace extension
}  // namespace gale
