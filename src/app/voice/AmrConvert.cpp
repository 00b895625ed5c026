#include "app/voice/AmrConvert.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/voice/WavFile.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/FileReplacement.h"
#include "engine/platform/SharedLibrary.h"

namespace desktop {

namespace {

constexpr char kAmrMagic[] = "#!AMR\n";
constexpr size_t kAmrMagicBytes = 6;
// The largest frame: a header byte and the 31 bytes of a 12.2 kbit/s body.
constexpr size_t kAmrMaxFrameBytes = 32;

// The AMR-NB codec, opened at the first conversion.
// clang-format off
#define VELQUIST_AMRNB_FUNCTIONS(X)                                                           \
  X(Encoder_Interface_init) X(Encoder_Interface_Encode) X(Encoder_Interface_exit)             \
  X(Decoder_Interface_init) X(Decoder_Interface_Decode) X(Decoder_Interface_exit)
// clang-format on
VELQUIST_DECLARE_LIBRARY_TABLE(AmrFunctions, VELQUIST_AMRNB_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(amrCodec, AmrFunctions, VELQUIST_AMRNB_FUNCTIONS,
                              VELQUIST_AMRNB_SONAME, "Voice")

// A stdio file closed when it goes out of scope.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int wavToAmr(const std::string& wavPath, const std::string& amrPath) {
  std::unique_ptr<WavReader> reader = WavReader::open(wavPath);
  if (!reader) {
    std::fprintf(stderr, "Unable to open wav file %s\n", wavPath.c_str());
    return 1;
  }
  const WavHeader& header = reader->header();
  // Without channels a block would be empty and the reading would never end.
  if (!header.complete || header.format == 0 || header.sampleRate == 0 || header.channels == 0) {
    std::fprintf(stderr, "Bad wav file %s\n", wavPath.c_str());
    return 1;
  }
  if (header.format != 1) {
    std::fprintf(stderr, "Unsupported WAV format %d\n", header.format);
    return 1;
  }
  if (header.bitsPerSample != 16) {
    std::fprintf(stderr, "Unsupported WAV sample depth %d\n", header.bitsPerSample);
    return 1;
  }
  if (header.channels != 1) std::fprintf(stderr, "Warning, only compressing one audio channel\n");
  if (header.sampleRate != 8000)
    std::fprintf(stderr, "Warning, AMR-NB uses 8000 Hz sample rate (WAV file has %d Hz)\n",
                 static_cast<int>(header.sampleRate));

  const size_t channels = header.channels;
  const size_t blockBytes = channels * kAmrFrameSamples * 2;
  const AmrFunctions* amrnb = amrCodec();
  void* encoder = amrnb ? amrnb->Encoder_Interface_init(0) : nullptr;
  if (!encoder) {
    std::fprintf(stderr, "Unable to start the AMR-NB encoder\n");
    return 1;
  }
  // Written beside the name and put in place whole: an earlier file stays until then, and a
  // cut-off voice file, which would play as a different message, never takes the name.
  std::string reason;
  gale::FileReplacement replacement = gale::FileReplacement::begin(amrPath, &reason);
  std::FILE* amr = replacement.valid() ? replacement.stream(&reason) : nullptr;
  if (!amr) {
    std::fprintf(stderr, "%s: %s\n", amrPath.c_str(), reason.c_str());
    amrnb->Encoder_Interface_exit(encoder);
    return 1;
  }
  bool written = std::fwrite(kAmrMagic, 1, kAmrMagicBytes, amr) == kAmrMagicBytes;
  std::vector<unsigned char> block(blockBytes);
  short frame[kAmrFrameSamples];
  unsigned char encoded[64];
  while (written && reader->read(block.data(), blockBytes) == blockBytes) {
    // The encoder works on its input in place: it gets a fresh copy of the frame every time.
    for (size_t i = 0; i < kAmrFrameSamples; ++i) {
      const unsigned char* sample = &block[i * channels * 2];
      frame[i] = static_cast<short>(static_cast<uint16_t>(sample[0] | sample[1] << 8));
    }
    const int bytes = amrnb->Encoder_Interface_Encode(encoder, MR122, frame, encoded, 0);
    if (bytes > 0)
      written =
          std::fwrite(encoded, 1, static_cast<size_t>(bytes), amr) == static_cast<size_t>(bytes);
  }
  amrnb->Encoder_Interface_exit(encoder);
  if (!written) {
    std::perror(amrPath.c_str());
    return 1;  // the replacement removes what was written
  }
  if (!replacement.commit(&reason)) {
    std::fprintf(stderr, "%s: %s\n", amrPath.c_str(), reason.c_str());
    return 1;
  }
  return 0;
}

int amrToWav(const std::string& amrPath, const std::string& wavPath, size_t maxFrames) {
  std::string reason;
  File amr(gale::openStreamToRead(amrPath, &reason));
  if (!amr) {
    std::fprintf(stderr, "%s: %s\n", amrPath.c_str(), reason.c_str());
    return 1;
  }
  char magic[kAmrMagicBytes];
  if (std::fread(magic, 1, kAmrMagicBytes, amr.get()) != kAmrMagicBytes ||
      std::memcmp(magic, kAmrMagic, kAmrMagicBytes) != 0) {
    std::fprintf(stderr, "Bad header\n");
    return 1;
  }
  // The decoder first: without it no WAV file is made, so nothing stands for the voice.
  const AmrFunctions* amrnb = amrCodec();
  void* decoder = amrnb ? amrnb->Decoder_Interface_init() : nullptr;
  if (!decoder) {
    std::fprintf(stderr, "Unable to start the AMR-NB decoder\n");
    return 1;
  }
  std::unique_ptr<WavWriter> wav = WavWriter::open(wavPath, 8000, 16, 1);
  if (!wav) {
    std::fprintf(stderr, "Unable to open %s\n", wavPath.c_str());
    amrnb->Decoder_Interface_exit(decoder);
    return 1;
  }
  unsigned char frame[kAmrMaxFrameBytes];
  short samples[kAmrFrameSamples];
  unsigned char bytes[kAmrFrameSamples * 2];
  size_t frames = 0;
  bool written = true;
  int header;
  while (written && (header = std::fgetc(amr.get())) != EOF) {
    if (frames == maxFrames) {
      std::fprintf(stderr, "Warning, %s holds more than %zu frames; the rest is not decoded\n",
                   amrPath.c_str(), maxFrames);
      break;
    }
    frame[0] = static_cast<unsigned char>(header);
    const size_t body = kAmrFrameBodyBytes[(header >> 3) & 0x0F];
    if (std::fread(frame + 1, 1, body, amr.get()) != body) break;
    amrnb->Decoder_Interface_Decode(decoder, frame, samples, 0);
    for (size_t i = 0; i < kAmrFrameSamples; ++i) {
      const auto sample = static_cast<uint16_t>(samples[i]);
      bytes[2 * i] = static_cast<unsigned char>(sample);
      bytes[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
    }
    written = wav->write(bytes, sizeof bytes);
    ++frames;
  }
  amrnb->Decoder_Interface_exit(decoder);
  amr.reset();
  if (!wav->close() || !written) {
    std::perror(wavPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace desktop
