/*
 * Looks at what stands at a path by its last name alone, so that a link is judged as a link and
 * not as its target, and removes what is of the wrong kind. The two clearOwn wrappers differ in
 * the one kind they leave standing.
 */
#include "engine/extensions/UpdatePaths.h"

#include <sys/stat.h>

#include <utility>

#include "engine/base/Log.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/platform/FileReplacement.h"

namespace gale {
namespace extension {

namespace {

// clearOwnName and clearOwnFolder: `kind` is S_IFREG or S_IFDIR.
bool clearOwn(const std::string& path, int kind, std::string* error) {
  const int standing = kindAt(path);
  if (standing < 0 || standing == kind) return true;
  log("AssetsManagerEx: %s is not a %s of the update; it is removed", path.c_str(),
      kind == S_IFDIR ? "folder" : "file");
  if (removeWithoutFollowing(path)) return true;
  setError(error, "cannot remove what stands at " + path);
  return false;
}

}  // namespace

void setError(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

std::string asFolder(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// The size test keeps the root: "a//" becomes "a", while "/" stays "/".
std::string withoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

int kindAt(const std::string& path) {
  struct stat info {};
  // The slash must go first, because lstat on "x/" resolves a link named x, while "x" looks at the
  // link itself.
  if (::lstat(withoutSlash(path).c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & S_IFMT);
}

bool clearOwnName(const std::string& path, std::string* error) {
  return clearOwn(path, S_IFREG, error);
}

bool clearOwnFolder(const std::string& path, std::string* error) {
  return clearOwn(path, S_IFDIR, error);
}

void removeAndFlush(const std::string& path) {
  if (!removeWithoutFollowing(path)) return;
  // For "/s/.update/" this gives "/s/.update" and the folder "/s"; with the last slash kept, the
  // removed folder itself would be flushed.
  const std::string name = withoutSlash(path);
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) flushFolderToDisk(name.substr(0, slash));
}

}  // namespace extension
}  // namespace gale
