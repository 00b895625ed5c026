#include "app/voice/VoiceMessages.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "app/voice/AmrConvert.h"
#include "app/voice/VoiceRecorder.h"
#include "app/voice/WavFile.h"
#include "engine/audio/AudioDevice.h"
#include "engine/platform/FileUtils.h"
#include "platform/WindowMessages.h"

namespace desktop {

namespace {

constexpr size_t kMaxVoiceNameBytes = 255;
constexpr const char* kTempRecordName = "temp_record.wav";

// Everything below lives on the gale thread, except what the end handlers capture.
struct VoiceState {
  std::unique_ptr<VoiceRecorder> recorder;
  std::string recordName;
  unsigned source = 0;
  unsigned buffer = 0;
  // The current playback's number and its finish callback (empty once called or dropped).
  int64_t playback = 0;
  int64_t lastPlayback = 0;
  std::function<void()> finished;
  // Callbacks of playbacks that were stopped, until the news of their end arrives.
  std::map<int64_t, std::function<void()>> stopped;
  bool hookRegistered = false;
};

VoiceState& state() {
  static VoiceState voice;
  return voice;
}

// Ends that happen after a stop of the whole service (a restart, the end of the program) are
// not announced: end handlers of earlier generations stay silent.
std::atomic<uint64_t> g_generation{0};

void runNow(std::function<void()>& finished) {
  if (std::function<void()> callback = std::exchange(finished, nullptr)) callback();
}

// Stops the playback; its callback waits for the news of the end.
void closeVoicePlayer() {
  VoiceState& voice = state();
  if (voice.playback) {
    if (voice.finished) voice.stopped[voice.playback] = std::exchange(voice.finished, nullptr);
    voice.playback = 0;
  }
  gale::AudioDevice* device = gale::AudioDevice::getInstance();
  if (voice.source) device->deleteSource(std::exchange(voice.source, 0));
  if (voice.buffer) device->deleteBuffer(std::exchange(voice.buffer, 0));
}

void onVoicePlayNotify(WindowHandle, uint32_t& message, uint64_t&, int64_t& lParam) {
  if (message != kMmMciNotify) return;
  runOnGaleThread([playback = lParam] { deliverVoicePlayFinished(playback); });
}

// The PCM samples of a WAV file that OpenAL can play (PCM, 8 or 16 bits, one or two channels).
bool loadPlayableWav(const std::string& path, gale::PcmFormat* format, int* sampleRate,
                     std::vector<unsigned char>* samples) {
  std::unique_ptr<WavReader> reader = WavReader::open(path);
  if (!reader) return false;
  const WavHeader& header = reader->header();
  if (!header.complete || header.format != 1 || header.sampleRate == 0 ||
      header.sampleRate > 192000 || (header.channels != 1 && header.channels != 2) ||
      (header.bitsPerSample != 8 && header.bitsPerSample != 16))
    return false;
  const bool mono = header.channels == 1;
  *format = header.bitsPerSample == 8
                ? (mono ? gale::PcmFormat::Mono8 : gale::PcmFormat::Stereo8)
                : (mono ? gale::PcmFormat::Mono16 : gale::PcmFormat::Stereo16);
  *sampleRate = static_cast<int>(header.sampleRate);
  // The size the header claims is not trusted: the file gives what it holds, at most as much as
  // the longest voice decodes to.
  constexpr size_t kMaxBytes = kMaxVoiceFrames * kAmrFrameSamples * 2;
  samples->clear();
  unsigned char chunk[65536];
  while (samples->size() < kMaxBytes) {
    const size_t got = reader->read(chunk, std::min(sizeof chunk, kMaxBytes - samples->size()));
    if (!got) break;
    samples->insert(samples->end(), chunk, chunk + got);
  }
  return true;
}

}  // namespace

std::string voiceFolderPath() {
  const std::string folder = gale::FileUtils::getInstance()->getWritablePath() + "voicemsgs/";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder;
}

std::string tempRecordPath() { return voiceFolderPath() + kTempRecordName; }

bool isPlainVoiceName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxVoiceNameBytes && name != "." && name != ".." &&
         name != kTempRecordName && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

int startRecord(const std::string& name) {
  if (!isPlainVoiceName(name)) return kVoiceBadName;
  cancelRecord();
  VoiceState& voice = state();
  auto recorder = std::make_unique<VoiceRecorder>();
  const int result = recorder->start(tempRecordPath());
  if (result != VoiceRecorder::kRecording) return result;
  voice.recorder = std::move(recorder);
  voice.recordName = name;
  return 0;
}

int finishRecord() {
  VoiceState& voice = state();
  if (!voice.recorder) return kVoiceNoRecording;
  voice.recorder->stop();
  voice.recorder.reset();
  const std::string name = std::exchange(voice.recordName, std::string());
  return wavToAmr(tempRecordPath(), voiceFolderPath() + name) == 0 ? 0 : kVoiceNotEncoded;
}

int cancelRecord() {
  VoiceState& voice = state();
  if (voice.recorder) {
    voice.recorder->stop();
    voice.recorder.reset();
    voice.recordName.clear();
  }
  closeVoicePlayer();
  return 0;
}

int play(const std::string& name, std::function<void()> finished) {
  VoiceState& voice = state();
  if (!isPlainVoiceName(name)) {
    runNow(finished);
    return kVoiceBadName;
  }
  // The playback this one replaces ends without telling anyone.
  voice.finished = nullptr;
  cancelRecord();
  if (!voice.hookRegistered) {
    addWindowHook(kVoicePlayHookId, onVoicePlayNotify);
    voice.hookRegistered = true;
  }

  // A voice that cannot be decoded must never play the message decoded before it.
  const std::string temp = tempRecordPath();
  std::remove(temp.c_str());
  amrToWav(voiceFolderPath() + name, temp, kMaxVoiceFrames);

  gale::PcmFormat format;
  int sampleRate = 0;
  std::vector<unsigned char> samples;
  if (!loadPlayableWav(temp, &format, &sampleRate, &samples)) {
    runNow(finished);
    return kVoiceNotPlayable;
  }
  gale::AudioDevice* device = gale::AudioDevice::getInstance();
  // Voice messages need a sound device: the silent stand-in counts as none.
  if (!device->openOutput(false)) {
    runNow(finished);
    return kVoiceNoOutput;
  }
  voice.buffer = device->createBuffer(format, samples.data(), samples.size(), sampleRate);
  voice.source = voice.buffer ? device->createSource() : 0;
  const int64_t playback = ++voice.lastPlayback;
  const uint64_t generation = g_generation.load();
  auto announceEnd = [playback, generation](gale::AudioDevice::End end) {
    if (g_generation.load() != generation) return;
    postWindowMessage(
        kMmMciNotify,
        end == gale::AudioDevice::End::PlayedOut ? kMciNotifySuccessful : kMciNotifyAborted,
        playback);
  };
  if (!voice.source || !device->play(voice.source, voice.buffer, announceEnd)) {
    closeVoicePlayer();
    runNow(finished);
    return kVoiceNoOutput;
  }
  // The news of the end reaches the gale thread after this.
  voice.playback = playback;
  voice.finished = std::move(finished);
  return kVoicePlaying;
}

void stopVoiceMessages() {
  VoiceState& voice = state();
  ++g_generation;
  voice.finished = nullptr;
  voice.playback = 0;
  voice.stopped.clear();
  cancelRecord();
}

void deliverVoicePlayFinished(int64_t playback) {
  VoiceState& voice = state();
  auto stopped = voice.stopped.find(playback);
  if (stopped != voice.stopped.end()) {
    std::function<void()> callback = std::move(stopped->second);
    voice.stopped.erase(stopped);
    runNow(callback);
  } else if (playback != 0 && playback == voice.playback) {
    runNow(voice.finished);
  }
}

}  // namespace desktop
