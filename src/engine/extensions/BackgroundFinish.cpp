#include "engine/extensions/BackgroundFinish.h"

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/MainThread.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEx.h"
#include "engine/extensions/Manifest.h"
#include "engine/extensions/StorageTree.h"

namespace gale {
namespace extension {

namespace {

// The finish threads of the process: joined once ended, and waited for before it ends.
class FinishThreads {
 public:
  ~FinishThreads() { waitForAll(); }

  void add(std::function<void()> body) {
    std::list<std::thread> ended;
    bool started = false;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      ended.swap(_ended);
      _threads.emplace_back();
      auto self = std::prev(_threads.end());
      try {
        *self = std::thread([this, self, body] {
          body();
          std::lock_guard<std::mutex> done(_mutex);
          _ended.splice(_ended.end(), _threads, self);
          --_running;
          _allEnded.notify_all();
        });
        ++_running;
        started = true;
      } catch (const std::system_error&) {
        _threads.erase(self);
      }
    }
    for (std::thread& thread : ended) thread.join();
    // No thread to be had: the finish runs here, on the main thread, holding its frames once.
    if (!started) body();
  }

  void waitForAll() {
    std::list<std::thread> ended;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _allEnded.wait(lock, [this] { return _running == 0; });
      ended.swap(_ended);
    }
    for (std::thread& thread : ended) thread.join();
  }

  size_t running() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _running;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _allEnded;
  std::list<std::thread> _threads;  // running
  std::list<std::thread> _ended;    // to join
  size_t _running = 0;
};

FinishThreads& finishThreads() {
  static FinishThreads threads;
  return threads;
}

// What one finish hands from the main thread to its own and back: made, started and let go on the
// main thread; its thread touches only the record and the outcome.
struct FinishJob {
  std::string storagePath;
  std::string updatePath;
  StorageLock lock;
  FinishRecord record;
  BackgroundFinish::Done done;
  FinishOutcome outcome;
};

// Whether the verified file `relative` of .update/ (on `device`) can be moved into the storage:
// whatever would stop a move is found before the first one, without changing anything, since a
// move that fails later leaves the storage half changed until a retry or the next start
// completes it. A link on the way is no obstacle: the finish removes it.
bool placeable(const StorageTree& tree, const std::string& updatePath, const std::string& relative,
               dev_t device, std::string* message) {
  if (!Manifest::isSafeRelativePath(relative) || isUpdateOwnPath(relative)) {
    *message = "Cannot place " + updatePath + relative + " inside the storage path";
    return false;
  }
  StorageTree::Place place;
  std::string reason;
  if (!tree.probe(relative, &place, &reason)) {
    *message = "Cannot move " + relative + " into place: " + reason;
    return false;
  }
  if (place.folderInTheWay) {
    *message = "Cannot move " + relative + " into place: a folder is in the way";
    return false;
  }
  if (place.device != device) {
    *message = "Cannot move " + relative + " into place: its folder is on another disk";
    return false;
  }
  return true;
}

// Each move's file is still the one verified and has a place to go; each folder walked once.
bool checkMoves(FinishJob& job) {
  StorageTree tree(job.storagePath);
  tree.keepFolders();
  if (!tree.valid()) {
    job.outcome.error = "Cannot open the storage path: " + tree.error();
    return false;
  }
  for (const FinishMove& move : job.record.moves) {
    const std::string from = AssetsManagerEx::kUpdateFolder + move.file;
    const FileIdentity now = tree.identityOf(from);
    if (!now.known() || now != move.identity) {
      // Gone, or changed since it was verified (emptied, rewritten, replaced): never put in
      // place. The retry judges it anew and fetches it again.
      job.outcome.staleAsset = move.asset;
      job.outcome.error =
          "Cannot move " + move.file + " into place: " +
          (tree.kindAt(from) < 0 ? "it is no longer in " + job.updatePath
                                 : "it changed in " + job.updatePath + " since it was verified");
      return false;
    }
    if (!placeable(tree, job.updatePath, move.file, now.device, &job.outcome.error)) return false;
  }
  return true;
}

void runJob(FinishJob& job) {
  if (!checkMoves(job)) return;
  FinishRecord& record = job.record;
  if (record.digest.empty())
    record.digest = textMd5(record.sharedManifest ? *record.sharedManifest : record.manifest);
  job.outcome.digest = record.digest;
  job.outcome.done = runFinish(job.storagePath, std::move(record), &job.outcome.error);
  if (!job.outcome.done) return;
  job.outcome.refetch = assetsToRefetch(job.storagePath, job.outcome.digest);
  job.outcome.manifestIdentity =
      FileIdentity::at(job.storagePath + AssetsManagerEx::kManifestFileName);
}

// The finishes whose outcome has not come back yet, as the main thread sees them.
struct Started {
  StorageLock::Key storage;
  bool abandoned = false;
  std::vector<std::function<void()>> waiting;  // afterAbandoned
};

std::map<BackgroundFinish::Id, Started>& started() {
  static std::map<BackgroundFinish::Id, Started> finishes;
  return finishes;
}

// The outcome of finish `id` is back and its lock let go: who waited for it goes on at the next
// pass (each may start an update of its own, a step of its own).
void outcomeHandedBack(BackgroundFinish::Id id) {
  auto it = started().find(id);
  if (it == started().end()) return;
  std::vector<std::function<void()>> waiting = std::move(it->second.waiting);
  started().erase(it);
  for (std::function<void()>& then : waiting) MainThread::postPromptly(std::move(then));
}

}  // namespace

BackgroundFinish::Id BackgroundFinish::start(std::string storagePath, std::string updatePath,
                                             StorageLock lock, FinishRecord record, Done done) {
  static Id lastId = 0;
  const Id id = ++lastId;
  started()[id] = Started{lock.key(), false, {}};
  auto job = std::make_shared<FinishJob>();
  job->storagePath = std::move(storagePath);
  job->updatePath = std::move(updatePath);
  job->lock = std::move(lock);
  job->record = std::move(record);
  job->done = std::move(done);
  finishThreads().add([job, id]() mutable {
    runJob(*job);
    // The job goes back to the main thread whole: its lock and its callback are let go there.
    MainThread::postPromptly([job = std::move(job), id] {
      if (job->done) job->done(std::move(job->outcome), std::move(job->lock));
      job->lock.release();
      outcomeHandedBack(id);
    });
  });
  return id;
}

void BackgroundFinish::abandon(Id id) {
  auto it = started().find(id);
  if (it != started().end()) it->second.abandoned = true;
}

bool BackgroundFinish::afterAbandoned(const std::string& storagePath, std::function<void()> then) {
  StorageLock::Key key;
  if (!StorageLock::keyOf(storagePath, &key)) return false;
  for (auto& [id, finish] : started()) {
    if (finish.storage != key) continue;
    if (!finish.abandoned) return false;
    finish.waiting.push_back(std::move(then));
    return true;
  }
  return false;
}

void BackgroundFinish::waitForAll() { finishThreads().waitForAll(); }

size_t BackgroundFinish::running() { return finishThreads().running(); }

}  // namespace extension
}  // namespace gale
