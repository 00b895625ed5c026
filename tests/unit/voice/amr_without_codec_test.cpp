// The AMR-NB conversions where the codec library is missing (the test runs with it hidden from
// dlopen): the library is reported once, each conversion fails with its usual message and
// leaves no output file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/voice/AmrConvert.h"
#include "app/voice/WavFile.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

TEST(AmrWithoutCodecTest, ConversionsFailWithTheirMessageAndWriteNothing) {
  ASSERT_NE(std::getenv("VELQUIST_HIDDEN_LIBRARIES"), nullptr)
      << "runs with the codec hidden: ctest -R voice.without_codec";
  const fs::path dir =
      fs::temp_directory_path() / ("amr-without-codec-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string wav = (dir / "voice.wav").string();
  {
    std::unique_ptr<WavWriter> writer = WavWriter::open(wav, 8000, 16, 1);
    ASSERT_TRUE(writer);
    const std::vector<short> silence(kAmrFrameSamples * 5);
    ASSERT_TRUE(writer->write(silence.data(), silence.size() * sizeof(short)));
  }
  const std::string amr = (dir / "voice.amr").string();
  std::ofstream(amr, std::ios::binary) << "#!AMR\n|||||";

  struct Case {
    const char* what;
    std::function<int()> convert;
    std::string output;
    const char* message;
  };
  const Case cases[] = {
      {"encoding", [&] { return wavToAmr(wav, (dir / "out.amr").string()); },
       (dir / "out.amr").string(), "Unable to start the AMR-NB encoder\n"},
      {"decoding", [&] { return amrToWav(amr, (dir / "out.wav").string()); },
       (dir / "out.wav").string(), "Unable to start the AMR-NB decoder\n"},
  };
  std::string logged;
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.convert(), 1) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    logged += testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(c.output)) << c.what;
  }
  // Tried once, at the first conversion.
  EXPECT_EQ(logged.rfind("Voice: cannot load libopencore-amrnb.so.0: ", 0), 0u) << logged;
  EXPECT_EQ(logged.find('\n'), logged.size() - 1) << logged;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace desktop
