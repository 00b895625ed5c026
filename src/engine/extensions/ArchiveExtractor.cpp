/*
 * Runs zip extractions one at a time on a worker thread that starts with the first request. The
 * callback stays in a main-thread map under an id, while the job with that id goes through the
 * locked queue to the worker. The outcome is posted back and matched to its callback by id.
 */
#include "engine/extensions/ArchiveExtractor.h"

#include <utility>

#include "engine/base/ThreadReport.h"

namespace gale {
namespace extension {

ArchiveExtractor::ArchiveExtractor(ZipLimits limits) : _limits(limits) {}

ArchiveExtractor::~ArchiveExtractor() {
  // Closed first, so no result reaches an object being destroyed. _stopping ends the wait for jobs
  // and _cancel interrupts a running extraction; the join must finish before the members the
  // worker uses go away.
  _results.close();
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
    _jobs.clear();
  }
  _cancel = true;
  _wake.notify_all();
  if (_worker.joinable()) _worker.join();
}

void ArchiveExtractor::extract(const std::string& zipPath, const ZipTarget& target, Done done) {
  const int id = ++_nextId;
  _callbacks.emplace(id, std::move(done));
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _jobs.push_back({id, zipPath, target});
  }
  if (!_worker.joinable()) _worker = std::thread([this] { work(); });
  _wake.notify_one();
}

void ArchiveExtractor::work() {
  nameCurrentThread("archives");
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
      if (_stopping) return;
      job = std::move(_jobs.front());
      _jobs.pop_front();
    }
    std::string error;
    std::vector<ExtractedFile> files;
    bool ok = false;
    // An extraction that throws (memory running out) fails that archive alone.
    try {
      ok = extractZip(job.zipPath, job.target, &error, _limits, &_cancel, &files);
    } catch (...) {
      error = "extracting " + job.zipPath + " failed: " + describeCurrentException();
    }
    // The queue runs the result on the main thread; a closed queue drops it.
    _results.post([this, id = job.id, ok, error, files = std::move(files)] {
      deliver(id, ok, error, files);
    });
  }
}

void ArchiveExtractor::deliver(int id, bool ok, const std::string& error,
                               const std::vector<ExtractedFile>& files) {
  auto it = _callbacks.find(id);
  if (it == _callbacks.end()) return;
  // Moved out and erased before the call, so the callback sees pending() without itself and can
  // queue another archive.
  Done done = std::move(it->second);
  _callbacks.erase(it);
  if (done) done(ok, error, files);
}

}  // namespace extension
}  // namespace gale
