// The sound decoder on WAV files the tests write: float samples scaled and clipped, channels
// mixed down to stereo, and files that are cut or are not sounds; each descriptor it opens is
// closed once, whatever the sound libraries do on a file they refuse.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "engine/audio/SoundDecoder.h"
#include "tests/support/test_folder.h"

// Every close() of the program passes here (the executable exports it, so the sound libraries'
// calls come here too) and counts those of a descriptor that was not open: a descriptor closed
// a second time, which in a game closes whatever another thread opened under its number.
std::atomic<int> g_closesOfClosedDescriptors{0};

extern "C" __attribute__((visibility("default"))) int close(int descriptor) {
  using Close = int (*)(int);
  static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  const int result = next(descriptor);
  if (result != 0 && errno == EBADF && descriptor >= 0) ++g_closesOfClosedDescriptors;
  return result;
}

namespace {

namespace fs = std::filesystem;
using gale::Speaker;

// The program's own folder below the temporary one, removed with the files the tests wrote
// there when the program ends.
const fs::path& folder() {
  static const test_support::TestFolder program("sound-decoder-test");
  static const fs::path path = program.path();
  return path;
}

template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A WAV file of interleaved samples: IEEE float (format 3) or 16-bit PCM (format 1). With
// `cutAfter`, only that many bytes of samples are written (the header keeps the full size).
template <typename Sample>
std::string wav(const std::string& name, int channels, int rate, const std::vector<Sample>& samples,
                size_t cutAfter = std::string::npos) {
  const uint16_t format = std::is_floating_point<Sample>::value ? 3 : 1;
  const auto bytes = static_cast<uint32_t>(samples.size() * sizeof(Sample));
  std::string out = "RIFF";
  put<uint32_t>(out, 36 + bytes);
  out += "WAVEfmt ";
  put<uint32_t>(out, 16);
  put<uint16_t>(out, format);
  put<uint16_t>(out, static_cast<uint16_t>(channels));
  put<uint32_t>(out, static_cast<uint32_t>(rate));
  put<uint32_t>(out, static_cast<uint32_t>(rate * channels * sizeof(Sample)));
  put<uint16_t>(out, static_cast<uint16_t>(channels * sizeof(Sample)));
  put<uint16_t>(out, static_cast<uint16_t>(8 * sizeof(Sample)));
  out += "data";
  put<uint32_t>(out, bytes);
  out.append(reinterpret_cast<const char*>(samples.data()), std::min<size_t>(bytes, cutAfter));
  const fs::path path = folder() / name;
  std::ofstream(path, std::ios::binary) << out;
  return path.string();
}

std::vector<int16_t> readAll(gale::SoundDecoder& decoder, int channels) {
  std::vector<int16_t> out(static_cast<size_t>(decoder.frames() + 16) * channels);
  const int got = decoder.read(out.data(), static_cast<int>(decoder.frames() + 16));
  out.resize(static_cast<size_t>(got) * channels);
  return out;
}

TEST(SoundDecoderTest, FloatSamplesAreScaledClippedAndNaNIsSilence) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in;
    int16_t out;
  };
  const std::vector<Case> cases = {{0.0f, 0},       {0.5f, 16384}, {-0.5f, -16384}, {1.0f, 32767},
                                   {-1.0f, -32768}, {1.5f, 32767}, {-7.0f, -32768}, {inf, 32767},
                                   {-inf, -32768},  {nan, 0},      {1e-6f, 0},      {0.25f, 8192}};
  for (const Case& c : cases) EXPECT_EQ(gale::floatToPcm16(c.in), c.out) << c.in;

  // The same values through a 32-bit and a 64-bit float file.
  std::vector<float> f32;
  std::vector<double> f64;
  for (const Case& c : cases) {
    f32.push_back(c.in);
    f64.push_back(c.in);
  }
  for (const std::string& path : {wav("f32.wav", 1, 8000, f32), wav("f64.wav", 1, 8000, f64)}) {
    std::string error;
    auto decoder = gale::SoundDecoder::open(path, &error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->format(), gale::PcmFormat::Mono16);
    EXPECT_EQ(decoder->frames(), static_cast<int64_t>(cases.size()));
    const std::vector<int16_t> samples = readAll(*decoder, 1);
    ASSERT_EQ(samples.size(), cases.size()) << path;
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(samples[i], cases[i].out) << path << " " << i;
  }
}

TEST(SoundDecoderTest, IntegerSamplesOfOneOrTwoChannelsAreReadBitForBit) {
  const std::vector<int16_t> stereo = {1, -1, 32767, -32768, 12345, -12345};
  std::string error;
  auto decoder = gale::SoundDecoder::open(wav("s16.wav", 2, 44100, stereo), &error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_EQ(decoder->format(), gale::PcmFormat::Stereo16);
  EXPECT_EQ(readAll(*decoder, 2), stereo);
}

TEST(SoundDecoderTest, MoreChannelsAreMixedDownToStereoWithoutClipping) {
  // 5.1 in WAV order: a full-scale centre alone, then every channel at full scale.
  const std::vector<int16_t> samples = {0,     0,     16384, 0,     0,     0,
                                        32767, 32767, 32767, 32767, 32767, 32767};
  std::string error;
  auto decoder = gale::SoundDecoder::open(wav("six.wav", 6, 48000, samples), &error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_EQ(decoder->format(), gale::PcmFormat::Stereo16);
  const std::vector<int16_t> out = readAll(*decoder, 2);
  ASSERT_EQ(out.size(), 4u);
  // Centre at -3 dB into both sides, the mix scaled by 1 + 2 * 0.7071.
  const int centre = static_cast<int>(std::lround(16384 * 0.70710678 / (1 + 2 * 0.70710678)));
  EXPECT_NEAR(out[0], centre, 1);
  EXPECT_EQ(out[0], out[1]);
  // Everything at full scale (the LFE left out) is just full scale, not past it.
  EXPECT_NEAR(out[2], 32767, 2);
  EXPECT_NEAR(out[3], 32767, 2);
}

TEST(SoundDecoderTest, DownmixWeightsFollowTheLayoutAndNeverSumPastOne) {
  const std::vector<Speaker> vorbis51 = gale::defaultSpeakers(6, true);
  EXPECT_EQ(vorbis51,
            (std::vector<Speaker>{Speaker::FrontLeft, Speaker::Center, Speaker::FrontRight,
                                  Speaker::BackLeft, Speaker::BackRight, Speaker::LowFrequency}));
  EXPECT_EQ(gale::defaultSpeakers(6, false)[2], Speaker::Center);
  EXPECT_EQ(gale::stereoDownmixWeights(gale::defaultSpeakers(2, false)),
            (std::vector<float>{1, 0, 0, 1}));
  for (bool vorbis : {false, true}) {
    for (int channels = 1; channels <= 12; ++channels) {
      const std::vector<float> w =
          gale::stereoDownmixWeights(gale::defaultSpeakers(channels, vorbis));
      ASSERT_EQ(w.size(), static_cast<size_t>(channels) * 2);
      float left = 0, right = 0;
      for (size_t i = 0; i < w.size(); i += 2) {
        left += w[i];
        right += w[i + 1];
      }
      EXPECT_LE(left, 1.0001f) << channels;
      EXPECT_NEAR(left, right, 1e-5) << channels;  // every layout is symmetric
      EXPECT_GT(left, 0.0f) << channels;
    }
  }
  // The low-frequency channel is left out of a stereo mix.
  const std::vector<float> lfe = gale::stereoDownmixWeights({Speaker::LowFrequency});
  EXPECT_EQ(lfe, (std::vector<float>{0, 0}));
}

TEST(SoundDecoderTest, CutFilesAndFilesThatAreNotSoundsAreTold) {
  std::vector<int16_t> samples(800, 1000);
  std::string error;
  // The header promises 800 frames; 300 are there.
  auto cut = gale::SoundDecoder::open(wav("cut.wav", 1, 8000, samples, 600), &error);
  ASSERT_TRUE(cut) << error;
  std::vector<int16_t> out(800);
  const int got = cut->read(out.data(), 800);
  EXPECT_EQ(got, 300);
  EXPECT_EQ(cut->read(out.data(), 800), 0);
  EXPECT_TRUE(cut->seek(0));
  EXPECT_EQ(cut->read(out.data(), 100), 100);

  const fs::path junk = folder() / "junk.mp3";
  std::ofstream(junk, std::ios::binary) << std::string(5000, '\x5a');
  const fs::path empty = folder() / "empty.wav";
  std::ofstream(empty, std::ios::binary).close();
  for (const fs::path& path : {junk, empty, folder() / "missing.wav"}) {
    error.clear();
    EXPECT_FALSE(gale::SoundDecoder::open(path.string(), &error)) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
}

// The descriptors the program has open.
size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::string fileOf(const std::string& name, const std::string& bytes) {
  const fs::path path = folder() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

std::string silentMp3(const std::string& name, int frames);

TEST(SoundDecoderTest, EveryDescriptorIsClosedOnceWhateverTheFileIs) {
  const std::string goodWav = wav("good.wav", 1, 8000, std::vector<int16_t>(800, 100));
  std::string header = "RIFF";
  put<uint32_t>(header, 1036);
  header += "WAVEfmt ";
  put<uint32_t>(header, 16);
  put<uint16_t>(header, 1);
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) +
                          std::string("\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 13) +
                          std::string(400, '\x11');
  const std::string m4a = std::string(
                              "\0\0\0\x20"
                              "ftypM4A \0\0\0\0M4A mp42isom\0\0\0\0",
                              32) +
                          std::string("\0\0\x10\0mdat", 8) + std::string(4088, '\x21');
  const fs::path directory = folder() / "folder.wav";
  fs::create_directories(directory);
  struct Case {
    std::string what, path;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"an empty file", fileOf("empty.wav", ""), false},
      {"a PNG named .wav", fileOf("image.wav", png), false},
      {"a WAV cut inside its header", fileOf("header.wav", header), false},
      {"an AAC in an MP4 box", fileOf("song.m4a", m4a), false},
      {"a directory", directory.string(), false},
      {"random bytes named .mp3", fileOf("noise.mp3", std::string(5000, '\x5a')), false},
      {"a WAV of no samples", wav("none.wav", 1, 8000, std::vector<int16_t>()), false},
      {"a WAV", goodWav, true},
      {"an MP3", silentMp3("good.mp3", 20), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = openDescriptors();
    g_closesOfClosedDescriptors = 0;
    {
      std::string error;
      auto decoder = gale::SoundDecoder::open(c.path, &error);
      EXPECT_EQ(static_cast<bool>(decoder), c.opens) << error;
      EXPECT_EQ(error.empty(), c.opens) << error;
      if (decoder) {
        std::vector<int16_t> out(4096);
        EXPECT_GT(decoder->read(out.data(), 1024), 0);
      }
    }
    EXPECT_EQ(g_closesOfClosedDescriptors.load(), 0);
    EXPECT_EQ(openDescriptors(), before);
  }

  // A stream opened again after its file changed: the refusal closes the file once too.
  std::string error;
  auto first = gale::SoundDecoder::open(goodWav, &error);
  ASSERT_TRUE(first) << error;
  const gale::SoundFacts facts = first->facts();
  first.reset();
  wav("good.wav", 1, 22050, std::vector<int16_t>(800, 100));
  const size_t before = openDescriptors();
  g_closesOfClosedDescriptors = 0;
  {
    auto stream = gale::SoundDecoder::streamOf(goodWav, facts);
    std::vector<int16_t> out(100);
    EXPECT_EQ(stream->read(out.data(), 100), 0);
  }
  EXPECT_EQ(g_closesOfClosedDescriptors.load(), 0);
  EXPECT_EQ(openDescriptors(), before);
}

// An MP3 of silent MPEG-1 layer III frames (128 kb/s, 44.1 kHz, mono) without a length frame:
// opening it scans every frame.
std::string silentMp3(const std::string& name, int frames) {
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\xC0';
  std::string out;
  for (int i = 0; i < frames; ++i) out += frame;
  const fs::path path = folder() / name;
  std::ofstream(path, std::ios::binary) << out;
  return path.string();
}

TEST(SoundDecoderTest, ALongScanIsCutOffWhenItsCallerAsks) {
  const std::string path = silentMp3("scan.mp3", 3000);
  std::string error;
  int asked = 0;
  auto whole = gale::SoundDecoder::open(path, &error, [&asked] {
    ++asked;
    return false;
  });
  ASSERT_TRUE(whole) << error;
  EXPECT_EQ(whole->frames(), 3000 * 1152);
  const int wholeScan = asked;
  EXPECT_GT(wholeScan, 1000);  // asked before every read

  // Cut off in the middle of the scan: it stops there (libmpg123 may ask once more as it gives up).
  asked = 0;
  error.clear();
  auto cut = gale::SoundDecoder::open(path, &error, [&asked] { return ++asked > 50; });
  EXPECT_FALSE(cut);
  EXPECT_EQ(error, gale::SoundDecoder::kCutOff);
  EXPECT_GE(asked, 51);
  EXPECT_LE(asked, 55);
}

}  // namespace
