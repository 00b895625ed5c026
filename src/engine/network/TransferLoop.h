#pragma once

#include "engine/network/CurlLibrary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace gale {
namespace network {

// One worker thread driving a libcurl multi handle: every transfer of its owner runs there, many
// at once. The owner configures an easy handle, hands it over with the function to run when the
// transfer ends, and gets an id to cancel it with. The network services (HTTP client, downloader)
// each own one loop. A loop calls libcurl only once it has a transfer, whose handle only a loaded
// library made (CurlLibrary.h): an idle loop never opens it.
//
// Threads: add, cancel and stop may be called from any thread. Done functions run on the worker
// thread, so they must only touch data of their own (and hand results over to the main thread).
class TransferLoop {
 public:
  using TransferId = uint64_t;
  // Receives the transfer's result with its easy handle still alive (for curl_easy_getinfo).
  using DoneFunction = std::function<void(CURLcode result, CURL* easy)>;

  TransferLoop();
  // Stops the loop (see stop).
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // Takes over `easy` and starts the transfer; the worker thread starts with the first one.
  // When the transfer ends, `done` runs, then the handle is cleaned up and `done` destroyed (so
  // what `done` owns, such as buffers the handle writes into, outlives the handle). After stop,
  // the handle is cleaned up at once and 0 returned.
  TransferId add(CURL* easy, DoneFunction done);
  // Ends a transfer without running its done function; an unknown or finished id is ignored.
  void cancel(TransferId id);
  // Ends every transfer without done functions and joins the worker; later adds are refused.
  // Must not be called from a done function.
  void stop();
  // Transfers added and not yet ended or cancelled.
  size_t activeCount() const;

 private:
  struct Transfer {
    CURL* easy = nullptr;
    DoneFunction done;
  };

  void run();
  void startTransfers(std::vector<std::pair<TransferId, Transfer>>& added);
  void cancelTransfers(const std::vector<TransferId>& cancelled);
  void finishTransfers();
  void endTransfer(TransferId id, const CURLcode* result);

  mutable std::mutex _mutex;
  CURLM* _multi = nullptr;
  std::thread _worker;
  bool _stopping = false;
  bool _stopped = false;
  TransferId _nextId = 1;
  size_t _activeCount = 0;
  std::vector<std::pair<TransferId, Transfer>> _toAdd;  // guarded by _mutex
  std::vector<TransferId> _toCancel;                    // guarded by _mutex
  std::unordered_map<TransferId, Transfer> _running;    // worker thread only
};

}  // namespace network
}  // namespace gale
