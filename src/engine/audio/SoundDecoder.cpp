#include "engine/audio/SoundDecoder.h"

#include <mpg123.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "engine/base/Log.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/SharedLibrary.h"

namespace gale {

const char* const SoundDecoder::kCutOff = "its opening was cut off";

namespace {

// Higher rates are not sound a player hears; refusing them bounds what a header can ask for.
constexpr int kMaxSampleRate = 384000;
// More channels than any speaker layout has: refusing them bounds the mixing buffers.
constexpr int kMaxChannels = 64;
constexpr int kChunkFrames = 4096;
// -3 dB: how much of a centre or surround channel goes into each side of a stereo mix.
constexpr float kMinus3dB = 0.70710678f;

// libsndfile and libmpg123, opened at the first sound file.
#define VELQUIST_SNDFILE_FUNCTIONS(X) \
  X(sf_open_virtual)                  \
  X(sf_close) X(sf_readf_short) X(sf_readf_float) X(sf_seek) X(sf_command) X(sf_strerror)
VELQUIST_DECLARE_LIBRARY_TABLE(SndFileFunctions, VELQUIST_SNDFILE_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(sndFile, SndFileFunctions, VELQUIST_SNDFILE_FUNCTIONS,
                              VELQUIST_SNDFILE_SONAME, "AudioEngine")
// clang-format off
#define VELQUIST_MPG123_FUNCTIONS(X)                                                       \
  X(mpg123_init) X(mpg123_new) X(mpg123_delete) X(mpg123_param) X(mpg123_format_none)      \
  X(mpg123_format) X(mpg123_rates) X(mpg123_close) X(mpg123_getformat)                     \
  X(mpg123_read) X(mpg123_seek) X(mpg123_scan) X(mpg123_length) X(mpg123_index)            \
  X(mpg123_set_index) X(mpg123_strerror) X(mpg123_replace_reader_handle) X(mpg123_open_handle)
// clang-format on
VELQUIST_DECLARE_LIBRARY_TABLE(Mpg123Functions, VELQUIST_MPG123_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(mpg123Table, Mpg123Functions, VELQUIST_MPG123_FUNCTIONS,
                              VELQUIST_MPG123_SONAME, "AudioEngine")

const Mpg123Functions* mpg123() {
  static const Mpg123Functions* const table = [] {
    const Mpg123Functions* loaded = mpg123Table();
    if (loaded) loaded->mpg123_init();
    return loaded;
  }();
  return table;
}

Speaker speakerOf(int channelMap) {
  switch (channelMap) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
      return Speaker::FrontLeft;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
      return Speaker::FrontRight;
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
    case SF_CHANNEL_MAP_TOP_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
      return Speaker::Center;
    case SF_CHANNEL_MAP_LFE:
      return Speaker::LowFrequency;
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
      return Speaker::BackLeft;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
      return Speaker::BackRight;
    case SF_CHANNEL_MAP_REAR_CENTER:
    case SF_CHANNEL_MAP_TOP_REAR_CENTER:
      return Speaker::BackCenter;
    case SF_CHANNEL_MAP_SIDE_LEFT:
      return Speaker::SideLeft;
    case SF_CHANNEL_MAP_SIDE_RIGHT:
      return Speaker::SideRight;
    default:
      return Speaker::Other;
  }
}

// The count of frames the file holds; negative when it is not known.
int64_t framesOf(const SF_INFO& info) {
  return info.frames == SF_COUNT_MAX ? SoundFacts::kUnknownFrames : info.frames;
}

}  // namespace

int16_t floatToPcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float scaled = sample * 32768.0f;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(std::lrint(scaled));
}

std::vector<Speaker> defaultSpeakers(int channels, bool vorbisOrder) {
  using S = Speaker;
  static const std::vector<std::vector<S>> wav = {
      {S::Center},
      {S::FrontLeft, S::FrontRight},
      {S::FrontLeft, S::FrontRight, S::Center},
      {S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight},
      {S::FrontLeft, S::FrontRight, S::Center, S::BackLeft, S::BackRight},
      {S::FrontLeft, S::FrontRight, S::Center, S::LowFrequency, S::BackLeft, S::BackRight},
      {S::FrontLeft, S::FrontRight, S::Center, S::LowFrequency, S::BackCenter, S::SideLeft,
       S::SideRight},
      {S::FrontLeft, S::FrontRight, S::Center, S::LowFrequency, S::BackLeft, S::BackRight,
       S::SideLeft, S::SideRight}};
  static const std::vector<std::vector<S>> vorbis = {
      {S::Center},
      {S::FrontLeft, S::FrontRight},
      {S::FrontLeft, S::Center, S::FrontRight},
      {S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight},
      {S::FrontLeft, S::Center, S::FrontRight, S::BackLeft, S::BackRight},
      {S::FrontLeft, S::Center, S::FrontRight, S::BackLeft, S::BackRight, S::LowFrequency},
      {S::FrontLeft, S::Center, S::FrontRight, S::SideLeft, S::SideRight, S::BackCenter,
       S::LowFrequency},
      {S::FrontLeft, S::Center, S::FrontRight, S::SideLeft, S::SideRight, S::BackLeft, S::BackRight,
       S::LowFrequency}};
  const auto& table = vorbisOrder ? vorbis : wav;
  if (channels >= 1 && channels <= static_cast<int>(table.size())) return table[channels - 1];
  // No usual layout: the first two are the front pair, the rest go to both sides alike.
  std::vector<S> speakers(static_cast<size_t>(std::max(channels, 0)), S::Other);
  if (channels >= 2) {
    speakers[0] = S::FrontLeft;
    speakers[1] = S::FrontRight;
  }
  return speakers;
}

std::vector<float> stereoDownmixWeights(const std::vector<Speaker>& speakers) {
  std::vector<float> weights;
  weights.reserve(speakers.size() * 2);
  for (Speaker speaker : speakers) {
    float left = 0, right = 0;
    switch (speaker) {
      case Speaker::FrontLeft:
        left = 1;
        break;
      case Speaker::FrontRight:
        right = 1;
        break;
      case Speaker::Center:
      case Speaker::BackCenter:
        left = right = kMinus3dB;
        break;
      case Speaker::BackLeft:
      case Speaker::SideLeft:
        left = kMinus3dB;
        break;
      case Speaker::BackRight:
      case Speaker::SideRight:
        right = kMinus3dB;
        break;
      case Speaker::LowFrequency:
        break;
      case Speaker::Other:
        left = right = 0.5f;
        break;
    }
    weights.push_back(left);
    weights.push_back(right);
  }
  float leftSum = 0, rightSum = 0;
  for (size_t i = 0; i + 1 < weights.size(); i += 2) {
    leftSum += weights[i];
    rightSum += weights[i + 1];
  }
  const float most = std::max(leftSum, rightSum);
  if (most > 1)
    for (float& weight : weights) weight /= most;
  return weights;
}

// How a decoder reads its file: frames of the output layout (one or two channels).
class SoundDecoder::Reader {
 public:
  virtual ~Reader() = default;
  // Up to `frames` frames; 0 at the end or when nothing more can be read (a reason the caller
  // cannot see, such as an MP3's format change, is logged here and sets reported()).
  virtual int read(int16_t* out, int frames) = 0;
  virtual bool seek(int64_t frame) = 0;
  bool reported() const { return _reported; }

 protected:
  bool _reported = false;
};

namespace {

// The file libsndfile reads, through our own reads of a descriptor that stays ours: libsndfile
// is never lent the descriptor itself, since some of its versions close a descriptor they were
// told to leave open when they refuse the file (and a second close would hit whatever file or
// socket another thread opened under that number meanwhile). The reads keep their own position
// (pread), so nothing else reading the descriptor moves it. Closed once, with the source.
class SndSource {
 public:
  explicit SndSource(FileDescriptor descriptor) : _descriptor(std::move(descriptor)) {}
  SndSource(const SndSource&) = delete;
  SndSource& operator=(const SndSource&) = delete;

  static SF_VIRTUAL_IO* io() {
    static SF_VIRTUAL_IO table = {&length, &seek, &read, &write, &tell};
    return &table;
  }

 private:
  static SndSource* of(void* user) { return static_cast<SndSource*>(user); }
  static sf_count_t length(void* user) {
    struct stat facts {};
    return ::fstat(of(user)->_descriptor.get(), &facts) == 0 ? facts.st_size : 0;
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    SndSource* source = of(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
      base = source->_position;
    else if (whence == SEEK_END)
      base = length(user);
    else if (whence != SEEK_SET)
      return -1;
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > SF_COUNT_MAX - offset))
      return -1;
    source->_position = base + offset;
    return source->_position;
  }
  // A failed read (a directory, a device error) reads as the file's end: libsndfile refuses
  // what it then lacks.
  static sf_count_t read(void* buffer, sf_count_t count, void* user) {
    SndSource* source = of(user);
    auto* to = static_cast<char*>(buffer);
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t got =
          ::pread(source->_descriptor.get(), to + done, static_cast<size_t>(count - done),
                  static_cast<off_t>(source->_position));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += got;
      source->_position += got;
    }
    return done;
  }
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* user) { return of(user)->_position; }

  const FileDescriptor _descriptor;
  sf_count_t _position = 0;
};

// A file libsndfile reads. Integer samples of one or two channels are read as 16-bit samples
// directly (bit for bit); float samples and files of more channels are read as floats,
// mixed down and converted here.
class SndFileReader final : public SoundDecoder::Reader {
 public:
  // Takes the file and its source (closed after it).
  static std::unique_ptr<SndFileReader> open(SNDFILE* file, std::unique_ptr<SndSource> source,
                                             const SF_INFO& info) {
    auto reader = std::unique_ptr<SndFileReader>(new SndFileReader(file, std::move(source), info));
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // libsndfile gives float samples as 16-bit ones unscaled (a whisper), and lossy decoders'
    // overshoots wrapped: they are read as floats and converted with clipping here.
    const bool floats = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
                        subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;
    reader->_direct = !floats && info.channels <= 2;
    if (info.channels > 2) {
      std::vector<int> map(static_cast<size_t>(info.channels));
      std::vector<Speaker> speakers;
      if (sndFile()->sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                                static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
        for (int position : map) speakers.push_back(speakerOf(position));
      } else {
        speakers =
            defaultSpeakers(info.channels, (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG);
      }
      reader->_weights = stereoDownmixWeights(speakers);
    }
    return reader;
  }
  ~SndFileReader() override { sndFile()->sf_close(_file); }

  int read(int16_t* out, int frames) override {
    const SndFileFunctions& sf = *sndFile();
    if (_direct)
      return static_cast<int>(std::max<sf_count_t>(0, sf.sf_readf_short(_file, out, frames)));
    const int outChannels = _info.channels == 1 ? 1 : 2;
    _chunk.resize(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(_info.channels));
    int done = 0;
    while (done < frames) {
      const int want = std::min(frames - done, kChunkFrames);
      const sf_count_t got = sf.sf_readf_float(_file, _chunk.data(), want);
      if (got <= 0) break;
      int16_t* to = out + static_cast<ptrdiff_t>(done) * outChannels;
      if (_weights.empty()) {
        for (size_t i = 0; i < static_cast<size_t>(got) * static_cast<size_t>(outChannels); ++i)
          to[i] = floatToPcm16(_chunk[i]);
      } else {
        mixDown(static_cast<int>(got), to);
      }
      done += static_cast<int>(got);
      if (got < want) break;
    }
    return done;
  }

  bool seek(int64_t frame) override { return sndFile()->sf_seek(_file, frame, SEEK_SET) == frame; }

 private:
  SndFileReader(SNDFILE* file, std::unique_ptr<SndSource> source, const SF_INFO& info)
      : _source(std::move(source)), _file(file), _info(info) {}

  void mixDown(int frames, int16_t* out) const {
    const size_t channels = static_cast<size_t>(_info.channels);
    for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
      const float* in = &_chunk[f * channels];
      float left = 0, right = 0;
      for (size_t c = 0; c < channels; ++c) {
        const float sample = std::isnan(in[c]) ? 0.0f : in[c];
        left += _weights[2 * c] * sample;
        right += _weights[2 * c + 1] * sample;
      }
      out[2 * f] = floatToPcm16(left);
      out[2 * f + 1] = floatToPcm16(right);
    }
  }

  std::unique_ptr<SndSource> _source;  // declared first: closed after the file
  SNDFILE* _file;
  SF_INFO _info;
  bool _direct = true;
  std::vector<float> _weights;  // left and right weight of each channel, when mixing down
  std::vector<float> _chunk;
};

// The file an MP3 decoder reads, through our own reads so that a caller can cut a long scan
// off: once `cancelled` says so, a read fails and libmpg123 gives up.
struct Mp3Source {
  FileDescriptor descriptor;  // closed after the decoder, which is deleted first
  std::function<bool()> cancelled;
  bool cut = false;

  static ssize_t read(void* handle, void* buffer, size_t bytes) {
    auto* source = static_cast<Mp3Source*>(handle);
    if (source->cancelled && source->cancelled()) {
      source->cut = true;
      errno = ECANCELED;
      return -1;
    }
    ssize_t done;
    do {
      done = ::read(source->descriptor.get(), buffer, bytes);
    } while (done < 0 && errno == EINTR);
    return done;
  }
  static off_t seek(void* handle, off_t offset, int whence) {
    return ::lseek(static_cast<Mp3Source*>(handle)->descriptor.get(), offset, whence);
  }
};

// An MP3 that libmpg123 decodes to 16-bit samples, each frame in its own format so that a
// change of rate or channels shows (and ends the sound: the output cannot change its format).
// Its handles are quiet: libmpg123 would print its warnings (a damaged length frame) to stderr.
class Mpg123Reader final : public SoundDecoder::Reader {
 public:
  // With `known` (a later open) the file is not scanned again and its index is reused.
  static std::unique_ptr<Mpg123Reader> open(const std::string& path, const SoundFacts* known,
                                            SoundFacts* facts, std::string* error,
                                            const std::function<bool()>& cancelled) {
    const Mpg123Functions* lib = mpg123();
    if (!lib) {
      *error = "the MP3 decoder cannot be loaded";
      return nullptr;
    }
    int status = MPG123_OK;
    mpg123_handle* handle = lib->mpg123_new(nullptr, &status);
    if (!handle) {
      *error = "the MP3 decoder cannot start";
      return nullptr;
    }
    auto reader = std::unique_ptr<Mpg123Reader>(new Mpg123Reader(*lib, handle, path));
    lib->mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    lib->mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t count = 0;
    lib->mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
      lib->mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    reader->_source.descriptor = openFileToRead(path, error);
    if (!reader->_source.descriptor.valid()) return nullptr;
    reader->_source.cancelled = cancelled;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (lib->mpg123_replace_reader_handle(handle, &Mp3Source::read, &Mp3Source::seek, nullptr) !=
            MPG123_OK ||
        lib->mpg123_open_handle(handle, &reader->_source) != MPG123_OK ||
        lib->mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) {
      *error = reader->_source.cut ? SoundDecoder::kCutOff : lib->mpg123_strerror(handle);
      return nullptr;
    }
    reader->_opened = true;
    reader->_rate = rate;
    reader->_channels = channels;
    if (known) {
      if (rate != known->sampleRate || channels != (known->format == PcmFormat::Mono16 ? 1 : 2)) {
        *error = "it changed since it was first opened";
        return nullptr;
      }
      *facts = *known;
      if (known->mp3Index && !known->mp3Index->offsets.empty()) {
        std::vector<off_t> offsets(known->mp3Index->offsets.begin(),
                                   known->mp3Index->offsets.end());
        lib->mpg123_set_index(handle, offsets.data(), static_cast<off_t>(known->mp3Index->step),
                              offsets.size());
      }
      return reader;
    }
    // The length: a header's frame count, or else (no Xing/Info frame) the estimate from the
    // first frame's size, which is wrong for variable rates. Scanning every frame makes it
    // exact either way and leaves an index of frame positions for moving in the file.
    if (lib->mpg123_scan(handle) != MPG123_OK || reader->_source.cut) {
      *error = reader->_source.cut ? SoundDecoder::kCutOff : lib->mpg123_strerror(handle);
      return nullptr;
    }
    const off_t length = lib->mpg123_length(handle);
    if (length <= 0) {
      *error = "it holds no MPEG audio frames";
      return nullptr;
    }
    facts->format = channels == 1 ? PcmFormat::Mono16 : PcmFormat::Stereo16;
    facts->sampleRate = static_cast<int>(rate);
    facts->frames = length;
    facts->mpeg = true;
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (lib->mpg123_index(handle, &offsets, &step, &fill) == MPG123_OK && offsets && fill) {
      auto index = std::make_shared<SoundFacts::Mp3Index>();
      index->offsets.assign(offsets, offsets + fill);
      index->step = step;
      facts->mp3Index = std::move(index);
    }
    return reader;
  }

  ~Mpg123Reader() override {
    if (_opened) _lib.mpg123_close(_handle);
    _lib.mpg123_delete(_handle);
  }

  int read(int16_t* out, int frames) override {
    const size_t frameBytes = static_cast<size_t>(_channels) * 2;
    const size_t want = static_cast<size_t>(frames) * frameBytes;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    size_t total = 0;
    while (total < want && !_ended) {
      size_t done = 0;
      const int status = _lib.mpg123_read(_handle, bytes + total, want - total, &done);
      total += done;
      if (status == MPG123_OK) continue;
      if (status == MPG123_DONE) {
        _ended = true;
      } else if (status == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        _lib.mpg123_getformat(_handle, &rate, &channels, &encoding);
        if (rate != _rate || channels != _channels) {
          if (!_reported)
            log("AudioEngine: %s changes from %ld Hz, %d channels to %ld Hz, %d channels "
                "mid-stream; it ends there",
                _path.c_str(), _rate, _channels, rate, channels);
          _reported = true;
          _ended = true;
        }
      } else {
        if (!_reported)
          log("AudioEngine: %s cannot be decoded further: %s", _path.c_str(),
              _lib.mpg123_strerror(_handle));
        _reported = true;
        _ended = true;
      }
    }
    return static_cast<int>(total / frameBytes);
  }

  bool seek(int64_t frame) override {
    if (_lib.mpg123_seek(_handle, static_cast<off_t>(frame), SEEK_SET) != frame) return false;
    _ended = false;
    return true;
  }

 private:
  Mpg123Reader(const Mpg123Functions& lib, mpg123_handle* handle, std::string path)
      : _lib(lib), _handle(handle), _path(std::move(path)) {}

  const Mpg123Functions& _lib;
  mpg123_handle* _handle;
  std::string _path;
  Mp3Source _source;
  bool _opened = false;
  bool _ended = false;
  long _rate = 0;
  int _channels = 0;
};

// Whether the file starts with an MPEG audio frame, after any ID3v2 tags: what libsndfile would
// take for MPEG. Such files go to libmpg123 directly, on a quiet handle; libsndfile's own
// handle would print the decoder's warnings to stderr.
bool startsAsMpeg(int descriptor) {
  off_t at = 0;
  unsigned char head[10];
  for (int tags = 0; tags < 8; ++tags) {
    if (::pread(descriptor, head, sizeof head, at) != static_cast<ssize_t>(sizeof head))
      return false;
    if (head[0] != 'I' || head[1] != 'D' || head[2] != '3') break;
    const off_t size =
        (head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F);
    at += 10 + size + ((head[5] & 0x10) ? 10 : 0);  // a footer follows when its flag is set
  }
  return head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
}

// Opens the file with libsndfile, or with libmpg123 when it is an MP3 (also one libsndfile does
// not recognise, such as one with junk before its first frame).
std::unique_ptr<SoundDecoder::Reader> openReader(const std::string& path, const SoundFacts* known,
                                                 SoundFacts* facts, std::string* error,
                                                 const std::function<bool()>& cancelled) {
  const SndFileFunctions* sf = sndFile();
  if (!sf) {
    *error = "the sound file library cannot be loaded";
    return nullptr;
  }
  if (known && known->mpeg) return Mpg123Reader::open(path, known, facts, error, cancelled);
  // Read without its name, libsndfile recognises a file by its contents alone: from a name it
  // would take random bytes called .mp3 for MPEG.
  FileDescriptor descriptor = openFileToRead(path, error);
  if (!descriptor.valid()) return nullptr;
  if (startsAsMpeg(descriptor.get())) {
    descriptor.reset();
    if (known) {
      *error = "it changed since it was first opened";
      return nullptr;
    }
    return Mpg123Reader::open(path, known, facts, error, cancelled);
  }
  auto source = std::make_unique<SndSource>(std::move(descriptor));
  SF_INFO info{};
  SNDFILE* file = sf->sf_open_virtual(SndSource::io(), SFM_READ, &info, source.get());
  if (!file || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
    const std::string unrecognised = file ? "" : sf->sf_strerror(nullptr);
    if (file) sf->sf_close(file);
    source.reset();
    if (known) {
      *error = "it changed since it was first opened";
      return nullptr;
    }
    auto reader = Mpg123Reader::open(path, known, facts, error, cancelled);
    if (!reader && !unrecognised.empty() && *error != SoundDecoder::kCutOff) *error = unrecognised;
    return reader;
  }
  const char* problem = nullptr;
  if (info.channels <= 0 || info.channels > kMaxChannels)
    problem = "its channel count is not one a player has";
  else if (info.samplerate <= 0 || info.samplerate > kMaxSampleRate)
    problem = "its sample rate is not one a player has";
  else if (info.frames <= 0)
    problem = "it holds no samples";
  if (!problem && known &&
      (known->sampleRate != info.samplerate || known->mpeg ||
       (known->format == PcmFormat::Mono16) != (info.channels == 1)))
    problem = "it changed since it was first opened";
  if (problem) {
    sf->sf_close(file);
    *error = problem;
    return nullptr;
  }
  if (known) {
    *facts = *known;
  } else {
    facts->format = info.channels == 1 ? PcmFormat::Mono16 : PcmFormat::Stereo16;
    facts->sampleRate = info.samplerate;
    facts->frames = framesOf(info);
  }
  return SndFileReader::open(file, std::move(source), info);
}

}  // namespace

// A stream of a file opened before: the file opens at the first read or seek, on the thread
// that reads the stream.
class LazySoundStream final : public AudioStream {
 public:
  LazySoundStream(std::string path, SoundFacts facts)
      : _path(std::move(path)), _facts(std::move(facts)) {}
  PcmFormat format() const override { return _facts.format; }
  int sampleRate() const override { return _facts.sampleRate; }
  int64_t frames() const override { return _facts.frames; }
  int read(int16_t* out, int frames) override {
    SoundDecoder* decoder = opened();
    return decoder ? decoder->read(out, frames) : 0;
  }
  bool seek(int64_t frame) override {
    SoundDecoder* decoder = opened();
    return decoder && decoder->seek(frame);
  }

 private:
  SoundDecoder* opened() {
    if (!_decoder && !_failed) {
      _decoder = SoundDecoder::reopen(_path, _facts);
      _failed = !_decoder;
    }
    return _decoder.get();
  }
  std::string _path;
  SoundFacts _facts;
  std::unique_ptr<SoundDecoder> _decoder;
  bool _failed = false;
};

bool SoundDecoder::available() { return sndFile() != nullptr; }

SoundDecoder::SoundDecoder(std::string path, std::unique_ptr<Reader> reader, SoundFacts facts)
    : _path(std::move(path)), _reader(std::move(reader)), _facts(std::move(facts)) {}

SoundDecoder::~SoundDecoder() = default;

std::unique_ptr<SoundDecoder> SoundDecoder::open(const std::string& path, std::string* error,
                                                 const std::function<bool()>& cancelled) {
  SoundFacts facts;
  std::unique_ptr<Reader> reader = openReader(path, nullptr, &facts, error, cancelled);
  if (!reader) return nullptr;
  return std::unique_ptr<SoundDecoder>(new SoundDecoder(path, std::move(reader), facts));
}

std::unique_ptr<SoundDecoder> SoundDecoder::reopen(const std::string& path,
                                                   const SoundFacts& facts) {
  SoundFacts kept;
  std::string error;
  std::unique_ptr<Reader> reader = openReader(path, &facts, &kept, &error, nullptr);
  if (!reader) {
    log("AudioEngine: %s cannot be opened again: %s", path.c_str(), error.c_str());
    return nullptr;
  }
  return std::unique_ptr<SoundDecoder>(new SoundDecoder(path, std::move(reader), kept));
}

std::unique_ptr<AudioStream> SoundDecoder::streamOf(const std::string& path,
                                                    const SoundFacts& facts) {
  return std::make_unique<LazySoundStream>(path, facts);
}

int SoundDecoder::read(int16_t* out, int frames) {
  if (frames <= 0) return 0;
  int want = frames;
  if (_facts.frames >= 0)
    want =
        static_cast<int>(std::min<int64_t>(want, std::max<int64_t>(0, _facts.frames - _position)));
  const int got = want > 0 ? std::max(0, std::min(_reader->read(out, want), want)) : 0;
  _position += got;
  if (got < want && _facts.frames >= 0 && !_reportedShort && !_reader->reported()) {
    log("AudioEngine: %s ends at %.3f s, before its length of %.3f s (cut or damaged)",
        _path.c_str(), static_cast<double>(_position) / _facts.sampleRate,
        static_cast<double>(_facts.frames) / _facts.sampleRate);
    _reportedShort = true;
  }
  return got;
}

bool SoundDecoder::seek(int64_t frame) {
  if (frame < 0 || (_facts.frames >= 0 && frame > _facts.frames) || !_reader->seek(frame))
    return false;
  _position = frame;
  return true;
}

}  // namespace gale
