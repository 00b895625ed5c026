#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/platform/FileAccess.h"

namespace gale {
namespace extension {

// The files below one folder (a hot update's storage path), reached one name at a time from the
// folder's open descriptor without following any link. A link found on the way (a tool, a user
// or a sync client put it there) is removed, never entered, so nothing outside the folder is
// read, moved, made or removed through it; whatever it pointed to is left as it is. Only the
// folder's own path is resolved as a path (a game may name its storage through a link).
//
// Relative paths are plain: parts separated by '/', none empty, "." or "..". One thread at a time
// per tree; another tree of the same folder may live on another thread.
class StorageTree {
 public:
  StorageTree() = default;
  // Opens `root`; valid() tells whether it could be (why not: error()).
  explicit StorageTree(const std::string& root);
  StorageTree(StorageTree&&) = default;
  StorageTree& operator=(StorageTree&&) = default;

  // From now on every folder the tree opens or makes stays open until the tree goes, so a batch
  // of operations (a finish's moves, an archive's entries) walks each folder once. For one batch
  // only: a folder replaced by a link meanwhile is not seen until the tree is made anew (what the
  // tree itself removes or replaces, it forgets).
  void keepFolders() { _keepFolders = true; }

  bool valid() const { return _root.valid(); }
  const std::string& path() const { return _path; }  // ends in '/'
  const std::string& error() const { return _error; }

  // The folder `relative` ("" for the tree's own), opened without following a link. With `make`,
  // missing folders are made and whatever else stands where one goes (a link, a file, a pipe) is
  // removed first; without, a link on the way is removed, and the folder counts as missing when
  // anything else than a folder stands on its way.
  FileDescriptor openFolder(const std::string& relative, bool make, std::string* error) const;
  // Makes the folder `relative` as openFolder(relative, true) does, without a descriptor of its
  // own for the caller (a kept folder is not opened again).
  bool makeFolder(const std::string& relative, std::string* error) const;

  // What stands at `relative` (S_IFREG, S_IFDIR, S_IFLNK, ...), not following a link; -1 when
  // nothing does or its way is not made of folders (a link on the way is removed).
  int kindAt(const std::string& relative) const;

  // The MD5 digest of the regular file at `relative`; "" when there is none. `identity` (when
  // given) receives the file's identity as it was opened: a change after that differs from it.
  std::string digestOf(const std::string& relative, FileIdentity* identity = nullptr) const;

  // Reads the regular file at `relative` whole; more than `maxBytes` is refused before reading.
  bool readFile(const std::string& relative, std::string* text, std::uint64_t maxBytes,
                std::string* error) const;

  // Removes what stands at `relative` (a folder with all it holds), never following a link. True
  // when nothing stands there any more.
  bool remove(const std::string& relative) const;

  // Renames the regular file `from` to `to`, replacing a file or a link at `to` (never what a
  // link there points to); `to`'s folders are made as openFolder makes them. A folder at `to`
  // stops it.
  bool move(const std::string& from, const std::string& to, std::string* error) const;

  // Flushes everything written to the tree's file system (files, folders, renames) to the disk
  // at once: one call for a whole batch instead of a flush per file.
  bool flushFileSystem(std::string* error) const;

  // Where `to` would be placed, looked at without changing anything: the device of the deepest
  // folder of its way that stands (links and what else is in the way do not count) and whether a
  // folder stands at `to` itself.
  struct Place {
    dev_t device = 0;
    bool folderInTheWay = false;
  };
  bool probe(const std::string& to, Place* place, std::string* error) const;
  // The identity of the regular file at `relative`; unknown when there is none. `kind` (when
  // given) receives what stands there, as kindAt says, from the same look.
  FileIdentity identityOf(const std::string& relative, int* kind = nullptr) const;

  // The first link on the way to the folder `relative` (its relative path), looked at without
  // changing anything; "" when there is none.
  std::string linkOnTheWay(const std::string& relative) const;

 private:
  // A folder reached by a walk: its descriptor, owned by `owned` or kept by the tree.
  struct Folder {
    int fd = -1;
    FileDescriptor owned;
    bool valid() const { return fd >= 0; }
  };
  // The folder `relative` (see openFolder).
  Folder walk(const std::string& relative, bool make, std::string* error) const;
  // The folder holding `relative` (see openFolder); *name receives its last part.
  Folder parentOf(const std::string& relative, bool make, std::string* name,
                  std::string* error) const;
  // Drops the kept folders at or below `relative` (removed, or replaced).
  void forget(const std::string& relative) const;
  // A kept folder, or -1.
  int kept(const std::string& relative) const;

  std::string _path;
  std::string _error;
  FileDescriptor _root;
  bool _keepFolders = false;
  mutable std::unordered_map<std::string, FileDescriptor> _kept;
};

}  // namespace extension
}  // namespace gale
