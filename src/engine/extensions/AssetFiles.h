#pragma once

#include <string>

namespace gale {
namespace extension {

// File steps of a hot update.

// The MD5 digest of a file as 32 lowercase hex digits; "" when it cannot be read.
std::string fileMd5(const std::string& path);

// Whether two hex digests name the same digest (any letter case).
bool sameDigest(const std::string& a, const std::string& b);

// Whether `path` (which need not exist yet) stays inside the folder `root` once every symbolic
// link of its existing part is followed.
bool isInsideFolder(const std::string& root, const std::string& path);

// Extracts the zip archive `zipPath` into `folder` (ending in '/'). Every entry is checked
// first: a name that is not a safe relative path, a symbolic link or an entry that would land
// outside `folder` fails the whole archive before anything is written. False with `error` set
// on any failure.
bool extractZip(const std::string& zipPath, const std::string& folder, std::string* error);

}  // namespace extension
}  // namespace gale
