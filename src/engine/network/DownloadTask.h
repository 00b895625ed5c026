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
  // Whether each finished file is flushed to the disk (and its folder after its rename) before
  // its success callback. A caller that flushes a whole batch at once (syncfs) turns it off: a
  // kill still leaves whole files, and that caller's flush covers a power cut.
  bool flushEachFile = true;
  // Whether results wake the main loop between frames and are delivered there, instead of at the
  // next frame, as many as the frames leave time for (MainThreadQueue::setPrompt): for a caller
  // whose next downloads wait on them.
  bool deliverPromptly = false;
};

}  // namespace network
}  // namespace gale
