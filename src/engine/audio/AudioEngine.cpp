#include "engine/audio/AudioEngine.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio/AudioDevice.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/SharedLibrary.h"

namespace gale {
namespace experimental {

unsigned int AudioEngine::_maxInstances = 24;

namespace {

using Clock = std::chrono::steady_clock;
using FinishCallback = std::function<void(int, const std::string&)>;
using PreloadCallback = std::function<void(bool)>;

// Longer sounds are not held in memory: each play reads its file as it goes.
constexpr double kStreamAboveSeconds = 10;
// Higher rates are not sound a player hears; refusing them bounds what a header can ask for.
constexpr int kMaxSampleRate = 384000;

// The samples of one file, decoded once and kept by full path until uncached; or, for a long
// sound, only its length (every play streams the file).
struct Clip {
  enum class Status { Loading, Ready };
  std::string fullPath;
  Status status = Status::Loading;
  bool streamed = false;
  unsigned buffer = 0;
  float duration = AudioEngine::TIME_UNKNOWN;
  std::vector<PreloadCallback> preloads;
};

// What the worker thread hands back.
struct Decoded {
  std::shared_ptr<Clip> clip;
  bool ok = false;
  PcmFormat format = PcmFormat::Mono16;
  int rate = 0;
  std::vector<int16_t> samples;
};

struct ProfileState {
  AudioProfile profile;
  unsigned playing = 0;
  bool started = false;
  Clock::time_point lastStart;
};

struct Instance {
  std::string filePath;  // as script gave it: the finish callback's argument
  std::shared_ptr<Clip> clip;
  ProfileState* profile = nullptr;
  unsigned source = 0;
  uint64_t play = 0;  // tells this play's end notice from an earlier one's
  bool loop = false;
  float volume = 1.0f;
  AudioEngine::AudioState state = AudioEngine::AudioState::INITIALIZING;
  bool pauseAtStart = false;
  float startAt = 0;
  FinishCallback finish;
};

struct Engine {
  bool enabled = true;
  bool updating = false;
  Scheduler* scheduler = nullptr;
  std::map<int, Instance> instances;
  int nextId = 0;
  uint64_t nextPlay = 0;
  std::map<std::string, std::shared_ptr<Clip>> clips;
  // Profiles are never freed: script objects may wrap them for the rest of the process.
  ProfileState* defaultProfile = new ProfileState();
  std::map<std::string, ProfileState*> profiles;
  // Results waiting for the next update (main thread only).
  std::vector<std::pair<PreloadCallback, bool>> preloadResults;

  // Shared with the worker thread and the device's watching thread.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Clip>> jobs;
  std::vector<Decoded> decoded;
  std::vector<std::pair<int, uint64_t>> playedOut;
  bool workerStopping = false;
  std::thread worker;
};

// libsndfile, opened at the first sound file the engine reads.
#define VELQUIST_SNDFILE_FUNCTIONS(X) X(sf_open) X(sf_close) X(sf_readf_short) X(sf_seek)
VELQUIST_DECLARE_LIBRARY_TABLE(SndFileFunctions, VELQUIST_SNDFILE_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(sndFile, SndFileFunctions, VELQUIST_SNDFILE_FUNCTIONS,
                              VELQUIST_SNDFILE_SONAME, "AudioEngine")

Engine& engine() {
  static Engine* instance = new Engine();  // lives as long as the process, like its profiles
  return *instance;
}

Instance* find(int id) {
  auto it = engine().instances.find(id);
  return it == engine().instances.end() ? nullptr : &it->second;
}

// An open sound file read as 16-bit samples of its first two channels.
class SoundFile final : public AudioStream {
 public:
  // Null when the file cannot be read as sound (also when the decoder library is missing).
  static std::unique_ptr<SoundFile> open(const std::string& path) {
    const SndFileFunctions* sf = sndFile();
    if (!sf) return nullptr;
    SF_INFO info{};
    SNDFILE* file = sf->sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;
    if (info.channels <= 0 || info.samplerate <= 0 || info.samplerate > kMaxSampleRate ||
        info.frames <= 0) {
      sf->sf_close(file);
      return nullptr;
    }
    return std::unique_ptr<SoundFile>(new SoundFile(*sf, file, info));
  }
  ~SoundFile() override { _sf.sf_close(_file); }

  PcmFormat format() const override {
    return _info.channels == 1 ? PcmFormat::Mono16 : PcmFormat::Stereo16;
  }
  int sampleRate() const override { return _info.samplerate; }
  int64_t frames() const override { return _info.frames; }
  double seconds() const { return static_cast<double>(_info.frames) / _info.samplerate; }

  int read(int16_t* out, int frames) override {
    const int channels = std::min(_info.channels, 2);
    if (_info.channels == channels)
      return static_cast<int>(std::max<sf_count_t>(0, _sf.sf_readf_short(_file, out, frames)));
    int done = 0;
    while (done < frames) {
      const int want = std::min(frames - done, kChunkFrames);
      _chunk.resize(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(_info.channels));
      const sf_count_t got = _sf.sf_readf_short(_file, _chunk.data(), want);
      if (got <= 0) break;
      for (sf_count_t f = 0; f < got; ++f)
        for (int c = 0; c < channels; ++c)
          out[(done + f) * channels + c] = _chunk[static_cast<size_t>(f * _info.channels + c)];
      done += static_cast<int>(got);
    }
    return done;
  }
  bool seek(int64_t frame) override {
    return frame >= 0 && frame <= _info.frames && _sf.sf_seek(_file, frame, SEEK_SET) == frame;
  }

 private:
  static constexpr int kChunkFrames = 4096;
  SoundFile(const SndFileFunctions& sf, SNDFILE* file, const SF_INFO& info)
      : _sf(sf), _file(file), _info(info) {}
  const SndFileFunctions& _sf;
  SNDFILE* _file;
  SF_INFO _info;
  std::vector<int16_t> _chunk;
};

// Reads a whole (short) file as 16-bit samples.
bool decode(const std::string& path, Decoded* out) {
  std::unique_ptr<SoundFile> file = SoundFile::open(path);
  if (!file || file->seconds() > kStreamAboveSeconds) return false;
  out->format = file->format();
  out->rate = file->sampleRate();
  const size_t channels = file->format() == PcmFormat::Mono16 ? 1 : 2;
  out->samples.resize(static_cast<size_t>(file->frames()) * channels);
  const int got = file->read(out->samples.data(), static_cast<int>(file->frames()));
  out->samples.resize(static_cast<size_t>(std::max(got, 0)) * channels);
  return !out->samples.empty();
}

// The length of a readable sound file in seconds, or a negative number.
double probe(const std::string& path) {
  std::unique_ptr<SoundFile> file = SoundFile::open(path);
  return file ? file->seconds() : -1;
}

void workerLoop() {
  Engine& e = engine();
  std::unique_lock<std::mutex> lock(e.mutex);
  while (true) {
    e.wake.wait(lock, [&e] { return e.workerStopping || !e.jobs.empty(); });
    if (e.workerStopping) return;
    std::shared_ptr<Clip> clip = std::move(e.jobs.front());
    e.jobs.pop_front();
    lock.unlock();
    Decoded result;
    result.clip = clip;
    result.ok = decode(clip->fullPath, &result);
    lock.lock();
    e.decoded.push_back(std::move(result));
  }
}

void update(float);

// Starts the engine's per-frame update on the director's scheduler (again after a reset or a
// scheduler swap, which take every other update away).
void ensureScheduled() {
  Engine& e = engine();
  Scheduler* scheduler = Director::getInstance()->getScheduler();
  if (!scheduler) return;
  if (e.scheduler != scheduler) {
    // Held, so a scheduler the director let go of is still there to unschedule from.
    scheduler->retain();
    if (e.scheduler) {
      e.scheduler->unscheduleUpdate(&e);
      e.scheduler->release();
    }
    e.scheduler = scheduler;
  }
  if (!scheduler->hasUpdate(&e))
    scheduler->schedulePerFrame(update, &e, Scheduler::kPrioritySystem, false);
}

void queueDecode(const std::shared_ptr<Clip>& clip) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  e.workerStopping = false;
  if (!e.worker.joinable()) e.worker = std::thread(workerLoop);
  e.jobs.push_back(clip);
  e.wake.notify_all();
}

// The clip of a sound file `seconds` long: a short one is decoded on the worker thread, a long
// one is ready at once (its plays read the file).
std::shared_ptr<Clip> newClip(const std::string& fullPath, double seconds) {
  auto clip = std::make_shared<Clip>();
  clip->fullPath = fullPath;
  clip->duration = static_cast<float>(seconds);
  clip->streamed = seconds > kStreamAboveSeconds;
  if (clip->streamed)
    clip->status = Clip::Status::Ready;
  else
    queueDecode(clip);
  return clip;
}

void removeInstance(int id) {
  Engine& e = engine();
  auto it = e.instances.find(id);
  if (it == e.instances.end()) return;
  Instance instance = std::move(it->second);
  e.instances.erase(it);
  if (instance.profile && instance.profile->playing > 0) --instance.profile->playing;
  // The device tells the end handler "stopped", which the engine ignores.
  if (instance.source) AudioDevice::getInstance()->deleteSource(instance.source);
}

void start(int id, Instance& instance) {
  AudioDevice* device = AudioDevice::getInstance();
  instance.source = device->createSource();
  if (!instance.source) {
    log("AudioEngine: no source for %s", instance.filePath.c_str());
    removeInstance(id);
    return;
  }
  device->setGain(instance.source, instance.volume);
  instance.play = ++engine().nextPlay;
  const uint64_t play = instance.play;
  auto onEnd = [id, play](AudioDevice::End end) {
    if (end != AudioDevice::End::PlayedOut) return;
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.playedOut.emplace_back(id, play);
  };
  std::unique_ptr<SoundFile> stream;
  if (instance.clip->streamed) stream = SoundFile::open(instance.clip->fullPath);
  const bool playing = instance.clip->streamed
                           ? stream && device->playStream(instance.source, std::move(stream), onEnd)
                           : device->play(instance.source, instance.clip->buffer, onEnd);
  if (!playing) {
    log("AudioEngine: %s could not be played", instance.filePath.c_str());
    removeInstance(id);
    return;
  }
  device->setLooping(instance.source, instance.loop);
  if (instance.startAt > 0) device->setPlayedSeconds(instance.source, instance.startAt);
  instance.state = AudioEngine::AudioState::PLAYING;
  if (instance.pauseAtStart) {
    device->pause(instance.source);
    instance.state = AudioEngine::AudioState::PAUSED;
  }
}

void finishDecoding(Decoded& result) {
  Engine& e = engine();
  auto it = e.clips.find(result.clip->fullPath);
  const bool current = it != e.clips.end() && it->second == result.clip;
  Clip& clip = *result.clip;
  bool ok = false;
  if (current && result.ok) {
    clip.buffer = AudioDevice::getInstance()->createBuffer(
        result.format, result.samples.data(), result.samples.size() * sizeof(int16_t), result.rate);
    ok = clip.buffer != 0;
  }
  if (!current) ok = false;
  for (PreloadCallback& callback : clip.preloads)
    if (callback) e.preloadResults.emplace_back(std::move(callback), ok);
  clip.preloads.clear();
  if (!current) return;
  if (!ok) {
    log("AudioEngine: %s could not be decoded", clip.fullPath.c_str());
    e.clips.erase(it);
  } else {
    clip.status = Clip::Status::Ready;
  }
  std::vector<int> waiting;
  for (auto& [id, instance] : e.instances)
    if (instance.clip == result.clip && !instance.source) waiting.push_back(id);
  for (int id : waiting) {
    if (!ok) {
      removeInstance(id);
      continue;
    }
    if (Instance* instance = find(id)) start(id, *instance);
  }
}

void update(float) {
  Engine& e = engine();
  if (e.updating) return;
  e.updating = true;
  std::vector<Decoded> decoded;
  std::vector<std::pair<int, uint64_t>> playedOut;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    decoded.swap(e.decoded);
    playedOut.swap(e.playedOut);
  }
  for (Decoded& result : decoded) finishDecoding(result);
  // The engine's own state first: ended sounds are gone before any callback runs.
  std::vector<std::tuple<int, std::string, FinishCallback>> finished;
  for (const auto& [id, play] : playedOut) {
    Instance* instance = find(id);
    if (!instance || instance->play != play) continue;
    finished.emplace_back(id, instance->filePath, std::move(instance->finish));
    removeInstance(id);
  }
  std::vector<std::pair<PreloadCallback, bool>> preloads;
  preloads.swap(e.preloadResults);
  e.updating = false;
  for (auto& [callback, ok] : preloads) callback(ok);
  for (auto& [id, path, callback] : finished)
    if (callback) callback(id, path);
}

ProfileState* profileFor(const AudioProfile* given) {
  Engine& e = engine();
  if (!given) return e.defaultProfile;
  ProfileState*& state = e.profiles[given->name];
  if (!state) state = new ProfileState();
  state->profile.name = given->name;
  state->profile.maxInstances = given->maxInstances;
  state->profile.minDelay = given->minDelay;
  return state;
}

// The full path of a file script names; "" (logged) when there is none.
std::string fullPathOf(const std::string& filePath) {
  std::string full =
      filePath.empty() ? "" : FileUtils::getInstance()->fullPathForFilename(filePath);
  if (full.empty()) log("AudioEngine: %s was not found", filePath.c_str());
  return full;
}

void dropClip(std::map<std::string, std::shared_ptr<Clip>>::iterator it) {
  Engine& e = engine();
  std::shared_ptr<Clip> clip = it->second;
  e.clips.erase(it);
  std::vector<int> users;
  for (const auto& [id, instance] : e.instances)
    if (instance.clip == clip) users.push_back(id);
  for (int id : users) removeInstance(id);
  if (clip->buffer) AudioDevice::getInstance()->deleteBuffer(clip->buffer);
  clip->buffer = 0;
  // A preload still waiting is told it failed.
  for (PreloadCallback& callback : clip->preloads)
    if (callback) e.preloadResults.emplace_back(std::move(callback), false);
  clip->preloads.clear();
}

}  // namespace

bool AudioEngine::lazyInit() {
  if (!AudioDevice::getInstance()->openOutput()) return false;
  ensureScheduled();
  return true;
}

void AudioEngine::end() {
  Engine& e = engine();
  stopAll();
  while (!e.clips.empty()) dropClip(e.clips.begin());
  e.preloadResults.clear();
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    e.workerStopping = true;
    e.jobs.clear();
    worker = std::move(e.worker);
  }
  e.wake.notify_all();
  if (worker.joinable()) worker.join();
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    e.decoded.clear();
    e.playedOut.clear();
  }
  if (e.scheduler) {
    e.scheduler->unscheduleUpdate(&e);
    e.scheduler->release();
  }
  e.scheduler = nullptr;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume,
                        const AudioProfile* profile) {
  Engine& e = engine();
  if (!e.enabled) return INVALID_AUDIO_ID;
  if (e.instances.size() >= _maxInstances) {
    log("AudioEngine: %s not played: %u sounds play already", filePath.c_str(), _maxInstances);
    return INVALID_AUDIO_ID;
  }
  ProfileState* state = profileFor(profile);
  const Clock::time_point now = Clock::now();
  if (state->profile.maxInstances > 0 && state->playing >= state->profile.maxInstances)
    return INVALID_AUDIO_ID;
  if (state->started && std::isfinite(state->profile.minDelay) && state->profile.minDelay > 0 &&
      std::chrono::duration<double>(now - state->lastStart).count() < state->profile.minDelay)
    return INVALID_AUDIO_ID;
  const std::string full = fullPathOf(filePath);
  if (full.empty() || !lazyInit()) return INVALID_AUDIO_ID;
  std::shared_ptr<Clip>& clip = e.clips[full];
  if (!clip) {
    const double seconds = probe(full);
    if (seconds < 0) {
      log("AudioEngine: %s is not a sound file that can be played", filePath.c_str());
      e.clips.erase(full);
      return INVALID_AUDIO_ID;
    }
    clip = newClip(full, seconds);
  }
  if (e.nextId == INT_MAX) e.nextId = 0;
  const int id = e.nextId++;
  Instance& instance = e.instances[id];
  instance.filePath = filePath;
  instance.clip = clip;
  instance.profile = state;
  instance.loop = loop;
  instance.volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
  ++state->playing;
  state->started = true;
  state->lastStart = now;
  if (clip->status == Clip::Status::Ready) start(id, instance);
  return find(id) ? id : INVALID_AUDIO_ID;
}

void AudioEngine::setLoop(int audioID, bool loop) {
  if (Instance* instance = find(audioID)) {
    instance->loop = loop;
    if (instance->source) AudioDevice::getInstance()->setLooping(instance->source, loop);
  }
}

bool AudioEngine::isLoop(int audioID) {
  Instance* instance = find(audioID);
  return instance && instance->loop;
}

void AudioEngine::setVolume(int audioID, float volume) {
  Instance* instance = find(audioID);
  if (!instance || !std::isfinite(volume)) return;
  instance->volume = std::clamp(volume, 0.0f, 1.0f);
  if (instance->source) AudioDevice::getInstance()->setGain(instance->source, instance->volume);
}

float AudioEngine::getVolume(int audioID) {
  Instance* instance = find(audioID);
  return instance ? instance->volume : 0.0f;
}

void AudioEngine::pause(int audioID) {
  Instance* instance = find(audioID);
  if (!instance) return;
  if (instance->state == AudioState::PLAYING) {
    AudioDevice::getInstance()->pause(instance->source);
    instance->state = AudioState::PAUSED;
  } else if (instance->state == AudioState::INITIALIZING) {
    instance->pauseAtStart = true;
  }
}

void AudioEngine::pauseAll() {
  for (auto& entry : engine().instances) pause(entry.first);
}

void AudioEngine::resume(int audioID) {
  Instance* instance = find(audioID);
  if (!instance) return;
  if (instance->state == AudioState::PAUSED) {
    AudioDevice::getInstance()->resume(instance->source);
    instance->state = AudioState::PLAYING;
  } else if (instance->state == AudioState::INITIALIZING) {
    instance->pauseAtStart = false;
  }
}

void AudioEngine::resumeAll() {
  for (auto& entry : engine().instances) resume(entry.first);
}

void AudioEngine::stop(int audioID) { removeInstance(audioID); }

void AudioEngine::stopAll() {
  while (!engine().instances.empty()) removeInstance(engine().instances.begin()->first);
}

bool AudioEngine::setCurrentTime(int audioID, float seconds) {
  Instance* instance = find(audioID);
  if (!instance || !std::isfinite(seconds) || seconds < 0 || seconds > instance->clip->duration)
    return false;
  if (!instance->source) {
    instance->startAt = seconds;
    return true;
  }
  return AudioDevice::getInstance()->setPlayedSeconds(instance->source, seconds);
}

float AudioEngine::getCurrentTime(int audioID) {
  Instance* instance = find(audioID);
  if (!instance) return 0.0f;
  if (!instance->source) return instance->startAt;
  return AudioDevice::getInstance()->playedSeconds(instance->source);
}

float AudioEngine::getDuration(int audioID) {
  Instance* instance = find(audioID);
  return instance ? instance->clip->duration : TIME_UNKNOWN;
}

AudioEngine::AudioState AudioEngine::getState(int audioID) {
  Instance* instance = find(audioID);
  return instance ? instance->state : AudioState::ERROR;
}

void AudioEngine::setFinishCallback(int audioID, const FinishCallback& callback) {
  if (Instance* instance = find(audioID)) instance->finish = callback;
}

int AudioEngine::getMaxAudioInstance() { return static_cast<int>(_maxInstances); }

bool AudioEngine::setMaxAudioInstance(int maxInstances) {
  if (maxInstances <= 0) return false;
  _maxInstances = static_cast<unsigned int>(maxInstances);
  return true;
}

void AudioEngine::uncache(const std::string& filePath) {
  Engine& e = engine();
  if (filePath.empty()) return;
  auto it = e.clips.find(FileUtils::getInstance()->fullPathForFilename(filePath));
  if (it != e.clips.end()) dropClip(it);
}

void AudioEngine::uncacheAll() {
  Engine& e = engine();
  while (!e.clips.empty()) dropClip(e.clips.begin());
}

void AudioEngine::preload(const std::string& filePath, PreloadCallback callback) {
  Engine& e = engine();
  const std::string full = fullPathOf(filePath);
  if (full.empty() || !lazyInit()) {
    ensureScheduled();
    if (callback) e.preloadResults.emplace_back(std::move(callback), false);
    return;
  }
  std::shared_ptr<Clip>& clip = e.clips[full];
  if (!clip) {
    const double seconds = probe(full);
    if (seconds < 0) {
      log("AudioEngine: %s is not a sound file that can be played", filePath.c_str());
      e.clips.erase(full);
      if (callback) e.preloadResults.emplace_back(std::move(callback), false);
      return;
    }
    clip = newClip(full, seconds);
  }
  if (clip->status == Clip::Status::Ready) {
    if (callback) e.preloadResults.emplace_back(std::move(callback), true);
  } else if (callback) {
    clip->preloads.push_back(std::move(callback));
  }
}

AudioProfile* AudioEngine::getProfile(int audioID) {
  Instance* instance = find(audioID);
  return instance && instance->profile ? &instance->profile->profile : nullptr;
}

AudioProfile* AudioEngine::getProfile(const std::string& profileName) {
  Engine& e = engine();
  auto it = e.profiles.find(profileName);
  return it == e.profiles.end() ? nullptr : &it->second->profile;
}

AudioProfile* AudioEngine::getDefaultProfile() { return &engine().defaultProfile->profile; }

int AudioEngine::getPlayingAudioCount() { return static_cast<int>(engine().instances.size()); }

void AudioEngine::setEnabled(bool isEnabled) {
  Engine& e = engine();
  if (e.enabled == isEnabled) return;
  e.enabled = isEnabled;
  if (!isEnabled) stopAll();
}

bool AudioEngine::isEnabled() { return engine().enabled; }

}  // namespace experimental
}  // namespace gale
