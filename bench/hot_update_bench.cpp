// Benchmark of hot updates (a program, not a test): N files in 50 folders served by a loopback
// HTTP server of this program.
//
// A first update:
//   (a) through gale::extension::AssetsManagerEx, from an empty local manifest of version 1 to a
//       remote manifest of version 2 listing the N files, 4 downloads at once
//       (setMaxConcurrentTask(4)), driven by a frame's update step (the director's scheduler, then
//       the main-thread queue that delivers the downloads' results); timed from
//       update() to UPDATE_FINISHED, each round into a fresh storage folder, next to
//   (b) a bare libcurl multi loop fetching the same URLs 4 at a time into a folder, then the MD5
//       digest of each file read back once (the engine's own fileMd5) checked against the
//       manifest's.
// Fetching again after a repair ("K/N again"): a storage brought to version 2 by a first update of
// N files (a setup round, not reported), then for each round K of its files deleted (spread
// evenly: every second one for 2,500 of 5,000) and named in "<storage>/.update.refetch", bound to
// the MD5 digest of the storage's project.manifest as the engine binds it,
//   (a) a new AssetsManagerEx on that storage with the same local manifest of version 1: its
//       update() must end with UPDATE_FINISHED having fetched exactly those K files again (the
//       assets it announced and the files the server sent), every one of the N files with its
//       digest after it and nothing left to fetch again, or the run fails; timed from update() to
//       UPDATE_FINISHED, next to
//   (b) the bare loop fetching the same K URLs (4 at a time, then the MD5 digests).
// Both kinds in alternating rounds against the same server. Reported for each size: the median
// seconds of each side, the median of the rounds' ratios, milliseconds per file fetched, and the
// bytes each side wrote as a multiple of the payload of the files it fetched (files x size, K x
// size for a repair): the bytes the process asked to write (/proc/self/io wchar, less the server's
// socket bytes when this kernel counts them there) and the bytes that reached the block layer
// (write_bytes, read after a syncfs of the temporary folder; 0 on tmpfs, which the output then
// says).
//
// Usage: hot_update_bench [ROUNDS (3)] [FILESxKIB | K/FILESxKIB]...
//   FILESxKIB: a first update of FILES files of KIB KiB each; K/FILESxKIB: fetching K of them
//   again after a repair. Default: 1000x20 5000x20 500x200 20000x5 2500/5000x20; sizes given on
//   the command line replace all of these. The time per file of the first update with the most
//   files is compared with that of the first one given (20,000 files against 1,000 by default).
//   Examples: hot_update_bench 1 1000x20 20000x5; hot_update_bench 5 2500/5000x20 100/5000x20
// A host round that takes longer than 60 s is the last of its size; one still running after
// 90 s is abandoned (and measured over the files it finished). Everything is written below a
// temporary folder ($TMPDIR or /tmp) that is removed at the end, also after Ctrl-C or SIGTERM
// (the round under way stops); the engine's writable path is a folder in it too.
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "bench/loopback_server.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/MainThread.h"
#include "engine/base/Scheduler.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEvents.h"
#include "engine/extensions/AssetsManagerEx.h"
#include "engine/extensions/UpdateFinish.h"
#include "engine/platform/FileUtils.h"

using namespace bench;
using gale::extension::AssetsManagerEx;
using gale::extension::EventAssetsManagerEx;
using gale::extension::EventListenerAssetsManagerEx;

namespace {

constexpr int kDefaultRounds = 3;
constexpr int kFolders = 50;
constexpr int kInFlight = 4;
// A host round slower than this is the last of its size; one still running at the limit is
// abandoned, so that the whole run stays within minutes however slow the update is.
constexpr double kSlowRoundSeconds = 60;
constexpr double kRoundLimitSeconds = 90;
// The bare loop takes a second or two; past this it is broken and the run fails.
constexpr double kBareLimitSeconds = 90;

// Set by SIGINT or SIGTERM: the round under way stops and the run ends, its folder removed.
volatile std::sig_atomic_t gInterrupted = 0;

void onSignal(int) { gInterrupted = 1; }

struct Size {
  int files = 0;
  size_t bytes = 0;  // per file
};

std::string assetKey(int index) {
  char key[32];
  std::snprintf(key, sizeof key, "d%02d/f%05d.bin", index % kFolders, index);
  return key;
}

// ---------------------------------------------------------------------------------------------
// The files: one block of pseudo-random bytes, each file its first `bytes` with its own index
// stamped in front, so every file has a digest of its own.

std::string makeBlock(size_t bytes) {
  std::string block(bytes, '\0');
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (char& c : block) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state >> 56);
  }
  return block;
}

void stampBody(std::string* body, const std::string& block, size_t bytes, int index) {
  body->assign(block, 0, bytes);
  char stamp[16];
  const int length = std::snprintf(stamp, sizeof stamp, "%08d", index);
  body->replace(0, std::min(static_cast<size_t>(length), bytes), stamp,
                std::min(static_cast<size_t>(length), bytes));
}

// ---------------------------------------------------------------------------------------------
// A keep-alive HTTP/1.1 server on 127.0.0.1, one thread per connection: the manifests by their
// paths, and "/pkg/BYTES/dNN/fNNNNN.bin" made from the block. It counts the bytes it sends and
// receives: both are socket writes of this process.

class UpdateServer {
 public:
  void addDocument(const std::string& path, std::string body) {
    _documents[path] = std::move(body);
  }

  // Binds the listening socket (the port is known from then on); serving starts with run(),
  // after every document was added.
  bool openPort(size_t largestFile) {
    _block = makeBlock(largestFile);
    _listener = bench::listenOnLoopback(64, &_port);
    return _listener >= 0;
  }

  void run() {
    _acceptor = std::thread([this] { acceptLoop(); });
  }

  void stop() {
    if (_listener < 0) return;
    shutdown(_listener, SHUT_RDWR);
    close(_listener);
    _listener = -1;
    if (_acceptor.joinable()) _acceptor.join();
    std::lock_guard<std::mutex> lock(_mutex);
    // Descriptors are closed only after their threads ended: no number is reused meanwhile.
    for (int fd : _connections) shutdown(fd, SHUT_RDWR);
    for (std::thread& t : _threads) t.join();
    for (int fd : _connections) close(fd);
    _connections.clear();
    _threads.clear();
  }

  int port() const { return _port; }
  const std::string& block() const { return _block; }
  uint64_t socketBytes() const { return _sent.load() + _received.load(); }
  // Files (not manifests) served so far.
  uint64_t fileRequests() const { return _fileRequests.load(); }

 private:
  void acceptLoop() {
    for (;;) {
      const int fd = accept(_listener, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(_mutex);
      _connections.push_back(fd);
      _threads.emplace_back([this, fd] { serve(fd); });
    }
  }

  void respond(const std::string& path, std::string* response, std::string* body) {
    size_t bytes = 0;
    int folder = -1, index = -1;
    const std::string* content = nullptr;
    auto document = _documents.find(path);
    if (document != _documents.end()) {
      content = &document->second;
    } else if (std::sscanf(path.c_str(), "/pkg/%zu/d%d/f%d.bin", &bytes, &folder, &index) == 3 &&
               bytes > 0 && bytes <= _block.size() && index >= 0 && folder == index % kFolders) {
      stampBody(body, _block, bytes, index);
      content = body;
      ++_fileRequests;
    }
    if (content == nullptr) {
      *response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      return;
    }
    *response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(content->size()) + "\r\n\r\n";
    response->append(*content);
  }

  void serve(int fd) {
    std::string pending, response, body;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      _received += static_cast<uint64_t>(n);
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
        // "GET /path HTTP/1.1"
        const size_t first = pending.find(' ');
        const size_t second = first == std::string::npos ? first : pending.find(' ', first + 1);
        const std::string path = second == std::string::npos || second > end
                                     ? std::string()
                                     : pending.substr(first + 1, second - first - 1);
        pending.erase(0, end + 4);
        respond(path, &response, &body);
        size_t sent = 0;
        while (sent < response.size()) {
          const ssize_t s = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
          if (s <= 0) return;
          sent += static_cast<size_t>(s);
          _sent += static_cast<uint64_t>(s);
        }
      }
    }
  }

  std::map<std::string, std::string> _documents;  // fixed before start
  std::string _block;
  int _listener = -1;
  int _port = 0;
  std::thread _acceptor;
  std::mutex _mutex;
  std::vector<int> _connections;
  std::vector<std::thread> _threads;
  std::atomic<uint64_t> _sent{0};
  std::atomic<uint64_t> _received{0};
  std::atomic<uint64_t> _fileRequests{0};
};

// ---------------------------------------------------------------------------------------------
// Bytes written, from /proc/self/io (every thread of the process, also those that ended).

struct Io {
  uint64_t wchar = 0;
  uint64_t writeBytes = 0;
};

Io readIo() {
  Io io;
  std::ifstream file("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (file >> name >> value) {
    if (name == "wchar:") io.wchar = value;
    if (name == "write_bytes:") io.writeBytes = value;
  }
  return io;
}

// Whether this kernel counts send() on a socket in wchar (write() on one it always does).
bool socketSendsCountInWchar() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return true;
  char bytes[4096] = {};
  const Io before = readIo();
  const ssize_t sent = send(pair[0], bytes, sizeof bytes, MSG_NOSIGNAL);
  const Io after = readIo();
  close(pair[0]);
  close(pair[1]);
  return sent > 0 && after.wchar - before.wchar >= static_cast<uint64_t>(sent);
}

void syncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  close(fd);
}

// The file system type (and source) of the mount `path` lies on.
std::string filesystemOf(const std::string& path) {
  std::error_code error;
  const std::string real = std::filesystem::canonical(path, error).string();
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line, best, bestType;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    fields >> id >> parent >> device >> root >> point;
    // Spaces and other odd characters of a mount point are written as octal escapes.
    std::string unescaped;
    for (size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        unescaped += static_cast<char>(std::strtol(point.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        unescaped += point[i];
      }
    }
    while (fields >> field && field != "-") {
    }
    std::string type, source;
    fields >> type >> source;
    const bool inside =
        unescaped == "/" || real == unescaped ||
        (real.compare(0, unescaped.size(), unescaped) == 0 && real[unescaped.size()] == '/');
    if (inside && unescaped.size() >= best.size()) {
      best = unescaped;
      bestType = type + " (" + source + ", mounted on " + unescaped + ")";
    }
  }
  return bestType.empty() ? "an unknown file system" : bestType;
}

// ---------------------------------------------------------------------------------------------
// One size's files: their keys, digests and URLs, and the manifests.

struct FileSet {
  Size size;
  std::string name;  // "5000x20KiB"
  std::string packageUrl;
  std::string localManifestPath;
  std::vector<std::string> keys;
  std::vector<std::string> md5s;
};

std::string manifestJson(const std::string& packageUrl, const std::string& manifestUrl,
                         const char* version, const FileSet* assets) {
  std::string json = "{\n  \"packageUrl\": \"" + packageUrl + "\",\n  \"remoteManifestUrl\": \"" +
                     manifestUrl + "\",\n  \"version\": \"" + version + "\",\n  \"assets\": {";
  if (assets != nullptr) {
    for (size_t i = 0; i < assets->keys.size(); ++i) {
      json += (i == 0 ? "\n    \"" : ",\n    \"") + assets->keys[i] + "\": {\"md5\": \"" +
              assets->md5s[i] + "\", \"size\": " + std::to_string(assets->size.bytes) + "}";
    }
  }
  json += "\n  },\n  \"searchPaths\": []\n}\n";
  return json;
}

bool prepareSet(FileSet* set, UpdateServer* server, const std::string& base,
                const std::string& folder, std::string* error) {
  const Size size = set->size;
  set->name = std::to_string(size.files) + "x" + std::to_string(size.bytes / 1024) + "KiB";
  set->packageUrl = base + "/pkg/" + std::to_string(size.bytes) + "/";
  std::string body;
  for (int i = 0; i < size.files; ++i) {
    set->keys.push_back(assetKey(i));
    stampBody(&body, server->block(), size.bytes, i);
    set->md5s.push_back(gale::extension::textMd5(body));
  }
  const std::string manifestPath = "/manifest/" + set->name + "/project.manifest";
  const std::string manifestUrl = base + manifestPath;
  server->addDocument(manifestPath, manifestJson(set->packageUrl, manifestUrl, "2", set));
  set->localManifestPath = folder + "local-" + set->name + ".manifest";
  std::ofstream local(set->localManifestPath, std::ios::binary);
  local << manifestJson(set->packageUrl, manifestUrl, "1", nullptr);
  local.close();
  if (!local) {
    *error = "cannot write " + set->localManifestPath;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The rounds.

struct Round {
  double seconds = -1;
  double syncSeconds = 0;  // the syncfs after the round (the bare side flushes nothing itself)
  int filesDone = 0;
  bool abandoned = false;
  double askedBytes = 0;  // wchar less the server's socket bytes (when counted there)
  double diskBytes = 0;   // write_bytes
};

struct Accounting {
  const UpdateServer* server;
  bool socketBytesInWchar;
  std::string tempFolder;
};

// Takes the io counters at the end of a side's round: after a syncfs of the temporary folder.
void finishAccounting(const Accounting& accounting, const Io& before, uint64_t socketBefore,
                      Round* round) {
  const Clock::time_point syncStart = Clock::now();
  syncFolder(accounting.tempFolder);
  round->syncSeconds = secondsSince(syncStart);
  const Io after = readIo();
  double asked = static_cast<double>(after.wchar - before.wchar);
  if (accounting.socketBytesInWchar)
    asked -= static_cast<double>(accounting.server->socketBytes() - socketBefore);
  round->askedBytes = asked;
  round->diskBytes = static_cast<double>(after.writeBytes - before.writeBytes);
}

const char* eventName(int code) {
  switch (code) {
    case EventAssetsManagerEx::ERROR_NO_LOCAL_MANIFEST:
      return "ERROR_NO_LOCAL_MANIFEST";
    case EventAssetsManagerEx::ERROR_DOWNLOAD_MANIFEST:
      return "ERROR_DOWNLOAD_MANIFEST";
    case EventAssetsManagerEx::ERROR_PARSE_MANIFEST:
      return "ERROR_PARSE_MANIFEST";
    case EventAssetsManagerEx::ALREADY_UP_TO_DATE:
      return "ALREADY_UP_TO_DATE";
    case EventAssetsManagerEx::ERROR_UPDATING:
      return "ERROR_UPDATING";
    case EventAssetsManagerEx::UPDATE_FINISHED:
      return "UPDATE_FINISHED";
    case EventAssetsManagerEx::UPDATE_FAILED:
      return "UPDATE_FAILED";
    case EventAssetsManagerEx::ERROR_DECOMPRESS:
      return "ERROR_DECOMPRESS";
    default:
      return "another event";
  }
}

// An update of `set` by a new manager into `storage` (`label` names it on stderr) that fetches
// `fetched` files: the first one into a fresh folder, or fetching again what a repair named. The
// assets it announced as updated go to `updated` (when given). False (said on stderr) when it
// ended any other way than UPDATE_FINISHED; an abandoned round is no failure.
bool hostRound(const FileSet& set, const std::string& label, int fetched,
               const std::string& storage, const Accounting& accounting, Round* round,
               std::vector<std::string>* updated = nullptr) {
  gale::Director* director = gale::Director::getInstance();
  gale::Scheduler* scheduler = director->getScheduler();
  gale::FileUtils* files = gale::FileUtils::getInstance();
  const std::vector<std::string> searchPaths = files->getSearchPaths();
  const Io before = readIo();
  const uint64_t socketBefore = accounting.server->socketBytes();

  auto* manager = new AssetsManagerEx(set.localManifestPath, storage);
  manager->setMaxConcurrentTask(kInFlight);
  int endCode = -1;
  std::string endMessage, firstAssetError;
  Clock::time_point start;
  auto pastLimit = [&] { return gInterrupted != 0 || secondsSince(start) > kRoundLimitSeconds; };
  // Downloads go on while the main thread is busy, so one pass of the queue may hold thousands of
  // results: the limit is also checked for each asset, and an update past it is let go of from
  // its own event (the manager keeps itself alive until its callback returns, then cancels the
  // rest).
  auto abandon = [&] {
    round->abandoned = true;
    round->filesDone = manager->getDownloadedFiles();
    manager->release();
    manager = nullptr;
  };
  auto* listener = EventListenerAssetsManagerEx::create(manager, [&](EventAssetsManagerEx* event) {
    const int code = event->getEventCode();
    switch (code) {
      case EventAssetsManagerEx::NEW_VERSION_FOUND:
      case EventAssetsManagerEx::UPDATE_PROGRESSION:
        return;
      case EventAssetsManagerEx::ASSET_UPDATED:
        if (updated != nullptr) updated->push_back(event->getAssetId());
        if (manager != nullptr && pastLimit()) abandon();
        return;
      case EventAssetsManagerEx::ERROR_UPDATING:
      case EventAssetsManagerEx::ERROR_DECOMPRESS:
        if (firstAssetError.empty())
          firstAssetError = event->getAssetId() + ": " + event->getMessage();
        return;
      default:
        if (endCode < 0) {
          endCode = code;
          endMessage = event->getMessage();
        }
    }
  });
  director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

  start = Clock::now();
  manager->update();
  while (endCode < 0 && manager != nullptr) {
    // A frame's update step: the scheduler, then what the network thread handed over.
    scheduler->update(0);
    gale::MainThread::runPosted();
    if (endCode < 0 && manager != nullptr && pastLimit()) abandon();
  }
  round->seconds = secondsSince(start);
  if (!round->abandoned) round->filesDone = fetched;

  director->getEventDispatcher()->removeEventListener(listener);
  if (manager != nullptr) manager->release();
  files->setSearchPaths(searchPaths);
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  finishAccounting(accounting, before, socketBefore, round);

  if (gInterrupted != 0) {
    std::fprintf(stderr, "hot_update_bench: interrupted\n");
    return false;
  }
  if (round->abandoned || endCode == EventAssetsManagerEx::UPDATE_FINISHED) return true;
  std::fprintf(stderr, "hot_update_bench: the update of %s ended with %s (%d): %s\n", label.c_str(),
               eventName(endCode), endCode, endMessage.c_str());
  if (!firstAssetError.empty())
    std::fprintf(stderr, "hot_update_bench: first asset error: %s\n", firstAssetError.c_str());
  return false;
}

size_t writeToFile(char* bytes, size_t size, size_t count, void* user) {
  return std::fwrite(bytes, 1, size * count, static_cast<std::FILE*>(user));
}

// The files `indices` of `set` through a bare libcurl multi loop, 4 at a time, into `folder`, then
// each file's digest checked. False (said on stderr, `label` naming the round) on any failure or
// past the round limit.
bool bareRound(CURLM* multi, const FileSet& set, const std::vector<int>& indices,
               const std::string& label, const std::string& folder, const Accounting& accounting,
               Round* round) {
  const Io before = readIo();
  const uint64_t socketBefore = accounting.server->socketBytes();
  struct Transfer {
    CURL* easy = nullptr;
    std::FILE* file = nullptr;
    int index = 0;
  };
  const int files = static_cast<int>(indices.size());
  int started = 0, finished = 0, failed = 0;
  std::string failure;
  std::set<Transfer*> live;
  auto end = [&](Transfer* t) {
    curl_multi_remove_handle(multi, t->easy);
    curl_easy_cleanup(t->easy);
    std::fclose(t->file);
    live.erase(t);
    delete t;
  };
  const Clock::time_point start = Clock::now();
  std::error_code error;
  std::set<std::string> folders;
  for (int index : indices) folders.insert(set.keys[index].substr(0, 3));
  for (const std::string& name : folders) std::filesystem::create_directories(folder + name, error);
  auto add = [&] {
    const int index = indices[started++];
    const std::string path = folder + set.keys[index];
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      ++failed;
      ++finished;
      if (failure.empty()) failure = "cannot open " + path;
      return;
    }
    auto* t = new Transfer{curl_easy_init(), file, index};
    live.insert(t);
    const std::string url = set.packageUrl + set.keys[index];
    curl_easy_setopt(t->easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t->easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t->easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(t->easy, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(t->easy, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(t->easy, CURLOPT_WRITEDATA, t->file);
    curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t);
    curl_multi_add_handle(multi, t->easy);
  };
  for (int i = 0; i < kInFlight && started < files; ++i) add();
  while (finished < files && secondsSince(start) < kBareLimitSeconds && gInterrupted == 0) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      if (message->data.result != CURLE_OK || status != 200) {
        ++failed;
        if (failure.empty())
          failure = set.keys[t->index] + ": " + curl_easy_strerror(message->data.result) +
                    ", status " + std::to_string(status);
      }
      end(t);
      ++finished;
      while (started < files && started - finished < kInFlight) add();
    }
    if (finished < files) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  if (finished < files && failure.empty())
    failure = gInterrupted != 0 ? "interrupted" : "the round passed its time limit";
  while (!live.empty()) end(*live.begin());
  for (int i = 0; i < files && failed == 0 && failure.empty(); ++i) {
    const int index = indices[i];
    if (gale::extension::fileMd5(folder + set.keys[index]) != set.md5s[index]) {
      ++failed;
      failure = "the MD5 digest of " + set.keys[index] + " does not match";
    }
  }
  round->seconds = secondsSince(start);
  round->filesDone = finished;
  finishAccounting(accounting, before, socketBefore, round);
  if (failure.empty()) return true;
  std::fprintf(stderr, "hot_update_bench: the bare loop of %s failed: %s\n", label.c_str(),
               failure.c_str());
  return false;
}

// Removes a round's folder and flushes the removal, so that the next round starts from a quiet
// disk.
void removeFolder(const std::string& folder, const std::string& tempFolder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  syncFolder(tempFolder);
}

// ---------------------------------------------------------------------------------------------
// Fetching again after a repair.

// The K files of N that a repair deletes, spread evenly over the folders (every second one for
// 2,500 of 5,000).
std::vector<int> repairIndices(int files, int again) {
  std::vector<int> indices;
  indices.reserve(static_cast<size_t>(again));
  for (int i = 0; i < again; ++i)
    indices.push_back(static_cast<int>(static_cast<int64_t>(i) * files / again));
  return indices;
}

// Deletes the files `indices` from the storage (whole, at version 2) and names their assets in its
// list of assets to fetch again, bound to the digest of its manifest's bytes as a finish binds it.
// Flushed after, so that the measured update starts from a quiet disk.
bool breakStorage(const FileSet& set, const std::vector<int>& indices, const std::string& storage,
                  const std::string& tempFolder, std::string* error) {
  for (int index : indices) {
    const std::string path = storage + set.keys[index];
    if (unlink(path.c_str()) != 0) {
      *error = "cannot delete " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  const std::string manifest = storage + AssetsManagerEx::kManifestFileName;
  const std::string digest = gale::extension::fileMd5(manifest);
  if (digest.empty()) {
    *error = "cannot read " + manifest;
    return false;
  }
  // The keys ("dNN/fNNNNN.bin") need no escaping in JSON.
  std::string json = "{\"manifest\": \"" + digest + "\", \"assets\": [";
  for (size_t i = 0; i < indices.size(); ++i)
    json += (i == 0 ? "\"" : ", \"") + set.keys[indices[i]] + "\"";
  json += "]}\n";
  const std::string path = storage + gale::extension::kRefetchFileName;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << json;
  file.close();
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  syncFolder(tempFolder);
  return true;
}

// Whether the storage holds every file of `set` with its digest and names nothing to fetch again
// for its manifest; *error says what is off otherwise.
bool storageWhole(const FileSet& set, const std::string& storage, std::string* error) {
  int off = 0;
  std::string first;
  for (int i = 0; i < set.size.files; ++i) {
    if (gale::extension::fileMd5(storage + set.keys[i]) == set.md5s[i]) continue;
    if (off++ == 0) first = set.keys[i];
  }
  if (off > 0) {
    *error = std::to_string(off) + " of the " + std::to_string(set.size.files) +
             " files are missing or not as the manifest says, the first " + first;
    return false;
  }
  const std::string digest = gale::extension::fileMd5(storage + AssetsManagerEx::kManifestFileName);
  const size_t named = gale::extension::assetsToRefetch(storage, digest).size();
  if (digest.empty() || named > 0) {
    *error = digest.empty()
                 ? "the storage has no manifest"
                 : "the storage still names " + std::to_string(named) + " asset(s) to fetch again";
    return false;
  }
  return true;
}

// Whether the update fetched exactly the files `indices` again: the assets it announced as
// updated, and the files the server sent meanwhile (`requests`).
bool fetchedExactly(const FileSet& set, const std::vector<int>& indices,
                    std::vector<std::string> updated, uint64_t requests, std::string* error) {
  std::vector<std::string> expected;
  for (int index : indices) expected.push_back(set.keys[index]);
  std::sort(expected.begin(), expected.end());
  std::sort(updated.begin(), updated.end());
  if (updated != expected) {
    std::vector<std::string> extra, missing;
    std::set_difference(updated.begin(), updated.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), updated.begin(), updated.end(),
                        std::back_inserter(missing));
    *error = "the update announced " + std::to_string(updated.size()) +
             " updated asset(s) for the " + std::to_string(expected.size()) +
             " to fetch again: " + std::to_string(extra.size()) + " not among them" +
             (extra.empty() ? "" : " (" + extra.front() + "...)") + ", " +
             std::to_string(missing.size()) + " of them not fetched" +
             (missing.empty() ? "" : " (" + missing.front() + "...)");
    return false;
  }
  if (requests != expected.size()) {
    *error = "the server sent " + std::to_string(requests) + " files for " +
             std::to_string(expected.size()) + " to fetch again";
    return false;
  }
  return true;
}

struct SetResult {
  std::vector<Round> host, bare;
  std::vector<double> ratios;
  bool stoppedEarly = false;  // a slow or abandoned host round ended the size's rounds
};

double medianOf(const std::vector<Round>& rounds, double Round::*field) {
  std::vector<double> values;
  for (const Round& round : rounds) values.push_back(round.*field);
  return values.empty() ? -1 : median(values);
}

// Bytes written as a multiple of the payload of the files each round finished (an abandoned
// round wrote for fewer files than the size's).
double medianPerPayload(const std::vector<Round>& rounds, double Round::*field, size_t fileBytes) {
  std::vector<double> values;
  for (const Round& round : rounds) {
    if (round.filesDone > 0)
      values.push_back(round.*field / (static_cast<double>(round.filesDone) * fileBytes));
  }
  return values.empty() ? -1 : median(values);
}

// "12.34x", or "-" when no round finished a file.
std::string multiple(const std::vector<Round>& rounds, double Round::*field, size_t fileBytes) {
  const double value = medianPerPayload(rounds, field, fileBytes);
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", value);
  return text;
}

bool parseSize(const char* text, Size* size) {
  int files = 0, kib = 0;
  char extra = 0;
  if (std::sscanf(text, "%dx%d%c", &files, &kib, &extra) != 2 || files <= 0 || files > 1000000 ||
      kib <= 0 || kib > 64 * 1024)
    return false;
  size->files = files;
  size->bytes = static_cast<size_t>(kib) * 1024;
  return true;
}

// Fetching `again` of the files of `size` again after a repair.
struct Repair {
  int again = 0;
  Size size;
};

// "K/FILESxKIB".
bool parseRepair(const char* text, Repair* repair) {
  int again = 0;
  Size size;
  const char* slash = std::strchr(text, '/');
  char extra = 0;
  if (slash == nullptr || std::sscanf(text, "%d/%c", &again, &extra) != 2 ||
      !parseSize(slash + 1, &size) || again <= 0 || again > size.files)
    return false;
  repair->again = again;
  repair->size = size;
  return true;
}

// Removes the folders that runs killed outright (their process is gone) left in `root`.
void removeAbandonedFolders(const std::filesystem::path& root) {
  const std::string prefix = "hot_update_bench_";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid <= 0 || !(kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

class TempFolder {
 public:
  explicit TempFolder(std::string path) : _path(std::move(path)) {
    std::error_code error;
    std::filesystem::create_directories(_path, error);
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(_path, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return _path; }

 private:
  std::string _path;
};

// The figures of one row that the summary lines use.
struct RowFigures {
  double hostPerFile = -1;  // ms per file fetched; -1 when no round finished a file
  double barePerFile = -1;
  bool abandoned = false;  // only an abandoned host round
};

// One row of the table: `label`, then the figures of `result`, whose rounds fetched `files` files
// of `fileBytes` bytes each.
RowFigures printRow(const std::string& label, int files, size_t fileBytes, const SetResult& result,
                    int rounds) {
  RowFigures figures;
  const Round& anyHost = result.host.front();
  const double bareSeconds = medianOf(result.bare, &Round::seconds);
  std::vector<double> bareSynced;
  for (const Round& round : result.bare) bareSynced.push_back(round.seconds + round.syncSeconds);
  figures.barePerFile = bareSeconds / files * 1e3;
  char hostText[32], ratioText[32], hostPerFileText[32];
  if (result.ratios.empty()) {
    figures.abandoned = true;
    // Only an abandoned round: the time it ran and the files it finished meanwhile.
    std::snprintf(hostText, sizeof hostText, ">%.0f", anyHost.seconds);
    std::snprintf(ratioText, sizeof ratioText, ">%.1f", anyHost.seconds / bareSeconds);
    if (anyHost.filesDone > 0) {
      figures.hostPerFile = anyHost.seconds / anyHost.filesDone * 1e3;
      std::snprintf(hostPerFileText, sizeof hostPerFileText, "%.3f*", figures.hostPerFile);
    } else {
      std::snprintf(hostPerFileText, sizeof hostPerFileText, "-");
    }
  } else {
    std::vector<double> finished;
    for (const Round& round : result.host)
      if (!round.abandoned) finished.push_back(round.seconds);
    const double hostSeconds = median(finished);
    figures.hostPerFile = hostSeconds / files * 1e3;
    std::snprintf(hostText, sizeof hostText, "%.2f", hostSeconds);
    std::snprintf(ratioText, sizeof ratioText, "%.2f", median(result.ratios));
    std::snprintf(hostPerFileText, sizeof hostPerFileText, "%.3f", figures.hostPerFile);
  }
  const std::string hostAsked = multiple(result.host, &Round::askedBytes, fileBytes);
  const std::string hostDisk = multiple(result.host, &Round::diskBytes, fileBytes);
  const std::string bareAsked = multiple(result.bare, &Round::askedBytes, fileBytes);
  const std::string bareDisk = multiple(result.bare, &Round::diskBytes, fileBytes);
  std::printf("%15s %4zuKiB %8s %8.2f %9.2f %10s %9s %9.3f %8s %8s %8s %8s\n", label.c_str(),
              fileBytes / 1024, hostText, bareSeconds, median(bareSynced), ratioText,
              hostPerFileText, figures.barePerFile, hostAsked.c_str(), hostDisk.c_str(),
              bareAsked.c_str(), bareDisk.c_str());
  if (result.stoppedEarly || result.host.size() < static_cast<size_t>(rounds))
    std::printf("%15s %s: %zu round(s) only (a host round past %.0f s)\n", "", label.c_str(),
                result.host.size(), kSlowRoundSeconds);
  return figures;
}

// Keeps a pair of rounds of a size in `result` and says on stderr how they went (`report`).
// False when the size's rounds end here: interrupted (*ok is then false), or a host round slow or
// abandoned.
bool keepRounds(const std::string& label, int roundIndex, int setRounds, bool report,
                const Round& host, const Round& bare, SetResult* result, bool* ok) {
  if (gInterrupted != 0) {
    std::fprintf(stderr, "hot_update_bench: interrupted\n");
    *ok = false;
    return false;
  }
  result->host.push_back(host);
  result->bare.push_back(bare);
  if (!host.abandoned) result->ratios.push_back(host.seconds / bare.seconds);
  if (report)
    std::fprintf(stderr,
                 "hot_update_bench: %s round %d: host %.2f s%s, bare %.2f s (+ %.2f s syncfs)\n",
                 label.c_str(), roundIndex + 1, host.seconds, host.abandoned ? " (abandoned)" : "",
                 bare.seconds, bare.syncSeconds);
  if (!host.abandoned && host.seconds <= kSlowRoundSeconds) return true;
  result->stoppedEarly = roundIndex + 1 < setRounds;
  if (result->stoppedEarly)
    std::fprintf(stderr,
                 "hot_update_bench: %s: a host round took %.0f s%s: no more rounds of this size\n",
                 label.c_str(), host.seconds, host.abandoned ? " and was abandoned" : "");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  std::vector<Size> sizes;
  std::vector<Repair> repairs;
  for (int i = 1; i < argc; ++i) {
    Size size;
    Repair repair;
    if (parseSize(argv[i], &size)) {
      sizes.push_back(size);
    } else if (parseRepair(argv[i], &repair)) {
      repairs.push_back(repair);
    } else if (std::atoi(argv[i]) > 0 && std::strpbrk(argv[i], "x/") == nullptr) {
      rounds = std::atoi(argv[i]);
    } else {
      std::fprintf(stderr, "usage: hot_update_bench [ROUNDS] [FILESxKIB | K/FILESxKIB]...\n");
      return 2;
    }
  }
  if (sizes.empty() && repairs.empty()) {
    sizes = {{1000, 20 * 1024}, {5000, 20 * 1024}, {500, 200 * 1024}, {20000, 5 * 1024}};
    repairs = {{2500, {5000, 20 * 1024}}};
  }
  const Size warmUp{40, 1024};

  std::error_code error;
  std::filesystem::path tempRoot = std::filesystem::temp_directory_path(error);
  if (error || tempRoot.is_relative()) tempRoot = "/tmp";
  removeAbandonedFolders(tempRoot);
  // Ctrl-C, a kill or a closed output pipe ends the run through its clean-up (a second signal
  // ends it at once).
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  TempFolder temp((tempRoot / ("hot_update_bench_" + std::to_string(getpid()))).string() + "/");
  const std::string& folder = temp.path();
  std::filesystem::create_directories(folder + "writable/", error);

  size_t largest = warmUp.bytes;
  for (const Size& size : sizes) largest = std::max(largest, size.bytes);
  for (const Repair& repair : repairs) largest = std::max(largest, repair.size.bytes);
  UpdateServer server;
  if (!server.openPort(largest)) {
    std::fprintf(stderr, "hot_update_bench: the loopback server did not start\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // The first updates (the warm-up first), then the repairs' sets; a set of the same size as
  // another serves the same manifest.
  std::vector<FileSet> sets(1 + sizes.size() + repairs.size());
  sets[0].size = warmUp;
  for (size_t i = 0; i < sizes.size(); ++i) sets[1 + i].size = sizes[i];
  for (size_t i = 0; i < repairs.size(); ++i) sets[1 + sizes.size() + i].size = repairs[i].size;
  for (FileSet& set : sets) {
    std::string problem;
    if (!prepareSet(&set, &server, base, folder, &problem)) {
      std::fprintf(stderr, "hot_update_bench: %s\n", problem.c_str());
      return 1;
    }
  }
  server.run();
  const size_t firstRepair = 1 + sizes.size();
  auto repairLabel = [&](size_t p) {
    return std::to_string(repairs[p].again) + "/" + std::to_string(repairs[p].size.files) +
           " again";
  };

  const Accounting accounting{&server, socketSendsCountInWchar(), folder};
  const std::string filesystem = filesystemOf(folder);
  std::vector<SetResult> results(sets.size());
  bool ok = true;
  {
    QuietStdout quiet;
    gale::FileUtils::getInstance()->setWritablePath(folder + "writable/");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    int storageNumber = 0;
    // The warm-up set first (not reported): libcurl, the engine's network thread, the page cache
    // of the code.
    for (size_t s = 0; s < firstRepair && ok; ++s) {
      const FileSet& set = sets[s];
      SetResult& result = results[s];
      const int setRounds = s == 0 ? 1 : rounds;
      std::vector<int> all(static_cast<size_t>(set.size.files));
      for (int i = 0; i < set.size.files; ++i) all[static_cast<size_t>(i)] = i;
      for (int r = 0; r < setRounds && ok; ++r) {
        const std::string number = std::to_string(storageNumber++);
        const std::string storage = folder + "host-" + number + "/";
        const std::string bareFolder = folder + "bare-" + number + "/";
        Round host, bare;
        ok = hostRound(set, set.name, set.size.files, storage, accounting, &host);
        removeFolder(storage, folder);
        if (!ok) break;
        ok = bareRound(multi, set, all, set.name, bareFolder, accounting, &bare);
        removeFolder(bareFolder, folder);
        if (!ok) break;
        if (!keepRounds(set.name, r, setRounds, s > 0, host, bare, &result, &ok)) break;
      }
    }
    // Fetching again after a repair: each size's storage is brought to version 2 once (not
    // reported), then each round deletes K of its files, names them and repairs it.
    for (size_t s = firstRepair; s < sets.size() && ok; ++s) {
      const FileSet& set = sets[s];
      const std::string label = repairLabel(s - firstRepair);
      const std::string longLabel =
          std::to_string(repairs[s - firstRepair].again) + " of " + set.name + " again";
      const std::vector<int> indices =
          repairIndices(set.size.files, repairs[s - firstRepair].again);
      SetResult& result = results[s];
      const std::string storage = folder + "repair-" + std::to_string(storageNumber++) + "/";
      std::string problem;
      Round setup;
      ok = hostRound(set, set.name + " (the setup of " + longLabel + ")", set.size.files, storage,
                     accounting, &setup);
      if (ok && setup.abandoned) {
        problem = "the first update that sets up the storage passed its time limit";
        ok = false;
      }
      if (ok && !storageWhole(set, storage, &problem)) {
        problem = "after the first update: " + problem;
        ok = false;
      }
      for (int r = 0; r < rounds && ok; ++r) {
        if (!breakStorage(set, indices, storage, folder, &problem)) {
          ok = false;
          break;
        }
        Round host, bare;
        std::vector<std::string> updated;
        const uint64_t requestsBefore = server.fileRequests();
        ok = hostRound(set, longLabel, static_cast<int>(indices.size()), storage, accounting, &host,
                       &updated);
        if (!ok) break;
        if (!host.abandoned && (!fetchedExactly(set, indices, std::move(updated),
                                                server.fileRequests() - requestsBefore, &problem) ||
                                !storageWhole(set, storage, &problem))) {
          problem = "round " + std::to_string(r + 1) + ": " + problem;
          ok = false;
          break;
        }
        const std::string bareFolder = folder + "bare-" + std::to_string(storageNumber++) + "/";
        ok = bareRound(multi, set, indices, longLabel, bareFolder, accounting, &bare);
        removeFolder(bareFolder, folder);
        if (!ok) break;
        if (!keepRounds(longLabel, r, rounds, true, host, bare, &result, &ok)) break;
      }
      if (!problem.empty())
        std::fprintf(stderr, "hot_update_bench: %s: %s\n", longLabel.c_str(), problem.c_str());
      removeFolder(storage, folder);
    }
    curl_multi_cleanup(multi);
    curl_global_cleanup();
    gale::Director::destroyInstance();
  }
  server.stop();
  if (!ok) return 1;

  std::printf(
      "hot_update_bench: hot updates (AssetsManagerEx, %d downloads at once) against a bare "
      "libcurl multi loop (%d in flight) + the MD5 digest of each file, alternating rounds (up to "
      "%d per size)\n",
      kInFlight, kInFlight, rounds);
  if (!sizes.empty())
    std::printf(
        "N: a first update, version 1 -> 2, of N files into an empty storage (the bare loop "
        "fetches the N)\n");
  if (!repairs.empty())
    std::printf(
        "K/N again: K of the N files of a storage at version 2 deleted and named in %s, then a "
        "new manager's update fetching exactly those K again (the bare loop fetches the K)\n",
        gale::extension::kRefetchFileName);
  std::printf("files written on %s\n", filesystem.c_str());
  std::printf("%15s %7s %8s %8s %9s %10s %9s %9s %8s %8s %8s %8s\n", "files", "size", "host s",
              "bare s", "bare+sync", "host/bare", "host ms/f", "bare ms/f", "host wr", "host dsk",
              "bare wr", "bare dsk");
  double firstHostPerFile = -1, firstBarePerFile = -1, lastHostPerFile = -1, lastBarePerFile = -1;
  int firstFiles = 0, lastFiles = 0;
  bool anyAbandoned = false;
  for (size_t s = 1; s < sets.size(); ++s) {
    const FileSet& set = sets[s];
    const bool repair = s >= firstRepair;
    const int files = repair ? repairs[s - firstRepair].again : set.size.files;
    const RowFigures figures =
        printRow(repair ? repairLabel(s - firstRepair) : std::to_string(files), files,
                 set.size.bytes, results[s], rounds);
    anyAbandoned = anyAbandoned || figures.abandoned;
    if (repair) continue;
    // The first size given is the reference of the time per file (1,000 files by default).
    if (s == 1) {
      firstFiles = files;
      firstHostPerFile = figures.hostPerFile;
      firstBarePerFile = figures.barePerFile;
    }
    if (files > lastFiles) {
      lastFiles = files;
      lastHostPerFile = figures.hostPerFile;
      lastBarePerFile = figures.barePerFile;
    }
  }
  std::printf(
      "seconds: medians of the rounds; host/bare: median of the rounds' ratios; bare+sync: the "
      "bare loop and a syncfs after it (the update flushes what it wrote before it finishes); "
      "ms/f: per file fetched\n");
  std::printf(
      "wr: bytes the process asked to write (/proc/self/io wchar%s), dsk: bytes that reached the "
      "block layer (write_bytes after a syncfs; data pages only, not the file system's journal%s); "
      "both as a multiple of the payload of the files fetched (files x size, K x size again)\n",
      accounting.socketBytesInWchar ? " less the loopback server's socket bytes" : "",
      filesystem.rfind("tmpfs", 0) == 0 ? "; always 0 on tmpfs" : "");
  if (lastFiles != firstFiles && firstHostPerFile > 0 && lastHostPerFile > 0)
    std::printf("ms per file at %d files / at %d files: host %.2fx, bare %.2fx\n", lastFiles,
                firstFiles, lastHostPerFile / firstHostPerFile, lastBarePerFile / firstBarePerFile);
  if (anyAbandoned)
    std::printf(
        "*: an abandoned round (past %.0f s): its time and bytes over the files it finished\n",
        kRoundLimitSeconds);
  return 0;
}
