#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace desktop {

// Voice messages: recording the microphone into AMR-NB files in the voice folder, and playing
// such files. All on the gale (main) thread.
//
// The voice folder is the engine's writable path + "voicemsgs/", made whenever its path is asked
// for. A voice file is the folder + the voice name; names must be plain file names (see
// isPlainVoiceName). Recording and playback share the temporary WAV file "temp_record.wav" in
// the folder, so each stops the other.
//
// The end of a playback reaches the game window as the message kMmMciNotify (wParam
// kMciNotifySuccessful when the sound played out, kMciNotifyAborted when it was stopped; lParam
// the playback's number). Window hook 1111, registered at the first play, hands it to the gale
// thread, where the finish callback of that playback runs once.

// Results of startRecord, finishRecord and play beyond the recorder's own (VoiceRecorder).
constexpr int kVoiceNoRecording = -1;
constexpr int kVoiceBadName = -11;
constexpr int kVoiceNotEncoded = -12;
constexpr int kVoicePlaying = 0;
constexpr int kVoiceNotPlayable = 1;
constexpr int kVoiceNoOutput = 2;

constexpr int kVoicePlayHookId = 1111;
constexpr uint64_t kMciNotifySuccessful = 1;
constexpr uint64_t kMciNotifyAborted = 4;

// A voice plays for ten minutes at most; the rest of a longer file is not decoded.
constexpr size_t kMaxVoiceFrames = 10 * 60 * 50;

std::string voiceFolderPath();
std::string tempRecordPath();

// Not empty, not "." or "..", no "/" and no NUL byte, at most 255 bytes; and not the temporary
// file's name (a voice recorded or played under it would overwrite its own sound).
bool isPlainVoiceName(const std::string& name);

// Stops any playback and recording and starts recording the voice `name`: 0, a VoiceRecorder
// result, or kVoiceBadName (nothing changes then).
int startRecord(const std::string& name);
// Stops the recording and encodes it into the voice file: 0, kVoiceNoRecording without a
// recording, kVoiceNotEncoded when the voice file could not be written.
int finishRecord();
// Stops and drops any recording (the temporary file stays) and stops any playback. Always 0.
int cancelRecord();
// Stops any recording and playback (a replaced playback's callback is dropped), decodes the
// voice into the temporary file and plays it: kVoicePlaying, and `finished` runs once when the
// sound ends; or kVoiceBadName, kVoiceNotPlayable, kVoiceNoOutput, and `finished` runs now.
int play(const std::string& name, std::function<void()> finished);

// Stops recording and playback and drops the finish callback: a restart of the script engine or
// the end of the program.
void stopVoiceMessages();

// Runs the finish callback of playback `playback` when it is the current one (gale thread).
void deliverVoicePlayFinished(int64_t playback);

}  // namespace desktop
