#pragma once

#include <cstdint>
#include <string>

namespace gale {
namespace network {

// What the downloader tells its listeners about one file transfer.
struct DownloadTask {
  std::string identifier;
  std::string requestURL;
  std::string storagePath;
};

// Limits a downloader is created with.
struct DownloaderHints {
  uint32_t countOfMaxProcessingTasks = 0;
  uint32_t timeoutInSeconds = 0;
  std::string tempFileNameSuffix;
};

}  // namespace network
}  // namespace gale
