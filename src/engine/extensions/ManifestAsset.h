#pragma once

#include <string>

namespace gale {
namespace extension {

// One file listed by a hot-update manifest.
struct ManifestAsset {
  std::string md5;
  std::string path;
  bool compressed = false;
  float size = 0.0f;
  int downloadState = 0;
};

}  // namespace extension
}  // namespace gale
