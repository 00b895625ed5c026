#include "engine/network/Downloader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/ThreadReport.h"
#include "engine/network/ContentDecoder.h"
#include "engine/network/WebTransfer.h"
#include "engine/platform/FileReplacement.h"

namespace gale {
namespace network {

namespace fs = std::filesystem;

// One task from its creation to its end. Shared by the waiting line, the transfer (network
// thread) and the functions posted to the main thread; the last holder closes and, unless the
// download was put in place, removes the temporary file it holds.
struct Downloader::Job : std::enable_shared_from_this<Job> {
  Downloader* owner = nullptr;
  std::shared_ptr<DownloadTask> task;
  bool toFile = false;
  bool fed = false;  // taken from the feed: put in place on the network thread
  std::string tempPath;

  // The temporary file, held (locked) by this task alone from the start of its transfer until
  // it is put in place or removed: another task or another process writing the same name is
  // refused instead of mixing its bytes into ours.
  FileReplacement replacement;
  // Network thread while the transfer runs: the body goes straight to the replacement's file.
  bool writing = false;
  std::vector<unsigned char> data;
  // What the response's Content-Length announces (0: nothing): the data's room is taken at once
  // instead of growing by doubling, which holds up to twice the data on the way.
  uint64_t announced = 0;
  std::unique_ptr<ContentDecoder> decoder;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool writeFailed = false;
  std::string writeError;
  bool tooLarge = false;
  bool stalled = false;
  // What a callback of the transfer threw (memory running out): the transfer ends with it.
  std::string thrown;
  std::chrono::steady_clock::duration stallLimit{};
  std::chrono::steady_clock::time_point lastByteAt;

  // Written by the network thread, read by the main thread.
  std::atomic<int64_t> received{0};
  std::atomic<int64_t> expected{0};
  std::atomic<bool> progressPosted{false};

  // Main thread.
  int64_t reported = 0;
  bool ended = false;
};

// How a task ended, carried to the main thread.
struct Downloader::Outcome {
  bool succeeded = false;
  int code = 0;
  int internalCode = 0;
  std::string text;
};

struct Downloader::Slots {
  std::mutex mutex;
  std::deque<std::shared_ptr<Job>> waiting;
  uint32_t running = 0;
  bool closed = false;
  std::shared_ptr<DownloadFeed> feed;
  size_t window = 0;
  size_t fedOpen = 0;    // tasks the feed gave that have not ended on the main thread
  bool feeding = false;  // a thread is asking the feed: one at a time
};

namespace {

constexpr uint64_t kMaxAnnouncedRoom = 32u << 20;

// Takes the Content-Length of the response whose header line `line` is (a status line starts a
// new response: a redirect's or an interim one's length does not count).
void noteAnnouncedLength(uint64_t* announced, std::string_view line) {
  if (line.size() >= 5 && line.compare(0, 5, "HTTP/") == 0) {
    *announced = 0;
    return;
  }
  static constexpr std::string_view kName = "content-length:";
  if (line.size() <= kName.size()) return;
  for (size_t i = 0; i < kName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return;
  uint64_t value = 0;
  size_t i = kName.size();
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const size_t first = i;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && value < (1ull << 40); ++i)
    value = value * 10 + static_cast<uint64_t>(line[i] - '0');
  if (i > first) *announced = value;
}

FileReplacement::Durability durabilityOf(const DownloaderHints& hints) {
  return hints.flushEachFile ? FileReplacement::Durability::kNow
                             : FileReplacement::Durability::kByCaller;
}

}  // namespace

// libcurl's callbacks: nothing may be thrown through libcurl. What is thrown ends the transfer
// (a return that is not the length given, or an abort of the progress), as its failure.
size_t Downloader::receiveHeader(char* bytes, size_t size, size_t count, void* user) {
  auto* job = static_cast<Job*>(user);
  const size_t length = size * count;
  try {
    job->decoder->onHeaderLine(bytes, length);
    if (!job->toFile) noteAnnouncedLength(&job->announced, std::string_view(bytes, length));
  } catch (...) {
    job->thrown = describeCurrentException();
    return 0;
  }
  return length;
}

size_t Downloader::receiveBody(char* bytes, size_t size, size_t count, void* user) {
  auto* job = static_cast<Job*>(user);
  const size_t length = size * count;
  // Returning less than was given ends the transfer with a write error.
  try {
    return job->decoder->write(bytes, length, job->toFile ? writeToFile : writeToMemory, job)
               ? length
               : 0;
  } catch (...) {
    job->thrown = describeCurrentException();
    return 0;
  }
}

bool Downloader::writeToFile(const char* bytes, size_t length, void* user) {
  auto* job = static_cast<Job*>(user);
  if (!job->replacement.write(bytes, length, &job->writeError)) {
    job->writeFailed = true;
    return false;
  }
  return true;
}

bool Downloader::writeToMemory(const char* bytes, size_t length, void* user) {
  auto* job = static_cast<Job*>(user);
  if (length > kMaxDataSize - job->data.size()) {
    job->tooLarge = true;
    return false;
  }
  // A server's word alone reserves at most kMaxAnnouncedRoom.
  if (job->data.capacity() == 0 && job->announced > length)
    job->data.reserve(static_cast<size_t>(std::min<uint64_t>(job->announced, kMaxAnnouncedRoom)));
  job->data.insert(job->data.end(), bytes, bytes + length);
  return true;
}

DownloaderHints Downloader::defaultHints() {
  DownloaderHints hints;
  hints.countOfMaxProcessingTasks = kDefaultMaxTasks;
  hints.timeoutInSeconds = kDefaultTimeoutSeconds;
  hints.tempFileNameSuffix = kDefaultTempSuffix;
  return hints;
}

Downloader::Downloader() : Downloader(defaultHints()) {}

Downloader::Downloader(const DownloaderHints& hints)
    : _hints(hints), _slots(std::make_shared<Slots>()) {
  if (_hints.countOfMaxProcessingTasks == 0) _hints.countOfMaxProcessingTasks = kDefaultMaxTasks;
  if (_hints.timeoutInSeconds == 0) _hints.timeoutInSeconds = kDefaultTimeoutSeconds;
  if (_hints.tempFileNameSuffix.empty()) _hints.tempFileNameSuffix = kDefaultTempSuffix;
  _queue.setPrompt(_hints.deliverPromptly);
}

Downloader::~Downloader() {
  {
    std::lock_guard<std::mutex> lock(_slots->mutex);
    _slots->closed = true;
  }
  // Joins the network thread: every transfer's job is let go, unreported.
  _loop.stop();
  _queue.close();
  std::deque<std::shared_ptr<Job>> waiting;
  std::shared_ptr<DownloadFeed> feed;
  {
    std::lock_guard<std::mutex> lock(_slots->mutex);
    waiting.swap(_slots->waiting);
    feed.swap(_slots->feed);
  }
}

Downloader::TaskPtr Downloader::createDownloadFileTask(const std::string& url,
                                                       const std::string& storagePath,
                                                       const std::string& identifier) {
  return addTask(url, storagePath, identifier, true);
}

Downloader::TaskPtr Downloader::createDownloadDataTask(const std::string& url,
                                                       const std::string& identifier) {
  return addTask(url, std::string(), identifier, false);
}

void Downloader::feedFrom(std::shared_ptr<DownloadFeed> feed, size_t window) {
  {
    std::lock_guard<std::mutex> lock(_slots->mutex);
    _slots->feed = std::move(feed);
    _slots->window = std::max<size_t>(1, window);
  }
  pump();
}

std::shared_ptr<Downloader::Job> Downloader::makeJob(const std::string& url,
                                                     const std::string& storagePath,
                                                     const std::string& identifier, bool toFile) {
  auto job = std::make_shared<Job>();
  job->owner = this;
  job->task = std::make_shared<DownloadTask>();
  job->task->identifier = identifier;
  job->task->requestURL = url;
  job->task->storagePath = storagePath;
  job->toFile = toFile;
  if (toFile) job->tempPath = storagePath + _hints.tempFileNameSuffix;
  return job;
}

Downloader::TaskPtr Downloader::addTask(const std::string& url, const std::string& storagePath,
                                        const std::string& identifier, bool toFile) {
  std::shared_ptr<Job> job = makeJob(url, storagePath, identifier, toFile);
  ++_tasks;
  if (url.empty() || (toFile && storagePath.empty())) {
    auto outcome = std::make_shared<Outcome>();
    outcome->code = kErrorInvalidParams;
    outcome->text = url.empty() ? "The URL is empty" : "The storage path is empty";
    post(job, outcome);
  } else {
    {
      std::lock_guard<std::mutex> lock(_slots->mutex);
      _slots->waiting.push_back(job);
    }
    pump();
  }
  return job->task;
}

std::shared_ptr<Downloader::Job> Downloader::takeFed() {
  for (;;) {
    std::shared_ptr<DownloadFeed> feed;
    {
      std::lock_guard<std::mutex> lock(_slots->mutex);
      if (_slots->closed || !_slots->feed || _slots->feeding || !_slots->waiting.empty() ||
          _slots->running >= _hints.countOfMaxProcessingTasks || _slots->fedOpen >= _slots->window)
        return nullptr;
      feed = _slots->feed;
      _slots->feeding = true;
      ++_slots->running;
      ++_slots->fedOpen;
    }
    // Counted before the feed is asked, so that the count never reads 0 while a task is taken.
    ++_tasks;
    DownloadFeed::Task next;
    bool taken = false;
    try {
      // Outside the lock: the feed may look at the disk.
      taken = feed->next(&next);
    } catch (...) {
      log("Downloader: the feed of downloads failed: %s", describeCurrentException().c_str());
    }
    const bool refused = taken && !next.refusal.empty();
    {
      std::lock_guard<std::mutex> lock(_slots->mutex);
      _slots->feeding = false;
      // A refused task holds no slot; its place in the window stays taken until its error is
      // delivered.
      if (!taken || refused) --_slots->running;
      if (!taken) {
        --_slots->fedOpen;
        if (_slots->feed == feed) _slots->feed.reset();
      }
    }
    if (!taken) {
      --_tasks;
      return nullptr;
    }
    std::shared_ptr<Job> job = makeJob(next.url, next.storagePath, next.identifier, true);
    job->fed = true;
    if (!refused) return job;
    auto outcome = std::make_shared<Outcome>();
    outcome->code = kErrorFileWrite;
    outcome->text = std::move(next.refusal);
    post(job, outcome);
  }
}

// Starts waiting tasks, then fed ones, while slots are free. Any thread.
void Downloader::pump() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::lock_guard<std::mutex> lock(_slots->mutex);
      if (_slots->closed || _slots->running >= _hints.countOfMaxProcessingTasks) return;
      if (!_slots->waiting.empty()) {
        job = std::move(_slots->waiting.front());
        _slots->waiting.pop_front();
        ++_slots->running;
      }
    }
    if (!job) job = takeFed();
    if (!job) return;
    if (!start(job)) {
      std::lock_guard<std::mutex> lock(_slots->mutex);
      --_slots->running;
    }
  }
}

// Opens the temporary file and hands the transfer to the network thread; false (the task's
// error posted) when it cannot start. Any thread.
bool Downloader::start(const std::shared_ptr<Job>& job) {
  auto fail = [&](int code, int internal, std::string text) {
    auto outcome = std::make_shared<Outcome>();
    outcome->code = code;
    outcome->internalCode = internal;
    outcome->text = std::move(text);
    post(job, outcome);
    return false;
  };
  if (job->toFile) {
    // A fed file's folder is made by its feed.
    const fs::path temp(job->tempPath);
    std::error_code error;
    if (!job->fed && temp.has_parent_path()) fs::create_directories(temp.parent_path(), error);
    if (error)
      return fail(kErrorFileWrite, 0,
                  "Cannot make the folder of " + job->tempPath + ": " + error.message());
    std::string reason;
    job->replacement = FileReplacement::beginAt(job->task->storagePath, job->tempPath, &reason);
    if (!job->replacement.valid())
      return fail(kErrorFileWrite, 0, "Cannot write " + job->tempPath + ": " + reason);
    job->writing = true;
  }
  const CurlFunctions* lib = curlLibrary();
  if (lib == nullptr) return fail(kErrorTransfer, CURLE_FAILED_INIT, kCurlMissingText);
  CURL* easy = lib->curl_easy_init();
  if (easy == nullptr)
    return fail(kErrorTransfer, CURLE_FAILED_INIT, "libcurl could not make a transfer");
  applyWebTransferOptions(easy, job->task->requestURL, job->errorBuffer);
  const long timeout = static_cast<long>(_hints.timeoutInSeconds);
  lib->curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeout);
  job->stallLimit = std::chrono::seconds(_hints.timeoutInSeconds);
  job->lastByteAt = std::chrono::steady_clock::now();
  job->decoder = std::make_unique<ContentDecoder>(job->task->requestURL);
  lib->curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, receiveHeader);
  lib->curl_easy_setopt(easy, CURLOPT_HEADERDATA, job.get());
  lib->curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBody);
  lib->curl_easy_setopt(easy, CURLOPT_WRITEDATA, job.get());
  lib->curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  lib->curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onTransferProgress);
  lib->curl_easy_setopt(easy, CURLOPT_XFERINFODATA, job.get());
  const TransferLoop::TransferId id = _loop.add(
      easy, [this, job](CURLcode result, CURL* handle) { onTransferEnd(job, result, handle); });
  if (id == 0) return fail(kErrorTransfer, CURLE_FAILED_INIT, "The downloader is shut down");
  return true;
}

// Network thread.
int Downloader::onTransferProgress(void* user, curl_off_t totalExpected, curl_off_t received,
                                   curl_off_t, curl_off_t) {
  auto* job = static_cast<Job*>(user);
  // libcurl calls at least once a second: a transfer without a byte for the timeout has stalled.
  const auto now = std::chrono::steady_clock::now();
  if (static_cast<int64_t>(received) != job->received) {
    job->lastByteAt = now;
  } else if (now - job->lastByteAt >= job->stallLimit) {
    job->stalled = true;
    return 1;  // ends the transfer
  }
  job->received = static_cast<int64_t>(received);
  job->expected = static_cast<int64_t>(totalExpected);
  // One notice waits at a time; it reports the latest counts when it runs.
  if (received > 0 && !job->progressPosted.exchange(true)) {
    try {
      std::shared_ptr<Job> self = job->shared_from_this();
      job->owner->_queue.post([owner = job->owner, self] { owner->deliverProgress(self); });
    } catch (...) {
      job->thrown = describeCurrentException();
      return 1;
    }
  }
  return 0;
}

// Network thread: the transfer ended; its slot goes to the next waiting task.
void Downloader::onTransferEnd(const std::shared_ptr<Job>& job, CURLcode result, CURL* easy) {
  auto outcome = std::make_shared<Outcome>();
  long status = 0;
  curl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Finishing the decoder writes its last bytes.
  const bool undecodable =
      !job->decoder->failure().empty() || (result == CURLE_OK && !job->decoder->finish());
  if (job->writing) {
    job->writing = false;
    // A file that will be put in place is flushed here, off the main thread: to the disk, so
    // that a power cut after its rename cannot leave it empty, unless the caller flushes its
    // whole batch itself (flushEachFile off).
    const bool keeps = !job->writeFailed && job->thrown.empty() && !undecodable && !job->stalled &&
                       result == CURLE_OK && status < 400;
    if (keeps && !job->replacement.flush(&job->writeError, durabilityOf(_hints)))
      job->writeFailed = true;
  }
  if (job->writeFailed) {
    outcome->code = kErrorFileWrite;
    outcome->text = "Cannot write " + job->tempPath + ": " + job->writeError;
  } else if (!job->thrown.empty()) {
    outcome->code = kErrorTransfer;
    outcome->internalCode = CURLE_WRITE_ERROR;
    outcome->text = "The download could not be kept: " + job->thrown;
  } else if (job->tooLarge) {
    outcome->code = kErrorTransfer;
    outcome->internalCode = CURLE_WRITE_ERROR;
    outcome->text = "The data is larger than " + std::to_string(kMaxDataSize) + " bytes";
  } else if (undecodable) {
    outcome->code = kErrorTransfer;
    outcome->internalCode = CURLE_BAD_CONTENT_ENCODING;
    outcome->text = job->decoder->failure();
  } else if (job->stalled) {
    outcome->code = kErrorTransfer;
    outcome->internalCode = CURLE_OPERATION_TIMEDOUT;
    outcome->text = "No data arrived for " + std::to_string(_hints.timeoutInSeconds) + " seconds";
  } else if (result != CURLE_OK) {
    outcome->code = kErrorTransfer;
    outcome->internalCode = static_cast<int>(result);
    outcome->text =
        job->errorBuffer[0] != '\0' ? job->errorBuffer : curl().curl_easy_strerror(result);
  } else if (status >= 400) {
    outcome->code = kErrorHttpStatus;
    outcome->internalCode = static_cast<int>(status);
    outcome->text = "The server answered with HTTP status " + std::to_string(status);
  } else {
    outcome->succeeded = true;
  }
  // A fed file goes into place now: the main thread may not look for a while, and a kill then
  // costs only the transfers under way.
  if (job->fed) place(*job, *outcome);
  post(job, outcome);
  {
    std::lock_guard<std::mutex> lock(_slots->mutex);
    if (_slots->running > 0) --_slots->running;
  }
  pump();
}

// Puts a finished file in place; a failure becomes the task's. Any thread.
void Downloader::place(Job& job, Outcome& outcome) {
  if (!job.toFile || !outcome.succeeded) return;
  std::string reason;
  if (job.replacement.commit(&reason, durabilityOf(_hints))) return;
  outcome.succeeded = false;
  outcome.code = kErrorFileWrite;
  outcome.text = "Cannot move " + job.tempPath + " to " + job.task->storagePath + ": " + reason;
}

void Downloader::post(const std::shared_ptr<Job>& job, std::shared_ptr<Outcome> outcome) {
  _queue.post([this, job, outcome] { deliver(job, *outcome); });
}

// Main thread. Everything the downloader does is done before the callback, which may delete it.
void Downloader::deliverProgress(const std::shared_ptr<Job>& job) {
  job->progressPosted = false;
  const int64_t received = job->received;
  if (job->ended || received <= job->reported || !onTaskProgress) return;
  const int64_t delta = received - job->reported;
  job->reported = received;
  Progress callback = onTaskProgress;
  callback(*job->task, delta, received, job->expected);
}

// Main thread; the callback comes last, as it may delete the downloader.
void Downloader::deliver(const std::shared_ptr<Job>& job, Outcome& outcome) {
  if (job->ended) return;
  job->ended = true;
  if (_tasks > 0) --_tasks;
  if (!job->fed) place(*job, outcome);
  // What was not put in place goes, before the callback (which may delete the downloader).
  job->replacement.discard();
  // A fed task holds its place in the window until its owner has seen it. The slots outlive a
  // callback that deletes the downloader, and say so.
  const std::shared_ptr<Slots> slots = job->fed ? _slots : nullptr;
  if (!outcome.succeeded) {
    Error callback = onTaskError;
    if (callback) callback(*job->task, outcome.code, outcome.internalCode, outcome.text);
  } else if (job->toFile) {
    FileSuccess callback = onFileTaskSuccess;
    if (callback) callback(*job->task);
  } else {
    DataSuccess callback = onDataTaskSuccess;
    std::vector<unsigned char> data = std::move(job->data);
    if (callback) callback(*job->task, data);
  }
  if (!slots) return;
  bool alive = false;
  {
    std::lock_guard<std::mutex> lock(slots->mutex);
    --slots->fedOpen;
    alive = !slots->closed;
  }
  // Its place is free: the feed may go on (only the main thread deletes the downloader).
  if (alive) pump();
}

}  // namespace network
}  // namespace gale
