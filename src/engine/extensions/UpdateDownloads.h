#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/extensions/StorageTree.h"
#include "engine/network/Downloader.h"

namespace gale {
namespace extension {

// The downloads of one hot update, handed to its downloader one at a time as slots free: on the
// network thread as a transfer ends, so that the update runs at the network's pace whatever the
// game's frame rate or a frame's length. Each file's way in the download folder is made as it is
// handed over, each folder walked once for all its files. What it holds is the update's list of
// assets (shared, never copied) and a place in it.
class UpdateDownloadFeed : public network::DownloadFeed {
 public:
  // Tasks handed over and not yet delivered to the main thread at most: enough for a busy frame
  // (tens of milliseconds) of small files at loopback speed, about a KB of memory each.
  static constexpr size_t kWindow = 1024;

  // The assets `keys[places[i]]` of the storage at `storagePath` (ending in '/'), each from
  // `packageUrl` + its key.
  UpdateDownloadFeed(std::string storagePath, std::string packageUrl,
                     std::shared_ptr<const std::vector<std::string>> keys,
                     std::vector<uint32_t> places);

  bool next(Task* task) override;

 private:
  const std::string _storagePath;
  const std::string _packageUrl;
  const std::shared_ptr<const std::vector<std::string>> _keys;
  const std::vector<uint32_t> _places;
  size_t _next = 0;
  // The download folder's folders, kept open for the whole list: made at the first task, on the
  // thread that asks for it.
  std::unique_ptr<StorageTree> _folders;
};

}  // namespace extension
}  // namespace gale
