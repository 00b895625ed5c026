#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/network/DownloadTask.h"
#include "engine/network/MainThreadQueue.h"
#include "engine/network/TransferLoop.h"

namespace gale {
namespace network {

// Hands a downloader file tasks one at a time as its slots free, on whichever thread frees one
// (the network thread, as a transfer ends): a long list of downloads then runs at the network's
// pace whatever the main thread is doing, and only the tasks under way are held.
class DownloadFeed {
 public:
  struct Task {
    std::string url;
    std::string storagePath;
    std::string identifier;
    // When not empty the task is not started: it fails with this text (kErrorFileWrite, internal
    // code 0).
    std::string refusal;
  };
  virtual ~DownloadFeed() = default;
  // The next task; false once there is none. Called by one thread at a time, any thread: it must
  // touch only data of its own (never engine objects).
  virtual bool next(Task* task) = 0;
};

// Downloads files and data over HTTP(S) on libcurl (the web services' transfer rules). At most
// countOfMaxProcessingTasks transfers run at once; later tasks wait their turn. A task fails
// when no byte arrives for timeoutInSeconds (a slow but moving transfer never times out).
//
// A file task writes to storagePath + tempFileNameSuffix (making the folders it needs); the
// temporary file becomes storagePath only when the transfer succeeded, and is removed otherwise.
// A data task keeps the body in memory. Either holds the body decoded when the server sent it
// gzip- or deflate-coded (ContentDecoder; a body that does not decode fails the task).
//
// Every task ends with exactly one success or one error callback; progress comes at most once
// per frame per task (with deliverPromptly, at most once per wake of the main loop), before its
// end. All callbacks run on the main thread, during the director's update (gale::MainThread), or
// also between frames with deliverPromptly. A callback may delete the downloader. Deleting it
// cancels every task: no callback runs afterwards and no temporary or partial file stays behind
// (a fed file put in place stays: see feedFrom).
//
// Threads: construction, the task creators, the callback setters and destruction belong to the
// main thread.
class Downloader {
 public:
  // Error codes handed to onTaskError; the internal code is libcurl's code for kErrorTransfer
  // and the HTTP status for kErrorHttpStatus, else 0.
  static constexpr int kErrorInvalidParams = -1;
  static constexpr int kErrorFileWrite = -2;
  static constexpr int kErrorTransfer = -3;
  static constexpr int kErrorHttpStatus = -4;

  static constexpr uint32_t kDefaultMaxTasks = 6;
  static constexpr uint32_t kDefaultTimeoutSeconds = 45;
  static constexpr const char* kDefaultTempSuffix = ".tmp";
  // A data task's body beyond this fails the task instead of exhausting memory.
  static constexpr size_t kMaxDataSize = 256u << 20;

  using TaskPtr = std::shared_ptr<const DownloadTask>;
  using FileSuccess = std::function<void(const DownloadTask& task)>;
  using DataSuccess =
      std::function<void(const DownloadTask& task, std::vector<unsigned char>& data)>;
  using Progress = std::function<void(const DownloadTask& task, int64_t bytesReceived,
                                      int64_t totalBytesReceived, int64_t totalBytesExpected)>;
  using Error = std::function<void(const DownloadTask& task, int errorCode, int errorCodeInternal,
                                   const std::string& errorText)>;

  // The default hints: 6 tasks, 45 s, ".tmp".
  static DownloaderHints defaultHints();

  Downloader();
  // A count or timeout of 0 takes the default; an empty suffix too (a file task must never
  // write into its final path directly).
  explicit Downloader(const DownloaderHints& hints);
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // The task starts now or when a slot frees. An empty URL or storage path ends in
  // kErrorInvalidParams on a later frame.
  TaskPtr createDownloadFileTask(const std::string& url, const std::string& storagePath,
                                 const std::string& identifier = "");
  TaskPtr createDownloadDataTask(const std::string& url, const std::string& identifier = "");

  // From now on, whenever a slot is free and nothing waits, the next file task is taken from
  // `feed` (on the thread that freed the slot), while fewer than `window` tasks it gave are taken
  // and not yet ended (their callback run): what waits for the main thread stays bounded however
  // long a frame takes. A fed file is put in place as its transfer ends, off the main thread, so
  // a kill or a cancel costs only the transfers under way; its owner judges each file it finds.
  // The feed is let go once it has no task left; null stops feeding. Main thread.
  void feedFrom(std::shared_ptr<DownloadFeed> feed, size_t window);

  void setOnFileTaskSuccess(FileSuccess callback) { onFileTaskSuccess = std::move(callback); }
  void setOnDataTaskSuccess(DataSuccess callback) { onDataTaskSuccess = std::move(callback); }
  void setOnTaskProgress(Progress callback) { onTaskProgress = std::move(callback); }
  void setOnTaskError(Error callback) { onTaskError = std::move(callback); }

  const DownloaderHints& getHints() const { return _hints; }
  // Tasks created or fed and not yet ended (running or waiting).
  size_t getTaskCount() const { return _tasks.load(std::memory_order_relaxed); }

  // Set before a task is created; read when the task ends.
  FileSuccess onFileTaskSuccess;
  DataSuccess onDataTaskSuccess;
  Progress onTaskProgress;
  Error onTaskError;

 private:
  struct Job;
  struct Outcome;

  static size_t receiveHeader(char* bytes, size_t size, size_t count, void* user);
  static size_t receiveBody(char* bytes, size_t size, size_t count, void* user);
  static bool writeToFile(const char* bytes, size_t length, void* user);
  static bool writeToMemory(const char* bytes, size_t length, void* user);
  static int onTransferProgress(void* user, curl_off_t totalExpected, curl_off_t received,
                                curl_off_t, curl_off_t);

  std::shared_ptr<Job> makeJob(const std::string& url, const std::string& storagePath,
                               const std::string& identifier, bool toFile);
  TaskPtr addTask(const std::string& url, const std::string& storagePath,
                  const std::string& identifier, bool toFile);
  // The next task of the feed, counted as running; null when there is none to take now.
  std::shared_ptr<Job> takeFed();
  void pump();
  void place(Job& job, Outcome& outcome);
  bool start(const std::shared_ptr<Job>& job);
  void onTransferEnd(const std::shared_ptr<Job>& job, CURLcode result, CURL* easy);
  void post(const std::shared_ptr<Job>& job, std::shared_ptr<Outcome> outcome);
  void deliver(const std::shared_ptr<Job>& job, Outcome& outcome);
  void deliverProgress(const std::shared_ptr<Job>& job);

  DownloaderHints _hints;
  std::atomic<size_t> _tasks{0};
  // The slots and the waiting line, shared by the main thread and the network thread.
  struct Slots;
  std::shared_ptr<Slots> _slots;
  TransferLoop _loop;
  MainThreadQueue _queue;
};

}  // namespace network
}  // namespace gale
