#include "app/voice/VoiceRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/voice/WavFile.h"
#include "engine/audio/AudioDevice.h"
#include "engine/base/ThreadReport.h"
#include "engine/platform/FileAccess.h"

namespace desktop {

namespace {

constexpr int kSampleRate = 8000;
// One second of sound waits in the device at most.
constexpr int kCaptureBufferFrames = kSampleRate;
// How often the thread moves samples; far below the second the device can hold.
constexpr auto kDrainInterval = std::chrono::milliseconds(40);

// The RIFF layout: "RIFF" size "WAVE", "fmt " 18 and the format, "data" size.
constexpr off_t kRiffSizeAt = 4;
constexpr uint32_t kFormatChunkBytes = 18;
constexpr off_t kDataSizeAt = 12 + 8 + kFormatChunkBytes + 4;
constexpr uint32_t kHeaderBytes = 12 + 8 + kFormatChunkBytes + 8;

using gale::writeAll;

bool writeU32At(int fd, off_t at, uint32_t value) {
  unsigned char bytes[4];
  putLittleEndian32(bytes, value);
  return ::pwrite(fd, bytes, sizeof bytes, at) == static_cast<ssize_t>(sizeof bytes);
}

}  // namespace

VoiceRecorder::~VoiceRecorder() { stop(); }

int VoiceRecorder::start(const std::string& wavPath) {
  stop();
  _capture = gale::AudioDevice::getInstance()->openCapture(kSampleRate, gale::PcmFormat::Mono16,
                                                           kCaptureBufferFrames);
  if (!_capture) return kNoCaptureDevice;
  const int created = createFile(wavPath);
  if (created != kRecording) {
    stop();
    return created;
  }
  _stopping = false;
  if (!_capture->start()) {
    stop();
    return kCaptureCannotStart;
  }
  try {
    _thread = std::thread([this] { captureLoop(); });
  } catch (const std::system_error&) {
    stop();
    return kCaptureCannotStart;
  }
  return kRecording;
}

int VoiceRecorder::createFile(const std::string& wavPath) {
  _path = wavPath;
  _dataBytes = 0;
  _writeFailed = false;
  // The recording's file has a name of the host's own: a link there is replaced, never written
  // through.
  _fd = gale::openOwnFileToWrite(wavPath, nullptr).release();
  if (_fd < 0) return kCannotCreateFile;

  unsigned char riff[12];
  std::memcpy(riff, "RIFF", 4);
  putLittleEndian32(riff + 4, 0);
  std::memcpy(riff + 8, "WAVE", 4);
  if (!writeAll(_fd, riff, sizeof riff)) return kCannotWriteRiff;

  unsigned char chunk[8];
  std::memcpy(chunk, "fmt ", 4);
  putLittleEndian32(chunk + 4, kFormatChunkBytes);
  if (!writeAll(_fd, chunk, sizeof chunk)) return kCannotWriteFormatChunk;
  // PCM, one channel, 8000 Hz, 16000 bytes a second, 2-byte blocks, 16 bits, no extra bytes.
  unsigned char format[kFormatChunkBytes];
  putLittleEndian16(format, 1);
  putLittleEndian16(format + 2, 1);
  putLittleEndian32(format + 4, kSampleRate);
  putLittleEndian32(format + 8, kSampleRate * 2);
  putLittleEndian16(format + 12, 2);
  putLittleEndian16(format + 14, 16);
  putLittleEndian16(format + 16, 0);
  if (!writeAll(_fd, format, sizeof format)) return kCannotWriteFormat;
  // Leaving the chunk: the file must stand where the chunk ends (an even size: no pad byte).
  if (::lseek(_fd, 0, SEEK_CUR) != static_cast<off_t>(12 + 8 + kFormatChunkBytes))
    return kCannotLeaveFormatChunk;

  std::memcpy(chunk, "data", 4);
  putLittleEndian32(chunk + 4, 0);
  if (!writeAll(_fd, chunk, sizeof chunk)) return kCannotWriteDataChunk;
  return kRecording;
}

void VoiceRecorder::captureLoop() {
  gale::nameCurrentThread("voice capture");
  std::unique_lock<std::mutex> lock(_mutex);
  while (!_stopping) {
    lock.unlock();
    const bool writable = drain();
    const bool connected = _capture->isConnected();
    lock.lock();
    if (!connected) {
      std::fprintf(stderr, "Voice recording: the capture device %s went away; recorded %u bytes\n",
                   _capture->name().c_str(), static_cast<unsigned>(_dataBytes.load()));
      return;
    }
    if (!writable) return;
    _wake.wait_for(lock, kDrainInterval, [this] { return _stopping; });
  }
}

bool VoiceRecorder::drain() {
  if (_writeFailed) return false;
  int16_t samples[kSampleRate / 4];
  for (;;) {
    const int frames = _capture->read(samples, static_cast<int>(sizeof samples / 2));
    if (frames <= 0) return true;
    if (!append(samples, static_cast<size_t>(frames) * 2)) return false;
  }
}

bool VoiceRecorder::append(const void* bytes, size_t size) {
  // The sizes of the file are 32-bit numbers: a recording stops before they would overflow.
  const uint32_t written = _dataBytes.load();
  if (size > std::numeric_limits<uint32_t>::max() - kHeaderBytes - written) {
    std::fprintf(stderr, "Voice recording: %s is full at %u bytes\n", _path.c_str(),
                 static_cast<unsigned>(written));
    _writeFailed = true;
    return false;
  }
  if (!writeAll(_fd, bytes, size)) {
    std::fprintf(stderr, "Voice recording: cannot write %s: %s\n", _path.c_str(),
                 std::strerror(errno));
    _writeFailed = true;
    return false;
  }
  _dataBytes = written + static_cast<uint32_t>(size);
  return true;
}

void VoiceRecorder::stop() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
  }
  _wake.notify_all();
  if (_thread.joinable()) _thread.join();
  if (_capture) {
    _capture->stop();
    // What arrived before the stop is part of the recording.
    if (_fd >= 0 && _capture->isConnected()) drain();
    _capture.reset();
  }
  finishFile();
}

void VoiceRecorder::finishFile() {
  if (_fd < 0) return;
  const uint32_t data = _dataBytes.load();
  if (::lseek(_fd, 0, SEEK_END) >= static_cast<off_t>(kHeaderBytes) &&
      (!writeU32At(_fd, kRiffSizeAt, kHeaderBytes - 8 + data) ||
       !writeU32At(_fd, kDataSizeAt, data)))
    std::fprintf(stderr, "Voice recording: cannot write %s: %s\n", _path.c_str(),
                 std::strerror(errno));
  ::close(_fd);
  _fd = -1;
}

}  // namespace desktop
