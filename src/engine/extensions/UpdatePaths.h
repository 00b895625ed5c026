#pragma once

#include <string>

namespace gale {
namespace extension {

// What the hot update's finish and its records share: paths of a storage, each of the update's own
// names looked at without following a link.

// Sets *error, when the caller asked for it, to `reason`.
void setError(std::string* error, std::string reason);
// `path` ending in '/'.
std::string asFolder(std::string path);
std::string withoutSlash(std::string path);
// What stands at `path`, not following a link: -1 when nothing does.
int kindAt(const std::string& path);
// A name of the update's own that must hold a regular file (clearOwnName) or a folder
// (clearOwnFolder) or nothing: anything else there is removed with a line, never followed. False
// when it cannot be removed.
bool clearOwnName(const std::string& path, std::string* error);
bool clearOwnFolder(const std::string& path, std::string* error);
// Removes what stands at `path` and flushes its folder when something was removed.
void removeAndFlush(const std::string& path);

}  // namespace extension
}  // namespace gale
