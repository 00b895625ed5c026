#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace gale {
class FileReplacement;
}

namespace desktop {

// Little-endian numbers as WAV files hold them.
inline void putLittleEndian16(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
inline void putLittleEndian32(unsigned char* at, uint32_t value) {
  putLittleEndian16(at, value);
  putLittleEndian16(at + 2, value >> 16);
}

// How much of a file readWavHeader looks at for its chunk tags.
constexpr size_t kWavHeaderScanBytes = 262144;

// The fields of a WAV file's header as readWavHeader finds them (0 where not found).
struct WavHeader {
  uint32_t dataLength = 0;
  uint16_t format = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  // Where the samples start.
  size_t dataStart = 0;
  // Every tag ("RIFF", "fmt", "data") and the fields after it lie in the bytes scanned.
  bool complete = false;
};

// Reads the header of a WAV file, tolerantly: the tags are searched for in its first
// kWavHeaderScanBytes bytes ("RIFF", then "fmt" after the form tag, then "data" after the
// format fields), so extra chunks between them are passed over. No read goes past the bytes
// read; a tag not found leaves the header incomplete. False only when the file cannot be read.
bool readWavHeader(const std::string& path, WavHeader* header);

// A WAV file's samples: its header, and at most the data chunk's bytes from the data start.
class WavReader {
 public:
  // Null when the file cannot be opened.
  static std::unique_ptr<WavReader> open(const std::string& path);
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  const WavHeader& header() const { return _header; }
  // Reads up to `bytes` bytes of samples (never past the data chunk); gives the count read.
  size_t read(void* out, size_t bytes);
  // Data bytes not yet read.
  size_t remaining() const { return _remaining; }

 private:
  WavReader(std::FILE* file, const WavHeader& header);

  std::FILE* _file;
  WavHeader _header;
  size_t _remaining;
};

// Writes a PCM WAV file with the canonical 44-byte header: written with data size 0 at open and
// again with the real sizes at close.
class WavWriter {
 public:
  // Null when the file cannot be created.
  static std::unique_ptr<WavWriter> open(const std::string& path, int sampleRate, int bitsPerSample,
                                         int channels);
  // Closes (see close()).
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // False once a write has failed (a full disk); later writes do nothing.
  bool write(const void* data, size_t bytes);
  // Rewrites the header with the sizes and closes the file; false when anything written failed.
  bool close();
  uint32_t dataBytes() const { return _dataBytes; }

 private:
  WavWriter(std::unique_ptr<gale::FileReplacement> replacement, std::FILE* file, int sampleRate,
            int bitsPerSample, int channels);
  bool writeHeader();

  std::unique_ptr<gale::FileReplacement> _replacement;
  std::FILE* _file;  // the replacement's stream
  int _sampleRate;
  int _bitsPerSample;
  int _channels;
  uint32_t _dataBytes = 0;
  bool _failed = false;
};

}  // namespace desktop
