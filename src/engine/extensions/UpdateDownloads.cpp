/*
 * Turns a list of places into download tasks, one for each call of next(): a task leaves with a
 * URL and a target path, or with a refusal that says why its key cannot be fetched.
 */
#include "engine/extensions/UpdateDownloads.h"

#include <utility>

#include "engine/extensions/AssetsManagerEx.h"
#include "engine/extensions/UpdateFinish.h"

namespace gale {
namespace extension {

UpdateDownloadFeed::UpdateDownloadFeed(std::string storagePath, std::string packageUrl,
                                       std::shared_ptr<const std::vector<std::string>> keys,
                                       std::vector<uint32_t> places)
    : _storagePath(std::move(storagePath)),
      _packageUrl(std::move(packageUrl)),
      _keys(std::move(keys)),
      _places(std::move(places)) {}

bool UpdateDownloadFeed::next(Task* task) {
  if (_next >= _places.size()) return false;
  // The place is used up before any check, so a refused key is not offered again. Each place must
  // be below the key count.
  const std::string& key = (*_keys)[_places[_next++]];
  task->identifier = key;
  // The update's own files are never an asset's place, in the storage nor in .update/.
  if (isUpdateOwnPath(key)) {
    task->refusal = "The asset " + key + " has a name of the update's own";
    return true;
  }
  if (!_folders) {
    _folders = std::make_unique<StorageTree>(_storagePath);
    _folders->keepFolders();
  }
  std::string reason;
  // Makes the parent folders and removes a link or folder standing at the name; a regular file
  // there stays.
  if (!clearDownloadPath(*_folders, key, &reason)) {
    task->refusal = "Cannot make the way for " + key + ": " + reason;
    return true;
  }
  // Plain joins, so the URL must bring its own slash: storage "/s/" and key "a/b.png" give
  // "/s/.update/a/b.png".
  task->url = _packageUrl + key;
  task->storagePath = _storagePath + AssetsManagerEx::kUpdateFolder + key;
  return true;
}

}  // namespace extension
}  // namespace gale
