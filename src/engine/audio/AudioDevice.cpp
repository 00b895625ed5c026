#include "engine/audio/AudioDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/ThreadReport.h"
#include "engine/platform/SharedLibrary.h"

namespace gale {

namespace {

// OpenAL Soft, opened when the output or a capture device is first asked for.
// clang-format off
#define VELQUIST_OPENAL_FUNCTIONS(X)                                                          \
  X(alcOpenDevice) X(alcCloseDevice) X(alcCreateContext) X(alcDestroyContext)                 \
  X(alcMakeContextCurrent) X(alcGetCurrentContext) X(alcGetString) X(alcGetError)             \
  X(alcGetIntegerv) X(alcIsExtensionPresent) X(alcGetProcAddress)                             \
  X(alcCaptureOpenDevice) X(alcCaptureCloseDevice) X(alcCaptureStart) X(alcCaptureStop)       \
  X(alcCaptureSamples)                                                                        \
  X(alGetError) X(alGenBuffers) X(alDeleteBuffers) X(alBufferData)                            \
  X(alGenSources) X(alDeleteSources) X(alSourcei) X(alSourcef) X(alGetSourcei)                \
  X(alGetSourcef) X(alSourcePlay) X(alSourcePause) X(alSourceStop) X(alSourceRewind)          \
  X(alSourceQueueBuffers) X(alSourceUnqueueBuffers)
// clang-format on
VELQUIST_DECLARE_LIBRARY_TABLE(OpenAlFunctions, VELQUIST_OPENAL_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(openAl, OpenAlFunctions, VELQUIST_OPENAL_FUNCTIONS,
                              VELQUIST_OPENAL_SONAME, "AudioDevice")

// The library's functions where an output context or a capture device exists: only a loaded
// library made one (openOutput and openCapture check), so the table is there.
const OpenAlFunctions& al() { return *openAl(); }

// How often the watching thread looks at the sources it watches.
constexpr auto kWatchInterval = std::chrono::milliseconds(10);
// The stand-in output: its sample layout and how often its thread renders what is due.
constexpr int kStandInRate = 44100;
constexpr int kStandInChannels = 2;
constexpr auto kRenderInterval = std::chrono::milliseconds(5);
constexpr uint64_t kRenderChunkFrames = 4410;
// On its own clock the stand-in catches up at most this far after a stall of its thread; the
// rest of the stall is skipped, as if the sound had paused (no burst of sound at once).
constexpr double kMostRenderLagSeconds = 0.05;
// How long rendering waits for the decoding thread to refill the streams (a guard: a refill
// takes far less, even on a busy machine).
constexpr auto kRefillPatience = std::chrono::seconds(10);
// A streamed sound keeps this many buffers of a quarter of a second each queued ahead of it.
constexpr int kStreamBuffers = 4;
constexpr int kStreamPiecesPerSecond = 4;

// The RIFF header of a 16-bit PCM WAV file of `dataBytes` bytes of samples.
void writeWavHeader(std::FILE* file, uint32_t dataBytes) {
  auto u32 = [file](uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, file);
  };
  auto u16 = [file](uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, file);
  };
  std::fseek(file, 0, SEEK_SET);
  std::fwrite("RIFF", 1, 4, file);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);
  u16(kStandInChannels);
  u32(kStandInRate);
  u32(kStandInRate * kStandInChannels * 2);
  u16(kStandInChannels * 2);
  u16(16);
  std::fwrite("data", 1, 4, file);
  u32(dataBytes);
}

std::mutex g_instanceMutex;
AudioDevice* g_instance = nullptr;

// The device named by the variable; null (the default) when it is unset or empty.
const char* deviceNamed(const char* variable) {
  const char* name = std::getenv(variable);
  return name && *name ? name : nullptr;
}

ALenum alFormatOf(PcmFormat format) {
  switch (format) {
    case PcmFormat::Mono8:
      return AL_FORMAT_MONO8;
    case PcmFormat::Mono16:
      return AL_FORMAT_MONO16;
    case PcmFormat::Stereo8:
      return AL_FORMAT_STEREO8;
    case PcmFormat::Stereo16:
      return AL_FORMAT_STEREO16;
  }
  return AL_FORMAT_MONO16;
}

ALCdevice* alcDevice(void* device) { return static_cast<ALCdevice*>(device); }
ALCcontext* alcContext(void* context) { return static_cast<ALCcontext*>(context); }

}  // namespace

int pcmFrameBytes(PcmFormat format) {
  switch (format) {
    case PcmFormat::Mono8:
      return 1;
    case PcmFormat::Mono16:
    case PcmFormat::Stereo8:
      return 2;
    case PcmFormat::Stereo16:
      return 4;
  }
  return 2;
}

AudioDevice* AudioDevice::getInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (!g_instance) g_instance = new AudioDevice();
  return g_instance;
}

void AudioDevice::destroyInstance() {
  AudioDevice* device;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    device = std::exchange(g_instance, nullptr);
  }
  delete device;
}

AudioDevice::AudioDevice() = default;

AudioDevice::~AudioDevice() {
  closeOutput();
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _watcherStopping = true;
  }
  _watchWake.notify_all();
  _decodeWake.notify_all();
  if (_watcher.joinable()) _watcher.join();
  if (_decoder.joinable()) _decoder.join();
}

bool AudioDevice::openOutput(bool standIn) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_context) return standIn || !_standIn;
  }
  // The stand-in's render state is set under _renderMutex, which is always taken before _mutex
  // (whoever renders holds it and takes _mutex inside). No one renders while there is no output.
  std::lock_guard<std::mutex> renderLock(_renderMutex);
  std::lock_guard<std::mutex> lock(_mutex);
  if (_context) return standIn || !_standIn;
  const char* wanted = deviceNamed("VELQUIST_AUDIO_DEVICE");
  const std::string asked = wanted ? wanted : "";
  const bool standInAsked = asked == "null" || asked.rfind("file:", 0) == 0;
  // Without the library there is neither a device nor the stand-in (it was logged once).
  const bool loaded = openAl() != nullptr;
  if (loaded && !standInAsked) {
    ALCdevice* device = al().alcOpenDevice(wanted);
    ALCcontext* context = device ? al().alcCreateContext(device, nullptr) : nullptr;
    if (context && al().alcMakeContextCurrent(context)) {
      _output = device;
      _context = context;
      _standIn = false;
      _reportedNoOutput = false;
      const ALCchar* name = al().alcGetString(device, ALC_DEVICE_SPECIFIER);
      _outputName = name ? name : "";
      return true;
    }
    if (context) al().alcDestroyContext(context);
    if (device) al().alcCloseDevice(device);
  }
  if (!standIn) {
    if (!_reportedNoOutput)
      log("AudioDevice: no sound output could be opened (%s); sounds are not played",
          wanted ? wanted : "the default device");
    _reportedNoOutput = true;
    return false;
  }
  const bool opened = loaded && openStandInLocked(standInAsked ? asked : "");
  if (!_reportedNoOutput) {
    if (!standInAsked)
      log("AudioDevice: no sound output could be opened (%s); sounds %s",
          wanted ? wanted : "the default device", opened ? "play silently" : "are not played");
    else if (!opened)
      log("AudioDevice: the output %s could not be made; sounds are not played", wanted);
  }
  _reportedNoOutput = true;
  return opened;
}

bool AudioDevice::openStandInLocked(const std::string& wanted) {
  if (!al().alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
      al().alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  if (!openLoopback || !al().alcGetProcAddress(nullptr, "alcRenderSamplesSOFT")) return false;
  ALCdevice* device = openLoopback(nullptr);
  if (!device) return false;
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                               ALC_STEREO_SOFT,
                               ALC_FORMAT_TYPE_SOFT,
                               ALC_SHORT_SOFT,
                               ALC_FREQUENCY,
                               kStandInRate,
                               0};
  ALCcontext* context = al().alcCreateContext(device, attributes);
  if (!context || !al().alcMakeContextCurrent(context)) {
    if (context) al().alcDestroyContext(context);
    al().alcCloseDevice(device);
    return false;
  }
  _output = device;
  _context = context;
  _standIn = true;
  _renderFile.clear();
  if (wanted.rfind("file:", 0) == 0) _renderFile = wanted.substr(5) + "/playback.wav";
  _outputName = _renderFile.empty() ? "null" : "file:" + wanted.substr(5);
  _renderOut = nullptr;
  _renderWritten = 0;
  if (!_renderFile.empty()) {
    _renderOut = std::fopen(_renderFile.c_str(), "wb");
    if (!_renderOut)
      log("AudioDevice: %s could not be written; the samples are dropped", _renderFile.c_str());
    else
      writeWavHeader(_renderOut, 0);
  }
  _rendererStopping = false;
  _rendererRunning = true;
  _stepped = false;
  _steppedSeconds = 0;
  _steppedFrames = 0;
  _renderer = std::thread([this] { renderLoop(); });
  return true;
}

void AudioDevice::advanceStandIn(double seconds) {
  AudioDevice* device;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    device = g_instance;
  }
  if (device) device->advanceStandInBy(seconds);
}

void AudioDevice::advanceStandInBy(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  // Rendered here, on the caller's thread: the render thread is idle while this lock is held,
  // and keeps no clock once the stand-in is stepped.
  std::lock_guard<std::mutex> lock(_renderMutex);
  if (!_rendererRunning || _rendererStopping) return;
  _stepped = true;
  // Counted from the total, so steps that are not whole frames add up without drift.
  _steppedSeconds += seconds;
  const auto total = static_cast<uint64_t>(_steppedSeconds * kStandInRate);
  const uint64_t frames = total - _steppedFrames;
  _steppedFrames = total;
  renderFramesLocked(frames);
}

// Renders the stand-in output on its own clock at a steady pace until it is stepped. The device
// pointer stays valid until this thread is joined; OpenAL renders safely beside calls on other
// threads. Whoever renders holds _renderMutex, and with it the file.
void AudioDevice::renderLoop() {
  nameCurrentThread("sound output");
  std::unique_lock<std::mutex> lock(_renderMutex);
  double budget = 0;  // frames due on the clock and not rendered yet
  auto lastTick = std::chrono::steady_clock::now();
  while (!_rendererStopping) {
    if (_stepped) {
      _renderWake.wait(lock, [this] { return _rendererStopping.load(); });
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    budget += std::chrono::duration<double>(now - lastTick).count() * kStandInRate;
    budget = std::min(budget, kMostRenderLagSeconds * kStandInRate);
    lastTick = now;
    const auto frames = static_cast<uint64_t>(budget);
    budget -= static_cast<double>(frames);
    if (frames > 0) {
      renderFramesLocked(frames);
      // The time spent rendering and waiting for refills is not owed.
      lastTick = std::chrono::steady_clock::now();
    }
    _renderWake.wait_for(lock, kRenderInterval, [this] { return _rendererStopping || _stepped; });
  }
  _rendererRunning = false;
  if (_renderOut) std::fclose(_renderOut);
  _renderOut = nullptr;
}

// Renders `frames` frames in pieces, each after the streams were refilled, and tells the ends
// of sounds that played out. Under _renderMutex, which it keeps (it takes _mutex inside it).
void AudioDevice::renderFramesLocked(uint64_t frames) {
  static const auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
      al().alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  _renderSamples.resize(kRenderChunkFrames * kStandInChannels);
  while (frames > 0 && !_rendererStopping) {
    const uint64_t piece = std::min<uint64_t>(frames, kRenderChunkFrames);
    {
      std::unique_lock<std::mutex> lock(_mutex);
      if (makeCurrentLocked())
        for (auto& [source, streamed] : _streams) reclaimLocked(source, streamed);
      _refilled.wait_for(lock, kRefillPatience, [this] {
        return _rendererStopping ||
               std::none_of(_streams.begin(), _streams.end(), [](const auto& entry) {
                 return entry.second.busy || entry.second.wantsPiece();
               });
      });
    }
    render(alcDevice(_output), _renderSamples.data(), static_cast<ALCsizei>(piece));
    frames -= piece;
    // A WAV file holds at most 4 GiB of samples; later ones are dropped.
    const uint64_t bytes = piece * kStandInChannels * 2;
    if (_renderOut && _renderWritten + bytes < UINT32_MAX - 64) {
      std::fseek(_renderOut, 0, SEEK_END);
      std::fwrite(_renderSamples.data(), 1, bytes, _renderOut);
      _renderWritten += bytes;
    }
    std::vector<EndHandler> ended;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      ended = collectEndedLocked();
    }
    for (EndHandler& handler : ended) handler(End::PlayedOut);
  }
  if (_renderOut) {
    writeWavHeader(_renderOut, static_cast<uint32_t>(_renderWritten));
    std::fflush(_renderOut);
  }
}

bool AudioDevice::hasOutput() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _context != nullptr;
}

bool AudioDevice::hasDeviceOutput() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _context != nullptr && !_standIn;
}

std::string AudioDevice::outputName() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _outputName;
}

void AudioDevice::closeOutput() {
  std::lock_guard<std::mutex> closing(_closeMutex);
  std::unique_lock<std::mutex> lock(_mutex);
  closeOutputLocked(lock);
}

void AudioDevice::closeOutputLocked(std::unique_lock<std::mutex>& lock) {
  if (!_context) return;
  // The stand-in's thread goes first, joined without the lock (it takes it to wait for refills
  // and to tell ends); the output stays whole meanwhile.
  if (_renderer.joinable()) {
    std::thread renderer = std::move(_renderer);
    _rendererStopping = true;
    _refilled.notify_all();  // a render waiting for refills sees it under this lock
    lock.unlock();
    {
      // Whoever renders holds this lock and takes _mutex inside it: taken without _mutex.
      std::lock_guard<std::mutex> renderLock(_renderMutex);
    }
    _renderWake.notify_all();
    renderer.join();
    _stepped = false;  // the watching thread tells the ends of the next output's sounds
    lock.lock();
    if (!_context) return;
  }
  std::map<unsigned, EndHandler> ended = std::move(_watched);
  _watched.clear();
  makeCurrentLocked();
  while (!_streams.empty()) dropStreamLocked(_streams.begin()->first);
  for (unsigned source : _sources) {
    al().alSourceStop(source);
    al().alSourcei(source, AL_BUFFER, 0);
    al().alDeleteSources(1, &source);
  }
  for (unsigned buffer : _buffers) al().alDeleteBuffers(1, &buffer);
  _sources.clear();
  _buffers.clear();
  al().alcMakeContextCurrent(nullptr);
  al().alcDestroyContext(alcContext(_context));
  al().alcCloseDevice(alcDevice(_output));
  _context = nullptr;
  _output = nullptr;
  _standIn = false;
  _outputName.clear();
  lock.unlock();
  for (auto& entry : ended)
    if (entry.second) entry.second(End::Stopped);
  lock.lock();
}

bool AudioDevice::makeCurrentLocked() {
  // Another library of the process may have made its own context current.
  return _context && (al().alcGetCurrentContext() == _context ||
                      al().alcMakeContextCurrent(alcContext(_context)));
}

unsigned AudioDevice::createBuffer(PcmFormat format, const void* data, size_t bytes,
                                   int sampleRate) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!makeCurrentLocked() || sampleRate <= 0 || bytes > static_cast<size_t>(INT32_MAX) ||
      (bytes && !data))
    return 0;
  al().alGetError();
  ALuint buffer = 0;
  al().alGenBuffers(1, &buffer);
  if (al().alGetError() != AL_NO_ERROR) return 0;
  const size_t whole = bytes - bytes % static_cast<size_t>(pcmFrameBytes(format));
  al().alBufferData(buffer, alFormatOf(format), data, static_cast<ALsizei>(whole), sampleRate);
  if (al().alGetError() != AL_NO_ERROR) {
    al().alDeleteBuffers(1, &buffer);
    return 0;
  }
  _buffers.insert(buffer);
  return buffer;
}

bool AudioDevice::deleteBuffer(unsigned buffer) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_buffers.count(buffer) || !makeCurrentLocked()) return false;
  al().alGetError();
  al().alDeleteBuffers(1, &buffer);
  if (al().alGetError() != AL_NO_ERROR) return false;
  _buffers.erase(buffer);
  return true;
}

unsigned AudioDevice::createSource() {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!makeCurrentLocked()) return 0;
  al().alGetError();
  ALuint source = 0;
  al().alGenSources(1, &source);
  if (al().alGetError() != AL_NO_ERROR) return 0;
  _sources.insert(source);
  return source;
}

int AudioDevice::maxSources() const {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_output) return 0;
  ALCint mono = 0, stereo = 0;
  al().alcGetIntegerv(alcDevice(_output), ALC_MONO_SOURCES, 1, &mono);
  al().alcGetIntegerv(alcDevice(_output), ALC_STEREO_SOURCES, 1, &stereo);
  return std::max(0, mono) + std::max(0, stereo);
}

void AudioDevice::deleteSource(unsigned source) {
  EndHandler handler;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_sources.count(source) || !makeCurrentLocked()) return;
    handler = takeWatchLocked(source);
    dropStreamLocked(source);
    al().alSourceStop(source);
    al().alSourcei(source, AL_BUFFER, 0);
    al().alDeleteSources(1, &source);
    _sources.erase(source);
  }
  if (handler) handler(End::Stopped);
}

bool AudioDevice::play(unsigned source, unsigned buffer, EndHandler onEnd) {
  EndHandler previous;
  bool playing = false;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_sources.count(source) || !_buffers.count(buffer) || !makeCurrentLocked()) return false;
    previous = takeWatchLocked(source);
    dropStreamLocked(source);
    al().alGetError();
    al().alSourceStop(source);
    al().alSourceRewind(source);
    al().alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    al().alSourcePlay(source);
    playing = al().alGetError() == AL_NO_ERROR;
    if (!playing) {
      al().alSourceStop(source);
    } else if (onEnd) {
      _watched.emplace(source, std::move(onEnd));
      startWatcherLocked();
    }
  }
  if (previous) previous(End::Stopped);
  return playing;
}

bool AudioDevice::playStream(unsigned source, std::unique_ptr<AudioStream> stream,
                             EndHandler onEnd) {
  EndHandler previous;
  bool playing = false;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!stream || !_sources.count(source) || !makeCurrentLocked() || stream->sampleRate() <= 0 ||
        stream->frames() == 0 ||
        (stream->format() != PcmFormat::Mono16 && stream->format() != PcmFormat::Stereo16))
      return false;
    previous = takeWatchLocked(source);
    dropStreamLocked(source);
    al().alGetError();
    al().alSourceStop(source);
    al().alSourceRewind(source);
    al().alSourcei(source, AL_BUFFER, 0);
    // A queue that loops would repeat its few buffers; the stream loops by reading again.
    al().alSourcei(source, AL_LOOPING, AL_FALSE);
    Streamed streamed;
    streamed.free.resize(kStreamBuffers);
    al().alGenBuffers(kStreamBuffers, streamed.free.data());
    if (al().alGetError() == AL_NO_ERROR) {
      streamed.format = stream->format();
      streamed.rate = stream->sampleRate();
      streamed.frames = stream->frames();
      streamed.stream = std::move(stream);
      _streams.emplace(source, std::move(streamed));
      if (onEnd) _watched.emplace(source, std::move(onEnd));
      startWatcherLocked();  // streams are refilled and ended by the watching thread
      startDecoderLocked();
      playing = true;
    }
  }
  if (previous) previous(End::Stopped);
  return playing;
}

void AudioDevice::dropStreamLocked(unsigned source) {
  auto it = _streams.find(source);
  if (it == _streams.end()) return;
  al().alSourceStop(source);
  al().alSourcei(source, AL_BUFFER, 0);  // takes every queued buffer off the source
  for (const Streamed::Piece& piece : it->second.queued) al().alDeleteBuffers(1, &piece.buffer);
  if (!it->second.free.empty())
    al().alDeleteBuffers(static_cast<ALsizei>(it->second.free.size()), it->second.free.data());
  // A stream the decoding thread is reading goes when that thread lets go of it.
  _streams.erase(it);
}

void AudioDevice::startDecoderLocked() {
  if (!_decoder.joinable()) _decoder = std::thread([this] { decodeLoop(); });
  _decodeWake.notify_all();
}

// Reads the streams piece by piece, each in turn, without the lock: a slow read or move holds up
// neither the callers nor the watching thread. A piece read before a move that came meanwhile
// is dropped, and the stream is read again from where it was moved to.
void AudioDevice::decodeLoop() {
  nameCurrentThread("sound streams");
  std::unique_lock<std::mutex> lock(_mutex);
  unsigned last = 0;  // the source served last: the next one after it goes first
  while (!_watcherStopping) {
    auto wants = [](const auto& entry) { return entry.second.wantsPiece(); };
    auto it = std::find_if(_streams.upper_bound(last), _streams.end(), wants);
    if (it == _streams.end()) it = std::find_if(_streams.begin(), _streams.end(), wants);
    if (it == _streams.end()) {
      _decodeWake.wait(lock);
      continue;
    }
    const unsigned source = it->first;
    Streamed& taken = it->second;
    taken.busy = true;
    std::shared_ptr<AudioStream> stream = taken.stream;
    const uint64_t moves = taken.moves;
    const int64_t seekTo = taken.seekTo;
    const bool loop = taken.loop;
    const int channels = taken.format == PcmFormat::Mono16 ? 1 : 2;
    const int frames = std::max(256, taken.rate / kStreamPiecesPerSecond);
    int64_t at = seekTo >= 0 ? seekTo : taken.nextFrame;
    lock.unlock();

    std::vector<int16_t> samples;
    bool moved = false;
    bool failed = false;
    int got = 0;
    // A read that throws (the file's reopening, memory running out) ends this stream alone,
    // as the end of its file would.
    try {
      samples.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels));
      moved = seekTo < 0 || stream->seek(seekTo);
      got = moved ? stream->read(samples.data(), frames) : 0;
      if (got <= 0 && moved && loop && at > 0 && stream->seek(0)) {
        at = 0;
        got = stream->read(samples.data(), frames);
      }
    } catch (...) {
      log("AudioDevice: reading a stream failed: %s; it ends there",
          describeCurrentException().c_str());
      failed = true;
      got = 0;
    }
    got = std::min(got, frames);

    lock.lock();
    last = source;
    _refilled.notify_all();  // also when the piece is dropped: rendering waits for no stream
    auto found = _streams.find(source);
    if (found == _streams.end() || found->second.stream != stream) {
      // Dropped meanwhile: the stream is let go of here, outside the lock.
      lock.unlock();
      stream.reset();
      lock.lock();
      continue;
    }
    Streamed& streamed = found->second;
    streamed.busy = false;
    if (streamed.moves != moves) continue;
    streamed.seekTo = -1;
    if (failed) {
      streamed.drained = true;
    } else if (!moved) {
      log("AudioDevice: a stream could not be moved to frame %lld; it ends there",
          static_cast<long long>(seekTo));
      streamed.drained = true;
    } else if (got > 0 && !streamed.free.empty() && makeCurrentLocked()) {
      const unsigned buffer = streamed.free.back();
      al().alBufferData(
          buffer, alFormatOf(streamed.format), samples.data(),
          static_cast<ALsizei>(static_cast<size_t>(got) * static_cast<size_t>(channels) * 2),
          streamed.rate);
      al().alSourceQueueBuffers(source, 1, &buffer);
      streamed.free.pop_back();
      streamed.queued.push_back({buffer, at, got});
      streamed.nextFrame = at + got;
      startIfDueLocked(source, streamed);
    } else if (got <= 0 && streamed.loop && !loop && at > 0) {
      // Looping was switched on while the last piece was read: the start follows.
      streamed.seekTo = 0;
      streamed.nextFrame = 0;
    } else {
      streamed.drained = true;
    }
  }
}

void AudioDevice::reclaimLocked(unsigned source, Streamed& streamed) {
  ALint processed = 0;
  al().alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  bool freed = false;
  for (; processed > 0 && !streamed.queued.empty(); --processed) {
    ALuint buffer = 0;
    al().alSourceUnqueueBuffers(source, 1, &buffer);
    streamed.queued.erase(streamed.queued.begin());
    streamed.free.push_back(buffer);
    freed = true;
  }
  if (freed && streamed.wantsPiece()) _decodeWake.notify_all();
  // Ran dry before the refill came: it goes on from the new pieces.
  startIfDueLocked(source, streamed);
}

void AudioDevice::startIfDueLocked(unsigned source, const Streamed& streamed) {
  if (streamed.paused || streamed.queued.empty()) return;
  ALint state = AL_STOPPED;
  al().alGetSourcei(source, AL_SOURCE_STATE, &state);
  if (state != AL_PLAYING) al().alSourcePlay(source);
}

int64_t AudioDevice::streamFrameLocked(unsigned source, const Streamed& streamed) const {
  if (streamed.seekTo >= 0 || streamed.queued.empty())
    return streamed.seekTo >= 0 ? streamed.seekTo : streamed.nextFrame;
  ALint offset = 0;
  al().alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
  for (const Streamed::Piece& piece : streamed.queued) {
    if (offset < piece.frames) return piece.firstFrame + offset;
    offset -= piece.frames;
  }
  return streamed.queued.back().firstFrame + streamed.queued.back().frames;
}

void AudioDevice::startWatcherLocked() {
  if (!_watcher.joinable()) _watcher = std::thread([this] { watchLoop(); });
  _watchWake.notify_all();
}

void AudioDevice::stop(unsigned source) {
  EndHandler handler;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_sources.count(source) || !makeCurrentLocked()) return;
    handler = takeWatchLocked(source);
    dropStreamLocked(source);
    al().alSourceStop(source);
  }
  if (handler) handler(End::Stopped);
}

void AudioDevice::pause(unsigned source) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_sources.count(source) || !makeCurrentLocked()) return;
  auto it = _streams.find(source);
  if (it != _streams.end()) it->second.paused = true;
  al().alSourcePause(source);
}

void AudioDevice::resume(unsigned source) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_sources.count(source) || !makeCurrentLocked()) return;
  auto it = _streams.find(source);
  if (it != _streams.end()) {
    it->second.paused = false;
    startIfDueLocked(source, it->second);
    return;
  }
  ALint state = 0;
  al().alGetSourcei(source, AL_SOURCE_STATE, &state);
  if (state == AL_PAUSED) al().alSourcePlay(source);
}

void AudioDevice::setLooping(unsigned source, bool loop) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_sources.count(source) || !makeCurrentLocked()) return;
  auto it = _streams.find(source);
  if (it == _streams.end()) {
    al().alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    return;
  }
  Streamed& streamed = it->second;
  streamed.loop = loop;
  // Its last piece was read but still plays: the start follows it.
  if (loop && streamed.drained && !streamed.busy) {
    streamed.drained = false;
    streamed.seekTo = 0;
    streamed.nextFrame = 0;
    _decodeWake.notify_all();
  }
}

void AudioDevice::setGain(unsigned source, float gain) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_sources.count(source) && makeCurrentLocked() && gain >= 0.0f)
    al().alSourcef(source, AL_GAIN, gain);
}

bool AudioDevice::isPlaying(unsigned source) const {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_sources.count(source) || !const_cast<AudioDevice*>(this)->makeCurrentLocked()) return false;
  auto it = _streams.find(source);
  if (it != _streams.end()) return !it->second.paused && !it->second.ended();
  ALint state = 0;
  al().alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

bool AudioDevice::isPaused(unsigned source) const {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_sources.count(source) || !const_cast<AudioDevice*>(this)->makeCurrentLocked()) return false;
  auto it = _streams.find(source);
  if (it != _streams.end()) return it->second.paused;
  ALint state = 0;
  al().alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state == AL_PAUSED;
}

bool AudioDevice::setPlayedSeconds(unsigned source, float seconds) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_sources.count(source) || !makeCurrentLocked() || !std::isfinite(seconds) || seconds < 0)
    return false;
  auto it = _streams.find(source);
  if (it == _streams.end()) {
    al().alGetError();
    al().alSourcef(source, AL_SEC_OFFSET, seconds);
    return al().alGetError() == AL_NO_ERROR;
  }
  // A stream starts again from the new place: the queued pieces go, and the decoding thread
  // reads from there (a piece it is reading now is dropped).
  Streamed& streamed = it->second;
  const auto frame = static_cast<int64_t>(static_cast<double>(seconds) * streamed.rate);
  if (streamed.frames < 0 || frame >= streamed.frames || streamed.ended()) return false;
  al().alSourceStop(source);
  al().alSourcei(source, AL_BUFFER, 0);
  for (const Streamed::Piece& piece : streamed.queued) streamed.free.push_back(piece.buffer);
  streamed.queued.clear();
  streamed.seekTo = frame;
  streamed.nextFrame = frame;
  ++streamed.moves;
  streamed.drained = false;
  _decodeWake.notify_all();
  return true;
}

float AudioDevice::playedSeconds(unsigned source) const {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_sources.count(source) || !const_cast<AudioDevice*>(this)->makeCurrentLocked()) return 0;
  auto it = _streams.find(source);
  if (it != _streams.end())
    return static_cast<float>(static_cast<double>(streamFrameLocked(source, it->second)) /
                              it->second.rate);
  ALfloat seconds = 0;
  al().alGetSourcef(source, AL_SEC_OFFSET, &seconds);
  return seconds;
}

AudioDevice::EndHandler AudioDevice::takeWatchLocked(unsigned source) {
  auto it = _watched.find(source);
  if (it == _watched.end()) return nullptr;
  EndHandler handler = std::move(it->second);
  _watched.erase(it);
  return handler;
}

std::vector<AudioDevice::EndHandler> AudioDevice::collectEndedLocked() {
  std::vector<EndHandler> ended;
  if (!makeCurrentLocked()) return ended;
  // Streams first: one that ran dry is playing again before its end is looked for. A stream
  // ends when its last piece has played, not when its source stops for want of a piece.
  std::vector<unsigned> finished;
  for (auto& [source, streamed] : _streams) {
    reclaimLocked(source, streamed);
    if (streamed.ended()) finished.push_back(source);
  }
  for (auto it = _watched.begin(); it != _watched.end();) {
    ALint state = AL_STOPPED;
    if (_streams.count(it->first))
      state = std::count(finished.begin(), finished.end(), it->first) ? AL_STOPPED : AL_PLAYING;
    else
      al().alGetSourcei(it->first, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
      ended.push_back(std::move(it->second));
      it = _watched.erase(it);
    } else {
      ++it;
    }
  }
  for (unsigned source : finished) dropStreamLocked(source);
  return ended;
}

void AudioDevice::watchLoop() {
  nameCurrentThread("sound ends");
  std::unique_lock<std::mutex> lock(_mutex);
  while (!_watcherStopping) {
    if (_watched.empty() && _streams.empty()) {
      _watchWake.wait(
          lock, [this] { return _watcherStopping || !_watched.empty() || !_streams.empty(); });
      continue;
    }
    // A stepped stand-in tells its ends itself, each step's before the step returns.
    std::vector<EndHandler> ended;
    if (!_stepped) ended = collectEndedLocked();
    if (!ended.empty()) {
      lock.unlock();
      // Each end is told; one whose handler throws is logged, and the others still are.
      for (EndHandler& handler : ended) {
        try {
          handler(End::PlayedOut);
        } catch (...) {
          log("AudioDevice: the end of a sound could not be told: %s",
              describeCurrentException().c_str());
        }
      }
      lock.lock();
    }
    _watchWake.wait_for(lock, kWatchInterval, [this] { return _watcherStopping; });
  }
}

std::unique_ptr<AudioCapture> AudioDevice::openCapture(int sampleRate, PcmFormat format,
                                                       int bufferFrames) {
  if (sampleRate <= 0 || bufferFrames <= 0 || !openAl()) return nullptr;
  ALCdevice* device =
      al().alcCaptureOpenDevice(deviceNamed("VELQUIST_CAPTURE_DEVICE"),
                                static_cast<ALCuint>(sampleRate), alFormatOf(format), bufferFrames);
  if (!device) return nullptr;
  const ALCchar* name = al().alcGetString(device, ALC_CAPTURE_DEVICE_SPECIFIER);
  return std::unique_ptr<AudioCapture>(new AudioCapture(device, format, name ? name : ""));
}

AudioCapture::AudioCapture(void* device, PcmFormat format, std::string name)
    : _device(device), _format(format), _name(std::move(name)) {}

AudioCapture::~AudioCapture() {
  al().alcCaptureStop(alcDevice(_device));
  al().alcCaptureCloseDevice(alcDevice(_device));
}

bool AudioCapture::start() {
  al().alcGetError(alcDevice(_device));
  al().alcCaptureStart(alcDevice(_device));
  return al().alcGetError(alcDevice(_device)) == ALC_NO_ERROR;
}

void AudioCapture::stop() { al().alcCaptureStop(alcDevice(_device)); }

int AudioCapture::available() const {
  ALCint frames = 0;
  al().alcGetIntegerv(alcDevice(_device), ALC_CAPTURE_SAMPLES, 1, &frames);
  return frames > 0 ? frames : 0;
}

int AudioCapture::read(void* out, int frames) {
  const int count = std::min(frames, available());
  if (count <= 0 || !out) return 0;
  al().alcCaptureSamples(alcDevice(_device), out, count);
  return count;
}

bool AudioCapture::isConnected() const {
  ALCint connected = ALC_TRUE;
  al().alcGetIntegerv(alcDevice(_device), ALC_CONNECTED, 1, &connected);
  return connected != ALC_FALSE;
}

}  // namespace gale
