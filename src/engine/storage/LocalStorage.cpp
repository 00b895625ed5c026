#include "engine/storage/LocalStorage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/Log.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/SharedLibrary.h"

namespace gale {

namespace {

// SQLite, opened at the first store opened (the game's first storage call).
// clang-format off
#define VELQUIST_SQLITE_FUNCTIONS(X)                                                          \
  X(sqlite3_open_v2) X(sqlite3_close_v2) X(sqlite3_busy_timeout) X(sqlite3_progress_handler)  \
  X(sqlite3_errmsg) X(sqlite3_errcode) X(sqlite3_system_errno) X(sqlite3_exec) X(sqlite3_free) \
  X(sqlite3_prepare_v2) X(sqlite3_finalize) X(sqlite3_bind_text) X(sqlite3_step)              \
  X(sqlite3_reset) X(sqlite3_clear_bindings) X(sqlite3_column_blob) X(sqlite3_column_bytes)
// clang-format on
VELQUIST_DECLARE_LIBRARY_TABLE(SqliteFunctions, VELQUIST_SQLITE_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(sqlite, SqliteFunctions, VELQUIST_SQLITE_FUNCTIONS,
                              VELQUIST_SQLITE_SONAME, "localStorage")

struct Store {
  // SQLite once a store was opened (null before, and when the library cannot be loaded).
  const SqliteFunctions* sql = nullptr;
  sqlite3* db = nullptr;
  std::string path;
  // Set when writing was refused at opening (a read-only folder or file): the items are read
  // from the file as it is, and every write is refused with this reason in its log line. The
  // database stays null when there was no store to read.
  bool readOnly = false;
  std::string readOnlyReason;
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* set = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_stmt* clear = nullptr;
};

Store s_store;

// The progress handler runs every kProgressPeriod virtual-machine steps; a statement that runs
// longer than its budget (a hostile schema's trigger looping without end, say) is interrupted.
constexpr int kProgressPeriod = 10000;
int s_progressCalls = 0;
bool s_overBudget = false;

int onProgress(void* /*unused*/) {
  if (++s_progressCalls <= kLocalStorageStepBudget / kProgressPeriod) return 0;
  s_overBudget = true;
  return 1;
}

// Every statement starts with its whole budget.
void startBudget() {
  s_progressCalls = 0;
  s_overBudget = false;
}

// Why SQLite stopped the last statement: its message, with the system's reason for an I/O error
// (a disk remounted read-only after errors answers "disk I/O error" alone).
std::string failureReason() {
  if (s_overBudget) {
    return "the statement ran past its budget of " + std::to_string(kLocalStorageStepBudget) +
           " steps";
  }
  if (s_store.db == nullptr) return "not open";
  std::string reason = s_store.sql->sqlite3_errmsg(s_store.db);
  const int systemError = s_store.sql->sqlite3_system_errno(s_store.db);
  if ((s_store.sql->sqlite3_errcode(s_store.db) & 0xff) == SQLITE_IOERR && systemError != 0)
    reason += std::string(" (") + std::strerror(systemError) + ")";
  return reason;
}

void logError(const std::string& what) {
  log("localStorage: %s: %s", what.c_str(), failureReason().c_str());
}

// A key as a log line shows it: quoted, with quotes, backslashes and control characters escaped,
// and cut after 64 bytes (at a character's start), since a key can be any text of any length.
std::string quoted(const std::string& text) {
  constexpr size_t kShown = 64;
  size_t end = std::min(text.size(), kShown);
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  std::string out = "\"";
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  if (end < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// Steps that open the store record their failure here; the caller decides whether it is logged
// (a refusal to write is followed by opening the store to read instead).
std::string s_openFailure;

bool prepare(const char* sql, sqlite3_stmt** statement) {
  startBudget();  // preparing may read the schema
  if (s_store.sql->sqlite3_prepare_v2(s_store.db, sql, -1, statement, nullptr) == SQLITE_OK)
    return true;
  s_openFailure = "cannot prepare a statement: " + failureReason();
  return false;
}

bool execute(const char* sql) {
  char* message = nullptr;
  startBudget();
  if (s_store.sql->sqlite3_exec(s_store.db, sql, nullptr, nullptr, &message) == SQLITE_OK)
    return true;
  s_openFailure = std::string("\"") + sql + "\" failed: " +
                  (s_overBudget || message == nullptr ? failureReason() : std::string(message));
  s_store.sql->sqlite3_free(message);
  return false;
}

// Opens the database file with SQLite (`name` is the path, or a URI with SQLITE_OPEN_URI). The
// store has a name of the host's own: a link there is never followed.
bool openDatabase(const std::string& name, int flags) {
  if (s_store.sql->sqlite3_open_v2(name.c_str(), &s_store.db,
                                   flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   nullptr) != SQLITE_OK) {
    s_openFailure = "cannot open \"" + s_store.path + "\": " + failureReason();
    return false;
  }
  s_store.sql->sqlite3_busy_timeout(s_store.db, 2000);
  s_store.sql->sqlite3_progress_handler(s_store.db, kProgressPeriod, onProgress, nullptr);
  return true;
}

void closeDatabase() {
  for (sqlite3_stmt** statement : {&s_store.get, &s_store.set, &s_store.remove, &s_store.clear}) {
    s_store.sql->sqlite3_finalize(*statement);
    *statement = nullptr;
  }
  if (s_store.db != nullptr) s_store.sql->sqlite3_close_v2(s_store.db);
  s_store.db = nullptr;
}

// Why this process may not write the store at `path`: its folder or the file itself is
// read-only (a read-only mount, a disk remounted read-only after errors, permissions). Empty
// when both may be written (or the folder is missing: nothing is read-only then).
std::string writingRefused(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const auto refused = [](const std::string& name) {
    return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EROFS || errno == EACCES || errno == EPERM);
  };
  if (refused(folder)) return std::string("its folder: ") + std::strerror(errno);
  if (refused(path)) return std::string("the file: ") + std::strerror(errno);
  return std::string();
}

// Creates the file with owner-only permissions before SQLite opens it (SQLite would use the
// umask's); an existing file keeps its permissions. Also refuses a pipe or device under the
// name, whose reads would block SQLite for ever, and replaces a link there (never written
// through).
bool createPrivately(const std::string& path) {
  std::string reason;
  if (openOwnFileToUpdate(path, &reason, 0600).valid()) return true;
  s_openFailure = "cannot create \"" + path + "\": " + reason;
  return false;
}

// The store to read and write, in write-ahead-log mode.
bool openToUpdate(const std::string& path) {
  return createPrivately(path) && openDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) &&
         execute("PRAGMA journal_mode=WAL") && execute("PRAGMA synchronous=NORMAL") &&
         execute("CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY, value TEXT)") &&
         prepare("SELECT value FROM data WHERE key=?1", &s_store.get) &&
         prepare("REPLACE INTO data (key, value) VALUES (?1, ?2)", &s_store.set) &&
         prepare("DELETE FROM data WHERE key=?1", &s_store.remove) &&
         prepare("DELETE FROM data", &s_store.clear);
}

// `path` as an SQLite URI that opens it immutable: read without the write-ahead log's shared
// memory file, which a read-only folder cannot hold.
std::string immutableUri(const std::string& path) {
  std::string uri = path.compare(0, 1, "/") == 0 ? "file://" : "file:";
  for (const char c : path) {
    if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/-._~", c) != nullptr) {
      uri += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    }
  }
  return uri + "?immutable=1";
}

// Whether the write-ahead log beside the store holds writes not yet copied into the file.
bool logHoldsWrites(const std::string& path) {
  struct stat info {};
  return ::stat((path + "-wal").c_str(), &info) == 0 && info.st_size > 0;
}

// The store whose writing was refused (`reason`), opened to read what it holds. A missing or
// empty file is a store without items. False when even reading fails (s_openFailure says why).
bool openToRead(const std::string& path) {
  std::string reason;
  std::uint64_t size = 0;
  // The same refusal of pipes and devices as for writing, before SQLite opens the name.
  if (!openFileToRead(path, &reason, kNoSizeLimit, &size).valid()) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return true;
    s_openFailure = "cannot open \"" + path + "\" to read: " + reason;
    return false;
  }
  if (size == 0) return true;
  // SQLite reads a write-ahead-log store through its shared-memory file, which it must create
  // when the last writer removed it; where it cannot, the file alone holds every item unless a
  // log was left behind, and is read as immutable.
  if (openDatabase(path, SQLITE_OPEN_READONLY) &&
      prepare("SELECT value FROM data WHERE key=?1", &s_store.get))
    return true;
  // SQLite answers "unable to open database file" (a read-only mount) or "attempt to write a
  // readonly database" (a folder this user may not write) when it cannot make that file.
  const int code =
      s_store.db != nullptr ? (s_store.sql->sqlite3_errcode(s_store.db) & 0xff) : SQLITE_OK;
  const bool cannotOpen = code == SQLITE_CANTOPEN || code == SQLITE_READONLY;
  closeDatabase();
  if (!cannotOpen) return false;
  if (logHoldsWrites(path)) {
    s_openFailure = "cannot read \"" + path +
                    "\": its write-ahead log cannot be read without its shared-memory file";
    return false;
  }
  return openDatabase(immutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI) &&
         prepare("SELECT value FROM data WHERE key=?1", &s_store.get);
}

// A write on a store opened to read: one log line saying what was refused and why.
bool refuseWrite(const std::string& what) {
  log("localStorage: cannot %s: the store is read-only (%s)", what.c_str(),
      s_store.readOnlyReason.c_str());
  return false;
}

bool bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // The length is given, so NUL bytes inside the text are kept.
  return s_store.sql->sqlite3_bind_text(statement, index, text.data(),
                                        static_cast<int>(text.size()),
                                        SQLITE_TRANSIENT) == SQLITE_OK;
}

// Runs a prepared statement that returns no rows, then makes it ready for the next use; whether
// it ran to its end. A write the disk refuses (a disk remounted read-only) logs `what` and why.
bool runUpdate(sqlite3_stmt* statement, const std::string& what) {
  startBudget();
  const bool done = s_store.sql->sqlite3_step(statement) == SQLITE_DONE;
  if (!done) logError("cannot " + what);
  s_store.sql->sqlite3_reset(statement);
  s_store.sql->sqlite3_clear_bindings(statement);
  return done;
}

bool fitsSqlite(const std::string& text) {
  if (text.size() <= 1000000000u) return true;  // SQLite's default limit on one value
  log("localStorage: refused a text of %zu bytes", text.size());
  return false;
}

}  // namespace

bool localStorageInit(const std::string& fullPath) {
  if (localStorageIsOpen()) {
    if (s_store.path == fullPath) return true;
    localStorageFree();
  }
  startBudget();
  // Without SQLite the store cannot be opened: nothing is created, and every call finds it closed.
  s_store.sql = sqlite();
  if (s_store.sql == nullptr) {
    log("localStorage: cannot open \"%s\": SQLite could not be loaded", fullPath.c_str());
    return false;
  }
  s_store.path = fullPath;
  s_openFailure.clear();
  if (openToUpdate(fullPath)) return true;
  closeDatabase();
  // Writing refused: what was saved is still read, and each write is refused with a log line.
  const std::string refusal = writingRefused(fullPath);
  if (refusal.empty()) {
    log("localStorage: %s", s_openFailure.c_str());
    localStorageFree();
    return false;
  }
  s_openFailure.clear();
  if (!openToRead(fullPath)) {
    log("localStorage: %s", s_openFailure.c_str());
    localStorageFree();
    return false;
  }
  s_store.readOnly = true;
  s_store.readOnlyReason = refusal;
  log("localStorage: \"%s\" is read-only (%s): saved items are read, new ones are not saved",
      fullPath.c_str(), refusal.c_str());
  return true;
}

void localStorageFree() {
  if (s_store.sql == nullptr) return;  // never opened: nothing to close
  closeDatabase();
  s_store.path.clear();
  s_store.readOnly = false;
  s_store.readOnlyReason.clear();
}

bool localStorageIsOpen() { return s_store.db != nullptr || s_store.readOnly; }

bool localStorageGetItem(const std::string& key, std::string* value) {
  if (s_store.get == nullptr || !fitsSqlite(key)) return false;
  sqlite3_stmt* statement = s_store.get;
  bool found = false;
  if (bindText(statement, 1, key)) {
    startBudget();
    const int step = s_store.sql->sqlite3_step(statement);
    if (step == SQLITE_ROW) {
      const auto* text = static_cast<const char*>(s_store.sql->sqlite3_column_blob(statement, 0));
      const int size = s_store.sql->sqlite3_column_bytes(statement, 0);
      value->assign(text != nullptr ? text : "", static_cast<size_t>(size));
      found = true;
    } else if (step != SQLITE_DONE) {
      logError("cannot read an item");
    }
  }
  s_store.sql->sqlite3_reset(statement);
  s_store.sql->sqlite3_clear_bindings(statement);
  return found;
}

bool localStorageSetItem(const std::string& key, const std::string& value) {
  if (s_store.readOnly) return refuseWrite("save " + quoted(key));
  if (s_store.set == nullptr || !fitsSqlite(key) || !fitsSqlite(value)) return false;
  const std::string what = "save " + quoted(key);
  if (bindText(s_store.set, 1, key) && bindText(s_store.set, 2, value))
    return runUpdate(s_store.set, what);
  logError("cannot " + what);
  s_store.sql->sqlite3_reset(s_store.set);
  s_store.sql->sqlite3_clear_bindings(s_store.set);
  return false;
}

void localStorageRemoveItem(const std::string& key) {
  if (s_store.readOnly) {
    refuseWrite("remove " + quoted(key));
    return;
  }
  if (s_store.remove == nullptr || !fitsSqlite(key)) return;
  if (bindText(s_store.remove, 1, key)) {
    runUpdate(s_store.remove, "remove " + quoted(key));
  } else {
    logError("cannot remove " + quoted(key));
    s_store.sql->sqlite3_reset(s_store.remove);
  }
}

void localStorageClear() {
  if (s_store.readOnly) {
    refuseWrite("clear the store");
    return;
  }
  if (s_store.clear != nullptr) runUpdate(s_store.clear, "clear the store");
}

}  // namespace gale
