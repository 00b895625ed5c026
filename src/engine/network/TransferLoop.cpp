#include "engine/network/TransferLoop.h"

#include <cstdint>
#include <exception>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/ThreadReport.h"

namespace gale {
namespace network {

namespace {

// The longest the worker sleeps without news; a wake-up ends the wait at once.
constexpr int kPollTimeoutMs = 1000;
// Idle connections kept for reuse. libcurl's default follows the number of transfers added at
// the moment, which drops (and closes connections) between a request's end and the next send.
constexpr long kMaxCachedConnections = 100;

}  // namespace

TransferLoop::TransferLoop() = default;

TransferLoop::~TransferLoop() { stop(); }

TransferLoop::TransferId TransferLoop::add(CURL* easy, DoneFunction done) {
  if (easy == nullptr) return 0;
  std::unique_lock<std::mutex> lock(_mutex);
  if (_stopping || _stopped) {
    lock.unlock();
    curl().curl_easy_cleanup(easy);
    return 0;
  }
  if (_multi == nullptr) {
    _multi = curl().curl_multi_init();
    if (_multi == nullptr) {
      lock.unlock();
      log("TransferLoop: libcurl could not make a multi handle");
      curl().curl_easy_cleanup(easy);
      return 0;
    }
    curl().curl_multi_setopt(_multi, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    _worker = std::thread([this] { run(); });
  }
  const TransferId id = _nextId++;
  _toAdd.emplace_back(id, Transfer{easy, std::move(done)});
  ++_activeCount;
  // A done function adding the next transfer runs on the worker, which looks before it waits.
  if (std::this_thread::get_id() != _worker.get_id()) curl().curl_multi_wakeup(_multi);
  return id;
}

void TransferLoop::cancel(TransferId id) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_multi == nullptr || _stopping) return;
  _toCancel.push_back(id);
  curl().curl_multi_wakeup(_multi);
}

void TransferLoop::stop() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_stopped) return;
    _stopping = true;
    if (_multi != nullptr) curl().curl_multi_wakeup(_multi);
  }
  if (_worker.joinable()) _worker.join();
  std::lock_guard<std::mutex> lock(_mutex);
  // Transfers handed over after the worker's last look are ended here, unstarted.
  for (auto& [id, transfer] : _toAdd) curl().curl_easy_cleanup(transfer.easy);
  _toAdd.clear();
  _toCancel.clear();
  if (_multi != nullptr) curl().curl_multi_cleanup(_multi);
  _multi = nullptr;
  _activeCount = 0;
  _stopped = true;
}

size_t TransferLoop::activeCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _activeCount;
}

void TransferLoop::run() {
  nameCurrentThread("network");
  for (;;) {
    std::vector<std::pair<TransferId, Transfer>> added;
    std::vector<TransferId> cancelled;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_stopping) break;
      added.swap(_toAdd);
      cancelled.swap(_toCancel);
    }
    startTransfers(added);
    cancelTransfers(cancelled);
    int running = 0;
    curl().curl_multi_perform(_multi, &running);
    finishTransfers();
    bool addedMeanwhile = false;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      addedMeanwhile = !_toAdd.empty();
    }
    if (!addedMeanwhile) curl().curl_multi_poll(_multi, nullptr, 0, kPollTimeoutMs, nullptr);
  }
  // Cancelled without their done functions: remove, clean up, then drop what they own.
  for (auto& [id, transfer] : _running) {
    curl().curl_multi_remove_handle(_multi, transfer.easy);
    curl().curl_easy_cleanup(transfer.easy);
  }
  _running.clear();
}

void TransferLoop::startTransfers(std::vector<std::pair<TransferId, Transfer>>& added) {
  for (auto& [id, transfer] : added) {
    CURL* easy = transfer.easy;
    curl().curl_easy_setopt(easy, CURLOPT_PRIVATE,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    _running.emplace(id, std::move(transfer));
    const CURLMcode code = curl().curl_multi_add_handle(_multi, easy);
    if (code != CURLM_OK) {
      const CURLcode failed = CURLE_FAILED_INIT;
      endTransfer(id, &failed);
    }
  }
}

void TransferLoop::cancelTransfers(const std::vector<TransferId>& cancelled) {
  for (TransferId id : cancelled) {
    if (_running.count(id)) endTransfer(id, nullptr);
  }
}

void TransferLoop::finishTransfers() {
  int left = 0;
  while (CURLMsg* message = curl().curl_multi_info_read(_multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message dies with the handle's removal: copy what is needed first.
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    void* privateData = nullptr;
    curl().curl_easy_getinfo(easy, CURLINFO_PRIVATE, &privateData);
    endTransfer(static_cast<TransferId>(reinterpret_cast<uintptr_t>(privateData)), &result);
  }
}

// Ends a running transfer: with its done function when `result` is given, else silently.
void TransferLoop::endTransfer(TransferId id, const CURLcode* result) {
  auto it = _running.find(id);
  if (it == _running.end()) return;
  Transfer transfer = std::move(it->second);
  _running.erase(it);
  curl().curl_multi_remove_handle(_multi, transfer.easy);
  if (result != nullptr && transfer.done) {
    // A done function that throws (memory running out while it copies the answer) must not end
    // the worker, and with it the process: the transfer's end is logged instead.
    try {
      transfer.done(*result, transfer.easy);
    } catch (...) {
      log("TransferLoop: a transfer's end could not be handed over (%s)",
          describeCurrentException().c_str());
    }
  }
  curl().curl_easy_cleanup(transfer.easy);
  transfer.done = nullptr;
  std::lock_guard<std::mutex> lock(_mutex);
  if (_activeCount > 0) --_activeCount;
}

}  // namespace network
}  // namespace gale
