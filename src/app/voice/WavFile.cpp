/*
 * Parses WAV headers, hands out the samples behind them and writes PCM files. On the reading side,
 * ByteCursor walks the scanned bytes for readWavHeader, and the data start and length found there
 * place a WavReader and bound its reads. On the writing side, samples are appended after a
 * placeholder header, and close() goes back to write it again from the byte count before
 * committing the replacement. A failed write sticks in _failed, so close() then discards the file
 * instead.
 */
#include "app/voice/WavFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/platform/FileAccess.h"
#include "engine/platform/FileReplacement.h"

namespace desktop {

namespace {

// Little-endian fields of a byte range; every read is checked against the range's end.
class ByteCursor {
 public:
  ByteCursor(const unsigned char* bytes, size_t size) : _bytes(bytes), _size(size) {}

  // Moves to just after the first `tag` at or after the current position.
  bool skipPast(const char* tag) {
    const size_t length = std::strlen(tag);
    // _at never passes _size, since each move is checked first; that keeps the unsigned
    // subtraction here and in the readers below from wrapping.
    if (_at > _size || _size - _at < length) return false;
    const unsigned char* end = _bytes + _size;
    const unsigned char* found =
        std::search(_bytes + _at, end, tag, tag + length,
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
    if (found == end) return false;
    _at = static_cast<size_t>(found - _bytes) + length;
    return true;
  }
  bool skip(size_t bytes) {
    // Comparing with what is left, not adding to _at, keeps a huge count from overflowing.
    if (_size - _at < bytes) return false;
    _at += bytes;
    return true;
  }
  bool u16(uint16_t* value) {
    if (_size - _at < 2) return false;
    *value = static_cast<uint16_t>(_bytes[_at] | _bytes[_at + 1] << 8);
    _at += 2;
    return true;
  }
  bool u32(uint32_t* value) {
    if (_size - _at < 4) return false;
    *value = static_cast<uint32_t>(_bytes[_at]) | static_cast<uint32_t>(_bytes[_at + 1]) << 8 |
             static_cast<uint32_t>(_bytes[_at + 2]) << 16 |
             static_cast<uint32_t>(_bytes[_at + 3]) << 24;
    _at += 4;
    return true;
  }
  size_t position() const { return _at; }

 private:
  const unsigned char* _bytes;
  size_t _size;
  size_t _at = 0;
};

}  // namespace

bool readWavHeader(const std::string& path, WavHeader* header) {
  *header = WavHeader();
  std::FILE* file = gale::openStreamToRead(path, nullptr);
  if (!file) return false;
  std::vector<unsigned char> bytes(kWavHeaderScanBytes);
  const size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);

  ByteCursor cursor(bytes.data(), size);
  uint32_t riffSize = 0, chunkSize = 0;
  // From here on a missing field still returns true, because the file itself was readable; callers
  // must look at complete.
  if (!cursor.skipPast("RIFF") || !cursor.u32(&riffSize) || !cursor.skip(4)) return true;
  // "fmt" and the blank that ends the tag.
  if (!cursor.skipPast("fmt") || !cursor.skip(1) || !cursor.u32(&chunkSize) ||
      !cursor.u16(&header->format) || !cursor.u16(&header->channels) ||
      !cursor.u32(&header->sampleRate) || !cursor.u32(&header->byteRate) ||
      !cursor.u16(&header->blockAlign) || !cursor.u16(&header->bitsPerSample))
    return true;
  // chunkSize is not used to jump: the search goes on right after bitsPerSample, so a longer
  // format chunk is passed over. With the 44-byte header the fields end at 36, the tag at 40 and
  // the length at 44, which becomes dataStart.
  if (!cursor.skipPast("data") || !cursor.u32(&header->dataLength)) return true;
  header->dataStart = cursor.position();
  header->complete = true;
  return true;
}

std::unique_ptr<WavReader> WavReader::open(const std::string& path) {
  WavHeader header;
  if (!readWavHeader(path, &header)) return nullptr;
  std::FILE* file = gale::openStreamToRead(path, nullptr);
  if (!file) return nullptr;
  // An incomplete header still gives a reader, but one with nothing to read; a failed seek is
  // brought to the same state by zeroing the length.
  if (header.complete && std::fseek(file, static_cast<long>(header.dataStart), SEEK_SET) != 0)
    header.dataLength = 0;
  return std::unique_ptr<WavReader>(new WavReader(file, header));
}

WavReader::WavReader(std::FILE* file, const WavHeader& header)
    : _file(file), _header(header), _remaining(header.complete ? header.dataLength : 0) {}

WavReader::~WavReader() { std::fclose(_file); }

size_t WavReader::read(void* out, size_t bytes) {
  const size_t wanted = std::min(bytes, _remaining);
  if (!wanted) return 0;
  const size_t got = std::fread(out, 1, wanted, _file);
  // A short read ends the samples for good. If the header promises 1000 bytes and the file holds
  // 600, a read of 800 gives 600 and sets the rest to 0, not 400.
  _remaining = got < wanted ? 0 : _remaining - got;
  return got;
}

std::unique_ptr<WavWriter> WavWriter::open(const std::string& path, int sampleRate,
                                           int bitsPerSample, int channels) {
  // Written beside the name and put in place whole by close(): an earlier file stays until then.
  auto replacement =
      std::make_unique<gale::FileReplacement>(gale::FileReplacement::begin(path, nullptr));
  std::FILE* file = replacement->valid() ? replacement->stream(nullptr) : nullptr;
  if (!file) return nullptr;
  std::unique_ptr<WavWriter> writer(
      new WavWriter(std::move(replacement), file, sampleRate, bitsPerSample, channels));
  // The caller gets a writer even then; its write() and close() report the failure.
  if (!writer->writeHeader()) writer->_failed = true;
  return writer;
}

WavWriter::WavWriter(std::unique_ptr<gale::FileReplacement> replacement, std::FILE* file,
                     int sampleRate, int bitsPerSample, int channels)
    : _replacement(std::move(replacement)),
      _file(file),
      _sampleRate(sampleRate),
      _bitsPerSample(bitsPerSample),
      _channels(channels) {}

// The result is lost here, so a caller who must know whether the file was put in place calls
// close() first.
WavWriter::~WavWriter() { close(); }

// Writes at the stream's current position, so the stream must stand at offset 0. The 36 is the
// header without its first 8 bytes. For 8000 Hz, 16 bits and one channel, blockAlign is 2 and the
// byte rate 16000.
bool WavWriter::writeHeader() {
  const uint32_t blockAlign = static_cast<uint32_t>(_bitsPerSample / 8 * _channels);
  unsigned char header[44];
  std::memcpy(header, "RIFF", 4);
  putLittleEndian32(header + 4, _dataBytes + 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  putLittleEndian32(header + 16, 16);
  putLittleEndian16(header + 20, 1);
  putLittleEndian16(header + 22, static_cast<uint32_t>(_channels));
  putLittleEndian32(header + 24, static_cast<uint32_t>(_sampleRate));
  putLittleEndian32(header + 28, blockAlign * static_cast<uint32_t>(_sampleRate));
  putLittleEndian16(header + 32, blockAlign);
  putLittleEndian16(header + 34, static_cast<uint32_t>(_bitsPerSample));
  std::memcpy(header + 36, "data", 4);
  putLittleEndian32(header + 40, _dataBytes);
  return std::fwrite(header, 1, sizeof header, _file) == sizeof header;
}

// The limit leaves room for the 36 header bytes added to the RIFF size: with 4294967000 bytes
// written, 259 more fit and 260 fail.
bool WavWriter::write(const void* data, size_t bytes) {
  if (_failed || !_file) return false;
  // The sizes of a WAV file are 32-bit numbers.
  if (bytes > std::numeric_limits<uint32_t>::max() - 36 - _dataBytes ||
      std::fwrite(data, 1, bytes, _file) != bytes) {
    _failed = true;
    return false;
  }
  // Counted only after a full write, so the final header matches the samples.
  _dataBytes += static_cast<uint32_t>(bytes);
  return true;
}

bool WavWriter::close() {
  // A repeated call, such as the destructor's, gives the first outcome again.
  if (!_file) return !_failed;
  // The stream belongs to the replacement, which flushes and closes it.
  bool ok = !_failed && std::fflush(_file) == 0;
  ok = ok && std::fseek(_file, 0, SEEK_SET) == 0 && writeHeader();
  // Cleared before the commit, so no later write() or close() touches a stream that is gone.
  _file = nullptr;
  ok = ok && _replacement->commit(nullptr);
  if (!ok) _replacement->discard();  // a cut-off file never takes the name
  _failed = !ok;
  return ok;
}

}  // namespace desktop
