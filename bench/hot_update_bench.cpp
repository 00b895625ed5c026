// Benchmark of hot updates (a program, not a test): N files in 50 folders (or as many as a size
// names) served by a loopback HTTP server of this program, every manifest as compact JSON.
//
// A first update:
//   (a) through gale::extension::AssetsManagerEx, from an empty local manifest of version 1 to a
//       remote manifest of version 2 listing the N files, 4 downloads at once
//       (setMaxConcurrentTask(4)), in the host's game loop at a pace (see "The game loop");
//       timed from update() to UPDATE_FINISHED, each round into a fresh storage folder, next to
//   (b) a bare libcurl multi loop fetching the same URLs 4 at a time into a folder, then the MD5
//       digest of each file read back once (the engine's own fileMd5) checked against the
//       manifest's.
//   Its peak memory (host side): before each round the heap's free memory goes back to the system
//   (malloc_trim) and the process's peak resident set is reset ("5" to /proc/self/clear_refs);
//   the resident set just before the manager is made (VmRSS: the process as an empty game would
//   be) is the baseline, the peak (VmHWM) is read right after UPDATE_FINISHED; the median of peak
//   less baseline, in MB and in KB per asset. Where clear_refs cannot be written the peak is the
//   process's since its start: an upper bound, and the output says so.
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
// A one-file patch ("patch 1/N"): a storage brought to version 2 by a first update of N files (a
// setup round, not reported); the server also serves a manifest of version 3 that differs from
// version 2 in one file in the middle (another body, so another digest) and a version file of
// version 3, both at the URLs the manifest of version 2 names. Each round:
//   (a) a new AssetsManagerEx on that storage with a local manifest of version 1 that names the
//       version file: it takes the storage's newer manifest of version 2, fetches the version file,
//       the manifest of version 3 and the changed file; it must end with UPDATE_FINISHED having
//       fetched exactly that file (the assets it announced, the files the server sent), with the
//       storage's project.manifest at version 3 and the file with its new digest, or the run
//       fails; timed from making the manager (which reads the stored manifest) to
//       UPDATE_FINISHED, next to
//   (b) a lean client on the same storage at version 2: the stored project.manifest read and
//       parsed (rapidjson), the version file, the served manifest and the changed file(s) fetched
//       on one keep-alive libcurl handle, the two manifests' assets compared by MD5, each changed
//       file written beside its place, its digest checked (fileMd5) and renamed into place, the
//       served manifest's text written as the new project.manifest (a temporary file, renamed),
//       then one syncfs of the storage's file system.
//   Before each side's round (not timed) the storage is put back to version 2 as the setup left
//   it: its project.manifest, the changed file and its ".update*" files.
// The game loop: every host round (a setup's too) runs in gale::Application::run(), the host's own
// main loop, with a view without a window system (its wait between frames is the loop's headless
// wait for a wake-up) and frames on the clock at the director's animation interval, set as a game
// sets it: 1/60 s, or 1/FPS for a first update given with a pace (SIZE/FPS). So the update sees
// what a game sees: results reach it in a frame (the main-thread queue, after the scheduler) or,
// for prompt functions, when the loop's wait wakes between frames; nothing else runs. With
// SIZE/FPS+MSms every frame of the round also spends MS ms of main-thread work (a per-frame
// callback that busy-waits: a busy scene). Repairs and patches run at 60. The sequence of rounds
// runs on a thread of its own that waits while the loop runs a host round: the loop's pass
// handler starts the round between two frames (a new manager and its update()), abandons it past
// its limit, and lets go of it at the pass after its end event; the bare side, setups and checks
// then run on that thread while the loop idles at 60 frames a second.
// The game's callbacks: with SIZE/FPS+verifyMSms the manager's verify callback (setVerifyCallback)
// is a C++ callback that busy-waits MS ms on each call and accepts the file; with
// SIZE/FPS+listenerMSms a listener of the manager's events (an EventListenerAssetsManagerEx after
// the round's own) busy-waits MS ms on each ASSET_UPDATED event; both run once per file, or the
// run fails. Such a round is measured against its callbacks' own time (each call timed, summed
// over the round) instead of the bare loop, which has no callbacks: it has no bare side.
// Frames (every host round): the director's frames from update() to the end event.
// The longest frame (every host round): the longest single step of the main thread from update()
// to the end event, each timed on its own: update() (and, for a patch, making the manager); each
// director frame, from its before-update event to its after-draw event (the scheduler with the
// busy scene, the main-thread queue where results arrive, the drawing); and each stretch of work
// the loop runs between frames, from the moment its wait wakes (the view's waitEvents returns) to
// its next wait, the next frame's before-update event or the next pass, whichever comes first
// (the prompt functions, with whatever of the update runs in them, its finish included when it
// runs there). The loop's wait itself is never counted. The round's longest, in ms, is the longest
// frame a game would see during the update; the median of the rounds'.
// The longest gap (every host row, in a table of its own after the main one): the longest time
// from the start of one director frame (its before-update event) to the start of the next, as a
// player sees the frames, from update() (making the manager, for a patch) to the pass of the loop
// that lets go of the round after its end event, those two counting as frame starts: a stall
// before the first frame or after the last one counts too; the median of the rounds'. Beside it,
// for a round with the game's callbacks, their own time (median of the rounds') and the update's
// time over it (median of the rounds' ratios), with a goal line: at most 1.25x, and at 60 frames a
// second no gap over 100 ms.
// Both kinds in alternating rounds against the same server. Reported for each size: the median
// seconds of each side, the median of the rounds' ratios, milliseconds per file fetched, the
// served manifest's bytes, and the bytes each side wrote as a multiple of the payload it fetched
// (files x size, K x size for a repair, the served manifest and the changed file for a patch):
// the bytes the process asked to write (/proc/self/io wchar, less the server's socket bytes when
// this kernel counts them there) and the bytes that reached the block layer (write_bytes, read
// after a syncfs of the temporary folder; 0 on tmpfs, which the output then says).
//
// Usage: hot_update_bench [ROUNDS (3)] [SIZE[/PACE] | K/SIZE | patch:SIZE]...
//   SIZE is FILESxBYTES[@FOLDERS]: FILES files of BYTES each in FOLDERS folders (50 when not
//   given), BYTES in KiB ("20" or "20K") or in bytes ("48B"). SIZE: a first update of its files;
//   K/SIZE: fetching K of them again after a repair; patch:SIZE: the one-file patch of a storage
//   of its files. PACE is FPS[+MSms][+verifyMSms][+listenerMSms] (the parts after FPS in any
//   order, each at most once): a first update's frames a second (1 to 240; 60 when not given),
//   the milliseconds (1 to 1000) of busy main-thread work in each of its frames, in each call of
//   its verify callback and in its listener on each ASSET_UPDATED event: SIZE/60 (as SIZE),
//   SIZE/20, SIZE/60+30ms, SIZE/60+verify10ms, SIZE/20+verify10ms, SIZE/60+listener10ms,
//   SIZE/60+30ms+verify10ms. Default: 1000x20 5000x20 500x200 20000x5 2500/5000x20; sizes given on
//   the command line replace all of these. The time per file of the first update with the most
//   files is compared with that of the first one given (20,000 files against 1,000 by default),
//   first updates with the game's callbacks left out.
//   Examples: hot_update_bench 1 1000x48B@200 patch:2000x2@200; hot_update_bench 5 2500/5000x20;
//   hot_update_bench 3 20000x2@200/20 20000x2@200/60+30ms;
//   hot_update_bench 1 2000x2/60+verify10ms 400x2/60+verify50ms 2000x2/60+listener10ms 2000x2
// A host round that takes longer than 60 s is the last of its size; one still running after
// 90 s is abandoned (and measured over the files it finished). Everything is written below a
// temporary folder ($TMPDIR or /tmp) that is removed at the end, also after Ctrl-C or SIGTERM
// (the round under way stops); the engine's writable path is a folder in it too.
#include <curl/curl.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "bench/bench_util.h"
#include "bench/loopback_server.h"
#include "engine/base/Director.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Scheduler.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEvents.h"
#include "engine/extensions/AssetsManagerEx.h"
#include "engine/extensions/ManifestAsset.h"
#include "engine/extensions/UpdateFinish.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"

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

// Set by SIGINT or SIGTERM: the round under way stops and the run ends, its folder removed. Read by
// the game loop and the bench thread; lock-free, so the signal handler may set it.
std::atomic<int> gInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

void onSignal(int) { gInterrupted = 1; }

struct Size {
  int files = 0;
  size_t bytes = 0;  // per file
  int folders = kFolders;
};

// "dNN/fNNNNN.bin", file NNNNN in folder NNNNN % folders; wider numbers past 100 folders or
// 100,000 files.
std::string assetKey(const Size& size, int index) {
  char key[32];
  if (size.folders > 100 || size.files > 100000)
    std::snprintf(key, sizeof key, "d%03d/f%06d.bin", index % size.folders, index);
  else
    std::snprintf(key, sizeof key, "d%02d/f%05d.bin", index % size.folders, index);
  return key;
}

// "20KiB" or "48B", with "@200" when the folders are not the default's.
std::string sizeText(const Size& size) {
  std::string text = size.bytes % 1024 == 0 ? std::to_string(size.bytes / 1024) + "KiB"
                                            : std::to_string(size.bytes) + "B";
  if (size.folders != kFolders) text += "@" + std::to_string(size.folders);
  return text;
}

// The frames a host round runs in: the animation interval a game sets, and the main-thread work
// each frame does besides (a busy scene: a per-frame callback that busy-waits). And what a game's
// own callbacks cost per file: a verify callback that busy-waits on each call, a listener that
// busy-waits on each ASSET_UPDATED event.
struct Pace {
  int framesPerSecond = 60;
  int busyMs = 0;
  int verifyMs = 0;
  int listenerMs = 0;

  // The game's callbacks cost something per file: the update is then measured against their own
  // time rather than against the bare loop, which has no such callbacks.
  bool hasCallbacks() const { return verifyMs > 0 || listenerMs > 0; }
};

// "60", "20", "60+30ms", "60+verify10ms", "60+30ms+listener10ms".
std::string paceText(const Pace& pace) {
  std::string text = std::to_string(pace.framesPerSecond);
  if (pace.busyMs > 0) text += "+" + std::to_string(pace.busyMs) + "ms";
  if (pace.verifyMs > 0) text += "+verify" + std::to_string(pace.verifyMs) + "ms";
  if (pace.listenerMs > 0) text += "+listener" + std::to_string(pace.listenerMs) + "ms";
  return text;
}

// ---------------------------------------------------------------------------------------------
// The files: one block of pseudo-random bytes, each file its first `bytes` with its own index
// stamped in front, so every file has a digest of its own. A revised file (the one a patch
// changes) has another stamp.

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

void stampBody(std::string* body, const std::string& block, size_t bytes, int index,
               bool revised = false) {
  body->assign(block, 0, bytes);
  char stamp[16];
  const int length = revised ? std::snprintf(stamp, sizeof stamp, "~%07d", index)
                             : std::snprintf(stamp, sizeof stamp, "%08d", index);
  body->replace(0, std::min(static_cast<size_t>(length), bytes), stamp,
                std::min(static_cast<size_t>(length), bytes));
}

// ---------------------------------------------------------------------------------------------
// A keep-alive HTTP/1.1 server on 127.0.0.1, one thread per connection: the manifests by their
// paths, and the files made from the block, "/pkg/BYTES/FOLDERS/dNN/fNNNNN.bin" (file NNNNN of
// BYTES in folder NNNNN % FOLDERS) and "/pkg/BYTES/FOLDERS/cCHANGED/dNN/fNNNNN.bin" (the same
// files, file CHANGED revised: a patched package). It counts the bytes it sends and receives:
// both are socket writes of this process.

struct FilePath {
  size_t bytes = 0;
  int folders = 0;
  int changed = -1;  // the revised file of a patched package
  int folder = -1;
  int index = -1;
};

// The parts of a file's path; false for any other path.
bool parseFilePath(const std::string& path, FilePath* file) {
  const int length = static_cast<int>(path.size());
  int used = 0;
  if (std::sscanf(path.c_str(), "/pkg/%zu/%d/c%d/d%d/f%d.bin%n", &file->bytes, &file->folders,
                  &file->changed, &file->folder, &file->index, &used) == 5 &&
      used == length)
    return true;
  file->changed = -1;
  used = 0;
  return std::sscanf(path.c_str(), "/pkg/%zu/%d/d%d/f%d.bin%n", &file->bytes, &file->folders,
                     &file->folder, &file->index, &used) == 4 &&
         used == length;
}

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
    FilePath file;
    const std::string* content = nullptr;
    auto document = _documents.find(path);
    if (document != _documents.end()) {
      content = &document->second;
    } else if (parseFilePath(path, &file) && file.bytes > 0 && file.bytes <= _block.size() &&
               file.folders > 0 && file.index >= 0 && file.folder == file.index % file.folders) {
      stampBody(body, _block, file.bytes, file.index, file.index == file.changed);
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
  Pace pace;         // a first update's
  std::string name;  // "5000x20KiB", "92000x48B@200"
  std::string id;    // the name in URLs and file names: "5000x20480-50"
  std::string packageUrl;
  std::string localManifestPath;
  size_t manifestBytes = 0;  // the served manifest's
  std::vector<std::string> keys;
  std::vector<std::string> md5s;
};

// Where a manifest says its package, the next manifest and the next version file are (no version
// file when empty).
struct ManifestUrls {
  std::string package;
  std::string manifest;
  std::string version;
};

// The fields of a manifest before its assets; closed, the whole of a version file.
std::string manifestHead(const ManifestUrls& urls, const char* version) {
  std::string json =
      "{\"packageUrl\":\"" + urls.package + "\",\"remoteManifestUrl\":\"" + urls.manifest + "\"";
  if (!urls.version.empty()) json += ",\"remoteVersionUrl\":\"" + urls.version + "\"";
  return json + ",\"version\":\"" + version + "\"";
}

// A manifest as servers send it: compact, sizes as integers. The keys need no escaping.
std::string manifestJson(const ManifestUrls& urls, const char* version, const FileSet* assets) {
  std::string json = manifestHead(urls, version) + ",\"assets\":{";
  if (assets != nullptr) {
    const std::string size = std::to_string(assets->size.bytes);
    for (size_t i = 0; i < assets->keys.size(); ++i) {
      if (i > 0) json += ',';
      json += '"';
      json += assets->keys[i];
      json += "\":{\"md5\":\"";
      json += assets->md5s[i];
      json += "\",\"size\":";
      json += size;
      json += '}';
    }
  }
  return json + "},\"searchPaths\":[]}";
}

bool readFile(const std::string& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  *bytes = text.str();
  return static_cast<bool>(file);
}

// Replaces `path` whole: a temporary file beside it, renamed over it.
bool replaceFile(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string temporary = path + ".tmp";
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  file << bytes;
  file.close();
  if (!file || std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

// The keys, digests, name and package URL of the files of `set->size`.
void makeFiles(FileSet* set, const UpdateServer& server, const std::string& base) {
  const Size size = set->size;
  set->name = std::to_string(size.files) + "x" + sizeText(size);
  set->id = std::to_string(size.files) + "x" + std::to_string(size.bytes) + "-" +
            std::to_string(size.folders);
  set->packageUrl =
      base + "/pkg/" + std::to_string(size.bytes) + "/" + std::to_string(size.folders) + "/";
  std::string body;
  for (int i = 0; i < size.files; ++i) {
    set->keys.push_back(assetKey(size, i));
    stampBody(&body, server.block(), size.bytes, i);
    set->md5s.push_back(gale::extension::textMd5(body));
  }
}

// A first update's (or a repair's) set: its manifest of version 2 served, a local manifest of
// version 1 naming it written. A set of the same size as another serves the same manifest.
bool prepareSet(FileSet* set, UpdateServer* server, const std::string& base,
                const std::string& folder, std::string* error) {
  makeFiles(set, *server, base);
  const std::string manifestPath = "/manifest/" + set->id + "/project.manifest";
  const ManifestUrls urls{set->packageUrl, base + manifestPath, ""};
  std::string served = manifestJson(urls, "2", set);
  set->manifestBytes = served.size();
  server->addDocument(manifestPath, std::move(served));
  set->localManifestPath = folder + "local-" + set->id + ".manifest";
  return replaceFile(set->localManifestPath, manifestJson(urls, "1", nullptr), error);
}

// A one-file patch: `setup` (version 2, which its first update brings the storage to) and
// `next` (version 3: the same files, `changed` revised).
struct Patch {
  FileSet setup;
  FileSet next;
  int changed = 0;
  std::string localManifestPath;  // version 1, naming the version file of version 3
};

// The documents of `patch` (its setup's size set) served, its local manifests written. A server
// publishes a new version at the URLs the last one names; here each version has URLs of its own,
// so that version 2 stays there for the setup: the manifest of version 2 names those of
// version 3, which the storage's manifest then names too.
bool preparePatch(Patch* patch, UpdateServer* server, const std::string& base,
                  const std::string& folder, std::string* error) {
  FileSet* setup = &patch->setup;
  makeFiles(setup, *server, base);
  const std::string root = "/manifest/patch-" + setup->id + "/";
  patch->changed = setup->size.files / 2;
  const ManifestUrls next{setup->packageUrl + "c" + std::to_string(patch->changed) + "/",
                          base + root + "3/project.manifest", base + root + "3/version.manifest"};
  std::string served = manifestJson({setup->packageUrl, next.manifest, next.version}, "2", setup);
  setup->manifestBytes = served.size();
  server->addDocument(root + "2/project.manifest", std::move(served));
  setup->localManifestPath = folder + "local-patch-" + setup->id + "-setup.manifest";
  if (!replaceFile(
          setup->localManifestPath,
          manifestJson({setup->packageUrl, base + root + "2/project.manifest", ""}, "1", nullptr),
          error))
    return false;

  patch->next = *setup;
  patch->next.packageUrl = next.package;
  std::string body;
  stampBody(&body, server->block(), setup->size.bytes, patch->changed, true);
  patch->next.md5s[static_cast<size_t>(patch->changed)] = gale::extension::textMd5(body);
  served = manifestJson(next, "3", &patch->next);
  patch->next.manifestBytes = served.size();
  server->addDocument(root + "3/project.manifest", std::move(served));
  server->addDocument(root + "3/version.manifest", manifestHead(next, "3") + "}");
  patch->localManifestPath = folder + "local-patch-" + setup->id + ".manifest";
  return replaceFile(patch->localManifestPath,
                     manifestJson({setup->packageUrl, next.manifest, next.version}, "1", nullptr),
                     error);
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
  double peakBytes = -1;  // the peak resident set above the one before the manager, when measured
  bool peakUpperBound = false;  // the peak could not be reset: the process's since its start
  double longestFrameMs = -1;   // the host's longest step on the main thread
  int frames = -1;              // the director's frames from update() to the end event
  double longestGapMs = -1;     // the host's longest time from one frame's start to the next
  // The game's callbacks (a pace with a per-file cost): the time they took themselves and their
  // calls.
  double verifySeconds = 0;
  int verifyCalls = 0;
  double listenerSeconds = 0;
  int listenerCalls = 0;

  double callbackSeconds() const { return verifySeconds + listenerSeconds; }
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

// Gives the heap's free memory back to the system, then makes the process's peak resident set its
// current one (Linux: "5" to /proc/self/clear_refs). False when the peak cannot be reset.
bool resetPeakMemory() {
  malloc_trim(0);
  const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  const bool reset = fd >= 0 && write(fd, "5", 1) == 1;
  if (fd >= 0) close(fd);
  return reset;
}

// A figure of /proc/self/status in bytes ("VmRSS:", "VmHWM:"), -1 when it is not there.
double statusBytes(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    double kib = 0;
    if (field == name && status >> kib) return kib * 1024;
  }
  return -1;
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

// ---------------------------------------------------------------------------------------------
// Host rounds in the game loop. The rounds' sequence runs on a thread of its own (the bench
// thread); each host round is handed to the main thread, where gale::Application::run() runs
// frames at the round's pace as a game's loop does, and the bench thread waits until it ended.

// What a host round does beyond its update.
struct HostOptions {
  std::vector<std::string>* updated = nullptr;  // receives the assets announced as updated
  // Timed from making the manager (which reads the storage's manifest), not from update().
  bool fromConstructor = false;
  bool peakMemory = false;  // Round::peakBytes measured
  Pace pace;
};

// A host round: what the bench thread asks for, and what the loop hands back.
struct HostRequest {
  std::string localManifest;
  std::string storage;
  int fetched = 0;
  HostOptions options;

  Round round;  // its time, frames, longest step, peak memory, files done
  Io ioBefore;
  uint64_t socketBefore = 0;
  int endCode = -1;
  std::string endMessage;
  std::string firstAssetError;
};

// The main thread's steps during a host round: update() (and making the manager, for a patch),
// each director frame from its before-update event to its after-draw event, and each stretch of
// work between frames, from the end of a wait of the loop (the view's waitEvents) to the next
// wait, the next frame's start or the next pass of the loop, whichever comes first. The loop's
// waits are never counted. And the gaps between frames as a player sees them: from one frame's
// start (its before-update event) to the next one's, the round's start (`from`) counting as the
// first and the pass that lets go of the round as the last, so that a stall before the first
// frame or after the last one counts too. Main thread only.
class StepClock {
 public:
  // The round's update begins (it began at `from`): the frames, the longest step and the gaps
  // count from here.
  void open(Clock::time_point from) {
    _open = true;
    _frames = 0;
    _longest = 0;
    _gapsOpen = true;
    _lastFrameStart = from;
    _longestGap = 0;
  }
  // The round ended: no new frame or stretch counts; the one under way still ends and counts.
  // Gaps count on to closeGaps().
  void close() { _open = false; }
  // The round is let go of: the time since the last frame's start is the last gap.
  void closeGaps() {
    if (!_gapsOpen) return;
    _gapsOpen = false;
    _longestGap = std::max(_longestGap, secondsSince(_lastFrameStart));
  }
  void addStep(double seconds) { _longest = std::max(_longest, seconds); }

  void frameStarted() {
    endStretch();
    if (_gapsOpen) {
      const Clock::time_point now = Clock::now();
      _longestGap =
          std::max(_longestGap, std::chrono::duration<double>(now - _lastFrameStart).count());
      _lastFrameStart = now;
    }
    if (!_open) return;
    ++_frames;
    _inFrame = true;
    _frameStart = Clock::now();
  }
  void frameEnded() {
    if (!_inFrame) return;
    _inFrame = false;
    addStep(secondsSince(_frameStart));
  }
  void waitStarted() { endStretch(); }
  void waitEnded() {
    if (!_open) return;
    _inStretch = true;
    _stretchStart = Clock::now();
  }
  void passStarted() { endStretch(); }

  int frames() const { return _frames; }
  double longestSeconds() const { return _longest; }
  double longestGapSeconds() const { return _longestGap; }

 private:
  void endStretch() {
    if (!_inStretch) return;
    _inStretch = false;
    addStep(secondsSince(_stretchStart));
  }

  bool _open = false;
  bool _inFrame = false;
  bool _inStretch = false;
  bool _gapsOpen = false;
  int _frames = 0;
  double _longest = 0;
  double _longestGap = 0;
  Clock::time_point _frameStart, _stretchStart, _lastFrameStart;
};

// A view without a window system, as a headless host runs: its wait between frames is the
// loop's own wait for a wake-up (GLView::waitEvents), told to the step clock as it begins and
// ends.
class TimedView : public gale::GLView {
 public:
  static TimedView* create(StepClock* steps) {
    auto* view = new TimedView(steps);
    view->setFrameSize(405, 720);
    view->autorelease();
    return view;
  }
  void waitEvents(double seconds) override {
    _steps->waitStarted();
    gale::GLView::waitEvents(seconds);
    _steps->waitEnded();
  }

 private:
  explicit TimedView(StepClock* steps) : _steps(steps) {}
  StepClock* _steps;
};

// Busy-waits `ms` milliseconds on the calling thread: a frame's worth of game work.
void busyWait(int ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
  }
}

// The time a game's callback of one kind took itself, and its calls. Shared with the callback,
// which may outlive the round inside a manager let go of; atomic, as the engine may call it from
// any thread.
class CallbackCost {
 public:
  // One call: busy-waits `ms` milliseconds, as a callback with that much work does.
  void spend(int ms) {
    const Clock::time_point start = Clock::now();
    busyWait(ms);
    _nanoseconds +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    ++_calls;
  }
  double seconds() const { return static_cast<double>(_nanoseconds.load()) * 1e-9; }
  int calls() const { return _calls.load(); }

 private:
  std::atomic<int64_t> _nanoseconds{0};
  std::atomic<int> _calls{0};
};

// A host round as the loop runs it (main thread): started at the start of a pass, between two
// frames, by a new manager and its update(); over at its end event (or when abandoned), and
// finished at the start of the pass after that.
class LoopRound {
 public:
  LoopRound(HostRequest* request, StepClock* steps) : _request(request), _steps(steps) {}
  LoopRound(const LoopRound&) = delete;
  LoopRound& operator=(const LoopRound&) = delete;

  void start() {
    gale::Director* director = gale::Director::getInstance();
    const HostOptions& options = _request->options;
    Round& round = _request->round;
    _searchPaths = gale::FileUtils::getInstance()->getSearchPaths();
    director->setAnimationInterval(1.0f / static_cast<float>(options.pace.framesPerSecond));
    if (options.pace.busyMs > 0) {
      const int busyMs = options.pace.busyMs;
      director->getScheduler()->schedulePerFrame([busyMs](float) { busyWait(busyMs); }, this, 0,
                                                 false);
    }
    if (options.peakMemory) {
      round.peakUpperBound = !resetPeakMemory();
      _baseline = statusBytes("VmRSS:");
    }
    _request->ioBefore = readIo();

    _start = Clock::now();
    _manager = new AssetsManagerEx(_request->localManifest, _request->storage);
    _manager->setMaxConcurrentTask(kInFlight);
    const double making = secondsSince(_start);
    _listener = EventListenerAssetsManagerEx::create(
        _manager, [this](EventAssetsManagerEx* event) { onEvent(event); });
    director->getEventDispatcher()->addEventListenerWithFixedPriority(_listener, 1);
    addGameCallbacks(options.pace);

    if (!options.fromConstructor) _start = Clock::now();
    _steps->open(_start);
    if (options.fromConstructor) _steps->addStep(making);
    const Clock::time_point updateStart = Clock::now();
    _manager->update();
    _steps->addStep(secondsSince(updateStart));
  }

  // Called at the start of each pass: abandons the round past its limit.
  void checkLimit() {
    if (!_over && pastLimit()) abandon();
  }
  bool over() const { return _over; }

  // Lets go of the manager and the round's settings; the request holds the round's figures.
  void finish() {
    gale::Director* director = gale::Director::getInstance();
    director->getEventDispatcher()->removeEventListener(_listener);
    if (_gameListener != nullptr)
      director->getEventDispatcher()->removeEventListener(_gameListener);
    if (_manager != nullptr) _manager->release();
    _manager = nullptr;
    gale::FileUtils::getInstance()->setSearchPaths(_searchPaths);
    director->getScheduler()->unscheduleUpdate(this);
    director->setAnimationInterval(gale::Director::kDefaultAnimationInterval);
    Round& round = _request->round;
    round.frames = _steps->frames();
    round.longestFrameMs = _steps->longestSeconds() * 1e3;
    _steps->closeGaps();
    round.longestGapMs = _steps->longestGapSeconds() * 1e3;
    round.verifySeconds = _verifyCost->seconds();
    round.verifyCalls = _verifyCost->calls();
    round.listenerSeconds = _listenerCost->seconds();
    round.listenerCalls = _listenerCost->calls();
    if (!round.abandoned) round.filesDone = _request->fetched;
  }

 private:
  // A game's own work per file, as `pace` asks: a verify callback that accepts each file after
  // busy-waiting, and a listener of the manager's events (after the round's own) that busy-waits
  // on each ASSET_UPDATED event.
  void addGameCallbacks(const Pace& pace) {
    if (pace.verifyMs > 0) {
      const int ms = pace.verifyMs;
      _manager->setVerifyCallback(
          [ms, cost = _verifyCost](const std::string&, gale::extension::ManifestAsset) {
            cost->spend(ms);
            return true;
          });
    }
    if (pace.listenerMs > 0) {
      const int ms = pace.listenerMs;
      _gameListener = EventListenerAssetsManagerEx::create(
          _manager, [ms, cost = _listenerCost](EventAssetsManagerEx* event) {
            if (event->getEventCode() == EventAssetsManagerEx::ASSET_UPDATED) cost->spend(ms);
          });
      gale::Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(
          _gameListener, 2);
    }
  }

  bool pastLimit() const { return gInterrupted != 0 || secondsSince(_start) > kRoundLimitSeconds; }

  // The round's time stops here; its peak memory is read here.
  void end() {
    if (_over) return;
    _over = true;
    Round& round = _request->round;
    round.seconds = secondsSince(_start);
    _steps->close();
    const double peak = _request->options.peakMemory ? statusBytes("VmHWM:") : -1;
    if (_baseline >= 0 && peak >= 0) round.peakBytes = peak - _baseline;
  }

  // Downloads go on while the main thread is busy, so one pass of the queue may hold thousands of
  // results: the limit is also checked for each asset, and an update past it is let go of from
  // its own event (the manager keeps itself alive until its callback returns, then cancels the
  // rest).
  void abandon() {
    _request->round.abandoned = true;
    _request->round.filesDone = _manager->getDownloadedFiles();
    end();
    _manager->release();
    _manager = nullptr;
  }

  void onEvent(EventAssetsManagerEx* event) {
    const int code = event->getEventCode();
    switch (code) {
      case EventAssetsManagerEx::NEW_VERSION_FOUND:
      case EventAssetsManagerEx::UPDATE_PROGRESSION:
        return;
      case EventAssetsManagerEx::ASSET_UPDATED:
        if (_request->options.updated != nullptr)
          _request->options.updated->push_back(event->getAssetId());
        if (_manager != nullptr && pastLimit()) abandon();
        return;
      case EventAssetsManagerEx::ERROR_UPDATING:
      case EventAssetsManagerEx::ERROR_DECOMPRESS:
        if (_request->firstAssetError.empty())
          _request->firstAssetError = event->getAssetId() + ": " + event->getMessage();
        return;
      default:
        if (_request->endCode < 0 && !_over) {
          _request->endCode = code;
          _request->endMessage = event->getMessage();
          end();
        }
    }
  }

  HostRequest* _request;
  StepClock* _steps;
  AssetsManagerEx* _manager = nullptr;
  EventListenerAssetsManagerEx* _listener = nullptr;
  EventListenerAssetsManagerEx* _gameListener = nullptr;
  const std::shared_ptr<CallbackCost> _verifyCost = std::make_shared<CallbackCost>();
  const std::shared_ptr<CallbackCost> _listenerCost = std::make_shared<CallbackCost>();
  std::vector<std::string> _searchPaths;
  Clock::time_point _start;
  double _baseline = -1;
  bool _over = false;
};

// Hands host rounds from the bench thread to the loop, one at a time. While the loop runs a
// round the bench thread waits, so the update has the process to itself as in a game.
class LoopHandoff {
 public:
  // Bench thread: has the loop run `request`; false when the loop is gone.
  bool run(HostRequest* request) {
    std::unique_lock<std::mutex> lock(_mutex);
    if (_loopGone) return false;
    _pending = request;
    _ran = nullptr;
    // A round ends within its limit (the loop abandons it there); far past it the loop is stuck.
    const auto guard = std::chrono::duration<double>(kRoundLimitSeconds + 600);
    if (!_changed.wait_for(lock, guard, [&] { return _ran == request || _loopGone; })) {
      std::fprintf(stderr, "hot_update_bench: the game loop did not end a round in %.0f s\n",
                   guard.count());
      std::_Exit(1);
    }
    return _ran == request;
  }
  // Bench thread: no more rounds; the loop ends.
  void close() {
    std::lock_guard<std::mutex> lock(_mutex);
    _closed = true;
  }
  // Main thread: the loop has ended (no round is run any more).
  void loopEnded() {
    std::lock_guard<std::mutex> lock(_mutex);
    _loopGone = true;
    _changed.notify_all();
  }
  // Main thread: the round to run, if one waits.
  HostRequest* take() {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_pending, nullptr);
  }
  // Main thread: `request` (taken before) has finished.
  void done(HostRequest* request) {
    std::lock_guard<std::mutex> lock(_mutex);
    _ran = request;
    _changed.notify_all();
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _closed;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  HostRequest* _pending = nullptr;
  HostRequest* _ran = nullptr;
  bool _closed = false;
  bool _loopGone = false;
};

// The game the host rounds run in: a windowless view, frames on the clock at the round's pace
// (60 a second between rounds), and a pass handler that starts the round the bench thread hands
// over, checks its limit and finishes it, and ends the director once the bench thread is done.
class HostApp : public gale::Application {
 public:
  explicit HostApp(LoopHandoff* handoff) : _handoff(handoff) {}

  bool onLaunchFinished() override {
    gale::Director* director = gale::Director::getInstance();
    director->setOpenGLView(TimedView::create(&_steps));
    director->setFixedDeltaTime(0);  // real time: the loop waits between frames
    director->setAnimationInterval(gale::Director::kDefaultAnimationInterval);
    gale::EventDispatcher* events = director->getEventDispatcher();
    events->addCustomEventListener(gale::Director::EVENT_BEFORE_UPDATE,
                                   [this](gale::EventCustom*) { _steps.frameStarted(); });
    events->addCustomEventListener(gale::Director::EVENT_AFTER_DRAW,
                                   [this](gale::EventCustom*) { _steps.frameEnded(); });
    setPassHandler([this](uint64_t) { onPass(); });
    return true;
  }

 private:
  void onPass() {
    _steps.passStarted();
    if (_round) {
      _round->checkLimit();
      if (!_round->over()) return;
      _round->finish();
      _round.reset();
      _handoff->done(std::exchange(_request, nullptr));
      return;  // the next round starts at the next pass
    }
    if ((_request = _handoff->take()) != nullptr) {
      _round = std::make_unique<LoopRound>(_request, &_steps);
      _round->start();
    } else if (_handoff->closed()) {
      gale::Director::getInstance()->end();
    }
  }

  LoopHandoff* _handoff;
  StepClock _steps;
  HostRequest* _request = nullptr;
  std::unique_ptr<LoopRound> _round;
};

// An update by a new manager with the local manifest `localManifest` into `storage` (`label`
// names it on stderr) that fetches `fetched` files, run by the game loop: the first one into a
// fresh folder, fetching again what a repair named, or a patch. False (said on stderr) when it
// ended any other way than UPDATE_FINISHED; an abandoned round is no failure.
bool hostRound(LoopHandoff* loop, const std::string& localManifest, const std::string& label,
               int fetched, const std::string& storage, const Accounting& accounting, Round* round,
               const HostOptions& options = {}) {
  HostRequest request;
  request.localManifest = localManifest;
  request.storage = storage;
  request.fetched = fetched;
  request.options = options;
  request.socketBefore = accounting.server->socketBytes();
  if (!loop->run(&request)) {
    std::fprintf(stderr, "hot_update_bench: the game loop ended before the update of %s\n",
                 label.c_str());
    return false;
  }
  *round = request.round;
  finishAccounting(accounting, request.ioBefore, request.socketBefore, round);

  if (gInterrupted != 0) {
    std::fprintf(stderr, "hot_update_bench: interrupted\n");
    return false;
  }
  if (round->abandoned) return true;
  if (request.endCode == EventAssetsManagerEx::UPDATE_FINISHED) {
    // The game's callbacks cost what the row says only if each ran once for each file fetched.
    const Pace& pace = options.pace;
    const char* callback = nullptr;
    int calls = fetched;
    if (pace.verifyMs > 0 && round->verifyCalls != fetched) {
      callback = "verify callback";
      calls = round->verifyCalls;
    } else if (pace.listenerMs > 0 && round->listenerCalls != fetched) {
      callback = "listener (ASSET_UPDATED)";
      calls = round->listenerCalls;
    }
    if (callback == nullptr) return true;
    std::fprintf(stderr, "hot_update_bench: the update of %s ran the %s %d time(s) for %d files\n",
                 label.c_str(), callback, calls, fetched);
    return false;
  }
  std::fprintf(stderr, "hot_update_bench: the update of %s ended with %s (%d): %s\n", label.c_str(),
               eventName(request.endCode), request.endCode, request.endMessage.c_str());
  if (!request.firstAssetError.empty())
    std::fprintf(stderr, "hot_update_bench: first asset error: %s\n",
                 request.firstAssetError.c_str());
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
  for (int index : indices) folders.insert(set.keys[index].substr(0, set.keys[index].find('/')));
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

// A storage brought to version 2 of `set` by a first update (a setup round, not reported) for the
// row `label`; false, with *problem set, when it did not end whole.
bool setUpStorage(LoopHandoff* loop, const FileSet& set, const std::string& label,
                  const std::string& storage, const Accounting& accounting, std::string* problem) {
  Round setup;
  if (!hostRound(loop, set.localManifestPath, set.name + " (the setup of " + label + ")",
                 set.size.files, storage, accounting, &setup))
    return false;
  if (setup.abandoned) {
    *problem = "the first update that sets up the storage passed its time limit";
    return false;
  }
  if (!storageWhole(set, storage, problem)) {
    *problem = "after the first update: " + *problem;
    return false;
  }
  return true;
}

// Whether the update fetched exactly the files `indices`: the assets it announced as updated, and
// the files the server sent meanwhile (`requests`).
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
             " it should fetch: " + std::to_string(extra.size()) + " not among them" +
             (extra.empty() ? "" : " (" + extra.front() + "...)") + ", " +
             std::to_string(missing.size()) + " of them not fetched" +
             (missing.empty() ? "" : " (" + missing.front() + "...)");
    return false;
  }
  if (requests != expected.size()) {
    *error = "the server sent " + std::to_string(requests) + " files for " +
             std::to_string(expected.size()) + " to fetch";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// A one-file patch.

// What a patch round changes in a storage at version 2, as the setup left it, to be put back.
struct StorageSnapshot {
  std::string manifest;  // project.manifest's bytes
  std::string changedKey;
  std::string changedBody;
  std::map<std::string, std::string> updateFiles;  // the ".update*" files at its top, by name
};

bool isUpdateName(const std::string& name) { return name.compare(0, 7, ".update") == 0; }

bool takeSnapshot(const std::string& storage, const std::string& changedKey,
                  StorageSnapshot* snapshot, std::string* error) {
  snapshot->changedKey = changedKey;
  if (!readFile(storage + AssetsManagerEx::kManifestFileName, &snapshot->manifest) ||
      !readFile(storage + changedKey, &snapshot->changedBody)) {
    *error = "cannot read the storage after its setup";
    return false;
  }
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(storage, failure)) {
    const std::string name = entry.path().filename().string();
    if (isUpdateName(name) && entry.is_regular_file(failure) &&
        !readFile(entry.path().string(), &snapshot->updateFiles[name])) {
      *error = "cannot read " + entry.path().string();
      return false;
    }
  }
  return true;
}

// Puts the storage back as `snapshot` says (every other ".update*" entry removed), flushed, so
// that the next round starts from a quiet disk.
bool restoreStorage(const std::string& storage, const StorageSnapshot& snapshot,
                    const std::string& tempFolder, std::string* error) {
  std::vector<std::string> leftovers;
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(storage, failure)) {
    const std::string name = entry.path().filename().string();
    if (isUpdateName(name)) leftovers.push_back(entry.path().string());
  }
  for (const std::string& path : leftovers) {
    if (!gale::extension::removeWithoutFollowing(path)) {
      *error = "cannot remove " + path;
      return false;
    }
  }
  for (const auto& [name, bytes] : snapshot.updateFiles)
    if (!replaceFile(storage + name, bytes, error)) return false;
  if (!replaceFile(storage + snapshot.changedKey, snapshot.changedBody, error) ||
      !replaceFile(storage + AssetsManagerEx::kManifestFileName, snapshot.manifest, error))
    return false;
  syncFolder(tempFolder);
  return true;
}

// A string member of a JSON object, "" when there is none.
std::string_view textOf(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return {};
  const auto member = object.FindMember(name);
  if (member == object.MemberEnd() || !member->value.IsString()) return {};
  return {member->value.GetString(), member->value.GetStringLength()};
}

// Whether the storage is at version 3 of `patch`: its manifest says so and the changed file has
// its new digest.
bool patchApplied(const Patch& patch, const std::string& storage, std::string* error) {
  std::string text;
  rapidjson::Document manifest;
  if (!readFile(storage + AssetsManagerEx::kManifestFileName, &text) ||
      manifest.Parse(text.data(), text.size()).HasParseError() ||
      textOf(manifest, "version") != "3") {
    *error = "the storage's manifest is not of version 3";
    return false;
  }
  const size_t changed = static_cast<size_t>(patch.changed);
  if (gale::extension::fileMd5(storage + patch.next.keys[changed]) != patch.next.md5s[changed]) {
    *error = patch.next.keys[changed] + " does not have its new digest";
    return false;
  }
  return true;
}

size_t appendToString(char* bytes, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(bytes, size * count);
  return size * count;
}

// What `url` answers on `easy`, written by `write` to `sink`; "" or what went wrong.
std::string fetchOn(CURL* easy, const std::string& url, curl_write_callback write, void* sink) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, sink);
  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK && status == 200) return "";
  return url + ": " + curl_easy_strerror(code) + ", status " + std::to_string(status);
}

// The lean client's patch of `storage`; "" or what went wrong. `fetched` counts the files it put
// in place.
std::string barePatch(const std::string& storage, int* fetched) {
  const std::string manifestPath = storage + AssetsManagerEx::kManifestFileName;
  std::string storedText;
  rapidjson::Document stored;
  if (!readFile(manifestPath, &storedText)) return "cannot read " + manifestPath;
  if (stored.Parse(storedText.data(), storedText.size()).HasParseError() || !stored.IsObject())
    return "the stored manifest cannot be parsed";

  // One handle: its connection is kept alive from one request to the next.
  std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 60L);
  std::string versionText, servedText;
  rapidjson::Document version, served;
  std::string failure = fetchOn(easy.get(), std::string(textOf(stored, "remoteVersionUrl")),
                                appendToString, &versionText);
  if (!failure.empty()) return failure;
  if (version.Parse(versionText.data(), versionText.size()).HasParseError())
    return "the version file cannot be parsed";
  if (textOf(version, "version") == textOf(stored, "version"))
    return "the version file names the stored version";
  failure = fetchOn(easy.get(), std::string(textOf(stored, "remoteManifestUrl")), appendToString,
                    &servedText);
  if (!failure.empty()) return failure;
  if (served.Parse(servedText.data(), servedText.size()).HasParseError() || !served.IsObject() ||
      !served.HasMember("assets") || !served["assets"].IsObject() || !stored.HasMember("assets") ||
      !stored["assets"].IsObject())
    return "the served manifest cannot be parsed";

  std::unordered_map<std::string_view, std::string_view> storedMd5s;
  for (const auto& asset : stored["assets"].GetObject())
    storedMd5s.emplace(std::string_view(asset.name.GetString(), asset.name.GetStringLength()),
                       textOf(asset.value, "md5"));
  const std::string packageUrl(textOf(served, "packageUrl"));
  for (const auto& asset : served["assets"].GetObject()) {
    const std::string_view key(asset.name.GetString(), asset.name.GetStringLength());
    const std::string_view md5 = textOf(asset.value, "md5");
    const auto old = storedMd5s.find(key);
    if (old != storedMd5s.end() && old->second == md5) continue;
    const std::string path = storage + std::string(key);
    const std::string temporary = path + ".part";
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return "cannot open " + temporary;
    failure = fetchOn(easy.get(), packageUrl + std::string(key), writeToFile, file);
    if (std::fclose(file) != 0 && failure.empty()) failure = "cannot write " + temporary;
    if (!failure.empty()) return failure;
    if (gale::extension::fileMd5(temporary) != md5)
      return "the MD5 digest of " + std::string(key) + " does not match";
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return "cannot rename " + temporary;
    ++*fetched;
  }
  if (!replaceFile(manifestPath, servedText, &failure)) return failure;
  const int fd = open(storage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) failure = "cannot flush " + storage;
  if (fd >= 0) close(fd);
  return failure;
}

// The lean client's patch of `storage` (at version 2) as a round; false (said on stderr, `label`
// naming the round) on any failure.
bool barePatchRound(const std::string& storage, const std::string& label,
                    const Accounting& accounting, Round* round) {
  const Io before = readIo();
  const uint64_t socketBefore = accounting.server->socketBytes();
  const Clock::time_point start = Clock::now();
  const std::string failure = barePatch(storage, &round->filesDone);
  round->seconds = secondsSince(start);
  finishAccounting(accounting, before, socketBefore, round);
  if (failure.empty()) return true;
  std::fprintf(stderr, "hot_update_bench: the lean client of %s failed: %s\n", label.c_str(),
               failure.c_str());
  return false;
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

// Bytes written as a multiple of the payload of the files each round finished, `payload` per
// file (an abandoned round wrote for fewer files than the size's).
double medianPerPayload(const std::vector<Round>& rounds, double Round::*field, double payload) {
  std::vector<double> values;
  for (const Round& round : rounds) {
    if (round.filesDone > 0) values.push_back(round.*field / (round.filesDone * payload));
  }
  return values.empty() ? -1 : median(values);
}

// "12.34x", or "-" when no round finished a file.
std::string multiple(const std::vector<Round>& rounds, double Round::*field, double payload) {
  const double value = medianPerPayload(rounds, field, payload);
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", value);
  return text;
}

// "FILESxBYTES[@FOLDERS]", BYTES in KiB ("20", "20K") or in bytes ("48B").
bool parseSize(const char* text, Size* size) {
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  const long files = std::strtol(text, &end, 10);
  if (*end != 'x' || !std::isdigit(static_cast<unsigned char>(end[1]))) return false;
  const long amount = std::strtol(end + 1, &end, 10);
  long unit = 1024;
  if (*end == 'B' || *end == 'K') unit = *end++ == 'B' ? 1 : 1024;
  long folders = kFolders;
  if (*end == '@') {
    if (!std::isdigit(static_cast<unsigned char>(end[1]))) return false;
    folders = std::strtol(end + 1, &end, 10);
  }
  if (*end != '\0' || files <= 0 || files > 1000000 || amount <= 0 || amount > (64l << 20) / unit ||
      folders <= 0 || folders > 1000)
    return false;
  size->files = static_cast<int>(files);
  size->bytes = static_cast<size_t>(amount * unit);
  size->folders = static_cast<int>(folders);
  return true;
}

// A first update of a size, at a pace.
struct FirstUpdate {
  Size size;
  Pace pace;
};

// "FPS" followed by any of "+MSms", "+verifyMSms" and "+listenerMSms", each at most once and in
// any order: frames a second (1 to 240), the milliseconds each frame busy-waits, each call of the
// verify callback busy-waits and the listener busy-waits on each ASSET_UPDATED event (1 to 1000).
bool parsePace(const char* text, Pace* pace) {
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  const long framesPerSecond = std::strtol(text, &end, 10);
  if (framesPerSecond < 1 || framesPerSecond > 240) return false;
  Pace parsed;
  parsed.framesPerSecond = static_cast<int>(framesPerSecond);
  // One pass per "+" part; there are at most three.
  for (int part = 0; *end != '\0'; ++part) {
    if (part == 3 || *end != '+') return false;
    ++end;
    int* cost = &parsed.busyMs;
    for (auto [prefix, field] : {std::pair<const char*, int*>{"verify", &parsed.verifyMs},
                                 std::pair<const char*, int*>{"listener", &parsed.listenerMs}}) {
      const size_t length = std::strlen(prefix);
      if (std::strncmp(end, prefix, length) == 0) {
        end += length;
        cost = field;
        break;
      }
    }
    if (*cost != 0 || !std::isdigit(static_cast<unsigned char>(*end))) return false;
    const long ms = std::strtol(end, &end, 10);
    if (std::strncmp(end, "ms", 2) != 0 || ms < 1 || ms > 1000) return false;
    end += 2;
    *cost = static_cast<int>(ms);
  }
  *pace = parsed;
  return true;
}

// "SIZE" or "SIZE/PACE".
bool parseFirstUpdate(const char* text, FirstUpdate* first) {
  const char* slash = std::strrchr(text, '/');
  if (slash == nullptr) {
    first->pace = Pace();
    return parseSize(text, &first->size);
  }
  return parsePace(slash + 1, &first->pace) &&
         parseSize(std::string(text, slash).c_str(), &first->size);
}

// Fetching `again` of the files of `size` again after a repair.
struct Repair {
  int again = 0;
  Size size;
};

// "K/SIZE".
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

// "patch:SIZE": the one-file patch of a storage of that size.
bool parsePatch(const char* text, Size* size) {
  const char prefix[] = "patch:";
  return std::strncmp(text, prefix, sizeof prefix - 1) == 0 &&
         parseSize(text + sizeof prefix - 1, size);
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
  double ratio = -1;      // host / bare; -1 with only an abandoned host round
  double hostAsked = -1;  // bytes written as a multiple of the payload; -1 when unknown
  double hostDisk = -1;
  bool abandoned = false;  // only an abandoned host round
  bool peakUpperBound = false;
};

// What a row of the table shows beside its rounds.
struct RowSpec {
  std::string label;
  int files = 0;             // fetched by each round
  std::string size;          // the files' size ("20KiB", "48B@200")
  std::string pace;          // the host rounds' ("60", "60+30ms")
  int paceWidth = 8;         // the pace column's: wider when a pace is longer
  size_t manifestBytes = 0;  // the served manifest's
  double payload = 0;        // per file fetched: what the bytes written are a multiple of
  bool peak = false;         // the host's peak memory is shown
};

// One row of the table: `row`, then the figures of `result`.
RowFigures printRow(const RowSpec& row, const SetResult& result, int rounds) {
  RowFigures figures;
  const int files = row.files;
  const Round& anyHost = result.host.front();
  // A row whose game callbacks cost something per file has no bare side: its columns show "-".
  const bool hasBare = !result.bare.empty();
  const double bareSeconds = medianOf(result.bare, &Round::seconds);
  std::vector<double> bareSynced;
  for (const Round& round : result.bare) bareSynced.push_back(round.seconds + round.syncSeconds);
  char bareText[32] = "-", bareSyncedText[32] = "-", barePerFileText[32] = "-";
  if (hasBare) {
    figures.barePerFile = bareSeconds / files * 1e3;
    std::snprintf(bareText, sizeof bareText, "%.2f", bareSeconds);
    std::snprintf(bareSyncedText, sizeof bareSyncedText, "%.2f", median(bareSynced));
    std::snprintf(barePerFileText, sizeof barePerFileText, "%.3f", figures.barePerFile);
  }
  const bool anyFinished = std::any_of(result.host.begin(), result.host.end(),
                                       [](const Round& round) { return !round.abandoned; });
  char hostText[32], ratioText[32] = "-", hostPerFileText[32], framesText[32], frameText[32];
  char peakText[32] = "-", perAssetText[32] = "-";
  auto showPeak = [&](double peak, const char* mark) {
    if (!row.peak || peak < 0) return;
    const char* bound = figures.peakUpperBound ? "<=" : "";
    std::snprintf(peakText, sizeof peakText, "%s%.1f%s", bound, peak / 1e6, mark);
    std::snprintf(perAssetText, sizeof perAssetText, "%s%.2f%s", bound, peak / files / 1e3, mark);
  };
  if (!anyFinished) {
    figures.abandoned = true;
    // Only an abandoned round: the time it ran and the files it finished meanwhile.
    std::snprintf(hostText, sizeof hostText, ">%.0f", anyHost.seconds);
    if (hasBare) std::snprintf(ratioText, sizeof ratioText, ">%.1f", anyHost.seconds / bareSeconds);
    if (anyHost.filesDone > 0) {
      figures.hostPerFile = anyHost.seconds / anyHost.filesDone * 1e3;
      std::snprintf(hostPerFileText, sizeof hostPerFileText, "%.3f*", figures.hostPerFile);
    } else {
      std::snprintf(hostPerFileText, sizeof hostPerFileText, "-");
    }
    std::snprintf(framesText, sizeof framesText, "%d*", anyHost.frames);
    std::snprintf(frameText, sizeof frameText, "%.2f*", anyHost.longestFrameMs);
    figures.peakUpperBound = anyHost.peakUpperBound;
    showPeak(anyHost.peakBytes, "*");
  } else {
    std::vector<double> finished, frameCounts, longest, peaks;
    for (const Round& round : result.host) {
      if (round.abandoned) continue;
      finished.push_back(round.seconds);
      frameCounts.push_back(round.frames);
      longest.push_back(round.longestFrameMs);
      if (round.peakBytes >= 0) peaks.push_back(round.peakBytes);
      figures.peakUpperBound = figures.peakUpperBound || round.peakUpperBound;
    }
    const double hostSeconds = median(finished);
    figures.hostPerFile = hostSeconds / files * 1e3;
    std::snprintf(hostText, sizeof hostText, "%.2f", hostSeconds);
    if (!result.ratios.empty()) {
      figures.ratio = median(result.ratios);
      std::snprintf(ratioText, sizeof ratioText, "%.2f", figures.ratio);
    }
    std::snprintf(hostPerFileText, sizeof hostPerFileText, "%.3f", figures.hostPerFile);
    std::snprintf(framesText, sizeof framesText, "%.0f", median(frameCounts));
    std::snprintf(frameText, sizeof frameText, "%.2f", median(longest));
    if (!peaks.empty()) showPeak(median(peaks), "");
  }
  figures.hostAsked = medianPerPayload(result.host, &Round::askedBytes, row.payload);
  figures.hostDisk = medianPerPayload(result.host, &Round::diskBytes, row.payload);
  const std::string hostAsked = multiple(result.host, &Round::askedBytes, row.payload);
  const std::string hostDisk = multiple(result.host, &Round::diskBytes, row.payload);
  const std::string bareAsked = multiple(result.bare, &Round::askedBytes, row.payload);
  const std::string bareDisk = multiple(result.bare, &Round::diskBytes, row.payload);
  std::printf("%15s %9s %*s %9zu %8s %8s %9s %10s %9s %9s %8s %8s %8s %8s %8s %8s %8s %12s\n",
              row.label.c_str(), row.size.c_str(), row.paceWidth, row.pace.c_str(),
              row.manifestBytes, hostText, bareText, bareSyncedText, ratioText, hostPerFileText,
              barePerFileText, hostAsked.c_str(), hostDisk.c_str(), bareAsked.c_str(),
              bareDisk.c_str(), peakText, perAssetText, framesText, frameText);
  if (result.stoppedEarly || result.host.size() < static_cast<size_t>(rounds))
    std::printf("%15s %s: %zu round(s) only (a host round past %.0f s)\n", "", row.label.c_str(),
                result.host.size(), kSlowRoundSeconds);
  return figures;
}

// What a row of the table of frame gaps and callbacks shows, for its goal line.
struct GapFigures {
  double gapMs = -1;
  double ratio = -1;  // host / the callbacks' own time; -1 without callbacks or a finished round
  bool abandoned = false;  // only an abandoned host round
};

// One row of the table of frame gaps and callbacks: `row`, then the host rounds of `result`; the
// callbacks' columns only when `callbacks`.
GapFigures printGapRow(const RowSpec& row, const SetResult& result, bool callbacks) {
  GapFigures figures;
  std::vector<double> gaps, callbackTimes, ratios;
  for (const Round& round : result.host) {
    if (round.abandoned) continue;
    gaps.push_back(round.longestGapMs);
    callbackTimes.push_back(round.callbackSeconds());
    if (round.callbackSeconds() > 0) ratios.push_back(round.seconds / round.callbackSeconds());
  }
  const char* mark = "";
  if (gaps.empty()) {
    // Only an abandoned round: its figures up to then; its update never finished, so no ratio.
    const Round& round = result.host.front();
    figures.abandoned = true;
    mark = "*";
    gaps.push_back(round.longestGapMs);
    callbackTimes.push_back(round.callbackSeconds());
  }
  figures.gapMs = median(gaps);
  char gapText[32], callbackText[32] = "-", ratioText[32] = "-";
  std::snprintf(gapText, sizeof gapText, "%.2f%s", figures.gapMs, mark);
  if (callbacks) {
    std::snprintf(callbackText, sizeof callbackText, "%.2f%s", median(callbackTimes), mark);
    if (!ratios.empty()) {
      figures.ratio = median(ratios);
      std::snprintf(ratioText, sizeof ratioText, "%.2f", figures.ratio);
    }
  }
  std::printf("%15s %9s %*s %12s %12s %14s\n", row.label.c_str(), row.size.c_str(), row.paceWidth,
              row.pace.c_str(), gapText, callbackText, ratioText);
  return figures;
}

// Keeps a pair of rounds of a size in `result` (or a host round alone, when `bare` was not run:
// its seconds are negative) and says on stderr how they went (`report`). False when the size's
// rounds end here: interrupted (*ok is then false), or a host round slow or abandoned.
bool keepRounds(const std::string& label, int roundIndex, int setRounds, bool report,
                const Round& host, const Round& bare, SetResult* result, bool* ok) {
  if (gInterrupted != 0) {
    std::fprintf(stderr, "hot_update_bench: interrupted\n");
    *ok = false;
    return false;
  }
  const bool hasBare = bare.seconds >= 0;
  result->host.push_back(host);
  if (hasBare) result->bare.push_back(bare);
  if (!host.abandoned && hasBare) result->ratios.push_back(host.seconds / bare.seconds);
  if (report) {
    const std::string abandoned =
        host.abandoned ? " (abandoned after " + std::to_string(host.filesDone) + " files)" : "";
    if (hasBare)
      std::fprintf(stderr,
                   "hot_update_bench: %s round %d: host %.2f s%s (%d frames, longest step %.2f "
                   "ms), bare %.2f s (+ %.2f s syncfs)\n",
                   label.c_str(), roundIndex + 1, host.seconds, abandoned.c_str(), host.frames,
                   host.longestFrameMs, bare.seconds, bare.syncSeconds);
    else
      std::fprintf(stderr,
                   "hot_update_bench: %s round %d: host %.2f s%s (%d frames, longest step %.2f "
                   "ms, longest gap %.2f ms), the game's callbacks %.2f s (%d verify, %d "
                   "listener calls)\n",
                   label.c_str(), roundIndex + 1, host.seconds, abandoned.c_str(), host.frames,
                   host.longestFrameMs, host.longestGapMs, host.callbackSeconds(), host.verifyCalls,
                   host.listenerCalls);
  }
  if (!host.abandoned && host.seconds <= kSlowRoundSeconds) return true;
  result->stoppedEarly = roundIndex + 1 < setRounds;
  if (result->stoppedEarly)
    std::fprintf(stderr,
                 "hot_update_bench: %s: a host round took %.0f s%s: no more rounds of this size\n",
                 label.c_str(), host.seconds, host.abandoned ? " and was abandoned" : "");
  return false;
}

// The rounds of every row in order, on the bench thread: each host round runs in the game loop
// (LoopHandoff), the rest (the bare side, setups, checks) here while the loop waits between
// frames with nothing to do.
class Sequence {
 public:
  Sequence(LoopHandoff* loop, UpdateServer* server, const Accounting& accounting, int rounds)
      : _loop(loop),
        _server(server),
        _accounting(accounting),
        _folder(accounting.tempFolder),
        _rounds(rounds),
        _multi(curl_multi_init()) {}
  ~Sequence() { curl_multi_cleanup(_multi); }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // A first update of `set`, `setRounds` rounds (the warm-up, not reported, has one); false when
  // the run fails.
  bool firstUpdate(const FileSet& set, int setRounds, bool report, SetResult* result) {
    const std::string label = set.name + "/" + paceText(set.pace);
    std::vector<int> all(static_cast<size_t>(set.size.files));
    for (int i = 0; i < set.size.files; ++i) all[static_cast<size_t>(i)] = i;
    HostOptions options;
    options.peakMemory = true;
    options.pace = set.pace;
    bool ok = true;
    for (int r = 0; r < setRounds && ok; ++r) {
      const std::string storage = nextFolder("host-");
      const std::string bareFolder = nextFolder("bare-");
      Round host, bare;
      ok = hostRound(_loop, set.localManifestPath, label, set.size.files, storage, _accounting,
                     &host, options);
      removeFolder(storage, _folder);
      if (!ok) break;
      // The bare loop has no callbacks to set against the game's: such a round stands alone.
      if (!set.pace.hasCallbacks()) {
        ok = bareRound(_multi, set, all, label, bareFolder, _accounting, &bare);
        removeFolder(bareFolder, _folder);
        if (!ok) break;
      }
      if (!keepRounds(label, r, setRounds, report, host, bare, result, &ok)) break;
    }
    return ok;
  }

  // Fetching `again` of the files of `set` again after a repair: the storage is brought to
  // version 2 once (not reported), then each round deletes them, names them and repairs it.
  bool repair(const FileSet& set, int again, SetResult* result) {
    const std::string label = std::to_string(again) + " of " + set.name + " again";
    const std::vector<int> indices = repairIndices(set.size.files, again);
    const std::string storage = nextFolder("repair-");
    std::string problem;
    bool ok = setUpStorage(_loop, set, label, storage, _accounting, &problem);
    for (int r = 0; r < _rounds && ok; ++r) {
      if (!breakStorage(set, indices, storage, _folder, &problem)) {
        ok = false;
        break;
      }
      Round host, bare;
      std::vector<std::string> updated;
      HostOptions options;
      options.updated = &updated;
      const uint64_t requestsBefore = _server->fileRequests();
      ok = hostRound(_loop, set.localManifestPath, label, static_cast<int>(indices.size()), storage,
                     _accounting, &host, options);
      if (!ok) break;
      if (!host.abandoned && (!fetchedExactly(set, indices, std::move(updated),
                                              _server->fileRequests() - requestsBefore, &problem) ||
                              !storageWhole(set, storage, &problem))) {
        problem = "round " + std::to_string(r + 1) + ": " + problem;
        ok = false;
        break;
      }
      const std::string bareFolder = nextFolder("bare-");
      ok = bareRound(_multi, set, indices, label, bareFolder, _accounting, &bare);
      removeFolder(bareFolder, _folder);
      if (!ok) break;
      if (!keepRounds(label, r, _rounds, true, host, bare, result, &ok)) break;
    }
    return endSet(label, problem, storage, ok);
  }

  // A one-file patch: the storage is brought to version 2 once (not reported), then each side's
  // round starts from it as the setup left it.
  bool patch(const Patch& patch, SetResult* result) {
    const FileSet& set = patch.setup;
    const std::string label = "patch:" + set.name;
    const std::vector<int> changed{patch.changed};
    const std::string& changedKey = set.keys[static_cast<size_t>(patch.changed)];
    const std::string storage = nextFolder("patch-");
    std::string problem;
    StorageSnapshot snapshot;
    bool ok = setUpStorage(_loop, set, label, storage, _accounting, &problem);
    if (ok && !takeSnapshot(storage, changedKey, &snapshot, &problem)) {
      problem = "after the first update: " + problem;
      ok = false;
    }
    for (int r = 0; r < _rounds && ok; ++r) {
      const std::string round = "round " + std::to_string(r + 1) + ": ";
      Round host, bare;
      std::vector<std::string> updated;
      HostOptions options;
      options.updated = &updated;
      options.fromConstructor = true;
      ok = restoreStorage(storage, snapshot, _folder, &problem);
      const uint64_t requestsBefore = _server->fileRequests();
      ok = ok && hostRound(_loop, patch.localManifestPath, label, 1, storage, _accounting, &host,
                           options);
      if (!ok) break;
      if (!host.abandoned && (!fetchedExactly(set, changed, std::move(updated),
                                              _server->fileRequests() - requestsBefore, &problem) ||
                              !patchApplied(patch, storage, &problem))) {
        problem = round + problem;
        ok = false;
        break;
      }
      ok = restoreStorage(storage, snapshot, _folder, &problem) &&
           barePatchRound(storage, label, _accounting, &bare);
      if (ok && !patchApplied(patch, storage, &problem)) {
        problem = round + "the lean client: " + problem;
        ok = false;
      }
      if (!ok) break;
      if (!keepRounds(label, r, _rounds, true, host, bare, result, &ok)) break;
    }
    return endSet(label, problem, storage, ok);
  }

 private:
  // Says what went wrong with the set `label`, if anything, and removes its storage; `ok` back.
  bool endSet(const std::string& label, const std::string& problem, const std::string& storage,
              bool ok) {
    if (!problem.empty())
      std::fprintf(stderr, "hot_update_bench: %s: %s\n", label.c_str(), problem.c_str());
    removeFolder(storage, _folder);
    return ok;
  }

  // A new folder of the temporary folder: "<kind><number>/".
  std::string nextFolder(const char* kind) {
    return _folder + kind + std::to_string(_storageNumber++) + "/";
  }

  LoopHandoff* _loop;
  UpdateServer* _server;
  const Accounting& _accounting;
  const std::string _folder;
  const int _rounds;
  CURLM* _multi;
  int _storageNumber = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  std::vector<FirstUpdate> sizes;
  std::vector<Repair> repairs;
  std::vector<Size> patchSizes;
  for (int i = 1; i < argc; ++i) {
    Size size;
    FirstUpdate first;
    Repair repair;
    if (parsePatch(argv[i], &size)) {
      patchSizes.push_back(size);
    } else if (parseFirstUpdate(argv[i], &first)) {
      sizes.push_back(first);
    } else if (parseRepair(argv[i], &repair)) {
      repairs.push_back(repair);
    } else if (std::atoi(argv[i]) > 0 && std::strpbrk(argv[i], "x/:") == nullptr) {
      rounds = std::atoi(argv[i]);
    } else {
      std::fprintf(stderr,
                   "usage: hot_update_bench [ROUNDS] [SIZE[/PACE] | K/SIZE | patch:SIZE]...\n"
                   "  SIZE: FILESxBYTES[@FOLDERS], BYTES in KiB (20, 20K) or in bytes (48B)\n"
                   "  PACE: FPS[+MSms][+verifyMSms][+listenerMSms], a first update's frames a\n"
                   "        second (60 when not given), the milliseconds of main-thread work in\n"
                   "        each frame (60+30ms), in each call of a verify callback\n"
                   "        (60+verify10ms) and in a listener on each ASSET_UPDATED event\n"
                   "        (60+listener10ms)\n");
      return 2;
    }
  }
  if (sizes.empty() && repairs.empty() && patchSizes.empty()) {
    const Pace sixty;
    sizes = {{{1000, 20 * 1024}, sixty},
             {{5000, 20 * 1024}, sixty},
             {{500, 200 * 1024}, sixty},
             {{20000, 5 * 1024}, sixty}};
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
  for (const FirstUpdate& first : sizes) largest = std::max(largest, first.size.bytes);
  for (const Repair& repair : repairs) largest = std::max(largest, repair.size.bytes);
  for (const Size& size : patchSizes) largest = std::max(largest, size.bytes);
  UpdateServer server;
  if (!server.openPort(largest)) {
    std::fprintf(stderr, "hot_update_bench: the loopback server did not start\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // The first updates (the warm-up first), then the repairs' sets, then the patches' (of version
  // 2, which their setups update to; `patches` holds the rest).
  std::vector<FileSet> sets(1 + sizes.size() + repairs.size());
  sets[0].size = warmUp;
  for (size_t i = 0; i < sizes.size(); ++i) {
    sets[1 + i].size = sizes[i].size;
    sets[1 + i].pace = sizes[i].pace;
  }
  for (size_t i = 0; i < repairs.size(); ++i) sets[1 + sizes.size() + i].size = repairs[i].size;
  std::string problem;
  for (FileSet& set : sets) {
    if (!prepareSet(&set, &server, base, folder, &problem)) {
      std::fprintf(stderr, "hot_update_bench: %s\n", problem.c_str());
      return 1;
    }
  }
  std::vector<Patch> patches(patchSizes.size());
  for (size_t i = 0; i < patches.size(); ++i) {
    patches[i].setup.size = patchSizes[i];
    if (!preparePatch(&patches[i], &server, base, folder, &problem)) {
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
  auto patchLabel = [&](size_t p) {
    return "patch 1/" + std::to_string(patches[p].setup.size.files);
  };

  const Accounting accounting{&server, socketSendsCountInWchar(), folder};
  const std::string filesystem = filesystemOf(folder);
  std::vector<SetResult> results(sets.size());
  std::vector<SetResult> patchResults(patches.size());
  bool ok = true;
  {
    QuietStdout quiet;
    gale::FileUtils::getInstance()->setWritablePath(folder + "writable/");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    LoopHandoff loop;
    HostApp app(&loop);
    // The rounds in order; the warm-up set first (not reported): libcurl, the engine's network
    // thread, the page cache of the code.
    std::thread bench([&] {
      Sequence sequence(&loop, &server, accounting, rounds);
      for (size_t s = 0; s < firstRepair && ok; ++s)
        ok = sequence.firstUpdate(sets[s], s == 0 ? 1 : rounds, s > 0, &results[s]);
      for (size_t s = firstRepair; s < sets.size() && ok; ++s)
        ok = sequence.repair(sets[s], repairs[s - firstRepair].again, &results[s]);
      for (size_t p = 0; p < patches.size() && ok; ++p)
        ok = sequence.patch(patches[p], &patchResults[p]);
      loop.close();
    });
    const bool ran = app.run() == 0;
    loop.loopEnded();
    bench.join();
    ok = ok && ran;
    curl_global_cleanup();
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
  if (!patches.empty())
    std::printf(
        "patch 1/N: a storage of N files at version 2, then a new manager's update to version 3 "
        "(version file, manifest, the one changed file), timed from making the manager; the bare "
        "side: a lean client (rapidjson, one keep-alive libcurl handle, MD5, rename, one syncfs) "
        "doing the same on the same storage put back to version 2\n");
  std::printf("files written on %s\n", filesystem.c_str());
  // The pace column is as wide as its longest text ("60+verify10ms"), 8 at least.
  int paceWidth = 8;
  for (const FirstUpdate& first : sizes)
    paceWidth = std::max(paceWidth, static_cast<int>(paceText(first.pace).size()));
  std::printf("%15s %9s %*s %9s %8s %8s %9s %10s %9s %9s %8s %8s %8s %8s %8s %8s %8s %12s\n",
              "files", "size", paceWidth, "fps", "manifest", "host s", "bare s", "bare+sync",
              "host/bare", "host ms/f", "bare ms/f", "host wr", "host dsk", "bare wr", "bare dsk",
              "peak MB", "KB/asset", "frames", "max frame ms");
  double firstHostPerFile = -1, firstBarePerFile = -1, lastHostPerFile = -1, lastBarePerFile = -1;
  int firstFiles = 0, lastFiles = 0;
  bool anyAbandoned = false, anyPeakUpperBound = false;
  // Every host row again, in the table of frame gaps and callbacks: its row and result, and
  // whether the game's callbacks cost something per file in it.
  struct GapRow {
    RowSpec row;
    const SetResult* result;
    Pace pace;
    std::string name;  // "2000x2KiB/60+verify10ms"
  };
  std::vector<GapRow> gapRows;
  for (size_t s = 1; s < sets.size(); ++s) {
    const FileSet& set = sets[s];
    const bool repair = s >= firstRepair;
    RowSpec row;
    row.files = repair ? repairs[s - firstRepair].again : set.size.files;
    row.label = repair ? repairLabel(s - firstRepair) : std::to_string(row.files);
    row.size = sizeText(set.size);
    row.pace = paceText(set.pace);
    row.paceWidth = paceWidth;
    row.manifestBytes = set.manifestBytes;
    row.payload = static_cast<double>(set.size.bytes);
    row.peak = !repair;
    const RowFigures figures = printRow(row, results[s], rounds);
    gapRows.push_back({row, &results[s], set.pace, set.name + "/" + row.pace});
    anyAbandoned = anyAbandoned || figures.abandoned;
    anyPeakUpperBound = anyPeakUpperBound || (row.peak && figures.peakUpperBound);
    // A row with the game's callbacks measures them rather than the update's time per file.
    if (repair || set.pace.hasCallbacks()) continue;
    // The first size given is the reference of the time per file (1,000 files by default).
    if (firstFiles == 0) {
      firstFiles = row.files;
      firstHostPerFile = figures.hostPerFile;
      firstBarePerFile = figures.barePerFile;
    }
    if (row.files > lastFiles) {
      lastFiles = row.files;
      lastHostPerFile = figures.hostPerFile;
      lastBarePerFile = figures.barePerFile;
    }
  }
  std::vector<std::string> goals;
  for (size_t p = 0; p < patches.size(); ++p) {
    const Patch& patch = patches[p];
    RowSpec row;
    row.files = 1;
    row.label = patchLabel(p);
    row.size = sizeText(patch.setup.size);
    row.pace = paceText(Pace());
    row.paceWidth = paceWidth;
    row.manifestBytes = patch.next.manifestBytes;
    row.payload = static_cast<double>(patch.next.manifestBytes + patch.setup.size.bytes);
    const RowFigures figures = printRow(row, patchResults[p], rounds);
    gapRows.push_back({row, &patchResults[p], Pace(), "patch:" + patch.setup.name});
    anyAbandoned = anyAbandoned || figures.abandoned;
    auto figure = [](double value, const char* unit) {
      char text[32] = "-";
      if (value >= 0) std::snprintf(text, sizeof text, "%.2f%s", value, unit);
      return std::string(text);
    };
    goals.push_back("patch:" + patch.setup.name + ": host/bare " + figure(figures.ratio, "") +
                    " (goal 1.5x, at most 2x); host wr " + figure(figures.hostAsked, "x") +
                    ", host dsk " + figure(figures.hostDisk, "x") +
                    " of the served manifest + the changed file (at most 2.5x)");
  }
  std::printf(
      "seconds: medians of the rounds; host/bare: median of the rounds' ratios; bare+sync: the "
      "bare loop and a syncfs after it (the update flushes what it wrote before it finishes); "
      "ms/f: per file fetched; manifest: the served manifest's bytes (version 3 for a patch)\n");
  std::printf(
      "host rounds run in the host's game loop (gale::Application::run, a view without a window "
      "system): fps: the frames a second asked for (the animation interval), +Nms: each frame "
      "also busy-waits N ms on the main thread (a busy scene); the loop waits between frames, "
      "waking for prompt functions; frames: the director's frames from update() to the end "
      "event, median of the rounds\n");
  std::printf(
      "max frame ms: the longest single step of the main thread from update() to the end event: "
      "update() (and making the manager, for a patch), each director frame from its before-update "
      "to its after-draw event, and each stretch of work between frames, from a wake-up of the "
      "loop's wait to its next wait, the next frame or the next pass (the prompt functions, with "
      "any of the update's work there, its finish included); never the wait itself; median of "
      "the rounds\n");
  std::printf(
      "wr: bytes the process asked to write (/proc/self/io wchar%s), dsk: bytes that reached the "
      "block layer (write_bytes after a syncfs; data pages only, not the file system's journal%s); "
      "both as a multiple of the payload fetched (files x size, K x size again, the served "
      "manifest + the changed file for a patch)\n",
      accounting.socketBytesInWchar ? " less the loopback server's socket bytes" : "",
      filesystem.rfind("tmpfs", 0) == 0 ? "; always 0 on tmpfs" : "");
  if (!sizes.empty())
    std::printf(
        "peak MB (10^6 bytes), KB/asset (10^3 bytes): a first update's peak resident set (VmHWM) "
        "above the resident set before its manager was made (VmRSS), median of the rounds%s\n",
        anyPeakUpperBound ? "; <=: /proc/self/clear_refs could not be written, so the peak is "
                            "the process's since its start: an upper bound"
                          : "");
  for (const std::string& goal : goals) std::printf("%s\n", goal.c_str());
  if (lastFiles != firstFiles && firstHostPerFile > 0 && lastHostPerFile > 0)
    std::printf("ms per file at %d files / at %d files: host %.2fx, bare %.2fx\n", lastFiles,
                firstFiles, lastHostPerFile / firstHostPerFile, lastBarePerFile / firstBarePerFile);
  if (anyAbandoned)
    std::printf(
        "*: an abandoned round (past %.0f s): its time, bytes, frames and longest frame over the "
        "files it finished; its peak memory up to then (no finish), per asset of the update\n",
        kRoundLimitSeconds);

  // The frames as a player sees them, and what the game's own callbacks cost.
  bool anyCallbacks = false, anyGapAbandoned = false;
  std::vector<std::string> callbackGoals;
  std::printf("frame gaps and the game's callbacks (host rounds):\n");
  std::printf("%15s %9s %*s %12s %12s %14s\n", "files", "size", paceWidth, "fps", "max gap ms",
              "callbacks s", "host/callbacks");
  for (const GapRow& gapRow : gapRows) {
    const bool callbacks = gapRow.pace.hasCallbacks();
    const GapFigures figures = printGapRow(gapRow.row, *gapRow.result, callbacks);
    anyGapAbandoned = anyGapAbandoned || figures.abandoned;
    if (!callbacks) continue;
    anyCallbacks = true;
    char ratio[32] = "-", gap[32];
    if (figures.ratio >= 0) std::snprintf(ratio, sizeof ratio, "%.2fx", figures.ratio);
    std::snprintf(gap, sizeof gap, "%.2f ms%s", figures.gapMs, figures.abandoned ? "*" : "");
    callbackGoals.push_back(
        gapRow.name + ": host/callbacks " + ratio + " (goal at most 1.25x); max gap " + gap +
        (gapRow.pace.framesPerSecond == 60 ? " (goal at most 100 ms at 60 fps)" : ""));
  }
  std::printf(
      "max gap ms: the longest time from the start of one director frame (its before-update "
      "event) to the start of the next, from update() (making the manager, for a patch) to the "
      "pass of the loop that lets go of the round after its end event, those two counting as "
      "frame starts; median of the rounds%s\n",
      anyGapAbandoned ? "; *: an abandoned round, up to when it was abandoned" : "");
  if (anyCallbacks)
    std::printf(
        "callbacks s: the time the game's callbacks took themselves in a host round (+verifyNms: "
        "a verify callback that busy-waits N ms on each call, one per file; +listenerNms: a "
        "listener of the manager's events that busy-waits N ms on each ASSET_UPDATED event), "
        "median of the rounds; host/callbacks: the update's time (update() to UPDATE_FINISHED) "
        "over the callbacks' own, median of the rounds' ratios; rows with such callbacks have no "
        "bare side (-)\n");
  for (const std::string& goal : callbackGoals) std::printf("%s\n", goal.c_str());
  return 0;
}
