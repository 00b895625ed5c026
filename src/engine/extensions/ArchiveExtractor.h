#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/extensions/AssetFiles.h"
#include "engine/network/MainThreadQueue.h"

namespace gale {
namespace extension {

// Extracts the zip archives of a hot update on a worker thread of its own (one archive after
// another, with extractZip's checks and limits), so a large archive never stalls the frames.
// Each result reaches its callback on the main thread, in the director's update (MainThread).
//
// Main thread only, apart from the worker itself. Deleting the extractor stops the archive being
// extracted at its next block, drops the ones waiting and every result not yet delivered: no
// callback follows.
class ArchiveExtractor {
 public:
  // `files`: what the archive put in place, relative to the extraction's folder.
  using Done = std::function<void(bool ok, const std::string& error,
                                  const std::vector<ExtractedFile>& files)>;

  explicit ArchiveExtractor(ZipLimits limits = ZipLimits());
  ~ArchiveExtractor();
  ArchiveExtractor(const ArchiveExtractor&) = delete;
  ArchiveExtractor& operator=(const ArchiveExtractor&) = delete;

  // Queues the extraction of `zipPath` into `target`; `done` runs once it ended.
  void extract(const std::string& zipPath, const ZipTarget& target, Done done);
  // Archives queued or being extracted, and results not yet delivered.
  size_t pending() const { return _callbacks.size(); }

 private:
  struct Job {
    int id;
    std::string zipPath;
    ZipTarget target;
  };
  void work();
  void deliver(int id, bool ok, const std::string& error, const std::vector<ExtractedFile>& files);

  const ZipLimits _limits;
  network::MainThreadQueue _results;
  std::map<int, Done> _callbacks;  // main thread
  int _nextId = 0;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<Job> _jobs;   // under _mutex
  bool _stopping = false;  // under _mutex
  std::atomic<bool> _cancel{false};
  std::thread _worker;
};

}  // namespace extension
}  // namespace gale
