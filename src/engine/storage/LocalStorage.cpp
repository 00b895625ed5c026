#include "engine/storage/LocalStorage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/SharedLibrary.h"

namespace gale {

namespace {

// SQLite, opened at the first store opened (the game's first storage call).
// clang-format off
#define VELQUIST_SQLITE_FUNCTIONS(X)                                                          \
  X(sqlite3_open_v2) X(sqlite3_close_v2) X(sqlite3_busy_timeout) X(sqlite3_progress_handler)  \
  X(sqlite3_errmsg) X(sqlite3_exec) X(sqlite3_free)                                           \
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

void logError(const char* what) {
  if (s_overBudget) {
    log("localStorage: %s: the statement ran past its budget of %d steps", what,
        kLocalStorageStepBudget);
  } else {
    log("localStorage: %s: %s", what,
        s_store.db ? s_store.sql->sqlite3_errmsg(s_store.db) : "not open");
  }
}

bool prepare(const char* sql, sqlite3_stmt** statement) {
  startBudget();  // preparing may read the schema
  if (s_store.sql->sqlite3_prepare_v2(s_store.db, sql, -1, statement, nullptr) == SQLITE_OK)
    return true;
  logError("cannot prepare a statement");
  return false;
}

bool execute(const char* sql) {
  char* message = nullptr;
  startBudget();
  if (s_store.sql->sqlite3_exec(s_store.db, sql, nullptr, nullptr, &message) == SQLITE_OK)
    return true;
  if (s_overBudget) {
    log("localStorage: \"%s\" ran past its budget of %d steps", sql, kLocalStorageStepBudget);
  } else {
    log("localStorage: \"%s\" failed: %s", sql, message ? message : "unknown error");
  }
  s_store.sql->sqlite3_free(message);
  return false;
}

// Creates the file with owner-only permissions before SQLite opens it (SQLite would use the
// umask's); an existing file keeps its permissions.
bool createPrivately(const std::string& path) {
  // Also refuses a pipe or device under the name, whose reads would block SQLite for ever.
  std::string reason;
  if (!openFileToUpdate(path, &reason, 0600).valid()) {
    log("localStorage: cannot create \"%s\": %s", path.c_str(), reason.c_str());
    return false;
  }
  return true;
}

bool bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // The length is given, so NUL bytes inside the text are kept.
  return s_store.sql->sqlite3_bind_text(statement, index, text.data(),
                                        static_cast<int>(text.size()),
                                        SQLITE_TRANSIENT) == SQLITE_OK;
}

// Runs a prepared statement that returns no rows, then makes it ready for the next use; whether
// it ran to its end.
bool runUpdate(sqlite3_stmt* statement, const char* what) {
  startBudget();
  const bool done = s_store.sql->sqlite3_step(statement) == SQLITE_DONE;
  if (!done) logError(what);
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
  if (s_store.db != nullptr) {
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
  if (!createPrivately(fullPath)) return false;
  if (s_store.sql->sqlite3_open_v2(fullPath.c_str(), &s_store.db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr) != SQLITE_OK) {
    logError(("cannot open \"" + fullPath + "\"").c_str());
    localStorageFree();
    return false;
  }
  s_store.path = fullPath;
  s_store.sql->sqlite3_busy_timeout(s_store.db, 2000);
  s_store.sql->sqlite3_progress_handler(s_store.db, kProgressPeriod, onProgress, nullptr);
  const bool ready = execute("PRAGMA journal_mode=WAL") && execute("PRAGMA synchronous=NORMAL") &&
                     execute("CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY, value TEXT)") &&
                     prepare("SELECT value FROM data WHERE key=?1", &s_store.get) &&
                     prepare("REPLACE INTO data (key, value) VALUES (?1, ?2)", &s_store.set) &&
                     prepare("DELETE FROM data WHERE key=?1", &s_store.remove) &&
                     prepare("DELETE FROM data", &s_store.clear);
  if (!ready) {
    localStorageFree();
    return false;
  }
  return true;
}

void localStorageFree() {
  if (s_store.sql == nullptr) return;  // never opened: nothing to close
  for (sqlite3_stmt** statement : {&s_store.get, &s_store.set, &s_store.remove, &s_store.clear}) {
    s_store.sql->sqlite3_finalize(*statement);
    *statement = nullptr;
  }
  if (s_store.db != nullptr) s_store.sql->sqlite3_close_v2(s_store.db);
  s_store.db = nullptr;
  s_store.path.clear();
}

bool localStorageIsOpen() { return s_store.db != nullptr; }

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
  if (s_store.set == nullptr || !fitsSqlite(key) || !fitsSqlite(value)) return false;
  if (bindText(s_store.set, 1, key) && bindText(s_store.set, 2, value))
    return runUpdate(s_store.set, "cannot store an item");
  logError("cannot store an item");
  s_store.sql->sqlite3_reset(s_store.set);
  s_store.sql->sqlite3_clear_bindings(s_store.set);
  return false;
}

void localStorageRemoveItem(const std::string& key) {
  if (s_store.remove == nullptr || !fitsSqlite(key)) return;
  if (bindText(s_store.remove, 1, key)) {
    runUpdate(s_store.remove, "cannot remove an item");
  } else {
    logError("cannot remove an item");
    s_store.sql->sqlite3_reset(s_store.remove);
  }
}

void localStorageClear() {
  if (s_store.clear != nullptr) runUpdate(s_store.clear, "cannot clear the store");
}

}  // namespace gale
