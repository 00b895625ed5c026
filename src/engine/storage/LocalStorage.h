#pragma once

#include <string>

namespace gale {

// The game's persistent key-value store of strings: one SQLite database file, table "data"
// (key TEXT PRIMARY KEY, value TEXT). Keys and values are kept whole, NUL bytes included; every
// statement is prepared once with bound parameters, so no key or value ever becomes SQL. The file
// is created readable by its owner only (mode 0600) and kept in write-ahead-log mode: a write is
// on disk once its call returns, even if the program then crashes.
//
// Every statement has a budget of kLocalStorageStepBudget SQLite virtual-machine steps (about
// a second of work; the store's own statements take a few hundred): past it the statement is
// interrupted and the call fails with a log line, so a damaged or hostile database file cannot
// hang the game.
//
// A store this process may not write (its folder or file read-only: a read-only mount, a disk
// remounted read-only after errors, permissions) is opened to read: the saved items read back,
// and every setItem, removeItem and clear is refused with one log line saying what and why (as
// is every write the disk refuses while the store is open). The file is then opened through the
// same refusal of pipes and devices, and, where the folder cannot hold the write-ahead log's
// shared-memory file, read as immutable (unless a log left by a crash holds writes: then it is
// not opened). A missing file in a read-only folder is a read-only store without items.
//
// Main thread only. Calls while the store is closed (before localStorageInit, after
// localStorageFree, or when opening failed) do nothing; getItem then finds nothing.
constexpr int kLocalStorageStepBudget = 50000000;

// Opens the database at `fullPath` (creating it and its table), or to read when writing is
// refused there (logged once). A store already open on another file is closed first; the same
// file again changes nothing. False, with a log line, when the file cannot be opened, or SQLite
// cannot be loaded (the library is opened here, at the first store opened; nothing is created
// then).
bool localStorageInit(const std::string& fullPath);
void localStorageFree();
bool localStorageIsOpen();

// True and *value set when the key is stored; false (value untouched) otherwise.
bool localStorageGetItem(const std::string& key, std::string* value);
// True once the item is on disk; false (logged, except on a closed store) when nothing was stored.
// Removing and clearing log their refusals the same way.
bool localStorageSetItem(const std::string& key, const std::string& value);
void localStorageRemoveItem(const std::string& key);
void localStorageClear();

}  // namespace gale
