// The WAV reader and writer and the AMR-NB converters, on files made in a fresh folder.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/voice/AmrConvert.h"
#include "app/voice/WavFile.h"

namespace desktop {
namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// Low byte first, as WAV files store numbers. Bits above the 16th are dropped, which putU32 relies
// on when it passes its whole value for the lower half: 0x11223344 is written as 44 33 22 11.
void putU16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}
void putU32(Bytes& out, uint32_t value) {
  putU16(out, value);
  putU16(out, value >> 16);
}
// Copies no terminating zero, so a four-letter chunk tag takes exactly four bytes.
void putText(Bytes& out, const char* text) {
  out.insert(out.end(), text, text + std::strlen(text));
}

// The defaults describe the one kind of file that converts without a warning: mono 16-bit PCM at
// 8000 Hz. Tests change single fields to leave that ground.
struct WavSpec {
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t bits = 16;
  // Sizes above 16 are filled up with zero bytes after the standard fields, so the declared size
  // and the bytes present agree.
  uint32_t formatChunkBytes = 16;
  // A chunk between "fmt " and "data" that a tolerant reader passes over.
  bool listChunk = false;
};

// A WAV file's bytes with the samples as given.
Bytes wavBytes(const WavSpec& spec, const Bytes& samples) {
  Bytes out;
  putText(out, "RIFF");
  // Placeholder for the RIFF size, filled in at the end once the total length is known.
  putU32(out, 0);
  putText(out, "WAVEfmt ");
  putU32(out, spec.formatChunkBytes);
  putU16(out, spec.format);
  putU16(out, spec.channels);
  putU32(out, spec.rate);
  // Bytes per second, then bytes per sample frame: the defaults give 8000 * 1 * 16 / 8 = 16000 and
  // 1 * 16 / 8 = 2.
  putU32(out, spec.rate * spec.channels * spec.bits / 8);
  putU16(out, static_cast<uint32_t>(spec.channels * spec.bits / 8));
  putU16(out, spec.bits);
  for (uint32_t i = 16; i < spec.formatChunkBytes; ++i) out.push_back(0);
  if (spec.listChunk) {
    putText(out, "LIST");
    putU32(out, 4);
    putText(out, "INFO");
  }
  putText(out, "data");
  putU32(out, static_cast<uint32_t>(samples.size()));
  out.insert(out.end(), samples.begin(), samples.end());
  // The RIFF size leaves out its own tag and size field, 8 bytes in all: a plain file with 960
  // sample bytes is 1004 long and states 996.
  const auto riff = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
  return out;
}

Bytes pcm(const std::vector<int16_t>& samples) {
  Bytes out;
  // The cast keeps the two's complement bits, so -4 becomes 0xFFFC and is stored as FC FF.
  for (int16_t s : samples) putU16(out, static_cast<uint16_t>(s));
  return out;
}

// The amplitude must stay within 32767 for the rounded value to fit the sample type. At the
// default rate, 440 Hz has a period of about 18.2 samples.
std::vector<int16_t> sine(size_t count, double hz, double amplitude, double rate = 8000) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  return out;
}

// Each test works in a temporary folder named after itself, so equal file names in different tests
// do not meet.
class AmrConvertTest : public testing::Test {
 protected:
  void SetUp() override {
    _dir = fs::temp_directory_path() /
           ("amr-convert-" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An interrupted run may have left its folder behind; old files in it would upset the checks
    // that an output does not exist.
    fs::remove_all(_dir);
    fs::create_directories(_dir);
  }
  void TearDown() override { fs::remove_all(_dir); }

  std::string path(const std::string& name) const { return (_dir / name).string(); }
  std::string write(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a
    // converter given the returned path sees the complete file.
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path(name);
  }
  // A file that cannot be opened reads as empty, the same as an empty one, so callers compare
  // sizes or contents rather than rely on an error.
  static Bytes read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The decoded samples of a WAV file written by amrToWav (after its 44-byte header).
  static std::vector<int16_t> samplesOf(const std::string& file) {
    const Bytes bytes = read(file);
    std::vector<int16_t> out;
    // Joins each low and high byte into a signed sample. The `i + 1` bound ignores an odd last
    // byte, and a file of 44 bytes or fewer gives no samples.
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    return out;
  }
  // Runs a converter and gives what it wrote on standard error.
  template <typename Run>
  static std::string stderrOf(Run run, int* result) {
    // Only the run itself is captured. Its return code goes out through `result`, since the
    // function's own value is the text, so callers check the code in a separate expectation
    // afterwards.
    testing::internal::CaptureStderr();
    *result = run();
    return testing::internal::GetCapturedStderr();
  }

  fs::path _dir;
};

// 40000 bytes are 20000 samples, or 125 frames of 160. The longer file adds 50 samples, too few
// for another frame, so both inputs must give the same AMR bytes.
TEST_F(AmrConvertTest, WholeFramesAreEncodedAndALastPartialFrameIsDropped) {
  const std::vector<int16_t> voice = sine(20050, 440, 8000);
  const Bytes all = pcm(voice);
  const std::string exact =
      write("exact.wav", wavBytes({}, Bytes(all.begin(), all.begin() + 40000)));
  const std::string longer =
      write("longer.wav", wavBytes({}, Bytes(all.begin(), all.begin() + 40100)));
  int result = -1;
  EXPECT_EQ(stderrOf([&] { return wavToAmr(exact, path("exact.amr")); }, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(wavToAmr(longer, path("longer.amr")), 0);
  const Bytes amr = read(path("exact.amr"));
  // The 6-byte magic and 125 frames of 32 bytes: 6 + 4000.
  ASSERT_EQ(amr.size(), 4006u);
  EXPECT_EQ(std::string(amr.begin(), amr.begin() + 6), "#!AMR\n");
  // Every frame is a 12.2 kbit/s speech frame: header 0x3C and 31 bytes.
  for (size_t at = 6; at < amr.size(); at += 32) EXPECT_EQ(amr[at], 0x3C) << at;
  EXPECT_EQ(read(path("longer.amr")), amr);
}

TEST_F(AmrConvertTest, ASineKeepsMostOfItsEnergyThroughEncodingAndDecoding) {
  // 8000 samples are exactly 50 frames, so nothing is dropped and the decoded sound has the same
  // length.
  const std::vector<int16_t> tone = sine(8000, 440, 8000);
  ASSERT_EQ(wavToAmr(write("tone.wav", wavBytes({}, pcm(tone))), path("tone.amr")), 0);
  ASSERT_EQ(amrToWav(path("tone.amr"), path("back.wav")), 0);
  const std::vector<int16_t> back = samplesOf(path("back.wav"));
  ASSERT_EQ(back.size(), 8000u);
  // Over the second half (the codec has settled), at the lag where the two match best.
  double best = 0, energyIn = 0, energyOut = 0;
  // Stopping at 7800 leaves room for the shift below: the highest index read is 7799 + 79 = 7878,
  // inside the 8000 decoded samples.
  for (size_t i = 4000; i < 7800; ++i) energyIn += double(tone[i]) * tone[i];
  // Encoding and decoding delay the sound, so a sample-by-sample comparison at lag 0 would fail
  // even for a good result. 80 lags span more than four periods of the tone.
  for (int lag = 0; lag < 80; ++lag) {
    double dot = 0, energy = 0;
    for (size_t i = 4000; i < 7800; ++i) {
      dot += double(tone[i]) * back[i + static_cast<size_t>(lag)];
      energy += double(back[i + static_cast<size_t>(lag)]) * back[i + static_cast<size_t>(lag)];
    }
    // Dividing by both energies makes this 1 for equal shapes at any volume. It therefore says
    // nothing about loudness, which is why the energy ratio at the same lag is checked separately.
    const double correlation = dot / std::sqrt(energyIn * energy);
    if (correlation > best) {
      best = correlation;
      energyOut = energy;
    }
  }
  EXPECT_GT(best, 0.9);
  EXPECT_GT(energyOut / energyIn, 0.8);
  EXPECT_LT(energyOut / energyIn, 1.2);
}

TEST_F(AmrConvertTest, OnlyTheFirstChannelIsEncodedWithWarningsForChannelsAndRate) {
  const std::vector<int16_t> first = sine(3200, 300, 9000, 44100);
  // The second channel has another pitch and is much louder, so mixing it in or picking it by
  // mistake would change the encoded bytes.
  const std::vector<int16_t> second = sine(3200, 1234, 20000, 44100);
  std::vector<int16_t> stereo;
  // Stereo PCM alternates the channels sample by sample, first channel first.
  for (size_t i = 0; i < first.size(); ++i) {
    stereo.push_back(first[i]);
    stereo.push_back(second[i]);
  }
  WavSpec spec;
  spec.channels = 2;
  spec.rate = 44100;
  int result = -1;
  EXPECT_EQ(stderrOf(
                [&] {
                  return wavToAmr(write("stereo.wav", wavBytes(spec, pcm(stereo))),
                                  path("stereo.amr"));
                },
                &result),
            "Warning, only compressing one audio channel\n"
            "Warning, AMR-NB uses 8000 Hz sample rate (WAV file has 44100 Hz)\n");
  EXPECT_EQ(result, 0);
  // The reference is the first channel alone at the same rate, so the two files differ only in
  // their channel count. Its rate warning is captured and thrown away.
  spec.channels = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(wavToAmr(write("first.wav", wavBytes(spec, pcm(first))), path("first.amr")), 0);
  testing::internal::GetCapturedStderr();
  const Bytes amr = read(path("stereo.amr"));
  // 3200 samples give 20 frames, although the file claims 44100 Hz: the rate is only warned about,
  // and the samples are encoded without resampling.
  EXPECT_EQ(amr.size(), 6u + 20 * 32);
  EXPECT_EQ(amr, read(path("first.amr")));
}

TEST_F(AmrConvertTest, TheReaderToleratesOtherChunksAndTheEighteenByteFormat) {
  WavSpec spec;
  spec.formatChunkBytes = 18;
  spec.listChunk = true;
  const std::string file = write("tolerant.wav", wavBytes(spec, pcm(sine(480, 440, 5000))));
  WavHeader header;
  ASSERT_TRUE(readWavHeader(file, &header));
  EXPECT_TRUE(header.complete);
  EXPECT_EQ(header.format, 1);
  EXPECT_EQ(header.channels, 1);
  EXPECT_EQ(header.sampleRate, 8000u);
  EXPECT_EQ(header.byteRate, 16000u);
  EXPECT_EQ(header.blockAlign, 2);
  EXPECT_EQ(header.bitsPerSample, 16);
  EXPECT_EQ(header.dataLength, 960u);
  // The RIFF and WAVE start, the format chunk's tag and size, its 18-byte body, the whole LIST
  // chunk (8 + 4) and the data chunk's tag and size: 58 bytes.
  EXPECT_EQ(header.dataStart, 12u + 8 + 18 + 12 + 8);
  EXPECT_EQ(wavToAmr(file, path("tolerant.amr")), 0);
  EXPECT_EQ(read(path("tolerant.amr")).size(), 6u + 3 * 32);

  // The reader serves the data chunk and no further, whatever follows it.
  Bytes trailing = wavBytes({}, pcm({1, 2, 3}));
  // Added after the sizes were written, so the data chunk still states 6 bytes and these four lie
  // outside it.
  putText(trailing, "junk");
  std::unique_ptr<WavReader> reader = WavReader::open(write("trailing.wav", trailing));
  ASSERT_TRUE(reader);
  unsigned char bytes[64];
  // A request for 64 bytes is cut to the 6 that the chunk holds, and the next one returns 0 as the
  // end of the data.
  EXPECT_EQ(reader->read(bytes, sizeof bytes), 6u);
  EXPECT_EQ(reader->read(bytes, sizeof bytes), 0u);
  EXPECT_EQ(Bytes(bytes, bytes + 6), pcm({1, 2, 3}));
}

TEST_F(AmrConvertTest, FilesThatAreNotUsableWavFilesAreRefusedWithTheirMessage) {
  const Bytes good = wavBytes({}, pcm(sine(800, 440, 5000)));
  // Spoils the first letter of a tag in place, so every offset and size stays right and the
  // missing tag is the only reason for refusal. The tags precede the samples, so the search meets
  // the tag first.
  auto without = [&](const char* tag) {
    Bytes bytes = good;
    auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    *at = 'X';
    return bytes;
  };
  WavSpec zeroChannels, float32, eightBit, zeroRate;
  zeroChannels.channels = 0;
  float32.format = 3;
  float32.bits = 32;
  eightBit.bits = 8;
  zeroRate.rate = 0;
  Bytes farTag = good;
  // The zeros go in after the 12 bytes of RIFF and WAVE, pushing an otherwise good format chunk
  // out of the scanned range.
  farTag.insert(farTag.begin() + 12, kWavHeaderScanBytes, 0);  // "fmt " beyond the scanned bytes
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;  // %s: the WAV path
  } cases[] = {
      {"no-riff.wav", without("RIFF"), "Bad wav file %s\n"},
      {"no-fmt.wav", without("fmt "), "Bad wav file %s\n"},
      {"no-data.wav", without("data"), "Bad wav file %s\n"},
      {"cut-in-fmt.wav", Bytes(good.begin(), good.begin() + 30), "Bad wav file %s\n"},
      {"cut-after-data-tag.wav", Bytes(good.begin(), good.begin() + 38), "Bad wav file %s\n"},
      {"far-tag.wav", farTag, "Bad wav file %s\n"},
      {"empty.wav", {}, "Bad wav file %s\n"},
      {"zero-channels.wav", wavBytes(zeroChannels, pcm({1, 2})), "Bad wav file %s\n"},
      {"zero-rate.wav", wavBytes(zeroRate, pcm({1, 2})), "Bad wav file %s\n"},
      {"float.wav", wavBytes(float32, pcm({1, 2})), "Unsupported WAV format 3\n"},
      {"eight-bit.wav", wavBytes(eightBit, pcm({1, 2})), "Unsupported WAV sample depth 8\n"},
  };
  for (const auto& c : cases) {
    const std::string file = write(c.name, c.bytes);
    char expected[512];
    // Messages without a %s leave the path argument unused, which printf formatting allows, so one
    // call serves every row.
    std::snprintf(expected, sizeof expected, c.message, file.c_str());
    int result = -1;
    EXPECT_EQ(stderrOf([&] { return wavToAmr(file, path("out.amr")); }, &result), expected)
        << c.name;
    EXPECT_EQ(result, 1) << c.name;
  }
  // All the rows name the same output, so this one check shows that no refused input created it.
  EXPECT_FALSE(fs::exists(path("out.amr")));

  int result = -1;
  EXPECT_EQ(stderrOf([&] { return wavToAmr(path("missing.wav"), path("out.amr")); }, &result),
            "Unable to open wav file " + path("missing.wav") + "\n");
  EXPECT_EQ(result, 1);
  // With a good input, the failure can only come from opening the output, whose folder does not
  // exist.
  const std::string fine = write("fine.wav", good);
  EXPECT_EQ(stderrOf([&] { return wavToAmr(fine, path("no-folder/out.amr")); }, &result),
            path("no-folder/out.amr") + ": No such file or directory\n");
  EXPECT_EQ(result, 1);
}

TEST_F(AmrConvertTest, EveryFrameTypeReadsItsBodySizeAndDecodesTo160Samples) {
  // One frame of every type, bodies of zeros of the 3GPP sizes: a wrong size would shift every
  // later header.
  const size_t bodyBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
  Bytes amr;
  putText(amr, "#!AMR\n");
  for (unsigned type = 0; type < 16; ++type) {
    // The frame type sits in bits 3 to 6 and bit 2 is the quality flag set for a good frame: type
    // 7 gives 0x3C, type 15 gives 0x7C.
    amr.push_back(static_cast<unsigned char>(type << 3 | 4));
    amr.insert(amr.end(), bodyBytes[type], 0);
  }
  int result = -1;
  EXPECT_EQ(stderrOf([&] { return amrToWav(write("all.amr", amr), path("all.wav")); }, &result),
            "");
  EXPECT_EQ(result, 0);
  // Each type yields one frame of output even when its body is empty. A wrong body size would make
  // the decoder take a zero byte for a header and change this count.
  EXPECT_EQ(samplesOf(path("all.wav")).size(), 16 * kAmrFrameSamples);

  // Type 15 alone: no body, still a frame of samples.
  EXPECT_EQ(
      amrToWav(write("nodata.amr", {'#', '!', 'A', 'M', 'R', '\n', 0x7C}), path("nodata.wav")), 0);
  EXPECT_EQ(samplesOf(path("nodata.wav")).size(), kAmrFrameSamples);
}

TEST_F(AmrConvertTest, TheDecodedFileHasTheCanonicalHeaderWithItsSizes) {
  Bytes amr;
  putText(amr, "#!AMR\n");
  // Type 15 frames are a header byte alone, so three bytes are three frames: 3 * 160 samples * 2
  // bytes = 960 bytes of sound.
  for (int i = 0; i < 3; ++i) amr.push_back(0x7C);
  ASSERT_EQ(amrToWav(write("three.amr", amr), path("three.wav")), 0);
  const Bytes wav = read(path("three.wav"));
  Bytes expected;
  putText(expected, "RIFF");
  // The file's 1004 bytes less the 8 of the RIFF tag and this field.
  putU32(expected, 36 + 960);
  putText(expected, "WAVEfmt ");
  putU32(expected, 16);
  putU16(expected, 1);
  putU16(expected, 1);
  putU32(expected, 8000);
  putU32(expected, 16000);
  putU16(expected, 2);
  putU16(expected, 16);
  putText(expected, "data");
  putU32(expected, 960);
  // Asserted before the comparison, since taking the first 44 bytes of a shorter file would read
  // past its end.
  ASSERT_EQ(wav.size(), 44u + 960);
  EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 44), expected);
}

TEST_F(AmrConvertTest, DamagedAmrFiles) {
  const std::vector<int16_t> voice = sine(1600, 440, 8000);
  ASSERT_EQ(wavToAmr(write("ten.wav", wavBytes({}, pcm(voice))), path("ten.amr")), 0);
  const Bytes ten = read(path("ten.amr"));
  ASSERT_EQ(ten.size(), 6u + 10 * 32);
  int result = -1;

  // A file cut inside its fourth frame gives the three whole frames.
  EXPECT_EQ(stderrOf(
                [&] {
                  // The cut leaves the fourth frame its header and 16 of its 31 body bytes. The
                  // decoder ends there quietly: no message, and a result of 0.
                  return amrToWav(
                      write("cut.amr", Bytes(ten.begin(), ten.begin() + 6 + 3 * 32 + 17)),
                      path("cut.wav"));
                },
                &result),
            "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(samplesOf(path("cut.wav")).size(), 3 * kAmrFrameSamples);

  // Only the magic: an empty sound.
  EXPECT_EQ(amrToWav(write("magic.amr", Bytes(ten.begin(), ten.begin() + 6)), path("magic.wav")),
            0);
  // A header without samples: the magic alone counts as a valid recording of no frames.
  EXPECT_EQ(read(path("magic.wav")).size(), 44u);

  // Input shorter than the magic, the wideband variant's magic, another file type and an empty
  // file all get the same message.
  const struct {
    const char* name;
    Bytes bytes;
  } badHeaders[] = {{"short.amr", {'#', '!', 'A'}},
                    {"wrong.amr", {'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'}},
                    {"wav.amr", wavBytes({}, pcm(voice))},
                    {"nothing.amr", {}}};
  for (const auto& c : badHeaders) {
    EXPECT_EQ(stderrOf([&] { return amrToWav(write(c.name, c.bytes), path("bad.wav")); }, &result),
              "Bad header\n")
        << c.name;
    EXPECT_EQ(result, 1);
  }
  // The magic is checked before the output is created, so a refused input leaves no file behind.
  EXPECT_FALSE(fs::exists(path("bad.wav")));

  EXPECT_EQ(stderrOf([&] { return amrToWav(path("missing.amr"), path("x.wav")); }, &result),
            path("missing.amr") + ": No such file or directory\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(stderrOf([&] { return amrToWav(path("ten.amr"), path("no-folder/x.wav")); }, &result),
            "Unable to open " + path("no-folder/x.wav") + "\n");
  EXPECT_EQ(result, 1);

  // A frame limit stops the decoding with a warning.
  EXPECT_EQ(stderrOf([&] { return amrToWav(path("ten.amr"), path("four.wav"), 4); }, &result),
            "Warning, " + path("ten.amr") + " holds more than 4 frames; the rest is not decoded\n");
  EXPECT_EQ(result, 0);
  // Reaching the limit is still a success: the first 4 of the 10 frames are kept in a complete
  // file.
  EXPECT_EQ(samplesOf(path("four.wav")).size(), 4 * kAmrFrameSamples);
}

// A disk that fills while a voice file is written: a file-size limit on this process makes the
// writes past its first kilobyte fail, as a full disk does (only the error's words differ).
class FileSizeLimit {
 public:
  // Takes effect for the whole process until the object is destroyed, so it belongs in a narrow
  // scope with the input files written beforehand.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &_old);
    rlimit limit = _old;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    limit.rlim_cur = bytes;
    _oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not the end of the process
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse: the limit goes first, so no write can raise the signal once its old
  // handling is back.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &_old);
    std::signal(SIGXFSZ, _oldSignal);
  }

 private:
  rlimit _old{};
  void (*_oldSignal)(int) = SIG_DFL;
};

TEST_F(AmrConvertTest, AFullDiskIsAFailureAndLeavesNoCutOffVoiceFile) {
  // Both inputs are written before the limit applies; this one, with 32044 bytes, could not be
  // written under it.
  const std::string wav = write("voice.wav", wavBytes({}, pcm(sine(16000, 440, 8000))));
  // Ten body-less frames make 16 bytes of input but 44 + 3200 bytes of WAV, well past the limit of
  // 1000.
  const std::string amr = write("x.amr", {'#', '!', 'A', 'M', 'R', '\n', 0x7C, 0x7C, 0x7C, 0x7C,
                                          0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C});
  int result = -1;
  {
    FileSizeLimit full(1000);
    EXPECT_EQ(stderrOf([&] { return amrToWav(amr, path("full.wav")); }, &result),
              path("full.wav") + ": File too large\n");
    EXPECT_EQ(result, 1);
    // 16000 samples encode to 100 frames, 3206 bytes, so this direction runs into the limit too.
    EXPECT_EQ(stderrOf([&] { return wavToAmr(wav, path("full.amr")); }, &result),
              path("full.amr") + ": File too large\n");
    EXPECT_EQ(result, 1);
  }
  // Some of the output could be written before the failure, so the encoder has to remove the file
  // it began.
  EXPECT_FALSE(fs::exists(path("full.amr")));
}

// A device under a voice file's name (a link to /dev/full) is never written to: refused at once.
TEST_F(AmrConvertTest, AVoiceFileNamingADeviceIsRefused) {
  const std::string wav = write("voice.wav", wavBytes({}, pcm(sine(16000, 440, 8000))));
  std::error_code error;
  fs::create_symlink("/dev/full", path("full.amr"), error);
  // Without the link the encoder would just create a regular file, and the refusal would go
  // untested.
  ASSERT_FALSE(error);
  int result = -1;
  EXPECT_EQ(stderrOf([&] { return wavToAmr(wav, path("full.amr")); }, &result),
            path("full.amr") + ": it is a character device, not a regular file\n");
  EXPECT_EQ(result, 1);
  // The same refusal holds for the input side, where reading this device would give zero bytes
  // without end.
  EXPECT_EQ(stderrOf([&] { return amrToWav(path("full.amr"), path("out.wav")); }, &result),
            path("full.amr") + ": it is a character device, not a regular file\n");
  EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace desktop
