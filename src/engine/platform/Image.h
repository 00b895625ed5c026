#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/renderer/Texture2D.h"

namespace gale {

// A decoded image: 8-bit RGBA (images with alpha) or RGB (without) pixels, rows from the top,
// without padding. PNG (libpng) and JPEG (libjpeg-turbo) are recognised by their first bytes,
// whatever the file is called. The pixels are the samples the file stores, whatever colour
// tags it carries (gamma, profiles): 16-bit samples scaled to 8 bits, palettes, grey and
// transparency expanded, CMYK JPEGs turned into RGB. Decoding touches nothing shared but the two
// process-wide switches, so images may be decoded on any thread.
class Image : public Ref {
 public:
  // The numbering crosses to script.
  enum class Format : int {
    JPG = 0,
    PNG = 1,
    TIFF,
    WEBP,
    PVR,
    ETC,
    S3TC,
    ATITC,
    TGA,
    RAW_DATA,
    UNKNOWN
  };

  // While on (the default), PNG pixels with alpha are premultiplied when decoded. Any thread: the
  // script sets it on the main thread while the texture loader decodes; a decode reads it once,
  // when its pixels are in.
  static void setPNGPremultipliedAlphaEnabled(bool enabled);
  static bool isPNGPremultipliedAlphaEnabled();
  // Kept for the script interface; no compressed container is decoded here.
  static void setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

  // The largest width or height decoded, and the most bytes of decoded pixels (256 MiB: an
  // 8192 x 8192 RGBA image). Larger images are refused before any allocation, as are images
  // that declare more pixels than their file's bytes could encode.
  static constexpr int kMaxDimension = 16384;
  static constexpr size_t kMaxDecodedBytes = size_t{256} << 20;

  Image() = default;

  // Resolves `path` through the file search paths and decodes it. False, with one log line
  // naming the path, for a missing, truncated or undecodable file; the image is then unchanged.
  bool initWithImageFile(const std::string& path);
  // Decodes a file given by its full path (no search-path lookup): for loader threads. With
  // `error`, the failure's log line is stored there instead of being written.
  bool initWithImageFileThreadSafe(const std::string& fullPath, std::string* error = nullptr);
  // Decodes PNG or JPEG bytes. False, with a log line, for anything else or a damaged image.
  bool initWithImageData(const unsigned char* data, ssize_t dataLen);
  // The same, refusing images wider or higher than `maxDimension` (at most kMaxDimension)
  // before their pixels are allocated.
  bool initWithImageData(const unsigned char* data, ssize_t dataLen, int maxDimension);
  // Takes raw 8-bit RGBA pixels (width x height x 4 bytes, rows from the top).
  bool initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                       bool premultipliedAlpha = false);

  const unsigned char* getData() const { return _data.empty() ? nullptr : _data.data(); }
  ssize_t getDataLen() const { return static_cast<ssize_t>(_data.size()); }
  Format getFileType() const { return _fileType; }
  // RGBA8888 or RGB888 once decoded, NONE before.
  Texture2D::PixelFormat getRenderFormat() const { return _renderFormat; }
  int getWidth() const { return _width; }
  int getHeight() const { return _height; }
  int getNumberOfMipmaps() const { return _data.empty() ? 0 : 1; }
  bool hasPremultipliedAlpha() const { return _premultiplied; }
  bool hasAlpha() const { return _renderFormat == Texture2D::PixelFormat::RGBA8888; }
  bool isCompressed() const { return false; }
  int getBitPerPixel() const;
  const std::string& getFilePath() const { return _filePath; }
  // The pixel buffer's allocation; every successful init reports its change.
  size_t getHeldMemory() const override { return _data.capacity(); }

  // Writes the image as PNG or JPEG, chosen by the extension (".png", ".jpg", ".jpeg"), below
  // the writable path (FileUtils::writableFilePath: a relative name is taken below it, an
  // absolute path must lie below it; others are refused). With
  // `isToRGB` the alpha channel is left out of a PNG (a JPEG never has one); premultiplied
  // pixels are written straight. False, with a log line, for another extension, an empty image
  // or a write failure.
  bool saveToFile(const std::string& filename, bool isToRGB = true) const;
  // Writes the image in `format` (PNG or JPEG) whatever the name's extension. Logs nothing: a
  // failure's line goes to `error`, so encoders on worker threads stay quiet.
  bool saveToFileAs(const std::string& filename, Format format, bool isToRGB,
                    std::string* error) const;

  // Pixels to write that no image holds: 8-bit rows of `channels` (3 RGB, 4 RGBA) without
  // padding, from the top or, with `bottomUp`, from the bottom (as GL reads them back).
  struct PixelRows {
    const unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 4;
    bool bottomUp = false;
    bool premultiplied = false;
  };
  // saveToFileAs for such pixels, converted row by row into the file (no copy of the picture):
  // what an encoder thread calls with pixels just read back. Any thread; logs nothing.
  static bool writePixels(const std::string& filename, Format format, const PixelRows& rows,
                          bool isToRGB, std::string* error);

 private:
  // Logs the failure, or stores it in the error sink while one is set.
  void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool decodePng(const unsigned char* data, size_t len, const std::string& name);
  bool decodeJpeg(const unsigned char* data, size_t len, const std::string& name);
  bool decode(const unsigned char* data, ssize_t len, const std::string& name);
  // Whether a declared size may be decoded: within the dimension and byte limits, and no
  // larger than a file of `fileBytes` can hold when the format spends at least
  // `minimumFileBytes` on such an image. Refusals are logged.
  bool acceptsDeclaredSize(const char* kind, const std::string& name, size_t width, size_t height,
                           size_t channels, size_t fileBytes, size_t minimumFileBytes);

  std::vector<unsigned char> _data;
  int _width = 0;
  int _height = 0;
  Format _fileType = Format::UNKNOWN;
  Texture2D::PixelFormat _renderFormat = Texture2D::PixelFormat::NONE;
  bool _premultiplied = false;
  std::string _filePath;
  std::string* _errorSink = nullptr;
  int _maxDimension = kMaxDimension;
};

}  // namespace gale
