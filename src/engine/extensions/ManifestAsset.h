#pragma once

#include <string>
#include <vector>

namespace gale {
namespace extension {

// One file listed by a hot-update manifest.
struct ManifestAsset {
  std::string md5;
  std::string path;
  bool compressed = false;
  float size = 0.0f;
  int downloadState = 0;
  // An archive's files once an update extracted it (relative to the storage): what that update
  // puts in place for it. Kept in the update's own manifest only, so that a resumed update knows.
  std::vector<std::string> files;
};

}  // namespace extension
}  // namespace gale
