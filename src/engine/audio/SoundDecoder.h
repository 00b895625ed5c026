#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioDevice.h"

namespace gale {

// What opening a sound file learnt of it, so that later opens of the same file need not learn it
// again (an MP3's frame scan in particular).
struct SoundFacts {
  static constexpr int64_t kUnknownFrames = -1;
  PcmFormat format = PcmFormat::Mono16;  // what the decoder gives: Mono16 or Stereo16
  int sampleRate = 0;
  // The frames the file decodes to; kUnknownFrames when its header does not tell (a cut Ogg).
  int64_t frames = kUnknownFrames;
  bool mpeg = false;  // decoded by libmpg123
  // An MP3's frame positions from its scan, so a later open moves in it without reading every
  // frame before the place (empty otherwise).
  struct Mp3Index {
    std::vector<int64_t> offsets;
    int64_t step = 0;
  };
  std::shared_ptr<const Mp3Index> mp3Index;
};

// A sound file read as 16-bit samples of one or two channels: WAV, AIFF, FLAC, Ogg Vorbis and
// Opus through libsndfile, MP3 through libmpg123 (both opened at the first file).
//
// Float samples are scaled to the 16-bit range (clipped; NaN reads as silence); files of more
// than two channels are mixed down to stereo with the usual coefficients (centre and surrounds
// at -3 dB, the low-frequency channel left out) and scaled so the mix cannot clip. An MP3 whose
// first frame carries no length header is scanned once, and its frames end where its sample
// rate or channel count changes. Reads stop at the length the file was opened with: a file that
// grows meanwhile plays as it was, one that was cut ends early with a line.
//
// Opening may read the whole file (an MP3 scan): do it off the main thread.
class SoundDecoder final : public AudioStream {
 public:
  // Whether the decoders can be used (the libraries load); logged once when not.
  static bool available();
  // What *error reads when `cancelled` cut an open off.
  static const char* const kCutOff;

  // Opens the file and learns its facts; null (with the reason in *error) when it is not a
  // sound file that can be read. `cancelled` (may be empty) is asked between the reads of a
  // long scan: once it says true the open stops there and fails with kCutOff.
  static std::unique_ptr<SoundDecoder> open(const std::string& path, std::string* error,
                                            const std::function<bool()>& cancelled = nullptr);
  // A stream of a file already opened once: nothing is read until its first read or seek (on
  // the device's decoding thread), which opens the file with the facts learnt before.
  static std::unique_ptr<AudioStream> streamOf(const std::string& path, const SoundFacts& facts);

  ~SoundDecoder() override;
  const SoundFacts& facts() const { return _facts; }

  PcmFormat format() const override { return _facts.format; }
  int sampleRate() const override { return _facts.sampleRate; }
  int64_t frames() const override { return _facts.frames; }
  int read(int16_t* out, int frames) override;
  bool seek(int64_t frame) override;

  class Reader;

 private:
  SoundDecoder(std::string path, std::unique_ptr<Reader> reader, SoundFacts facts);
  // Opens the file again with facts learnt before; null when it no longer opens as it did.
  static std::unique_ptr<SoundDecoder> reopen(const std::string& path, const SoundFacts& facts);
  friend class LazySoundStream;

  std::string _path;
  std::unique_ptr<Reader> _reader;
  SoundFacts _facts;
  int64_t _position = 0;
  bool _reportedShort = false;
};

// Speakers of the channels of a file, as far as mixing down needs them.
enum class Speaker {
  Other,  // unknown, or nothing a stereo mix places (ambisonic components)
  FrontLeft,
  FrontRight,
  Center,
  LowFrequency,
  BackLeft,
  BackRight,
  BackCenter,
  SideLeft,
  SideRight,
};

// The weights that mix channels at `speakers` down to stereo: two per channel (left, right),
// scaled so that no output sums to more than 1.
std::vector<float> stereoDownmixWeights(const std::vector<Speaker>& speakers);
// The usual layout of `channels` channels when a file names none: WAV's order, or Vorbis's
// (Ogg files).
std::vector<Speaker> defaultSpeakers(int channels, bool vorbisOrder);
// A float sample (full scale at +-1) as a 16-bit one: rounded, clipped, NaN as 0.
int16_t floatToPcm16(float sample);

}  // namespace gale
