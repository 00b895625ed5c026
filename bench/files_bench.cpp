// Benchmark of the file utilities and the local storage (a program, not a test).
//   files_bench [READS_PER_ROUND] [STORAGE_CALLS_PER_ROUND]
// 1. getStringFromFile of a small file found through 10 search paths and 3 resolution orders
//    (the file sits in the last combination), its found path cached, against reading the same
//    file by its full path; the lookup with the cache purged before every read beside them. The
//    read by full path against the system's own cost: a bare open + fstat + read + close of the
//    same file.
// 2. sys.localStorage.setItem and getItem called from script, against the same SQLite
//    statements (prepared once, bound, stepped, reset) made directly from C++ on a database of
//    the same settings.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "engine/platform/FileUtils.h"

using namespace bench;
namespace fs = std::filesystem;

namespace {

struct Figures {
  std::vector<double> cached, full, purged, bare;
};

// The system's floor for a whole read of a small file.
std::string bareRead(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    const ssize_t got = ::read(fd, &bytes[0], bytes.size());
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  ::close(fd);
  return bytes;
}

template <typename Read>
double nsPerRead(int reads, Read read) {
  std::size_t bytes = 0;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < reads; ++i) bytes += read().size();
  const double seconds = secondsSince(start);
  if (bytes != static_cast<std::size_t>(reads) * 64) std::abort();  // every read found the file
  return seconds * 1e9 / reads;
}

// The direct SQLite side: the statements the local storage prepares, on its own database.
class DirectStore {
 public:
  explicit DirectStore(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &_db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(_db, "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY, value TEXT)", nullptr,
                 nullptr, nullptr);
    sqlite3_prepare_v2(_db, "REPLACE INTO data (key, value) VALUES (?1, ?2)", -1, &_set, nullptr);
    sqlite3_prepare_v2(_db, "SELECT value FROM data WHERE key=?1", -1, &_get, nullptr);
  }
  ~DirectStore() {
    sqlite3_finalize(_set);
    sqlite3_finalize(_get);
    sqlite3_close_v2(_db);
  }
  bool ready() const { return _set && _get; }
  void set(const std::string& key, const std::string& value) {
    sqlite3_bind_text(_set, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(_set, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    sqlite3_step(_set);
    sqlite3_reset(_set);
    sqlite3_clear_bindings(_set);
  }
  std::size_t get(const std::string& key) {
    sqlite3_bind_text(_get, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    std::size_t size = 0;
    if (sqlite3_step(_get) == SQLITE_ROW) {
      std::string value(static_cast<const char*>(sqlite3_column_blob(_get, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(_get, 0)));
      size = value.size();
    }
    sqlite3_reset(_get);
    sqlite3_clear_bindings(_get);
    return size;
  }

 private:
  sqlite3* _db = nullptr;
  sqlite3_stmt* _set = nullptr;
  sqlite3_stmt* _get = nullptr;
};

double scriptRound(se::ScriptEngine* engine, const std::string& call, int count) {
  se::Value result;
  const Clock::time_point start = Clock::now();
  const bool ok = engine->evalString(call.c_str(), -1, &result);
  const double seconds = secondsSince(start);
  return ok && result.isNumber() ? seconds * 1e9 / count : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int reads = positiveArgument(argc, argv, 1, 20000);
  const int storageCalls = positiveArgument(argc, argv, 2, 20000);
  std::string pattern = (fs::temp_directory_path() / "velquist-files-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::string root = pattern + "/";

  // 10 search paths x 3 resolution orders; the file is in the last pair.
  std::vector<std::string> searchPaths, orders{"r0", "r1", "r2"};
  for (int i = 0; i < 10; ++i) {
    searchPaths.push_back(root + "s" + std::to_string(i));
    for (const auto& order : orders) fs::create_directories(searchPaths.back() + "/" + order);
  }
  const std::string full = root + "s9/r2/small.txt";
  std::ofstream(full) << std::string(64, 'x');
  gale::FileUtils* files = gale::FileUtils::getInstance();
  files->setDefaultResourceRootPath(root);
  files->setSearchPaths(searchPaths);
  files->setSearchResolutionsOrder(orders);
  files->setWritablePath(root + "writable");

  Figures f;
  for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
    const double cached = nsPerRead(reads, [&] { return files->getStringFromFile("small.txt"); });
    const double byPath = nsPerRead(reads, [&] { return files->getStringFromFile(full); });
    const double bare = nsPerRead(reads, [&] { return bareRead(full); });
    const double purged = nsPerRead(reads / 10, [&] {
      files->purgeCachedEntries();
      return files->getStringFromFile("small.txt");
    });
    if (round < kWarmupRounds) continue;
    f.cached.push_back(cached);
    f.full.push_back(byPath);
    f.purged.push_back(purged);
    f.bare.push_back(bare);
  }

  std::vector<double> scriptSet, scriptGet, directSet, directGet;
  {
    QuietStdout quiet;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(js_gale_manual_registerLocalStorage);
    DirectStore direct(root + "direct.sqlite");
    if (!engine->start() || !direct.ready()) {
      std::fprintf(stderr, "files_bench: set-up failed\n");
      return 1;
    }
    engine->evalString(
        "var storage = sys.localStorage, key = 'player.progress', value = 'level=12;score=4711';"
        "function loopSet(n) { for (var i = 0; i < n; i++) storage.setItem(key, value); return n; }"
        "function loopGet(n) { var s = 0;"
        "  for (var i = 0; i < n; i++) s += storage.getItem(key).length; return s; }");
    const std::string n = std::to_string(storageCalls);
    const std::string key = "player.progress", value = "level=12;score=4711";
    // All writes first, then all reads, each pair of loops side by side, so both sides read
    // databases in the same state.
    for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
      const double sSet = scriptRound(engine, "loopSet(" + n + ")", storageCalls);
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < storageCalls; ++i) direct.set(key, value);
      const double dSet = secondsSince(start) * 1e9 / storageCalls;
      if (sSet < 0) {
        std::fprintf(stderr, "files_bench: a storage loop failed\n");
        return 1;
      }
      if (round < kWarmupRounds) continue;
      scriptSet.push_back(sSet);
      directSet.push_back(dSet);
    }
    for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
      const double sGet = scriptRound(engine, "loopGet(" + n + ")", storageCalls);
      std::size_t total = 0;
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < storageCalls; ++i) total += direct.get(key);
      const double dGet = secondsSince(start) * 1e9 / storageCalls;
      if (sGet < 0 || total != value.size() * storageCalls) {
        std::fprintf(stderr, "files_bench: a storage loop failed\n");
        return 1;
      }
      if (round < kWarmupRounds) continue;
      scriptGet.push_back(sGet);
      directGet.push_back(dGet);
    }
    engine->cleanup();
  }
  fs::remove_all(pattern);

  const double cached = median(f.cached), byPath = median(f.full), purged = median(f.purged);
  std::printf("%-58s %10.1f ns/read\n", "getStringFromFile, 10 paths x 3 orders, cached", cached);
  std::printf("%-58s %10.1f ns/read\n", "getStringFromFile by full path (baseline)", byPath);
  std::printf("%-58s %10.1f ns/read\n", "getStringFromFile, cache purged before each read", purged);
  std::printf("%-58s %10.1f ns/read\n", "open + fstat + read + close (the system's floor)",
              median(f.bare));
  std::printf("%-58s %10.2f x (goal <= 1.5)\n", "ratio cached / full path", cached / byPath);
  std::printf("%-58s %10.2f x (goal <= 1.5)\n", "ratio full path / open + fstat + read + close",
              byPath / median(f.bare));
  const double ss = median(scriptSet), sg = median(scriptGet);
  const double ds = median(directSet), dg = median(directGet);
  std::printf("%-58s %10.1f ns/call\n", "sys.localStorage.setItem from script", ss);
  std::printf("%-58s %10.1f ns/call\n", "the same REPLACE statement from C++ (baseline)", ds);
  std::printf("%-58s %10.1f ns/call\n", "sys.localStorage.getItem from script", sg);
  std::printf("%-58s %10.1f ns/call\n", "the same SELECT statement from C++ (baseline)", dg);
  std::printf("%-58s %10.2f x (goal <= 1.5)\n", "ratio setItem / direct", ss / ds);
  std::printf("%-58s %10.2f x (goal <= 1.5)\n", "ratio getItem / direct", sg / dg);
  return 0;
}
