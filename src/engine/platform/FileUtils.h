#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Data.h"
#include "engine/base/Value.h"

namespace gale {

// The engine's file access: resolution of resource names through search paths, reading and
// writing whole files, directory management and the per-user writable folder.
//
// Resolution of a name (fullPathForFilename, and every reader given a name):
//   0. a name listed in the filename lookup dictionary is replaced by its entry;
//   1. an absolute path ("/...") is used as it is;
//   2. otherwise, for each search path in order and, inside it, each resolution order in order,
//      the first existing regular file <search path><resolution order><name> wins;
//   3. then the same under the default resource root (the game folder), unless the root is
//      already one of the search paths;
//   4. nothing found gives "".
// The empty resolution order (the search path itself) is always tried: setSearchResolutionsOrder
// adds it last when the list lacks it.
// Search paths and resolution orders are kept as folders ending in "/"; a relative search path is
// taken relative to the default resource root at the time it is added; duplicates are ignored.
// Found names are cached (and checked to still exist when reused); the cache is cleared whenever
// the search paths, resolution orders or root change, and by purgeCachedEntries.
//
// Paths given to the writers and to the file and directory managers are used as given (relative
// ones against the process's working directory). No path ever reaches a shell.
//
// Popup notify (off by default): when on, a reader given a name that resolves to no file logs one
// line naming it.
//
// Thread-safe: readers may run on worker threads (image decoding) while the main thread reads.
class FileUtils {
 public:
  // What every new instance starts with: the program's start-up choices (the game folder as the
  // resource root, its search paths, the writable folder). Empty members are left at the
  // instance's defaults.
  struct StartupSettings {
    std::string defaultResourceRootPath;
    std::vector<std::string> searchPaths;
    std::string writablePath;
  };

  static FileUtils* getInstance();
  // The instance, or null when there is none; never makes one.
  static FileUtils* existingInstance();
  // Replaces the instance (deleting the previous one); the same instance again changes nothing,
  // null only deletes it (the next getInstance makes a new one, with the start-up settings).
  static void setDelegate(FileUtils* delegate);
  static void destroyInstance();
  // Records the start-up settings for every instance made from now on and applies them to the
  // current one, if any.
  static void setStartupSettings(const StartupSettings& settings);

  FileUtils();
  virtual ~FileUtils();
  FileUtils(const FileUtils&) = delete;
  FileUtils& operator=(const FileUtils&) = delete;

  // --- search ------------------------------------------------------------------------------
  void setDefaultResourceRootPath(const std::string& path);
  std::string getDefaultResourceRootPath() const;
  void setSearchPaths(const std::vector<std::string>& searchPaths);
  void addSearchPath(const std::string& path, bool front = false);
  std::vector<std::string> getSearchPaths() const;
  void setSearchResolutionsOrder(const std::vector<std::string>& orders);
  void addSearchResolutionsOrder(const std::string& order, bool front = false);
  std::vector<std::string> getSearchResolutionsOrder() const;
  void purgeCachedEntries();
  // The lookup dictionary of step 0: the property list's "filenames" dictionary (name -> name to
  // search for instead; entries whose value is not a string are skipped). A file that cannot be
  // read, or has no such dictionary, empties the lookup, with a log line.
  void loadFilenameLookupDictionaryFromFile(const std::string& filename);
  void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);

  std::string fullPathForFilename(const std::string& filename) const;
  // `filename` next to `relativeFile` (in the folder of relativeFile); absolute names unchanged.
  std::string fullPathFromRelativeFile(const std::string& filename,
                                       const std::string& relativeFile) const;
  bool isAbsolutePath(const std::string& path) const;
  // The last extension of the last path component, lower-cased, with its dot ("" if none).
  std::string getFileExtension(const std::string& filePath) const;
  std::string getSuitableFOpen(const std::string& filename) const { return filename; }

  bool isFileExist(const std::string& filename) const;
  bool isDirectoryExist(const std::string& dirPath) const;
  // Size in bytes of a resolved file (64 bits), -1 when there is none.
  long getFileSize(const std::string& filepath) const;

  // --- reading -----------------------------------------------------------------------------
  // The whole file as bytes; empty Data when the name resolves to nothing or reading fails.
  Data getDataFromFile(const std::string& filename) const;
  // The whole file as text (bytes unchanged); "" on failure.
  std::string getStringFromFile(const std::string& filename) const;
  // A property list (see PropertyList.h) whose top element is a dictionary, resp. an array.
  // Missing, unreadable or malformed files, and a top element of the other kind, give an empty
  // result (the last three with a log line).
  ValueMap getValueMapFromFile(const std::string& filename) const;
  // The same from the first `size` bytes of `data` (a negative size reads nothing).
  ValueMap getValueMapFromData(const char* data, int size) const;
  ValueVector getValueVectorFromFile(const std::string& filename) const;

  // --- writing (atomic: a temporary file next to the target, then renamed over it) -----------
  bool writeStringToFile(const std::string& content, const std::string& fullPath) const;
  bool writeDataToFile(const Data& data, const std::string& fullPath) const;
  // As property lists (see PropertyList.h); false, writing nothing, when the tree cannot be
  // written. writeToFile is writeValueMapToFile.
  bool writeToFile(const ValueMap& dict, const std::string& fullPath) const;
  bool writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) const;
  bool writeValueVectorToFile(const ValueVector& array, const std::string& fullPath) const;

  // --- files and folders ---------------------------------------------------------------------
  bool removeFile(const std::string& filepath) const;
  bool renameFile(const std::string& path, const std::string& oldName,
                  const std::string& newName) const;
  bool renameFile(const std::string& oldFullPath, const std::string& newFullPath) const;
  // Creates the folder and its missing parents; true when it exists afterwards.
  bool createDirectory(const std::string& dirPath) const;
  // Removes the folder with everything in it (symbolic links are removed, not followed).
  bool removeDirectory(const std::string& dirPath) const;
  // Entries of a folder (resolved like a name when relative), as full paths, folders ending in
  // "/", sorted.
  std::vector<std::string> listFiles(const std::string& dirPath) const;
  // Every file and folder below dirPath, appended to *files; a null vector is refused.
  void listFilesRecursively(const std::string& dirPath, std::vector<std::string>* files) const;

  // --- writable folder ----------------------------------------------------------------------
  // The per-user folder for saved data, ending in "/", created on first use:
  // setWritablePath's value, else $VELQUIST_WRITABLE_PATH, else $XDG_DATA_HOME/velquist/, else
  // ~/.local/share/velquist/.
  std::string getWritablePath() const;
  void setWritablePath(const std::string& path);
  // The full path of a file to write inside the writable folder: a relative name is taken below
  // it, an absolute one must already lie below it. Empty for a name that would leave the folder
  // (any "." or ".." segment, an absolute path elsewhere) or names no file (empty, ending in "/").
  std::string writableFilePath(const std::string& name) const;

  void setPopupNotify(bool notify) { _popupNotify = notify; }
  bool isPopupNotify() const { return _popupNotify.load(); }

 private:
  // The path `filename` names, empty when none. With `fromCache`, a cached path is given without
  // looking at its file again, and *fromCache says so.
  std::string resolveLocked(const std::string& filename, bool* fromCache = nullptr) const;
  std::string resolveDirectoryLocked(const std::string& dirPath) const;
  std::string asFolder(const std::string& path) const;
  void applyStartupSettings(const StartupSettings& settings);
  // The resolved path of a name to read; "" (logged when popup notify is on) when none.
  // Reads the file `filename` names through `read(path, error)`; logs what failed.
  template <typename Read>
  bool readFound(const std::string& filename, Read read) const;
  bool readPropertyList(const std::string& filename, Value* root) const;
  bool writePropertyListFile(const Value& root, const std::string& fullPath) const;
  static bool readWhole(const std::string& path, std::string& bytes);
  static bool writeAtomically(const std::string& path, const char* bytes, std::size_t size);

  mutable std::mutex _mutex;
  std::string _defaultResRootPath;
  std::vector<std::string> _searchPaths;
  std::vector<std::string> _resolutionOrders;
  mutable std::unordered_map<std::string, std::string> _fullPathCache;
  std::unordered_map<std::string, std::string> _filenameLookup;
  std::string _writablePath;
  std::atomic<bool> _popupNotify{false};
};

}  // namespace gale
