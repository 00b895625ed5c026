// The audio device on OpenAL Soft's "wave" output: what is played lands in a WAV file that the
// tests read back. The output is set up before OpenAL first starts (it reads its settings once).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audio/AudioDevice.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path& folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("audio-device-test-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::ofstream(d / "alsoft.conf") << "drivers = wave\n"
                                        "frequency = 8000\nchannels = mono\nsample-type = int16\n"
                                        "dither = false\noutput-limiter = false\n"
                                        "[wave]\nfile = "
                                     << (d / "played.wav").string() << "\n";
    ::setenv("ALSOFT_CONF", (d / "alsoft.conf").c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
    ::unsetenv("VELQUIST_AUDIO_DEVICE");
    ::unsetenv("VELQUIST_CAPTURE_DEVICE");
    return d;
  }();
  return dir;
}

// Records the ends a handler is told of.
struct Ends {
  std::mutex mutex;
  std::vector<gale::AudioDevice::End> seen;
  std::thread::id thread;
  Clock::time_point at;

  gale::AudioDevice::EndHandler handler() {
    return [this](gale::AudioDevice::End end) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(end);
      thread = std::this_thread::get_id();
      at = Clock::now();
    };
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
  bool waitFor(size_t n, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (count() < n && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return count() >= n;
  }
};

std::vector<int16_t> ramp(size_t count) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  return out;
}

class AudioDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    folder();
    device = gale::AudioDevice::getInstance();
    ASSERT_TRUE(device->openOutput());
  }
  void TearDown() override { gale::AudioDevice::destroyInstance(); }

  unsigned buffer(const std::vector<int16_t>& samples) {
    return device->createBuffer(gale::PcmFormat::Mono16, samples.data(), samples.size() * 2, 8000);
  }

  gale::AudioDevice* device = nullptr;
};

TEST_F(AudioDeviceTest, ASoundPlaysIntoTheOutputAndItsEndIsToldOnceAfterIt) {
  EXPECT_FALSE(device->outputName().empty());
  const std::vector<int16_t> sound = ramp(2400);  // 0.3 s
  const unsigned b = buffer(sound);
  const unsigned s = device->createSource();
  ASSERT_NE(b, 0u);
  ASSERT_NE(s, 0u);
  Ends ends;
  const auto start = Clock::now();
  ASSERT_TRUE(device->play(s, b, ends.handler()));
  EXPECT_TRUE(device->isPlaying(s));
  ASSERT_TRUE(ends.waitFor(1, std::chrono::milliseconds(3000)));
  EXPECT_GE(ends.at - start, std::chrono::milliseconds(250));
  EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::PlayedOut);
  EXPECT_NE(ends.thread, std::this_thread::get_id());
  EXPECT_FALSE(device->isPlaying(s));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(ends.count(), 1u);

  // Closing the output writes the file out; the sound is in it sample for sample.
  device->closeOutput();
  EXPECT_FALSE(device->hasOutput());
  std::ifstream in(folder() / "played.wav", std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  const std::string bytes(file.begin(), file.end());
  const std::string wanted(reinterpret_cast<const char*>(sound.data()), sound.size() * 2);
  EXPECT_NE(bytes.find(wanted), std::string::npos);
}

TEST_F(AudioDeviceTest, StoppingDeletingReplayingOrClosingEndsASoundOnceAsStopped) {
  const unsigned b = buffer(ramp(16000));  // 2 s
  const unsigned s = device->createSource();
  Ends stopped, replaced, deleted, closed;

  ASSERT_TRUE(device->play(s, b, stopped.handler()));
  device->stop(s);
  ASSERT_EQ(stopped.count(), 1u);  // at once, on this thread
  EXPECT_EQ(stopped.seen[0], gale::AudioDevice::End::Stopped);
  EXPECT_EQ(stopped.thread, std::this_thread::get_id());

  ASSERT_TRUE(device->play(s, b, replaced.handler()));
  ASSERT_TRUE(device->play(s, b, deleted.handler()));
  EXPECT_EQ(replaced.count(), 1u);
  EXPECT_TRUE(device->isPlaying(s));
  device->deleteSource(s);
  EXPECT_EQ(deleted.count(), 1u);
  EXPECT_FALSE(device->isPlaying(s));
  EXPECT_FALSE(device->play(s, b, nullptr));

  const unsigned other = device->createSource();
  ASSERT_TRUE(device->play(other, b, closed.handler()));
  device->closeOutput();
  EXPECT_EQ(closed.count(), 1u);
  EXPECT_EQ(closed.seen[0], gale::AudioDevice::End::Stopped);
  EXPECT_EQ(device->createSource(), 0u);
  EXPECT_FALSE(device->play(other, b, nullptr));

  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  for (Ends* ends : {&stopped, &replaced, &deleted, &closed}) EXPECT_EQ(ends->count(), 1u);
  // The output opens again.
  EXPECT_TRUE(device->openOutput());
  EXPECT_NE(device->createSource(), 0u);
}

TEST_F(AudioDeviceTest, PausedAndLoopingSoundsDoNotEnd) {
  const unsigned b = buffer(ramp(400));  // 50 ms
  const unsigned s = device->createSource();
  Ends ends;
  device->setLooping(s, true);
  device->setGain(s, 0.5f);
  ASSERT_TRUE(device->play(s, b, ends.handler()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ends.count(), 0u);
  EXPECT_TRUE(device->isPlaying(s));
  device->pause(s);
  EXPECT_FALSE(device->isPlaying(s));
  const float at = device->playedSeconds(s);
  EXPECT_GE(at, 0.0f);
  EXPECT_LT(at, 0.05f);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(ends.count(), 0u);
  EXPECT_FLOAT_EQ(device->playedSeconds(s), at);
  device->resume(s);
  EXPECT_TRUE(device->isPlaying(s));
  device->setLooping(s, false);
  ASSERT_TRUE(ends.waitFor(1, std::chrono::milliseconds(2000)));
  EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::PlayedOut);
}

// The ramp as a stream that counts its reads, or one that gives nothing.
class RampStream : public gale::AudioStream {
 public:
  explicit RampStream(size_t frames, std::atomic<int>* reads = nullptr)
      : _samples(ramp(frames)), _reads(reads) {}
  gale::PcmFormat format() const override { return gale::PcmFormat::Mono16; }
  int sampleRate() const override { return 8000; }
  int64_t frames() const override { return static_cast<int64_t>(_samples.size()); }
  int read(int16_t* out, int frames) override {
    if (_reads) ++*_reads;
    const size_t n = std::min(static_cast<size_t>(frames), _samples.size() - _at);
    std::copy_n(_samples.begin() + static_cast<std::ptrdiff_t>(_at), n, out);
    _at += n;
    return static_cast<int>(n);
  }
  bool seek(int64_t frame) override {
    if (frame < 0 || frame > frames()) return false;
    _at = static_cast<size_t>(frame);
    return true;
  }

 private:
  std::vector<int16_t> _samples;
  size_t _at = 0;
  std::atomic<int>* _reads;
};

TEST_F(AudioDeviceTest, AStreamPlaysWholeInOrderThroughRefilledBuffers) {
  // 1.3 s: more quarter-second pieces than the source keeps queued.
  std::atomic<int> reads{0};
  const unsigned s = device->createSource();
  Ends ends;
  const auto start = Clock::now();
  ASSERT_TRUE(device->playStream(s, std::make_unique<RampStream>(10400, &reads), ends.handler()));
  EXPECT_TRUE(device->isPlaying(s));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const float at = device->playedSeconds(s);
  EXPECT_GT(at, 0.3f);
  EXPECT_LT(at, 0.9f);
  ASSERT_TRUE(ends.waitFor(1, std::chrono::milliseconds(4000)));
  EXPECT_GE(ends.at - start, std::chrono::milliseconds(1200));
  EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::PlayedOut);
  EXPECT_GE(reads.load(), 6);
  device->closeOutput();
  std::ifstream in(folder() / "played.wav", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<int16_t> sound = ramp(10400);
  const std::string wanted(reinterpret_cast<const char*>(sound.data()), sound.size() * 2);
  EXPECT_NE(bytes.find(wanted), std::string::npos);
}

TEST_F(AudioDeviceTest, AStreamLoopsMovesAndStops) {
  const unsigned s = device->createSource();
  Ends ends;
  ASSERT_TRUE(device->playStream(s, std::make_unique<RampStream>(4000), ends.handler()));  // 0.5 s
  device->setLooping(s, true);
  EXPECT_FALSE(device->setPlayedSeconds(s, 0.5f));  // its end
  ASSERT_TRUE(device->setPlayedSeconds(s, 0.4f));
  EXPECT_NEAR(device->playedSeconds(s), 0.4f, 0.03f);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // Past its end twice over: still playing, from the start again.
  EXPECT_EQ(ends.count(), 0u);
  EXPECT_TRUE(device->isPlaying(s));
  EXPECT_LT(device->playedSeconds(s), 0.5f);
  device->pause(s);
  ASSERT_TRUE(device->setPlayedSeconds(s, 0.1f));
  EXPECT_FALSE(device->isPlaying(s));  // moving keeps it paused
  EXPECT_NEAR(device->playedSeconds(s), 0.1f, 0.01f);
  device->stop(s);
  ASSERT_TRUE(ends.waitFor(1, std::chrono::milliseconds(500)));
  EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::Stopped);
  // An empty stream, or none, does not play.
  EXPECT_FALSE(device->playStream(s, std::make_unique<RampStream>(0), ends.handler()));
  EXPECT_FALSE(device->playStream(s, nullptr, nullptr));
  EXPECT_FALSE(device->playStream(999, std::make_unique<RampStream>(100), nullptr));
  EXPECT_EQ(ends.count(), 1u);
}

TEST_F(AudioDeviceTest, BadRequestsAreRefused) {
  const std::vector<int16_t> samples = ramp(100);
  EXPECT_EQ(device->createBuffer(gale::PcmFormat::Mono16, samples.data(), 200, 0), 0u);
  EXPECT_EQ(device->createBuffer(gale::PcmFormat::Mono16, samples.data(), 200, -8000), 0u);
  EXPECT_EQ(device->createBuffer(gale::PcmFormat::Mono16, nullptr, 200, 8000), 0u);
  // A part of a frame at the end is left out.
  const unsigned odd = device->createBuffer(gale::PcmFormat::Stereo16, samples.data(), 7, 8000);
  EXPECT_NE(odd, 0u);
  const unsigned s = device->createSource();
  EXPECT_FALSE(device->play(s, 12345, nullptr));
  EXPECT_FALSE(device->play(0, odd, nullptr));
  ASSERT_TRUE(device->play(s, odd, nullptr));
  // Attached to a source: kept.
  EXPECT_FALSE(device->deleteBuffer(odd));
  device->deleteSource(s);
  EXPECT_TRUE(device->deleteBuffer(odd));
  EXPECT_FALSE(device->deleteBuffer(odd));
  for (unsigned unknown : {0u, 999u}) {
    device->stop(unknown);
    device->pause(unknown);
    device->resume(unknown);
    device->setGain(unknown, 1);
    device->deleteSource(unknown);
    EXPECT_FALSE(device->isPlaying(unknown));
    EXPECT_EQ(device->playedSeconds(unknown), 0.0f);
  }
  // The wave output has no capture side; nonsense sizes are refused before OpenAL sees them.
  EXPECT_EQ(device->openCapture(8000, gale::PcmFormat::Mono16, 8000), nullptr);
  EXPECT_EQ(device->openCapture(0, gale::PcmFormat::Mono16, 8000), nullptr);
  EXPECT_EQ(device->openCapture(8000, gale::PcmFormat::Mono16, 0), nullptr);
}

}  // namespace

namespace {

// The stand-in output ("null", "file:<folder>", or no sound device): sounds start, play for
// their length on a real-time clock and end, as on a sound card; "file:" keeps the samples.
TEST(AudioDeviceStandInTest, SoundsPlayForTheirLengthAndFileOutputKeepsThem) {
  folder();
  gale::AudioDevice::destroyInstance();
  for (const std::string& name : {std::string("null"), "file:" + folder().string()}) {
    ::setenv("VELQUIST_AUDIO_DEVICE", name.c_str(), 1);
    gale::AudioDevice* device = gale::AudioDevice::getInstance();
    ASSERT_TRUE(device->openOutput()) << name;
    EXPECT_TRUE(device->hasOutput());
    EXPECT_FALSE(device->hasDeviceOutput());
    EXPECT_EQ(device->outputName(), name);
    const std::vector<int16_t> sound = ramp(2400);  // 0.3 s at 8 kHz
    const unsigned b =
        device->createBuffer(gale::PcmFormat::Mono16, sound.data(), sound.size() * 2, 8000);
    const unsigned s = device->createSource();
    ASSERT_NE(b, 0u);
    ASSERT_NE(s, 0u);
    Ends ends;
    const auto start = Clock::now();
    ASSERT_TRUE(device->play(s, b, ends.handler()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(device->setPlayedSeconds(s, 0.1f));
    EXPECT_FALSE(device->setPlayedSeconds(s, -1.0f));
    ASSERT_TRUE(ends.waitFor(1, std::chrono::milliseconds(3000))) << name;
    EXPECT_GE(ends.at - start, std::chrono::milliseconds(250)) << name;
    EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::PlayedOut);
    gale::AudioDevice::destroyInstance();
  }
  ::unsetenv("VELQUIST_AUDIO_DEVICE");
  // The file holds a WAV header and the samples rendered while the output was open.
  std::ifstream in(folder() / "playback.wav", std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 44u + 0.2 * 44100 * 4);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  uint32_t dataBytes = 0;
  std::memcpy(&dataBytes, file.data() + 40, 4);
  EXPECT_EQ(dataBytes, file.size() - 44);
}

}  // namespace

namespace {

// A stream whose moves take long, as in a long compressed file without an index.
class SlowMovingStream : public RampStream {
 public:
  using RampStream::RampStream;
  bool seek(int64_t frame) override {
    if (frame > 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return RampStream::seek(frame);
  }
};

TEST_F(AudioDeviceTest, AStreamMovesOnItsDecodingThreadWithoutHoldingUpCallers) {
  const unsigned s = device->createSource();
  Ends ends;
  ASSERT_TRUE(
      device->playStream(s, std::make_unique<SlowMovingStream>(16000), ends.handler()));  // 2 s
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto before = Clock::now();
  ASSERT_TRUE(device->setPlayedSeconds(s, 1.5f));
  EXPECT_FLOAT_EQ(device->playedSeconds(s), 1.5f);  // while the move is still being made
  EXPECT_TRUE(device->isPlaying(s));
  const unsigned other = device->createSource();
  device->setGain(s, 0.5f);
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(50));
  EXPECT_NE(other, 0u);
  // No end while the stream waits for its move; then the last half second plays out.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(ends.count(), 0u);
  ASSERT_TRUE(ends.waitFor(1, std::chrono::milliseconds(3000)));
  EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::PlayedOut);
  EXPECT_GE(ends.at - before, std::chrono::milliseconds(700));  // the move, then 0.5 s
}

TEST_F(AudioDeviceTest, TheOutputsSourcesAreCountedAndNoMoreAreMade) {
  const int most = device->maxSources();
  ASSERT_GT(most, 0);
  std::vector<unsigned> made;
  for (int i = 0; i < most; ++i) made.push_back(device->createSource());
  EXPECT_EQ(std::count(made.begin(), made.end(), 0u), 0);
  EXPECT_EQ(device->createSource(), 0u);
  device->deleteSource(made.back());
  EXPECT_NE(device->createSource(), 0u);
}

}  // namespace
