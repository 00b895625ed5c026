#include "engine/audio/AudioEngine.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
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
#include "engine/audio/SoundDecoder.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/MainThread.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ThreadReport.h"
#include "engine/platform/FileUtils.h"

namespace gale {
namespace experimental {

unsigned int AudioEngine::_maxInstances = 24;

namespace {

using Clock = std::chrono::steady_clock;
using FinishCallback = std::function<void(int, const std::string&)>;
using PreloadCallback = std::function<void(bool)>;

// Longer sounds are not held in memory: each play reads its file as it goes.
constexpr double kStreamAboveSeconds = 10;

// What tells a file from the same path with new contents: a cached file whose stamp changed is
// opened anew, one that failed is tried again.
struct FileStamp {
  int64_t size = -1;
  int64_t modified = 0;  // nanoseconds
  bool operator==(const FileStamp& other) const {
    return size == other.size && modified == other.modified;
  }
};

FileStamp stampOf(const std::string& path) {
  FileStamp stamp;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    stamp.size = static_cast<int64_t>(info.st_size);
    stamp.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }
  return stamp;
}

// One file, opened once on the worker thread and kept by full path until uncached or changed on
// disk: the samples of a short sound, or what later plays of a long one need to stream it. A
// file that failed to open stays known as failed until it is uncached or changes on disk.
struct Clip {
  enum class Status { Loading, Ready, Failed };
  std::string fullPath;
  std::string name;  // as script first named it, for log lines
  Status status = Status::Loading;
  bool streamed = false;
  unsigned buffer = 0;
  float duration = AudioEngine::TIME_UNKNOWN;
  SoundFacts facts;
  FileStamp stamp;  // of the file as it was opened (or failed)
  std::vector<PreloadCallback> preloads;
};

// What the worker thread hands back.
struct Loaded {
  std::shared_ptr<Clip> clip;
  bool ok = false;
  std::string error;
  bool streamed = false;
  SoundFacts facts;
  std::vector<int16_t> samples;
  int64_t frames = 0;  // decoded (a short sound), or the file's (a long one; negative: unknown)
  FileStamp stamp;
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
  unsigned source = 0;  // taken at play2d, so a sound handed an id always has one to play on
  uint64_t play = 0;    // tells this play's end notice from an earlier one's
  bool loop = false;
  float volume = 1.0f;
  AudioEngine::AudioState state = AudioEngine::AudioState::INITIALIZING;
  bool pauseAtStart = false;
  float startAt = 0;
  FinishCallback finish;
};

// A sound that ended: its finish callback runs once the engine's state is updated.
struct Finished {
  int id;
  std::string filePath;
  FinishCallback callback;
};

struct Engine {
  bool enabled = true;
  bool updating = false;
  // Counts end() calls: callbacks gathered by an update before an end() are dropped.
  uint64_t ends = 0;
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
  std::vector<Loaded> loaded;
  std::vector<std::pair<int, uint64_t>> playedOut;
  bool workerStopping = false;
  // Set by end() while it waits for the worker: a file being opened is cut off.
  std::atomic<bool> cutOff{false};
  std::thread worker;
};

Engine& engine() {
  static Engine* instance = new Engine();  // lives as long as the process, like its profiles
  return *instance;
}

Instance* find(int id) {
  auto it = engine().instances.find(id);
  return it == engine().instances.end() ? nullptr : &it->second;
}

// Opens a file and reads what its plays need (worker thread): a short sound whole; of a long
// one only its facts. A file whose header does not tell its length is read as far as a short
// sound goes: shorter, it is one, with the length that decodes; longer, it streams with an
// unknown length.
Loaded load(const std::shared_ptr<Clip>& clip) {
  Loaded result;
  result.clip = clip;
  result.stamp = stampOf(clip->fullPath);
  Engine& e = engine();
  auto cutOff = [&e] { return e.cutOff.load(); };
  std::unique_ptr<SoundDecoder> decoder = SoundDecoder::open(clip->fullPath, &result.error, cutOff);
  if (!decoder) return result;
  result.facts = decoder->facts();
  const int64_t known = result.facts.frames;
  const auto most = static_cast<int64_t>(kStreamAboveSeconds * result.facts.sampleRate);
  if (known > most) {
    result.ok = result.streamed = true;
    result.frames = known;
    return result;
  }
  const size_t channels = result.facts.format == PcmFormat::Mono16 ? 1 : 2;
  const int64_t room = known >= 0 ? known : most + 1;
  result.samples.resize(static_cast<size_t>(room) * channels);
  int64_t got = 0;
  while (got < room && !cutOff()) {
    const int step = static_cast<int>(std::min<int64_t>(room - got, 1 << 16));
    const int read =
        decoder->read(result.samples.data() + got * static_cast<int64_t>(channels), step);
    if (read <= 0) break;
    got += read;
  }
  if (known < 0 && got > most) {
    result.samples.clear();
    result.ok = result.streamed = true;
    result.frames = SoundFacts::kUnknownFrames;
    return result;
  }
  result.samples.resize(static_cast<size_t>(got) * channels);
  result.frames = got;
  result.ok = got > 0;
  if (!result.ok) result.error = "no samples decode";
  return result;
}

void ensureScheduled();

// Any thread, after handing a result over: the main thread makes sure the engine's update runs on
// the scheduler the director holds then (a script may have swapped it), which applies the result.
void handedOver() {
  MainThread::post([] { ensureScheduled(); });
}

// A load that throws (memory running out for the samples, a read error) fails that file alone,
// reported as a file that cannot be played.
Loaded guardedLoad(const std::shared_ptr<Clip>& clip) {
  try {
    return load(clip);
  } catch (...) {
    Loaded failed;
    failed.clip = clip;
    failed.stamp = stampOf(clip->fullPath);
    failed.error = "reading it failed: " + describeCurrentException();
    return failed;
  }
}

void workerLoop() {
  nameCurrentThread("sound loader");
  Engine& e = engine();
  std::unique_lock<std::mutex> lock(e.mutex);
  while (true) {
    e.wake.wait(lock, [&e] { return e.workerStopping || !e.jobs.empty(); });
    if (e.workerStopping) return;
    std::shared_ptr<Clip> clip = std::move(e.jobs.front());
    e.jobs.pop_front();
    lock.unlock();
    Loaded result = guardedLoad(clip);
    lock.lock();
    e.loaded.push_back(std::move(result));
    handedOver();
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

// The clip of a file not opened yet: the worker thread opens it.
std::shared_ptr<Clip> newClip(const std::string& fullPath, const std::string& name) {
  auto clip = std::make_shared<Clip>();
  clip->fullPath = fullPath;
  clip->name = name;
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  e.workerStopping = false;
  if (!e.worker.joinable()) e.worker = std::thread(workerLoop);
  e.jobs.push_back(clip);
  e.wake.notify_all();
  return clip;
}

// Deletes the samples of a clip that is no longer cached (its file changed) once no play uses
// them.
void releaseIfUnused(const std::shared_ptr<Clip>& clip) {
  Engine& e = engine();
  if (!clip->buffer) return;
  auto cached = e.clips.find(clip->fullPath);
  if (cached != e.clips.end() && cached->second == clip) return;
  for (const auto& entry : e.instances)
    if (entry.second.clip == clip) return;
  AudioDevice::getInstance()->deleteBuffer(clip->buffer);
  clip->buffer = 0;
}

// The clip to play or preload the file from; null (logged) when the file failed to open before
// and has not changed since. A file whose size or modification time changed since it was opened
// is opened anew, as if uncached; plays of its old contents go on.
std::shared_ptr<Clip> clipFor(const std::string& fullPath, const std::string& name) {
  Engine& e = engine();
  auto it = e.clips.find(fullPath);
  if (it != e.clips.end() && it->second->status != Clip::Status::Loading) {
    if (stampOf(fullPath) == it->second->stamp) {
      if (it->second->status == Clip::Status::Ready) return it->second;
      log("AudioEngine: %s is not a sound file that can be played", name.c_str());
      return nullptr;
    }
    std::shared_ptr<Clip> old = it->second;
    e.clips.erase(it);
    releaseIfUnused(old);
    it = e.clips.end();
  }
  if (it != e.clips.end()) return it->second;
  return e.clips[fullPath] = newClip(fullPath, name);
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
  releaseIfUnused(instance.clip);
}

// Ends a play that has an id with its finish callback (queued for after the update).
void endWithCallback(int id, std::vector<Finished>& finished) {
  Instance* instance = find(id);
  if (!instance) return;
  finished.push_back({id, instance->filePath, std::move(instance->finish)});
  removeInstance(id);
}

// Plays the instance's clip on its source; false (logged) when it cannot be.
bool start(Instance& instance, int id) {
  AudioDevice* device = AudioDevice::getInstance();
  const Clip& clip = *instance.clip;
  if (instance.startAt > 0 && (clip.duration < 0 || instance.startAt >= clip.duration)) {
    log("AudioEngine: %s cannot start at %.3f s: its length is %.3f s", instance.filePath.c_str(),
        static_cast<double>(instance.startAt), static_cast<double>(clip.duration));
    return false;
  }
  device->setGain(instance.source, instance.volume);
  instance.play = ++engine().nextPlay;
  const uint64_t play = instance.play;
  auto onEnd = [id, play](AudioDevice::End end) {
    if (end != AudioDevice::End::PlayedOut) return;
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.playedOut.emplace_back(id, play);
    handedOver();
  };
  const bool playing =
      clip.streamed ? device->playStream(instance.source,
                                         SoundDecoder::streamOf(clip.fullPath, clip.facts), onEnd)
                    : device->play(instance.source, clip.buffer, onEnd);
  if (!playing) {
    log("AudioEngine: %s could not be played", instance.filePath.c_str());
    return false;
  }
  device->setLooping(instance.source, instance.loop);
  if (instance.startAt > 0) device->setPlayedSeconds(instance.source, instance.startAt);
  instance.state = AudioEngine::AudioState::PLAYING;
  if (instance.pauseAtStart) {
    device->pause(instance.source);
    instance.state = AudioEngine::AudioState::PAUSED;
  }
  return true;
}

void finishLoading(Loaded& result, std::vector<Finished>& finished) {
  Engine& e = engine();
  auto it = e.clips.find(result.clip->fullPath);
  const bool current = it != e.clips.end() && it->second == result.clip;
  Clip& clip = *result.clip;
  bool ok = current && result.ok;
  if (ok && !result.streamed) {
    clip.buffer = AudioDevice::getInstance()->createBuffer(
        result.facts.format, result.samples.data(), result.samples.size() * sizeof(int16_t),
        result.facts.sampleRate);
    if (!clip.buffer) result.error = "the output refused its samples";
    ok = clip.buffer != 0;
  }
  for (PreloadCallback& callback : clip.preloads)
    if (callback) e.preloadResults.emplace_back(std::move(callback), ok);
  clip.preloads.clear();
  if (!current) return;
  clip.stamp = result.stamp;
  if (ok) {
    clip.status = Clip::Status::Ready;
    clip.streamed = result.streamed;
    clip.facts = result.facts;
    clip.facts.frames = result.frames;
    const double rate = result.facts.sampleRate;
    clip.duration =
        result.frames >= 0 ? static_cast<float>(result.frames / rate) : AudioEngine::TIME_UNKNOWN;
    if (result.facts.frames < 0) {
      if (result.frames >= 0)
        log("AudioEngine: %s does not give its length; it decodes to %.3f s", clip.name.c_str(),
            result.frames / rate);
      else
        log("AudioEngine: %s does not give its length; its duration is unknown", clip.name.c_str());
    }
  } else {
    log("AudioEngine: %s is not a sound file that can be played (%s)", clip.name.c_str(),
        result.error.c_str());
    clip.status = Clip::Status::Failed;
  }
  std::vector<int> waiting;
  for (auto& [id, instance] : e.instances)
    if (instance.clip == result.clip && instance.state == AudioEngine::AudioState::INITIALIZING)
      waiting.push_back(id);
  for (int id : waiting) {
    Instance* instance = find(id);
    if (instance && (!ok || !start(*instance, id))) endWithCallback(id, finished);
  }
}

void update(float) {
  Engine& e = engine();
  if (e.updating) return;
  e.updating = true;
  std::vector<Loaded> loaded;
  std::vector<std::pair<int, uint64_t>> playedOut;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    loaded.swap(e.loaded);
    playedOut.swap(e.playedOut);
  }
  // The engine's own state first: ended sounds are gone before any callback runs.
  std::vector<Finished> finished;
  for (Loaded& result : loaded) finishLoading(result, finished);
  for (const auto& [id, play] : playedOut) {
    Instance* instance = find(id);
    if (instance && instance->play == play) endWithCallback(id, finished);
  }
  std::vector<std::pair<PreloadCallback, bool>> preloads;
  preloads.swap(e.preloadResults);
  e.updating = false;
  // A callback that calls end() drops every callback after it.
  const uint64_t ends = e.ends;
  for (auto& [callback, ok] : preloads) {
    if (e.ends != ends) return;
    callback(ok);
  }
  for (Finished& end : finished) {
    if (e.ends != ends) return;
    if (end.callback) end.callback(end.id, end.filePath);
  }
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
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    e.jobs.erase(std::remove(e.jobs.begin(), e.jobs.end(), clip), e.jobs.end());
  }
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

// The instance limit cannot pass the sources the output has: each sound plays on one.
void limitToSources() {
  const int sources = AudioDevice::getInstance()->maxSources();
  if (sources <= 0 || AudioEngine::_maxInstances <= static_cast<unsigned>(sources)) return;
  log("AudioEngine: the output has %d sources, so at most %d sounds play at once (not %u)", sources,
      sources, AudioEngine::_maxInstances);
  AudioEngine::_maxInstances = static_cast<unsigned>(sources);
}

}  // namespace

bool AudioEngine::lazyInit() {
  if (!AudioDevice::getInstance()->openOutput()) return false;
  limitToSources();
  ensureScheduled();
  return true;
}

void AudioEngine::end() {
  Engine& e = engine();
  ++e.ends;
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
  // A file the worker is still opening (a long scan) is cut off rather than waited for.
  e.cutOff = true;
  if (worker.joinable()) worker.join();
  e.cutOff = false;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    e.loaded.clear();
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
  ProfileState* state = profileFor(profile);
  const Clock::time_point now = Clock::now();
  if (state->profile.maxInstances > 0 && state->playing >= state->profile.maxInstances)
    return INVALID_AUDIO_ID;
  if (state->started && std::isfinite(state->profile.minDelay) && state->profile.minDelay > 0 &&
      std::chrono::duration<double>(now - state->lastStart).count() < state->profile.minDelay)
    return INVALID_AUDIO_ID;
  const std::string full = fullPathOf(filePath);
  if (full.empty() || !lazyInit()) return INVALID_AUDIO_ID;
  if (!SoundDecoder::available()) {
    log("AudioEngine: %s is not a sound file that can be played", filePath.c_str());
    return INVALID_AUDIO_ID;
  }
  if (e.instances.size() >= _maxInstances) {
    log("AudioEngine: %s not played: %u sounds play already", filePath.c_str(), _maxInstances);
    return INVALID_AUDIO_ID;
  }
  // Failed before and unchanged: refused without opening it again.
  auto known = e.clips.find(full);
  if (known != e.clips.end() && known->second->status == Clip::Status::Failed &&
      !clipFor(full, filePath))
    return INVALID_AUDIO_ID;
  // The source is taken now: an id handed out always has one to play on when its samples are
  // ready, and ends with its finish callback.
  AudioDevice* device = AudioDevice::getInstance();
  const unsigned source = device->createSource();
  if (!source) {
    log("AudioEngine: no source for %s: the output's %d are in use", filePath.c_str(),
        device->maxSources());
    return INVALID_AUDIO_ID;
  }
  std::shared_ptr<Clip> clip = clipFor(full, filePath);
  if (e.nextId == INT_MAX) e.nextId = 0;
  const int id = e.nextId++;
  Instance& instance = e.instances[id];
  instance.filePath = filePath;
  instance.clip = clip;
  instance.profile = state;
  instance.source = source;
  instance.loop = loop;
  instance.volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
  ++state->playing;
  state->started = true;
  state->lastStart = now;
  if (clip->status == Clip::Status::Ready && !start(instance, id)) {
    removeInstance(id);
    return INVALID_AUDIO_ID;
  }
  return id;
}

void AudioEngine::setLoop(int audioID, bool loop) {
  if (Instance* instance = find(audioID)) {
    instance->loop = loop;
    if (instance->state != AudioState::INITIALIZING)
      AudioDevice::getInstance()->setLooping(instance->source, loop);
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
  if (instance->state != AudioState::INITIALIZING)
    AudioDevice::getInstance()->setGain(instance->source, instance->volume);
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
  if (!instance || !std::isfinite(seconds) || seconds < 0) return false;
  // Before the file is open its length is not known: the start is checked when it is.
  if (instance->state == AudioState::INITIALIZING &&
      instance->clip->status == Clip::Status::Loading) {
    instance->startAt = seconds;
    return true;
  }
  // A length not known (a file whose header does not tell) cannot be moved in.
  if (instance->clip->duration < 0 || seconds > instance->clip->duration) return false;
  if (instance->state == AudioState::INITIALIZING) {
    instance->startAt = seconds;
    return true;
  }
  return AudioDevice::getInstance()->setPlayedSeconds(instance->source, seconds);
}

float AudioEngine::getCurrentTime(int audioID) {
  Instance* instance = find(audioID);
  if (!instance) return 0.0f;
  if (instance->state == AudioState::INITIALIZING) return instance->startAt;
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
  lazyInit();  // opens the output, whose source count bounds the limit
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
  std::shared_ptr<Clip> clip;
  if (SoundDecoder::available())
    clip = clipFor(full, filePath);
  else
    log("AudioEngine: %s is not a sound file that can be played", filePath.c_str());
  if (!clip) {
    if (callback) e.preloadResults.emplace_back(std::move(callback), false);
    return;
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
