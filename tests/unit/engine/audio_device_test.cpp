// The audio device on OpenAL Soft's "wave" output: what is played lands in a WAV file that the
// tests read back. The output is set up before OpenAL first starts (it reads its settings once).
// The wave output renders on a real-time clock: tests on it wait for conditions with long guards.
// What depends on how fast sound plays runs on the device's stand-in advanced by steps, where
// sound time is exact however busy the machine is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audio/AudioDevice.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program's own folder below the temporary one, made at first use (OpenAL's settings must be
// in place before it first starts) and removed with everything the tests wrote there when the
// program ends (every test tears its device down before that).
const fs::path& folder() {
  static const test_support::TestFolder program("audio-device-test");
  static const fs::path dir = [] {
    const fs::path d = program.path();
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

constexpr std::chrono::milliseconds kPatience{20000};

// Records the ends a handler is told of. Owned by the fixture, so a handler the device calls
// after a test returned early finds it still there.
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
  // Waits for the nth end; the limit is a guard.
  bool waitFor(size_t n, std::chrono::milliseconds limit = kPatience) {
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
  Ends& recorder() { return recorders.emplace_back(); }

  gale::AudioDevice* device = nullptr;
  std::deque<Ends> recorders;  // outlive the device: TearDown destroys it first
};

TEST_F(AudioDeviceTest, ASoundPlaysIntoTheOutputAndItsEndIsToldOnceAfterIt) {
  EXPECT_FALSE(device->outputName().empty());
  const std::vector<int16_t> sound = ramp(2400);  // 0.3 s
  const unsigned b = buffer(sound);
  const unsigned s = device->createSource();
  ASSERT_NE(b, 0u);
  ASSERT_NE(s, 0u);
  Ends& ends = recorder();
  const auto start = Clock::now();
  ASSERT_TRUE(device->play(s, b, ends.handler()));
  EXPECT_TRUE(device->isPlaying(s));
  ASSERT_TRUE(ends.waitFor(1));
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
  Ends &stopped = recorder(), &replaced = recorder(), &deleted = recorder(), &closed = recorder();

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

// The ramp as a stream that records where each read started, or one that gives nothing.
class RampStream : public gale::AudioStream {
 public:
  explicit RampStream(size_t frames, std::vector<size_t>* reads = nullptr)
      : _samples(ramp(frames)), _reads(reads) {}
  gale::PcmFormat format() const override { return gale::PcmFormat::Mono16; }
  int sampleRate() const override { return 8000; }
  int64_t frames() const override { return static_cast<int64_t>(_samples.size()); }
  int read(int16_t* out, int frames) override {
    if (_reads) _reads->push_back(_at);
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
  std::vector<size_t>* _reads;  // written on the decoding thread, read once the stream ended
};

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

// A stream whose moves wait until the test lets them go on, as a move in a long compressed file
// without an index takes its time.
class HeldMovingStream : public RampStream {
 public:
  HeldMovingStream(size_t frames, std::mutex& mutex, std::condition_variable& wake, bool& held,
                   bool& moving)
      : RampStream(frames), _mutex(mutex), _wake(wake), _held(held), _moving(moving) {}
  bool seek(int64_t frame) override {
    if (frame > 0) {
      std::unique_lock<std::mutex> lock(_mutex);
      _moving = true;
      _wake.notify_all();
      _wake.wait_for(lock, kPatience, [this] { return !_held; });
      _moving = false;
    }
    return RampStream::seek(frame);
  }

 private:
  std::mutex& _mutex;
  std::condition_variable& _wake;
  bool& _held;
  bool& _moving;
};

TEST_F(AudioDeviceTest, AStreamMovesOnItsDecodingThreadWithoutHoldingUpCallers) {
  std::mutex mutex;
  std::condition_variable wake;
  bool held = true, moving = false;
  const unsigned s = device->createSource();
  Ends& ends = recorder();
  ASSERT_TRUE(device->playStream(
      s, std::make_unique<HeldMovingStream>(16000, mutex, wake, held, moving), ends.handler()));
  ASSERT_TRUE(device->setPlayedSeconds(s, 1.5f));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(wake.wait_for(lock, kPatience, [&] { return moving; }));
  }
  // The move is being made on the decoding thread, held there: calls meanwhile answer.
  EXPECT_FLOAT_EQ(device->playedSeconds(s), 1.5f);
  EXPECT_TRUE(device->isPlaying(s));
  EXPECT_NE(device->createSource(), 0u);
  device->setGain(s, 0.5f);
  EXPECT_EQ(ends.count(), 0u);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(moving);  // still held: none of the calls waited for it
    held = false;
  }
  wake.notify_all();
  // Then the last half second plays out.
  ASSERT_TRUE(ends.waitFor(1));
  EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::PlayedOut);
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

// The stand-in output ("null", "file:<folder>", or no sound device): sounds start, play for
// their length and end, as on a sound card; "file:" keeps the samples.
class StandInTest : public testing::Test {
 protected:
  void SetUp() override {
    folder();
    gale::AudioDevice::destroyInstance();
    ::setenv("VELQUIST_AUDIO_DEVICE", ("file:" + folder().string()).c_str(), 1);
    device = gale::AudioDevice::getInstance();
    ASSERT_TRUE(device->openOutput());
    ASSERT_FALSE(device->hasDeviceOutput());
  }
  void TearDown() override {
    gale::AudioDevice::destroyInstance();
    ::unsetenv("VELQUIST_AUDIO_DEVICE");
  }
  Ends& recorder() { return recorders.emplace_back(); }
  unsigned buffer(const std::vector<int16_t>& samples) {
    return device->createBuffer(gale::PcmFormat::Mono16, samples.data(), samples.size() * 2, 8000);
  }
  // Advances the stand-in by frames of 1/60 s until the recorder has `n` ends or `most` seconds
  // have passed; the seconds it took.
  static double advanceUntil(Ends& ends, size_t n, double most) {
    constexpr double kStep = 1.0 / 60;
    double passed = 0;
    while (ends.count() < n && passed < most - 1e-9) {
      gale::AudioDevice::advanceStandIn(kStep);
      passed += kStep;
    }
    return passed;
  }
  // The frames playback.wav holds so far (its header is kept current).
  static size_t framesInFile() {
    std::ifstream in(folder() / "playback.wav", std::ios::binary);
    char header[44] = {};
    in.read(header, sizeof header);
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, header + 40, 4);
    return dataBytes / 4;
  }
  // The samples of the left side of playback.wav.
  static std::vector<int16_t> playedLeft() {
    std::ifstream in(folder() / "playback.wav", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> left;
    for (size_t at = 44; at + 4 <= file.size(); at += 4) {
      int16_t sample;
      std::memcpy(&sample, file.data() + at, 2);
      left.push_back(sample);
    }
    return left;
  }

  gale::AudioDevice* device = nullptr;
  std::deque<Ends> recorders;
};

TEST_F(StandInTest, OnItsOwnClockSoundsPlayForTheirLengthAndFileOutputKeepsThem) {
  for (const std::string& name : {std::string("null"), "file:" + folder().string()}) {
    gale::AudioDevice::destroyInstance();
    ::setenv("VELQUIST_AUDIO_DEVICE", name.c_str(), 1);
    device = gale::AudioDevice::getInstance();
    ASSERT_TRUE(device->openOutput()) << name;
    EXPECT_TRUE(device->hasOutput());
    EXPECT_FALSE(device->hasDeviceOutput());
    EXPECT_EQ(device->outputName(), name);
    const unsigned b = buffer(ramp(2400));  // 0.3 s at 8 kHz
    const unsigned s = device->createSource();
    ASSERT_NE(b, 0u);
    ASSERT_NE(s, 0u);
    Ends& ends = recorder();
    const auto start = Clock::now();
    ASSERT_TRUE(device->play(s, b, ends.handler()));
    EXPECT_TRUE(device->setPlayedSeconds(s, 0.1f));
    EXPECT_FALSE(device->setPlayedSeconds(s, -1.0f));
    ASSERT_TRUE(ends.waitFor(1)) << name;
    // Never faster than real time: at least the 0.2 s left.
    EXPECT_GE(ends.at - start, std::chrono::milliseconds(190)) << name;
    EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::PlayedOut);
  }
  gale::AudioDevice::destroyInstance();
  // The file holds a WAV header and the samples rendered while the output was open.
  std::ifstream in(folder() / "playback.wav", std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 44u + 0.15 * 44100 * 4);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  uint32_t dataBytes = 0;
  std::memcpy(&dataBytes, file.data() + 40, 4);
  EXPECT_EQ(dataBytes, file.size() - 44);
}

TEST_F(StandInTest, AdvancedByStepsItRendersExactlyThemAndEndsSoundsInTheStepTheyEnd) {
  const unsigned b = buffer(ramp(2400));  // 0.3 s
  const unsigned s = device->createSource();
  Ends& ends = recorder();
  gale::AudioDevice::advanceStandIn(0.1);  // from now on the steps are the clock
  const size_t before = framesInFile();
  ASSERT_TRUE(device->play(s, b, ends.handler()));
  for (int i = 0; i < 5; ++i) gale::AudioDevice::advanceStandIn(0.05);
  EXPECT_EQ(ends.count(), 0u);
  EXPECT_NEAR(device->playedSeconds(s), 0.25f, 0.002f);
  gale::AudioDevice::advanceStandIn(0.05);
  gale::AudioDevice::advanceStandIn(0.05);
  ASSERT_EQ(ends.count(), 1u);  // told before the step returned, on the stepping thread
  EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::PlayedOut);
  EXPECT_EQ(ends.thread, std::this_thread::get_id());
  // Steps of no whole frame add up: a third of a second more, 0.7833 s since the first step.
  for (int i = 0; i < 20; ++i) gale::AudioDevice::advanceStandIn(1.0 / 60);
  EXPECT_EQ(framesInFile() - before, 34545u - 4410u);
  // Nothing without an output.
  gale::AudioDevice::advanceStandIn(1);
}

TEST_F(StandInTest, AStreamPlaysWholeInOrderThroughRefilledBuffers) {
  // 1.3 s: more quarter-second pieces than the source keeps queued.
  std::vector<size_t> reads;
  const unsigned s = device->createSource();
  Ends& ends = recorder();
  gale::AudioDevice::advanceStandIn(0.1);
  const size_t start = framesInFile();
  ASSERT_TRUE(device->playStream(s, std::make_unique<RampStream>(10400, &reads), ends.handler()));
  EXPECT_TRUE(device->isPlaying(s));
  advanceUntil(ends, 1, 0.5);
  EXPECT_EQ(ends.count(), 0u);
  EXPECT_NEAR(device->playedSeconds(s), 0.5f, 0.02f);
  // Refilled before each piece is rendered: it never runs dry, so it ends on time.
  const double rest = advanceUntil(ends, 1, 5);
  ASSERT_EQ(ends.count(), 1u);
  EXPECT_NEAR(rest, 0.8, 0.04);
  EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::PlayedOut);
  // Read in order, piece after piece.
  ASSERT_GE(reads.size(), 6u);
  EXPECT_EQ(reads[0], 0u);
  for (size_t i = 0; i + 1 < reads.size(); ++i)
    EXPECT_EQ(reads[i + 1], std::min<size_t>(reads[i] + 2000, 10400)) << i;
  device->closeOutput();
  // No silence from its start to its end (the ramp is loud all along).
  const std::vector<int16_t> left = playedLeft();
  const size_t end = start + static_cast<size_t>(1.29 * 44100);
  ASSERT_GT(left.size(), end);
  for (size_t at = start + 441; at + 441 < end; at += 441) {
    int loudest = 0;
    for (size_t i = at; i < at + 441; ++i) loudest = std::max(loudest, std::abs(left[i]));
    EXPECT_GT(loudest, 300) << "silent at " << at;
  }
}

TEST_F(StandInTest, PausedAndLoopingSoundsDoNotEnd) {
  const unsigned b = buffer(ramp(400));  // 50 ms
  const unsigned s = device->createSource();
  Ends& ends = recorder();
  device->setLooping(s, true);
  device->setGain(s, 0.5f);
  ASSERT_TRUE(device->play(s, b, ends.handler()));
  advanceUntil(ends, 1, 0.2);  // four times its length
  EXPECT_EQ(ends.count(), 0u);
  EXPECT_TRUE(device->isPlaying(s));
  device->pause(s);
  EXPECT_FALSE(device->isPlaying(s));
  const float at = device->playedSeconds(s);
  EXPECT_GE(at, 0.0f);
  EXPECT_LT(at, 0.05f);
  advanceUntil(ends, 1, 0.1);
  EXPECT_EQ(ends.count(), 0u);
  EXPECT_FLOAT_EQ(device->playedSeconds(s), at);
  device->resume(s);
  EXPECT_TRUE(device->isPlaying(s));
  device->setLooping(s, false);
  EXPECT_LE(advanceUntil(ends, 1, 1), 0.05 + 0.02);  // the rest of its round
  ASSERT_EQ(ends.count(), 1u);
  EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::PlayedOut);
}

TEST_F(StandInTest, AStreamLoopsMovesAndStops) {
  const unsigned s = device->createSource();
  Ends& ends = recorder();
  gale::AudioDevice::advanceStandIn(0.1);
  ASSERT_TRUE(device->playStream(s, std::make_unique<RampStream>(4000), ends.handler()));  // 0.5 s
  device->setLooping(s, true);
  EXPECT_FALSE(device->setPlayedSeconds(s, 0.5f));  // its end
  ASSERT_TRUE(device->setPlayedSeconds(s, 0.4f));
  EXPECT_NEAR(device->playedSeconds(s), 0.4f, 0.03f);
  advanceUntil(ends, 1, 0.8);
  // Past its end twice over: still playing, from the start again (0.1 s left, 0.5 s, 0.2 s).
  EXPECT_EQ(ends.count(), 0u);
  EXPECT_TRUE(device->isPlaying(s));
  EXPECT_NEAR(device->playedSeconds(s), 0.2f, 0.03f);
  device->pause(s);
  ASSERT_TRUE(device->setPlayedSeconds(s, 0.1f));
  EXPECT_FALSE(device->isPlaying(s));  // moving keeps it paused
  EXPECT_NEAR(device->playedSeconds(s), 0.1f, 0.01f);
  device->stop(s);
  ASSERT_EQ(ends.count(), 1u);  // at once, on this thread
  EXPECT_EQ(ends.seen[0], gale::AudioDevice::End::Stopped);
  // An empty stream, or none, does not play.
  EXPECT_FALSE(device->playStream(s, std::make_unique<RampStream>(0), ends.handler()));
  EXPECT_FALSE(device->playStream(s, nullptr, nullptr));
  EXPECT_FALSE(device->playStream(999, std::make_unique<RampStream>(100), nullptr));
  EXPECT_EQ(ends.count(), 1u);
}

}  // namespace

namespace {

// A stream whose first read waits until the test lets it go on.
class HeldReadingStream : public RampStream {
 public:
  HeldReadingStream(size_t frames, std::mutex& mutex, std::condition_variable& wake, bool& held)
      : RampStream(frames), _mutex(mutex), _wake(wake), _held(held) {}
  int read(int16_t* out, int frames) override {
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait_for(lock, kPatience, [this] { return !_held; });
    }
    return RampStream::read(out, frames);
  }

 private:
  std::mutex& _mutex;
  std::condition_variable& _wake;
  bool& _held;
};

TEST_F(StandInTest, OnItsOwnClockAStallIsSkippedNotRenderedInABurst) {
  std::mutex mutex;
  std::condition_variable wake;
  bool held = true;
  // Rendering waits for the stream's refill, which is held: a stall of the stand-in.
  const unsigned streamSource = device->createSource();
  ASSERT_TRUE(device->playStream(
      streamSource, std::make_unique<HeldReadingStream>(16000, mutex, wake, held), nullptr));
  const unsigned s = device->createSource();
  ASSERT_TRUE(device->play(s, buffer(ramp(16000)), nullptr));  // 2 s
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(device->playedSeconds(s), 0.0f);
  const auto released = Clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    held = false;
  }
  wake.notify_all();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Half a second stalled, of which at most 50 ms is caught up: the sound is never further in
  // than the time since the stall plus that (a burst would put it half a second further).
  const float at = device->playedSeconds(s);
  const double since = std::chrono::duration<double>(Clock::now() - released).count();
  EXPECT_LE(at, since + 0.05 + 0.01);
}

}  // namespace
