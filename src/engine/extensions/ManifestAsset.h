#pragma once

#include <string>
#include <vector>

#include "engine/platform/FileAccess.h"

namespace gale {
namespace extension {

// A file an update's extraction of an archive wrote: its path (relative to the storage) and the
// MD5 digest of the bytes written.
struct ExtractedFile {
  std::string path;
  std::string md5;
  // The file as it was written (in the download folder): the finish moves it only while it is
  // still that file. Never read from or written to a record.
  FileIdentity identity;
};

// One file listed by a hot-update manifest.
struct ManifestAsset {
  std::string md5;
  std::string path;
  bool compressed = false;
  float size = 0.0f;
  int downloadState = 0;
  // An archive's files once this update extracted it: what the update puts in place for it.
  // Never read from a file: a resumed update extracts its verified archive again.
  std::vector<ExtractedFile> files;
};

}  // namespace extension
}  // namespace gale
