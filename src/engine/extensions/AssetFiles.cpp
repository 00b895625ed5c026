#include "engine/extensions/AssetFiles.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unzip.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "engine/extensions/Manifest.h"

namespace gale {
namespace extension {

namespace fs = std::filesystem;

namespace {

// Entries larger than this are refused rather than filling the disk.
constexpr uint64_t kMaxEntrySize = 1ull << 31;
// Made by a Unix zip tool: the high 16 bits of the external attributes are the file mode.
constexpr int kMadeByUnix = 3;

struct ZipCloser {
  void operator()(void* zip) const { unzClose(zip); }
};

}  // namespace

std::string fileMd5(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1;
  std::vector<unsigned char> buffer(1 << 16);
  while (ok) {
    const size_t read = std::fread(buffer.data(), 1, buffer.size(), file);
    if (read > 0) ok = EVP_DigestUpdate(context.get(), buffer.data(), read) == 1;
    if (read < buffer.size()) {
      ok = ok && !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

bool sameDigest(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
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

bool extractZip(const std::string& zipPath, const std::string& folder, std::string* error) {
  std::unique_ptr<void, ZipCloser> zip(unzOpen64(zipPath.c_str()));
  if (!zip) {
    *error = "cannot open the archive " + zipPath;
    return false;
  }
  struct Entry {
    std::string name;
    bool folder;
  };
  std::vector<Entry> entries;
  // First pass: every name is checked before anything is written.
  for (int status = unzGoToFirstFile(zip.get()); status == UNZ_OK;
       status = unzGoToNextFile(zip.get())) {
    unz_file_info64 info;
    char name[4096];
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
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
        (madeBy == kMadeByUnix && S_ISLNK(mode)) || info.uncompressed_size > kMaxEntrySize ||
        !isInsideFolder(folder, folder + entryName)) {
      *error = "the archive " + zipPath + " has an unsafe entry \"" + entryName + "\"";
      return false;
    }
    entries.push_back({entryName, isFolder});
  }
  // Second pass: extraction, each file through a temporary name.
  std::vector<char> buffer(1 << 16);
  size_t index = 0;
  for (int status = unzGoToFirstFile(zip.get()); status == UNZ_OK && index < entries.size();
       status = unzGoToNextFile(zip.get()), ++index) {
    const Entry& entry = entries[index];
    const std::string target = folder + entry.name;
    std::error_code fsError;
    if (entry.folder) {
      fs::create_directories(target, fsError);
      if (fsError) {
        *error = "cannot make " + target + ": " + fsError.message();
        return false;
      }
      continue;
    }
    fs::create_directories(fs::path(target).parent_path(), fsError);
    // A folder made above may be a link placed by an earlier entry: look again.
    if (fsError || !isInsideFolder(folder, target)) {
      *error = "cannot make the folder of " + target;
      return false;
    }
    if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
      *error = "cannot read the entry " + entry.name;
      return false;
    }
    const std::string temp = target + ".unzipping";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    bool ok = out != nullptr;
    while (ok) {
      const int read =
          unzReadCurrentFile(zip.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
      if (read < 0) ok = false;
      if (read <= 0) break;
      ok = std::fwrite(buffer.data(), 1, static_cast<size_t>(read), out) ==
           static_cast<size_t>(read);
    }
    // A damaged entry fails its checksum here.
    ok = unzCloseCurrentFile(zip.get()) == UNZ_OK && ok;
    if (out != nullptr) ok = std::fclose(out) == 0 && ok;
    if (ok) fs::rename(temp, target, fsError);
    if (!ok || fsError) {
      fs::remove(temp, fsError);
      *error = "cannot extract " + entry.name + " from " + zipPath;
      return false;
    }
  }
  return true;
}

}  // namespace extension
}  // namespace gale
