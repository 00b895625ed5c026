#include "engine/platform/Image.h"

#include <png.h>
// libjpeg's header needs FILE and size_t declared first.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include "engine/base/Log.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/FileReplacement.h"
#include "engine/platform/FileUtils.h"

namespace gale {

namespace {
std::atomic<bool> gPngPremultipliedAlpha{true};
}  // namespace

void Image::setPNGPremultipliedAlphaEnabled(bool enabled) { gPngPremultipliedAlpha.store(enabled); }

bool Image::isPNGPremultipliedAlphaEnabled() { return gPngPremultipliedAlpha.load(); }

void Image::setPVRImagesHavePremultipliedAlpha(bool /*haveAlphaPremultiplied*/) {}

namespace {

bool isPng(const unsigned char* data, size_t len) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return len >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

bool isJpeg(const unsigned char* data, size_t len) {
  return len >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// libjpeg reports errors through a function that must not return: it jumps back to the caller.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// Messages stay quiet, but warnings (level -1: corrupt or truncated data) are counted, as
// libjpeg's own handler would, so a damaged file can be refused.
void onJpegMessage(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}

// The PNG bytes libpng reads from, and the reason a decode failed.
struct PngSource {
  const unsigned char* data;
  size_t len;
  size_t pos;
  char message[256];
};

void readPngBytes(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->len - source->pos) png_error(png, "read beyond end of data");
  std::memcpy(out, source->data + source->pos, count);
  source->pos += count;
}

// libpng's errors must not return: the message is kept and control jumps back to decodePng.
void onPngError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, say) leave the pixels right: not worth a line.
void onPngWarning(png_structp, png_const_charp) {}

// CMYK samples to RGB: each colour is what its ink and the black ink leave of the light,
// R = (255 - C) x (255 - K) / 255, rounded. Adobe's files (`inverted`) store 255 - ink, so
// there R = C x K / 255.
void cmykToRgb(const unsigned char* cmyk, size_t width, bool inverted, unsigned char* rgb) {
  const unsigned flip = inverted ? 0 : 255;  // 255 - v as 255 ^ v, without a branch per sample
  for (size_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = cmyk[3] ^ flip;
    for (size_t c = 0; c < 3; ++c)
      rgb[c] = static_cast<unsigned char>(((cmyk[c] ^ flip) * k + 127) / 255);
  }
}

// Deflate spends at least two bits on a run of 258 bytes: no zlib stream grows more than 1032
// times when inflated.
constexpr size_t kMaxInflateRatio = 1032;

// The fewest bytes of a PNG of this size: each row is a filter byte and at least one bit a pixel,
// inflated from the file's compressed data.
size_t minimumPngBytes(size_t width, size_t height) {
  return height * (1 + (width + 7) / 8) / kMaxInflateRatio;
}

// The fewest bytes of a JPEG of this size: Huffman coding spends at least one bit on each 8 x 8
// block of the full-resolution component.
size_t minimumJpegBytes(size_t width, size_t height) {
  return (width + 7) / 8 * ((height + 7) / 8) / 8;
}

}  // namespace

bool Image::initWithImageFile(const std::string& path) {
  const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
  if (fullPath.empty()) {
    log("Image: cannot find the image file \"%s\"", path.c_str());
    return false;
  }
  Data data = FileUtils::getInstance()->getDataFromFile(fullPath);
  if (data.isNull()) {
    log("Image: cannot read the image file \"%s\"", path.c_str());
    return false;
  }
  if (!decode(data.getBytes(), data.getSize(), path)) return false;
  _filePath = fullPath;
  return true;
}

void Image::fail(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (_errorSink != nullptr) {
    *_errorSink = line;
  } else {
    log("%s", line);
  }
}

bool Image::initWithImageFileThreadSafe(const std::string& fullPath, std::string* error) {
  struct Sink {
    Image* image;
    ~Sink() { image->_errorSink = nullptr; }
  } sink{this};
  _errorSink = error;
  std::vector<unsigned char> bytes;
  std::string reason;
  if (!readWholeFile(fullPath, &bytes, &reason)) {
    fail("Image: cannot read the image file \"%s\": %s", fullPath.c_str(), reason.c_str());
    return false;
  }
  if (bytes.empty()) {
    fail("Image: cannot read the image file \"%s\": it is empty", fullPath.c_str());
    return false;
  }
  if (!decode(bytes.data(), static_cast<ssize_t>(bytes.size()), fullPath)) return false;
  _filePath = fullPath;
  return true;
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen) {
  return decode(data, dataLen, "<data>");
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen, int maxDimension) {
  struct Limit {
    Image* image;
    ~Limit() { image->_maxDimension = kMaxDimension; }
  } limit{this};
  _maxDimension = std::max(1, std::min(maxDimension, kMaxDimension));
  return decode(data, dataLen, "<data>");
}

bool Image::decode(const unsigned char* data, ssize_t len, const std::string& name) {
  if (data == nullptr || len <= 0) {
    fail("Image: no image data in \"%s\"", name.c_str());
    return false;
  }
  const size_t size = static_cast<size_t>(len);
  bool decoded = false;
  if (isPng(data, size)) {
    decoded = decodePng(data, size, name);
  } else if (isJpeg(data, size)) {
    decoded = decodeJpeg(data, size, name);
  } else {
    fail("Image: \"%s\" is neither a PNG nor a JPEG image", name.c_str());
  }
  if (decoded) heldMemoryChanged();
  return decoded;
}

bool Image::acceptsDeclaredSize(const char* kind, const std::string& name, size_t width,
                                size_t height, size_t channels, size_t fileBytes,
                                size_t minimumFileBytes) {
  const auto most = static_cast<size_t>(_maxDimension);
  if (width == 0 || height == 0 || width > most || height > most) {
    fail("Image: refused the %s image \"%s\" of %zu x %zu pixels (at most %d each)", kind,
         name.c_str(), width, height, _maxDimension);
    return false;
  }
  const size_t bytes = width * height * channels;
  if (bytes > kMaxDecodedBytes) {
    fail("Image: refused the %s image \"%s\" of %zu x %zu pixels (%zu bytes decoded; at most %zu)",
         kind, name.c_str(), width, height, bytes, kMaxDecodedBytes);
    return false;
  }
  if (minimumFileBytes > fileBytes) {
    fail("Image: refused the %s image \"%s\": %zu x %zu pixels cannot come from %zu bytes", kind,
         name.c_str(), width, height, fileBytes);
    return false;
  }
  return true;
}

bool Image::decodePng(const unsigned char* data, size_t len, const std::string& name) {
  // Locals changed after setjmp are unreliable after the jump: what libpng's callbacks and
  // the decode change (read position, message, pixels, row pointers) lives on the heap behind
  // pointers that never change.
  auto source = std::make_unique<PngSource>(PngSource{data, len, 0, {}});
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, source.get(), onPngError, onPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    fail("Image: cannot decode the PNG image \"%s\": out of memory", name.c_str());
    return false;
  }
  auto pixels = std::make_unique<std::vector<unsigned char>>();
  auto rows = std::make_unique<std::vector<png_bytep>>();
  if (setjmp(png_jmpbuf(png)) != 0) {
    fail("Image: cannot decode the PNG image \"%s\": %s", name.c_str(), source->message);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, source.get(), readPngBytes);
  // The stored samples are the image: colour tags (gAMA, sRGB, iCCP, cHRM) and every other
  // ancillary chunk but transparency are skipped unread, so nothing converts the samples.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  const bool alpha =
      (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  if (!acceptsDeclaredSize("PNG", name, width, height, alpha ? 4 : 3, len,
                           minimumPngBytes(width, height))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // 8-bit RGB or RGBA: palettes and grey expanded, transparency to alpha, 16-bit samples scaled
  // (v x 255 / 65535, rounded).
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_scale_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = static_cast<size_t>(width) * (alpha ? 4 : 3);
  // The rows must be exactly what was checked and is allocated.
  if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row layout");
  pixels->resize(stride * height);
  rows->resize(height);
  for (size_t y = 0; y < height; ++y) (*rows)[y] = pixels->data() + stride * y;
  // Interlaced images are put together over their passes. What follows the image data is not
  // read: nothing there changes the pixels.
  png_read_image(png, rows->data());
  png_destroy_read_struct(&png, &info, nullptr);

  const bool premultiply = alpha && isPNGPremultipliedAlphaEnabled();
  if (premultiply) {
    std::vector<unsigned char>& p = *pixels;
    for (size_t i = 0; i + 3 < p.size(); i += 4) {
      const unsigned a = p[i + 3];
      if (a == 255) continue;
      for (size_t c = 0; c < 3; ++c)
        p[i + c] = static_cast<unsigned char>((p[i + c] * a + 127) / 255);
    }
  }
  _data = std::move(*pixels);
  _width = static_cast<int>(width);
  _height = static_cast<int>(height);
  _fileType = Format::PNG;
  _renderFormat = alpha ? Texture2D::PixelFormat::RGBA8888 : Texture2D::PixelFormat::RGB888;
  _premultiplied = premultiply;
  return true;
}

bool Image::decodeJpeg(const unsigned char* data, size_t len, const std::string& name) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = onJpegError;
  error.manager.emit_message = onJpegMessage;
  // Locals changed after setjmp are unreliable after the jump: the pixels (and a CMYK image's
  // row) live on the heap behind pointers that never change.
  auto pixels = std::make_unique<std::vector<unsigned char>>();
  auto cmykRow = std::make_unique<std::vector<unsigned char>>();
  if (setjmp(error.jump) != 0) {
    fail("Image: cannot decode the JPEG image \"%s\": %s", name.c_str(), error.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(len));
  jpeg_read_header(&info, TRUE);
  if (!acceptsDeclaredSize("JPEG", name, info.image_width, info.image_height, 3, len,
                           minimumJpegBytes(info.image_width, info.image_height))) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // libjpeg gives CMYK images (YCCK ones turned into CMYK) only as CMYK: they are converted
  // here, row by row.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool inverted = info.saw_Adobe_marker;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t stride = static_cast<size_t>(info.output_width) * 3;
  pixels->resize(stride * info.output_height);
  if (cmyk) cmykRow->resize(static_cast<size_t>(info.output_width) * 4);
  while (info.output_scanline < info.output_height) {
    unsigned char* out = pixels->data() + stride * info.output_scanline;
    JSAMPROW row = cmyk ? cmykRow->data() : out;
    jpeg_read_scanlines(&info, &row, 1);
    if (cmyk) cmykToRgb(cmykRow->data(), info.output_width, inverted, out);
  }
  // A file that ends early decodes with a warning and grey rows: that is a damaged image.
  const bool damaged = error.manager.num_warnings > 0;
  jpeg_finish_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  jpeg_destroy_decompress(&info);
  if (damaged) {
    fail("Image: the JPEG image \"%s\" is damaged or truncated", name.c_str());
    return false;
  }
  _data = std::move(*pixels);
  _width = width;
  _height = height;
  _fileType = Format::JPG;
  _renderFormat = Texture2D::PixelFormat::RGB888;
  _premultiplied = false;
  return true;
}

bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                            bool premultipliedAlpha) {
  if (data == nullptr || width <= 0 || height <= 0 || width > kMaxDimension ||
      height > kMaxDimension || dataLen < static_cast<ssize_t>(width) * height * 4) {
    log("Image: raw data of %lld bytes does not hold %d x %d RGBA pixels",
        static_cast<long long>(dataLen), width, height);
    return false;
  }
  _data.assign(data, data + static_cast<size_t>(width) * height * 4);
  _width = width;
  _height = height;
  _fileType = Format::RAW_DATA;
  _renderFormat = Texture2D::PixelFormat::RGBA8888;
  _premultiplied = premultipliedAlpha;
  heldMemoryChanged();
  return true;
}

int Image::getBitPerPixel() const {
  switch (_renderFormat) {
    case Texture2D::PixelFormat::RGBA8888:
      return 32;
    case Texture2D::PixelFormat::RGB888:
      return 24;
    default:
      return 0;
  }
}

bool Image::saveToFile(const std::string& filename, bool isToRGB) const {
  FileUtils* files = FileUtils::getInstance();
  const std::string ext = files->getFileExtension(filename);
  const bool jpeg = ext == ".jpg" || ext == ".jpeg";
  if (!jpeg && ext != ".png") {
    log("Image::saveToFile: \"%s\": only .png, .jpg and .jpeg are written", filename.c_str());
    return false;
  }
  const std::string fullPath = files->writableFilePath(filename);
  if (fullPath.empty()) {
    log("Image::saveToFile: \"%s\" is refused: images are written below the writable path (%s)",
        filename.c_str(), files->getWritablePath().c_str());
    return false;
  }
  std::string error;
  if (saveToFileAs(fullPath, jpeg ? Format::JPG : Format::PNG, isToRGB, &error)) return true;
  log("%s", error.c_str());
  return false;
}

namespace {

std::string formatted(const char* format, const char* path, const char* detail = "") {
  char line[1024];
  std::snprintf(line, sizeof line, format, path, detail);
  return line;
}

std::string cannotWrite(const std::string& filename, const std::string& reason) {
  return formatted("Image::saveToFile: cannot write \"%s\": %s", filename.c_str(), reason.c_str());
}

// A picture is encoded into a replacement of its file: the earlier file under the name stays
// whole until commitPicture puts the new one in place (a full disk shows there, as the buffered
// bytes go out). Null, with the failure in *error, when it cannot be started.
std::FILE* startPicture(FileReplacement* file, const std::string& filename, std::string* error) {
  std::string reason;
  *file = FileReplacement::begin(filename, &reason);
  std::FILE* stream = file->valid() ? file->stream(&reason) : nullptr;
  if (stream == nullptr) *error = cannotWrite(filename, reason);
  return stream;
}

bool commitPicture(FileReplacement* file, const std::string& filename, std::string* error) {
  std::string reason;
  if (file->commit(&reason)) return true;
  *error = cannotWrite(filename, reason);
  return false;
}

}  // namespace

bool Image::saveToFileAs(const std::string& filename, Format format, bool isToRGB,
                         std::string* error) const {
  if (_data.empty()) {
    *error =
        formatted("Image::saveToFile: the image is empty, \"%s\" not written", filename.c_str());
    return false;
  }
  PixelRows rows;
  rows.data = _data.data();
  rows.width = _width;
  rows.height = _height;
  rows.channels = hasAlpha() ? 4 : 3;
  rows.premultiplied = _premultiplied;
  return writePixels(filename, format, rows, isToRGB, error);
}

namespace {

// One output row: straight colour (premultiplied pixels are divided by their alpha), with the
// alpha channel kept only when `alphaOut`.
void convertRow(const unsigned char* src, int width, int channelsIn, bool premultiplied,
                bool alphaOut, unsigned char* dst) {
  const int channelsOut = alphaOut ? 4 : 3;
  for (int x = 0; x < width; ++x, src += channelsIn, dst += channelsOut) {
    const unsigned a = channelsIn == 4 ? src[3] : 255;
    if (premultiplied && a != 0 && a != 255) {
      for (int c = 0; c < 3; ++c) {
        dst[c] = static_cast<unsigned char>(std::min(255u, (src[c] * 255u + a / 2) / a));
      }
    } else {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
    if (alphaOut) dst[3] = static_cast<unsigned char>(a);
  }
}

}  // namespace

bool Image::writePixels(const std::string& filename, Format format, const PixelRows& rows,
                        bool isToRGB, std::string* error) {
  if (format != Format::JPG && format != Format::PNG) {
    *error =
        formatted("Image::saveToFile: \"%s\": only PNG and JPEG are written", filename.c_str());
    return false;
  }
  if (rows.data == nullptr || rows.width <= 0 || rows.height <= 0 ||
      (rows.channels != 3 && rows.channels != 4)) {
    *error =
        formatted("Image::saveToFile: the image is empty, \"%s\" not written", filename.c_str());
    return false;
  }
  const bool jpeg = format == Format::JPG;
  const bool alphaOut = rows.channels == 4 && !isToRGB && !jpeg;
  const size_t rowIn = static_cast<size_t>(rows.width) * rows.channels;
  const size_t rowOut = static_cast<size_t>(rows.width) * (alphaOut ? 4 : 3);
  // Source row of output row y.
  auto sourceRow = [&rows, rowIn](int y) {
    const int from = rows.bottomUp ? rows.height - 1 - y : y;
    return rows.data + rowIn * static_cast<size_t>(from);
  };
  if (!jpeg) {
    std::vector<unsigned char> out(rowOut * static_cast<size_t>(rows.height));
    for (int y = 0; y < rows.height; ++y) {
      convertRow(sourceRow(y), rows.width, rows.channels, rows.premultiplied, alphaOut,
                 &out[rowOut * static_cast<size_t>(y)]);
    }
    FileReplacement replacement;
    std::FILE* file = startPicture(&replacement, filename, error);
    if (file == nullptr) return false;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(rows.width);
    png.height = static_cast<png_uint_32>(rows.height);
    png.format = alphaOut ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (!png_image_write_to_stdio(&png, file, 0, out.data(), 0, nullptr)) {
      *error = cannotWrite(filename, png.message);
      png_image_free(&png);
      return false;  // the replacement's temporary file goes with it
    }
    return commitPicture(&replacement, filename, error);
  }
  FileReplacement replacement;
  std::FILE* file = startPicture(&replacement, filename, error);
  if (file == nullptr) return false;
  // Rows are converted as the encoder asks for them: no copy of the whole picture.
  std::vector<unsigned char> row(rowOut);
  jpeg_compress_struct info{};
  JpegError jpegError{};
  info.err = jpeg_std_error(&jpegError.manager);
  jpegError.manager.error_exit = onJpegError;
  jpegError.manager.emit_message = onJpegMessage;
  if (setjmp(jpegError.jump) != 0) {
    *error = cannotWrite(filename, jpegError.message);
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(rows.width);
  info.image_height = static_cast<JDIMENSION>(rows.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    convertRow(sourceRow(static_cast<int>(info.next_scanline)), rows.width, rows.channels,
               rows.premultiplied, false, row.data());
    JSAMPROW scanline = row.data();
    jpeg_write_scanlines(&info, &scanline, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return commitPicture(&replacement, filename, error);
}

}  // namespace gale
