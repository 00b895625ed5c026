#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace gale {
class AudioCapture;
}

namespace desktop {

// Records the default microphone (8000 Hz, one channel, 16 bits) into a WAV file: a RIFF form
// "WAVE" with an 18-byte "fmt " chunk and a "data" chunk whose sizes are fixed when it stops.
// A thread of its own moves the samples from the capture device to the file as they come
// (OpenAL holds at most one second of them).
class VoiceRecorder {
 public:
  // The results of start().
  enum Result {
    kRecording = 0,
    kNoCaptureDevice = -1,
    kCannotCreateFile = -2,
    kCannotWriteRiff = -3,
    kCannotWriteFormatChunk = -4,
    kCannotWriteFormat = -5,
    kCannotLeaveFormatChunk = -6,
    kCannotWriteDataChunk = -7,
    kCaptureCannotStart = -10,
  };

  VoiceRecorder() = default;
  // Stops.
  ~VoiceRecorder();
  VoiceRecorder(const VoiceRecorder&) = delete;
  VoiceRecorder& operator=(const VoiceRecorder&) = delete;

  // Opens the capture device, creates the file and starts recording into it. On a failure
  // whatever was opened is closed again (the file may stay, incomplete).
  int start(const std::string& wavPath);
  // Stops: the thread is joined, what the device still holds is written, the sizes are fixed
  // and the file closed. Safe to call again.
  void stop();
  // Sample bytes in the file so far.
  uint32_t dataBytes() const { return _dataBytes.load(); }

 private:
  int createFile(const std::string& wavPath);
  void captureLoop();
  // Moves what the device holds into the file; false once the file cannot take more.
  bool drain();
  bool append(const void* bytes, size_t size);
  void finishFile();

  std::unique_ptr<gale::AudioCapture> _capture;
  int _fd = -1;
  std::string _path;
  std::atomic<uint32_t> _dataBytes{0};
  bool _writeFailed = false;

  std::thread _thread;
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _stopping = false;
};

}  // namespace desktop
