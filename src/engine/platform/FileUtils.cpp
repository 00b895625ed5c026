/*
 * Finds the game's files by short name, reads them, and writes, renames, lists and removes files
 * and folders. A lookup goes through the rename dictionary, then the path cache, then each search
 * folder combined with each resolution folder, with the default root as the last resort. Reads
 * share readFound(), which holds the lock only while it resolves a name; writes end in
 * replaceFileWhole(), so the old file is swapped whole. The search state and the cache are guarded
 * by one mutex per object, the single instance and the startup settings by two global ones.
 */
#include "engine/platform/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/base/Log.h"
#include "engine/base/PropertyList.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/FileReplacement.h"

namespace fs = std::filesystem;

namespace gale {

namespace {

// Owned here and null until the first getInstance() or setDelegate(), and again after
// destroyInstance().
FileUtils* s_instance = nullptr;
std::mutex s_instanceMutex;
// Guarded by s_settingsMutex, which is never held while taking s_instanceMutex.
std::mutex s_settingsMutex;
// Tells "never set" apart from settings whose fields are all empty. The settings outlive the
// instance, so one made after destroyInstance() gets them too.
bool s_hasStartupSettings = false;
FileUtils::StartupSettings s_startupSettings;

// Follows links, so a link to a file counts as a file. A missing path, a folder, a pipe or a
// device all give false.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Empties the folder open as `folder`, entry by entry relative to it, so that no link is followed
// and no entry swapped for a link while this runs can lead outside the tree.
bool removeInside(int folder, std::string* error) {
  // closedir() closes the descriptor it was given, and `folder` is still needed for the calls
  // below, so the listing runs on a duplicate. The two share one read position, so `folder` must
  // be freshly opened for the listing to start at the first entry.
  const int listed = ::dup(folder);
  DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
  if (dir == nullptr) {
    if (listed >= 0) ::close(listed);
    *error = std::strerror(errno);
    return false;
  }
  // The names are collected before anything is removed, because readdir() does not promise a
  // complete listing while entries of the same folder disappear.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // One failure does not end the loop: whatever else can be removed is removed, the result is
  // false, and *error holds the latest reason.
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      *error = name + ": " + std::strerror(errno);
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // If the entry became a link since fstatat() saw a folder, O_NOFOLLOW makes this open fail
      // instead of entering the link's target.
      const FileDescriptor sub(
          ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.valid()) *error = name + ": " + std::strerror(errno);
      if (!sub.valid() || !removeInside(sub.get(), error)) {
        ok = false;
        continue;
      }
    }
    // By now a subfolder is empty and its descriptor closed. AT_REMOVEDIR is needed for folders,
    // while links and files take a plain unlink. An entry that has already vanished counts as
    // removed.
    if (::unlinkat(folder, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
      *error = name + ": " + std::strerror(errno);
      ok = false;
    }
  }
  return ok;
}

// Removes the folder `path` (not a link) and everything below it.
bool removeTree(const std::string& path, std::string* error) {
  {
    const FileDescriptor folder(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
      *error = std::strerror(errno);
      return false;
    }
    // The folder itself stays when something in it could not be removed; the part already deleted
    // is not restored.
    if (!removeInside(folder.get(), error)) return false;
  }
  if (::rmdir(path.c_str()) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

// An empty path stays empty rather than turning into "/", the root of the disk. The empty
// resolution folder and the unset writable path both rely on this.
std::string withTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Instance

FileUtils* FileUtils::getInstance() {
  // The constructor takes s_settingsMutex while this lock is held, so the order is instance first,
  // settings second. Taking them the other way round elsewhere could deadlock.
  std::lock_guard<std::mutex> lock(s_instanceMutex);
  if (!s_instance) s_instance = new FileUtils();
  return s_instance;
}

// Takes ownership of `delegate` and deletes the previous instance, so pointers obtained earlier
// from getInstance() dangle afterwards. With null, the next getInstance() builds a fresh object.
void FileUtils::setDelegate(FileUtils* delegate) {
  std::lock_guard<std::mutex> lock(s_instanceMutex);
  // Installing the current instance again must do nothing, or the delete below would destroy the
  // object being installed.
  if (delegate == s_instance) return;
  delete s_instance;
  s_instance = delegate;
}

// Unlike getInstance(), creates nothing: null means there is no instance now.
FileUtils* FileUtils::existingInstance() {
  std::lock_guard<std::mutex> lock(s_instanceMutex);
  return s_instance;
}

void FileUtils::destroyInstance() { setDelegate(nullptr); }

void FileUtils::setStartupSettings(const StartupSettings& settings) {
  {
    // The inner scope releases the settings lock before the instance lock is taken, which keeps to
    // the lock order of getInstance().
    std::lock_guard<std::mutex> lock(s_settingsMutex);
    s_startupSettings = settings;
    s_hasStartupSettings = true;
  }
  std::lock_guard<std::mutex> lock(s_instanceMutex);
  if (s_instance) s_instance->applyStartupSettings(settings);
}

FileUtils::FileUtils() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // Without a readable working directory the root is relative, and names then resolve against
  // whatever the working directory is at the time of use.
  _defaultResRootPath = ec ? std::string("./") : withTrailingSlash(cwd.string());
  _resolutionOrders.push_back("");
  StartupSettings settings;
  {
    std::lock_guard<std::mutex> lock(s_settingsMutex);
    if (!s_hasStartupSettings) return;
    // Copied out so that the settings lock is free again before the setters run.
    settings = s_startupSettings;
  }
  applyStartupSettings(settings);
}

void FileUtils::applyStartupSettings(const StartupSettings& settings) {
  // The root goes first because relative search paths are joined to it: root "/opt/game" with
  // search path "res" gives "/opt/game/res/". An empty field leaves the current value alone.
  if (!settings.defaultResourceRootPath.empty())
    setDefaultResourceRootPath(settings.defaultResourceRootPath);
  if (!settings.searchPaths.empty()) setSearchPaths(settings.searchPaths);
  if (!settings.writablePath.empty()) setWritablePath(settings.writablePath);
}

FileUtils::~FileUtils() = default;

// ---------------------------------------------------------------------------------------------
// Search paths

std::string FileUtils::asFolder(const std::string& path) const {
  // The caller holds _mutex, since the root is read here. The normal form lets duplicates be found
  // by comparing text: with root "/g/", both "a/../b" and "b/" become "/g/b/", and an empty path
  // becomes the root itself.
  fs::path p(path);
  if (p.is_relative()) p = fs::path(_defaultResRootPath) / p;
  return withTrailingSlash(p.lexically_normal().string());
}

// An empty path selects the working directory. If the path cannot be made absolute, the old root
// stays. Search paths already stored keep the root they were joined with, so set the root before
// them.
void FileUtils::setDefaultResourceRootPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::error_code ec;
  fs::path root = path.empty() ? fs::current_path(ec) : fs::absolute(path, ec);
  if (ec) {
    log("FileUtils::setDefaultResourceRootPath: cannot use \"%s\": %s", path.c_str(),
        ec.message().c_str());
    return;
  }
  _defaultResRootPath = withTrailingSlash(root.lexically_normal().string());
  // Cached paths may have been found under the old root. Every change to the search state in this
  // class empties the cache for the same reason.
  _fullPathCache.clear();
}

std::string FileUtils::getDefaultResourceRootPath() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _defaultResRootPath;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths) {
  std::lock_guard<std::mutex> lock(_mutex);
  _searchPaths.clear();
  for (const auto& path : searchPaths) {
    std::string folder = asFolder(path);
    // Of equal folders the first keeps its place, since position decides which file wins.
    if (std::find(_searchPaths.begin(), _searchPaths.end(), folder) == _searchPaths.end())
      _searchPaths.push_back(folder);
  }
  _fullPathCache.clear();
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::string folder = asFolder(path);
  // A folder already listed is not moved, even when `front` is asked for.
  if (std::find(_searchPaths.begin(), _searchPaths.end(), folder) != _searchPaths.end()) return;
  _searchPaths.insert(front ? _searchPaths.begin() : _searchPaths.end(), folder);
  _fullPathCache.clear();
}

std::vector<std::string> FileUtils::getSearchPaths() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _searchPaths;
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& orders) {
  std::lock_guard<std::mutex> lock(_mutex);
  _resolutionOrders.clear();
  for (const auto& order : orders) {
    std::string folder = withTrailingSlash(order);
    if (std::find(_resolutionOrders.begin(), _resolutionOrders.end(), folder) ==
        _resolutionOrders.end())
      _resolutionOrders.push_back(folder);
  }
  // The empty entry stands for the search folder itself; without it, files outside resolution
  // folders would not be found. Added last, it lets variants win: {"hd"} becomes {"hd/", ""}.
  if (std::find(_resolutionOrders.begin(), _resolutionOrders.end(), "") == _resolutionOrders.end())
    _resolutionOrders.push_back("");
  _fullPathCache.clear();
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::string folder = withTrailingSlash(order);
  if (std::find(_resolutionOrders.begin(), _resolutionOrders.end(), folder) !=
      _resolutionOrders.end())
    return;
  // Without `front` the new folder comes after the empty entry the constructor put in. Adding "hd"
  // to a new object gives {"", "hd/"}, so the plain file wins over the hd one.
  _resolutionOrders.insert(front ? _resolutionOrders.begin() : _resolutionOrders.end(), folder);
  _fullPathCache.clear();
}

std::vector<std::string> FileUtils::getSearchResolutionsOrder() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _resolutionOrders;
}

void FileUtils::purgeCachedEntries() {
  std::lock_guard<std::mutex> lock(_mutex);
  _fullPathCache.clear();
}

// Replaces the whole dictionary rather than merging into it. Entries whose value is not a string
// are skipped, and the table is built before the lock is taken.
void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict) {
  std::unordered_map<std::string, std::string> lookup;
  for (const auto& entry : filenameLookupDict) {
    if (entry.second.getType() == Value::Type::STRING)
      lookup.emplace(entry.first, entry.second.asString());
  }
  std::lock_guard<std::mutex> lock(_mutex);
  _filenameLookup = std::move(lookup);
  _fullPathCache.clear();
}

void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename) {
  // This read takes _mutex itself, so the lock must not be held here. The dictionary in force
  // until now still applies to `filename`.
  ValueMap dict = getValueMapFromFile(filename);
  auto names = dict.find("filenames");
  if (names == dict.end() || names->second.getType() != Value::Type::MAP) {
    log("FileUtils::loadFilenameLookupDictionaryFromFile: no \"filenames\" dictionary in \"%s\"; "
        "the lookup is empty",
        filename.c_str());
    setFilenameLookupDictionary(ValueMap());
    return;
  }
  setFilenameLookupDictionary(names->second.asValueMap());
}

// The caller holds _mutex. Returns an empty string when nothing is found, but an absolute name
// comes back without a check that it exists. With `fromCache` given, a cached path is also
// returned unchecked, and the flag tells the caller so.
std::string FileUtils::resolveLocked(const std::string& requested, bool* fromCache) const {
  if (requested.empty()) return {};
  auto renamed = _filenameLookup.find(requested);
  const std::string& filename = renamed != _filenameLookup.end() ? renamed->second : requested;
  if (filename.empty()) return {};
  if (isAbsolutePath(filename)) return filename;

  // The key is the name as requested, before renaming. A cached path stays in use while its file
  // exists, so a file added later to an earlier folder is noticed only after the cache is emptied.
  auto cached = _fullPathCache.find(requested);
  if (cached != _fullPathCache.end()) {
    // A reader checks the file by opening it: see readFound().
    if (fromCache != nullptr) {
      *fromCache = true;
      return cached->second;
    }
    if (isRegularFile(cached->second)) return cached->second;
    _fullPathCache.erase(cached);  // removed since: search again
  }
  // Resolution folders are tried inside each search folder, so an earlier search folder beats a
  // better variant in a later one. For "x.png" with folders /a/ and /b/ and orders "hd/" and "",
  // the order is /a/hd/x.png, /a/x.png, /b/hd/x.png, /b/x.png.
  auto searchIn = [&](const std::string& folder) -> std::string {
    for (const auto& order : _resolutionOrders) {
      std::string candidate = folder + order + filename;
      if (isRegularFile(candidate)) return candidate;
    }
    return {};
  };
  std::string found;
  for (const auto& folder : _searchPaths) {
    found = searchIn(folder);
    if (!found.empty()) break;
  }
  if (found.empty() && std::find(_searchPaths.begin(), _searchPaths.end(), _defaultResRootPath) ==
                           _searchPaths.end()) {
    found = searchIn(_defaultResRootPath);
  }
  // Misses are not cached, so a file created later is found by the next call.
  if (!found.empty()) _fullPathCache.emplace(requested, found);
  return found;
}

// The caller holds _mutex. Folders skip the rename dictionary and the cache, and an absolute path
// is checked here, unlike an absolute file name in resolveLocked().
std::string FileUtils::resolveDirectoryLocked(const std::string& dirPath) const {
  if (dirPath.empty()) return {};
  if (isAbsolutePath(dirPath)) return isDirectory(dirPath) ? withTrailingSlash(dirPath) : "";
  std::vector<std::string> folders = _searchPaths;
  if (std::find(folders.begin(), folders.end(), _defaultResRootPath) == folders.end())
    folders.push_back(_defaultResRootPath);
  for (const auto& folder : folders) {
    for (const auto& order : _resolutionOrders) {
      std::string candidate = folder + order + dirPath;
      if (isDirectory(candidate)) return withTrailingSlash(candidate);
    }
  }
  return {};
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return resolveLocked(filename);
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename,
                                                const std::string& relativeFile) const {
  if (isAbsolutePath(filename)) return filename;
  // Joins text only and checks nothing on disk: "bg.png" relative to "ui/menu.plist" gives
  // "ui/bg.png". Without a slash in `relativeFile` the name comes back unchanged.
  std::size_t slash = relativeFile.rfind('/');
  return (slash == std::string::npos ? std::string() : relativeFile.substr(0, slash + 1)) +
         filename;
}

bool FileUtils::isAbsolutePath(const std::string& path) const {
  return !path.empty() && path[0] == '/';
}

std::string FileUtils::getFileExtension(const std::string& filePath) const {
  std::size_t slash = filePath.rfind('/');
  std::size_t dot = filePath.rfind('.');
  // A dot before the last slash belongs to a folder: "v1.2/readme" has none, while "a.tar.GZ"
  // gives ".gz", dot included.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = filePath.substr(dot);
  // tolower() is undefined for negative values, which plain char can hold for non-ASCII bytes,
  // hence the unsigned char parameter.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool FileUtils::isFileExist(const std::string& filename) const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::string path = resolveLocked(filename);
  // The second check matters for absolute names, which resolveLocked() returns without looking at
  // the disk.
  return !path.empty() && isRegularFile(path);
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return !resolveDirectoryLocked(dirPath).empty();
}

// Returns -1 when the name is not found or is not a regular file, so 0 means a file that exists
// and is empty.
long FileUtils::getFileSize(const std::string& filepath) const {
  std::string path = fullPathForFilename(filepath);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

// ---------------------------------------------------------------------------------------------
// Reading

template <typename Read>
bool FileUtils::readFound(const std::string& filename, Read read) const {
  // A cached or absolute path is not looked at before the read (one more system call on every
  // read): the read itself finds out. A cached path whose file went is searched for again.
  std::string path;
  bool fromCache = false;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    path = resolveLocked(filename, &fromCache);
  }
  std::string error;
  // The read runs without the lock, so a slow disk does not hold up lookups on other threads.
  if (!path.empty() && read(path, &error)) return true;
  // Only a cached path whose file is gone gets a second search. If the file is still there, the
  // read failed for another reason, and that is what gets logged.
  if (fromCache && !isRegularFile(path)) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _fullPathCache.erase(filename);
      path = resolveLocked(filename);
    }
    if (!path.empty() && read(path, &error)) return true;
  }
  if (path.empty() || !isRegularFile(path)) {  // not found, or an absolute name of nothing
    // _popupNotify silences only the "cannot find" line; a file that exists but cannot be read is
    // logged regardless.
    if (_popupNotify) log("FileUtils: cannot find \"%s\"", filename.c_str());
  } else {
    log("FileUtils: cannot read \"%s\": %s", path.c_str(), error.c_str());
  }
  return false;
}

Data FileUtils::getDataFromFile(const std::string& filename) const {
  Data data;
  readFound(filename, [&data](const std::string& path, std::string* error) {
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    if (!readWholeFile(path, &bytes, &size, error)) return false;
    data.fastSet(bytes, static_cast<ssize_t>(size));
    return true;
  });
  return data;
}

std::string FileUtils::getStringFromFile(const std::string& filename) const {
  std::string text;
  readFound(filename, [&text](const std::string& path, std::string* error) {
    return readWholeFile(path, &text, error);
  });
  return text;
}

bool FileUtils::readPropertyList(const std::string& filename, Value* root) const {
  const std::string text = getStringFromFile(filename);
  // An empty file ends here just like a failed read, as both give empty text.
  if (text.empty()) return false;
  if (!parsePropertyList(text.data(), text.size(), root)) {
    log("FileUtils: \"%s\" is not a readable property list", filename.c_str());
    return false;
  }
  return true;
}

namespace {
// Whether the property list's top element is of `type`; logged when it is not.
bool topElementIs(const Value& root, Value::Type type, const std::string& source) {
  if (root.getType() == type) return true;
  log("FileUtils: %s holds no %s", source.c_str(),
      type == Value::Type::MAP ? "dictionary" : "array");
  return false;
}
}  // namespace

// A missing file, unreadable text and a top element of another type all give an empty map, which
// callers cannot tell from an empty dictionary.
ValueMap FileUtils::getValueMapFromFile(const std::string& filename) const {
  Value root;
  if (!readPropertyList(filename, &root) ||
      !topElementIs(root, Value::Type::MAP, "\"" + filename + "\""))
    return ValueMap();
  return std::move(root.asValueMap());
}

ValueMap FileUtils::getValueMapFromData(const char* data, int size) const {
  Value root;
  if (data == nullptr || size <= 0 || !parsePropertyList(data, static_cast<size_t>(size), &root) ||
      !topElementIs(root, Value::Type::MAP, "the property list"))
    return ValueMap();
  return std::move(root.asValueMap());
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& filename) const {
  Value root;
  if (!readPropertyList(filename, &root) ||
      !topElementIs(root, Value::Type::VECTOR, "\"" + filename + "\""))
    return ValueVector();
  return std::move(root.asValueVector());
}

// ---------------------------------------------------------------------------------------------
// Writing

bool FileUtils::writeAtomically(const std::string& path, const char* bytes, std::size_t size) {
  // The path is used as given: neither the search folders nor the rename dictionary apply to
  // writes.
  if (path.empty()) {
    log("FileUtils: write refused: empty path");
    return false;
  }
  std::string reason;
  if (!replaceFileWhole(path, bytes, size, &reason)) {
    log("FileUtils: cannot write \"%s\": %s", path.c_str(), reason.c_str());
    return false;
  }
  return true;
}

bool FileUtils::writeStringToFile(const std::string& content, const std::string& fullPath) const {
  return writeAtomically(fullPath, content.data(), content.size());
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) const {
  // Data without bytes is written with size 0, so the target is replaced by an empty file.
  return writeAtomically(fullPath, reinterpret_cast<const char*>(data.getBytes()),
                         data.getBytes() ? static_cast<std::size_t>(data.getSize()) : 0);
}

bool FileUtils::writeToFile(const ValueMap& dict, const std::string& fullPath) const {
  return writeValueMapToFile(dict, fullPath);
}

bool FileUtils::writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) const {
  return writePropertyListFile(Value(dict), fullPath);
}

bool FileUtils::writeValueVectorToFile(const ValueVector& array,
                                       const std::string& fullPath) const {
  return writePropertyListFile(Value(array), fullPath);
}

bool FileUtils::writePropertyListFile(const Value& root, const std::string& fullPath) const {
  std::string text;
  // The text is built completely in memory first, so a value that cannot be converted leaves the
  // existing file untouched.
  if (!writePropertyList(root, &text)) {
    log("FileUtils: nothing written to \"%s\"", fullPath.c_str());
    return false;
  }
  return writeAtomically(fullPath, text.data(), text.size());
}

// ---------------------------------------------------------------------------------------------
// Files and folders

bool FileUtils::removeFile(const std::string& filepath) const {
  // isDirectory() follows links, so a link to a folder is refused too. For a link to a file,
  // unlink() removes the link and keeps the file.
  if (filepath.empty() || isDirectory(filepath)) {
    log("FileUtils::removeFile: \"%s\" is not a file", filepath.c_str());
    return false;
  }
  if (::unlink(filepath.c_str()) != 0) {
    log("FileUtils::removeFile: cannot remove \"%s\": %s", filepath.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool FileUtils::renameFile(const std::string& path, const std::string& oldName,
                           const std::string& newName) const {
  std::string folder = withTrailingSlash(path);
  // `path` may come with or without its slash: "saves", "a" and "b" rename "saves/a" to "saves/b".
  return renameFile(folder + oldName, folder + newName);
}

// An existing file at the new name is replaced without a warning, as rename() does on POSIX
// systems.
bool FileUtils::renameFile(const std::string& oldFullPath, const std::string& newFullPath) const {
  if (oldFullPath.empty() || newFullPath.empty() ||
      std::rename(oldFullPath.c_str(), newFullPath.c_str()) != 0) {
    log("FileUtils::renameFile: cannot rename \"%s\" to \"%s\": %s", oldFullPath.c_str(),
        newFullPath.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool FileUtils::createDirectory(const std::string& dirPath) const {
  if (dirPath.empty()) return false;
  std::error_code ec;
  fs::create_directories(dirPath, ec);
  // Missing parents are created as well, and a folder that already exists counts as success. The
  // second test catches a path that reported no error but is not a folder.
  if (ec || !isDirectory(dirPath)) {
    log("FileUtils::createDirectory: cannot create \"%s\": %s", dirPath.c_str(),
        ec ? ec.message().c_str() : "not a folder");
    return false;
  }
  return true;
}

bool FileUtils::removeDirectory(const std::string& dirPath) const {
  // The named entry itself: "cache/" names the entry `cache`, even when that is a link (a trailing
  // slash would make the system look through it).
  std::string name = fs::path(dirPath).lexically_normal().string();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  struct stat entry {};
  // lstat() looks at the entry itself, so a link is recognised as one. The root and the working
  // directory are refused after normalising, so "a/.." is caught as ".". A link passes only if it
  // leads to a folder.
  if (dirPath.empty() || name == "/" || name == "." || ::lstat(name.c_str(), &entry) != 0 ||
      !(S_ISDIR(entry.st_mode) || (S_ISLNK(entry.st_mode) && isDirectory(name)))) {
    log("FileUtils::removeDirectory: refused \"%s\" (not a removable folder)", dirPath.c_str());
    return false;
  }
  if (S_ISLNK(entry.st_mode)) {
    // A folder linked in from elsewhere (a cache moved to another disk) keeps what it holds.
    if (::unlink(name.c_str()) != 0) {
      log("FileUtils::removeDirectory: cannot remove the link \"%s\": %s", dirPath.c_str(),
          std::strerror(errno));
      return false;
    }
    log("FileUtils::removeDirectory: \"%s\" is a link: the link is removed, the folder it "
        "points to is kept",
        dirPath.c_str());
    return true;
  }
  std::string error;
  if (!removeTree(name, &error)) {
    log("FileUtils::removeDirectory: cannot remove \"%s\": %s", dirPath.c_str(), error.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> FileUtils::listFiles(const std::string& dirPath) const {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    folder = resolveDirectoryLocked(dirPath);
  }
  std::vector<std::string> entries;
  if (folder.empty()) return entries;
  std::error_code ec;
  // The error_code forms keep the walk from throwing. An error ends it with what was listed so
  // far, while a failed type check, kept in its own variable, only costs that entry its trailing
  // slash.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    std::string path = it->path().string();
    entries.push_back(it->is_directory(typeError) ? withTrailingSlash(path) : path);
  }
  // The system returns entries in no fixed order; sorting makes the result repeatable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

void FileUtils::listFilesRecursively(const std::string& dirPath,
                                     std::vector<std::string>* files) const {
  if (!files) {
    log("FileUtils::listFilesRecursively: no vector to fill");
    return;
  }
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    folder = resolveDirectoryLocked(dirPath);
  }
  if (folder.empty()) return;
  std::vector<std::string> found;
  std::error_code ec;
  // By default this iterator does not enter linked folders: such a link is listed, with a trailing
  // slash, but not what lies behind it.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    std::string path = it->path().string();
    found.push_back(it->is_directory(typeError) ? withTrailingSlash(path) : path);
  }
  std::sort(found.begin(), found.end());
  // Appends: what the caller's vector already held stays in front, and only the new part is
  // sorted.
  files->insert(files->end(), found.begin(), found.end());
}

// ---------------------------------------------------------------------------------------------
// Writable folder

std::string FileUtils::writableFilePath(const std::string& name) const {
  // Returns an empty string for a refused name. Asking for the folder also creates it when
  // missing, but subfolders named in `name` are not created.
  const std::string folder = getWritablePath();
  std::string relative = name;
  if (!name.empty() && name.front() == '/') {
    // An absolute name must start with the writable folder. The folder's trailing slash matters
    // here: with "/d/v/", the name "/d/v/s/a.dat" leaves "s/a.dat", while "/d/vx/a.dat" does not
    // match.
    if (name.compare(0, folder.size(), folder) != 0) return std::string();
    relative = name.substr(folder.size());
  }
  // A name ending in a slash means a folder, not a file. System calls stop at a NUL, so a name
  // containing one would open a different path from the one checked.
  if (relative.empty() || relative.back() == '/' || relative.front() == '/' ||
      relative.find('\0') != std::string::npos) {
    return std::string();
  }
  // Each part between slashes is checked. "a//b" fails on the empty part between its slashes, and
  // "a/../b" on "..". After the last part `start` is size + 1, which ends the loop.
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string segment = relative.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::string();
    start = end + 1;
  }
  return folder + relative;
}

// The path from setWritablePath() wins, then the environment. The environment's choice is not
// stored, so it is read afresh on each call. The path is returned even if the folder could not be
// created, so a later write may still fail.
std::string FileUtils::getWritablePath() const {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    path = _writablePath;
  }
  if (path.empty()) {
    const char* forced = std::getenv("VELQUIST_WRITABLE_PATH");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (forced && *forced) {
      path = forced;
    } else if (xdg && *xdg == '/') {  // the XDG rules ignore relative values
      path = withTrailingSlash(xdg) + "velquist";
    } else if (home && *home) {
      // With HOME set to "/home/u" this gives "/home/u/.local/share/velquist", and the slash is
      // added below.
      path = withTrailingSlash(home) + ".local/share/velquist";
    } else {
      path = "/tmp/velquist";
      log("FileUtils::getWritablePath: neither XDG_DATA_HOME nor HOME is set; using %s",
          path.c_str());
    }
    path = withTrailingSlash(path);
  }
  if (!isDirectory(path)) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
      log("FileUtils::getWritablePath: cannot create \"%s\": %s", path.c_str(),
          ec.message().c_str());
    }
  }
  return path;
}

// An empty path hands the choice back to the environment. Unlike a search path, a relative one is
// not joined to the resource root. The folder is created by getWritablePath(), not here.
void FileUtils::setWritablePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(_mutex);
  _writablePath = withTrailingSlash(path);
}

}  // namespace gale
