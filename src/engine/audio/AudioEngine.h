#pragma once

#include <functional>
#include <string>

namespace gale {
namespace experimental {

// Limits shared by the sounds played with it: at most `maxInstances` at once (0: no limit of its
// own) and at least `minDelay` seconds between two starts. The engine keeps one profile per name
// for the whole process; the values of the last play2d that named it hold.
class AudioProfile {
 public:
  std::string name;
  unsigned int maxInstances = 0;
  double minDelay = 0.0;
};

// The game's sound player on the process's one OpenAL output (AudioDevice). Sounds are played
// from files (WAV, AIFF, FLAC, Ogg, MP3: SoundDecoder), opened and decoded on a worker thread and
// cached by full path; each play gets an id, 0 up, that names it until it ends. A file is never
// opened on the main thread: a play of a file not opened yet is INITIALIZING, with an unknown
// duration, until the worker is done with it. A file that fails to open is remembered as failed
// (later plays give INVALID_AUDIO_ID at once) until it is uncached or changes on disk. A cached
// file whose size or modification time changed is opened anew at its next play or preload, as if
// uncached (plays of its old contents go on).
//
// Everything runs on the main thread. The engine updates itself from the director's scheduler
// each frame: finished sounds are removed first, then their finish callbacks and the preload
// callbacks run, so a callback sees the engine's new state and may call any member (stop,
// uncache, end, play2d) safely. Every id handed out ends with its finish callback (also when its
// file turns out not to be playable), except a sound stopped by a call or cut off by uncache,
// end or setEnabled(false).
class AudioEngine {
 public:
  enum class AudioState { ERROR = -1, INITIALIZING, PLAYING, PAUSED };
  static constexpr int INVALID_AUDIO_ID = -1;
  static constexpr float TIME_UNKNOWN = -1.0f;

  // Opens the output and starts the engine's updates; false when no output can be opened.
  static bool lazyInit();
  // Stops every sound, drops every callback and the cache; the engine starts again at its
  // next use. Called from a callback, no other callback of that update runs after it. A file
  // the worker is still opening is cut off, not waited for. Profiles handed out stay valid.
  static void end();

  // An id, or INVALID_AUDIO_ID (logged) when the file is missing or failed to open before, a
  // limit is reached, no source is left on the output, or the engine is disabled. The sound
  // starts when its samples are ready (INITIALIZING until then).
  static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0f,
                    const AudioProfile* profile = nullptr);
  static void setLoop(int audioID, bool loop);
  static bool isLoop(int audioID);
  // Volumes are clamped to 0..1; values that are not finite are ignored.
  static void setVolume(int audioID, float volume);
  static float getVolume(int audioID);
  static void pause(int audioID);
  static void pauseAll();
  static void resume(int audioID);
  static void resumeAll();
  static void stop(int audioID);
  static void stopAll();
  // Seconds into the sound; false outside 0..duration, or when the duration is not known (a
  // play whose file is still being opened keeps the time and checks it once it is).
  static bool setCurrentTime(int audioID, float seconds);
  static float getCurrentTime(int audioID);
  static float getDuration(int audioID);
  static AudioState getState(int audioID);
  static void setFinishCallback(int audioID,
                                const std::function<void(int, const std::string&)>& callback);

  static int getMaxAudioInstance();
  // At most the sources the output has (lowered, with a line).
  static bool setMaxAudioInstance(int maxInstances);

  static void uncache(const std::string& filePath);
  static void uncacheAll();
  static void preload(const std::string& filePath) { preload(filePath, nullptr); }
  static void preload(const std::string& filePath, std::function<void(bool isSuccess)> callback);

  static AudioProfile* getProfile(int audioID);
  static AudioProfile* getProfile(const std::string& profileName);
  static AudioProfile* getDefaultProfile();
  static int getPlayingAudioCount();

  // Off: every sound stops and play2d gives INVALID_AUDIO_ID.
  static void setEnabled(bool isEnabled);
  static bool isEnabled();

  // How many sounds may play at once.
  static unsigned int _maxInstances;
};

}  // namespace experimental
}  // namespace gale
