/*
 * Turns pixel data, decoded images and laid-out text into GL textures, and manages each one's
 * filters, mipmaps, memory figure and immediate drawing. Every creation path ends in upload(), the
 * one place that checks the size and byte count, replaces the GL texture and resets the
 * per-texture state. Images are first converted when the wanted format differs from their own;
 * text is first rendered to coverage by a Label and expanded to premultiplied RGBA. A texture
 * belongs to the GL context generation it was made in: getName() gives 0 once that generation has
 * passed, and the methods that touch an existing texture test for it. Binds go through
 * GLStateCache so that its record matches GL.
 */
#include "engine/renderer/Texture2D.h"

#include <GL/glew.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/2d/Label.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/Image.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLStateCache.h"

namespace gale {

namespace {

// Used only when initWithImage() gets AUTO and the image has alpha. setDefaultAlphaPixelFormat()
// keeps it a concrete, uncompressed format, so resolving AUTO cannot give AUTO again.
Texture2D::PixelFormat s_defaultAlphaPixelFormat = Texture2D::PixelFormat::RGBA8888;

// The three format arguments of glTexImage2D; glTexSubImage2D takes the last two, so an update has
// to use the same row as the upload did.
struct GLFormat {
  GLenum internalFormat;
  GLenum format;
  GLenum type;
};

// Gives the GL formats for a pixel format. AUTO, compressed and unknown formats return false with
// `out` untouched, which is how upload() refuses them.
bool glFormatOf(Texture2D::PixelFormat format, GLFormat* out) {
  using PF = Texture2D::PixelFormat;
  switch (format) {
    case PF::RGBA8888:
      *out = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE};
      return true;
    // Only the order of the bytes handed over differs from RGBA8888; the texture is stored as
    // RGBA, so shaders see the same channels.
    case PF::BGRA8888:
      *out = {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE};
      return true;
    case PF::RGB888:
      *out = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};
      return true;
    case PF::RGB565:
      *out = {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
      return true;
    // GL_ALPHA samples as (0, 0, 0, a), so a shader has to read the alpha channel, as kLabelFrag
    // does. GL_LUMINANCE below samples as (l, l, l, 1).
    case PF::A8:
      *out = {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE};
      return true;
    case PF::I8:
      *out = {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE};
      return true;
    case PF::AI88:
      *out = {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
      return true;
    case PF::RGBA4444:
      *out = {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
      return true;
    case PF::RGB5A1:
      *out = {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
      return true;
    default:
      return false;
  }
}

// Converts 8-bit RGBA or RGB pixels (`channels` 4 or 3) to `to`. Intensity is the Rec. 601
// luma; formats without alpha drop it, formats with alpha take 255 from RGB sources.
std::vector<unsigned char> convertPixels(const unsigned char* src, size_t pixels, int channels,
                                         Texture2D::PixelFormat to) {
  using PF = Texture2D::PixelFormat;
  // Size of one output pixel and the step of `dst`; callers pass a format that formatUsable()
  // accepted, so it is not 0.
  const int bpp = Texture2D::bytesPerPixel(to);
  std::vector<unsigned char> out(pixels * static_cast<size_t>(bpp));
  unsigned char* dst = out.data();
  for (size_t i = 0; i < pixels; ++i, src += channels, dst += bpp) {
    const unsigned r = src[0], g = src[1], b = src[2];
    const unsigned a = channels == 4 ? src[3] : 255;
    // Integer arithmetic in thousandths, where the 500 rounds to nearest: pure green gives (255 *
    // 587 + 500) / 1000 = 150 (from 149.685), and white gives exactly 255, so the result cannot
    // overflow a byte.
    const auto luma = static_cast<unsigned char>((r * 299 + g * 587 + b * 114 + 500) / 1000);
    uint16_t packed = 0;
    // Formats made of whole bytes write `dst` themselves and `continue` with the next pixel; the
    // 16-bit ones fill `packed` and `break` to the copy after the switch.
    switch (to) {
      case PF::RGBA8888:
        dst[0] = static_cast<unsigned char>(r);
        dst[1] = static_cast<unsigned char>(g);
        dst[2] = static_cast<unsigned char>(b);
        dst[3] = static_cast<unsigned char>(a);
        continue;
      case PF::BGRA8888:
        dst[0] = static_cast<unsigned char>(b);
        dst[1] = static_cast<unsigned char>(g);
        dst[2] = static_cast<unsigned char>(r);
        dst[3] = static_cast<unsigned char>(a);
        continue;
      case PF::RGB888:
        dst[0] = static_cast<unsigned char>(r);
        dst[1] = static_cast<unsigned char>(g);
        dst[2] = static_cast<unsigned char>(b);
        continue;
      case PF::A8:
        dst[0] = static_cast<unsigned char>(a);
        continue;
      case PF::I8:
        dst[0] = luma;
        continue;
      case PF::AI88:
        dst[0] = luma;
        dst[1] = static_cast<unsigned char>(a);
        continue;
      case PF::RGB565:
        // Keeps the top 5, 6 and 5 bits, red highest. For (255, 128, 0): 31 << 11 | 32 << 5 | 0 =
        // 0xFC00.
        packed = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        break;
      case PF::RGBA4444:
        // Keeps the top four bits of each channel: (255, 128, 0, 255) becomes 0xF80F.
        packed =
            static_cast<uint16_t>(((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4));
        break;
      case PF::RGB5A1:
        // Alpha keeps one bit, so it is a threshold: 127 becomes 0 and 128 becomes 1.
        packed =
            static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a >> 7));
        break;
      default:
        continue;
    }
    // GL reads the packed 16-bit types as native-endian shorts, so the value is copied as it lies
    // in memory and not split into bytes by hand.
    std::memcpy(dst, &packed, 2);
  }
  return out;
}

// Tells whether pixels can be converted to the format, logging in the caller's name if not.
// Compressed formats are tested first because bytesPerPixel() gives 0 for them too, and they would
// otherwise be reported as unknown.
bool formatUsable(Texture2D::PixelFormat format, const char* caller) {
  if (Texture2D::isCompressed(format)) {
    log("%s: compressed pixel format %d is not supported", caller, static_cast<int>(format));
    return false;
  }
  if (Texture2D::bytesPerPixel(format) == 0) {
    log("%s: unknown pixel format %d", caller, static_cast<int>(format));
    return false;
  }
  return true;
}

}  // namespace

// Bytes per pixel as handed to GL, without row padding. 0 means there is no fixed size per pixel
// or the format is not known; formatUsable() relies on that.
int Texture2D::bytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::RGBA8888:
    case PixelFormat::BGRA8888:
      return 4;
    case PixelFormat::RGB888:
      return 3;
    case PixelFormat::RGB565:
    case PixelFormat::AI88:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
      return 2;
    case PixelFormat::A8:
    case PixelFormat::I8:
      return 1;
    default:
      return 0;
  }
}

// A range test on the enum's values: the compressed formats have to stay together between these
// two, and an uncompressed format placed among them would be refused.
bool Texture2D::isCompressed(PixelFormat format) {
  const int n = static_cast<int>(format);
  return n >= static_cast<int>(PixelFormat::PVRTC4) &&
         n <= static_cast<int>(PixelFormat::ATC_INTERPOLATED_ALPHA);
}

void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format) {
  // AUTO is what initWithImage() replaces by this default, so it cannot be the default itself.
  if (format == PixelFormat::AUTO) {
    log("Texture2D::setDefaultAlphaPixelFormat: AUTO is not a format; the default stays %d",
        static_cast<int>(s_defaultAlphaPixelFormat));
    return;
  }
  if (!formatUsable(format, "Texture2D::setDefaultAlphaPixelFormat")) return;
  s_defaultAlphaPixelFormat = format;
}

Texture2D::PixelFormat Texture2D::getDefaultAlphaPixelFormat() { return s_defaultAlphaPixelFormat; }

// The largest width or height GL accepts. 0 stands for having no context, and upload() and
// initWithImage() use it as that test.
int Texture2D::getMaxTextureSize() {
  if (!GLStateCache::getInstance().hasContext()) return 0;
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

Texture2D::~Texture2D() {
  releaseGLTexture();
  if (_alphaTexture != nullptr) _alphaTexture->release();
  if (_glProgram != nullptr) _glProgram->release();
}

bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat,
                             int pixelsWide, int pixelsHigh, const Size& contentSizeInPixels,
                             bool premultipliedAlpha) {
  return upload(data, dataLen, pixelFormat, pixelsWide, pixelsHigh, contentSizeInPixels,
                premultipliedAlpha, "Texture2D::initWithData");
}

// Replaces the GL texture with new pixels. All checks come before the old texture is released, so
// a refused call leaves the previous texture and its fields as they were. `data` may be null: GL
// then allocates storage with undefined contents, to be filled later. `caller` is the name used in
// the logs.
bool Texture2D::upload(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                       int pixelsHigh, const Size& contentSizeInPixels, bool premultipliedAlpha,
                       const char* caller) {
  GLFormat gl{};
  if (!glFormatOf(pixelFormat, &gl)) {
    log("%s: pixel format %d is not supported", caller, static_cast<int>(pixelFormat));
    return false;
  }
  const int maxSize = getMaxTextureSize();
  if (maxSize == 0) {
    log("%s: there is no GL context", caller);
    return false;
  }
  if (pixelsWide <= 0 || pixelsHigh <= 0 || pixelsWide > maxSize || pixelsHigh > maxSize) {
    log("%s: refused size %d x %d (1 to %d each)", caller, pixelsWide, pixelsHigh, maxSize);
    return false;
  }
  // Computed in 64 bits, since the product can pass an int: 32768 x 32768 pixels of 4 bytes are
  // 4,294,967,296 bytes.
  const long long needed =
      static_cast<long long>(pixelsWide) * pixelsHigh * bytesPerPixel(pixelFormat);
  if (data != nullptr && dataLen < needed) {
    log("%s: %lld bytes given, %d x %d pixels need %lld", caller, static_cast<long long>(dataLen),
        pixelsWide, pixelsHigh, needed);
    return false;
  }

  // Has to come before _generation is overwritten, because the release compares the old generation
  // to decide whether the old name may be deleted.
  releaseGLTexture();
  GLStateCache& cache = GLStateCache::getInstance();
  _generation = cache.generation();
  glGenTextures(1, &_name);
  cache.bindTexture2D(0, _name);
  // Rows are tightly packed whatever their length.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(gl.internalFormat), pixelsWide, pixelsHigh, 0,
               gl.format, gl.type, data);
  // Back to GL's default, which other upload code may count on.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // GL's initial minification filter expects mipmaps, and without them the texture would be
  // incomplete and not sample its pixels. Linear filtering here also matches the _antialias value
  // set below.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  _pixelsWide = pixelsWide;
  _pixelsHigh = pixelsHigh;
  _pixelFormat = pixelFormat;
  _contentSize = contentSizeInPixels;
  // The part of the texture the content covers, used as the far texture coordinates in
  // drawInRect(). Content 100 pixels wide in a 128-pixel texture gives 100 / 128 = 0.78125.
  _maxS = contentSizeInPixels.width / static_cast<float>(pixelsWide);
  _maxT = contentSizeInPixels.height / static_cast<float>(pixelsHigh);
  _hasPremultipliedAlpha = premultipliedAlpha;
  // The new GL texture has only its base level and linear filters, whatever the previous one had,
  // so mipmaps and aliased filtering have to be asked for again after each upload.
  _hasMipmaps = false;
  _antialias = true;
  // Only a texture without a program gets the default one; a program chosen through setGLProgram()
  // survives later uploads.
  if (_glProgram == nullptr) {
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_TEXTURE_COLOR));
  }
  heldMemoryChanged();
  return true;
}

// Overwrites a rectangle of the existing texture, with tightly packed rows in the texture's own
// pixel format; nothing is converted. A refused call changes nothing. Unlike upload(), it needs
// actual data.
bool Texture2D::updateWithData(const void* data, ssize_t dataLen, int x, int y, int width,
                               int height) {
  GLFormat gl{};
  const GLuint name = getName();
  if (name == 0 || !glFormatOf(_pixelFormat, &gl)) {
    log("Texture2D::updateWithData: the texture has no GL texture");
    return false;
  }
  // Comparing with the size minus the extent avoids the overflow that x + width could have. In a
  // 256-pixel wide texture, a region 64 wide may start at 192 at most. The positive-size tests
  // come first, so the subtraction cannot overflow either.
  if (data == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0 || x > _pixelsWide - width ||
      y > _pixelsHigh - height) {
    log("Texture2D::updateWithData: refused region %d, %d, %d x %d of a %d x %d texture", x, y,
        width, height, _pixelsWide, _pixelsHigh);
    return false;
  }
  const long long needed = static_cast<long long>(width) * height * bytesPerPixel(_pixelFormat);
  if (dataLen < needed) {
    log("Texture2D::updateWithData: %lld bytes given, %d x %d pixels need %lld",
        static_cast<long long>(dataLen), width, height, needed);
    return false;
  }
  GLStateCache::getInstance().bindTexture2D(0, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, gl.format, gl.type, data);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return true;
}

bool Texture2D::initWithImage(Image* image) { return initWithImage(image, PixelFormat::AUTO); }

// Uploads the image, converted if `format` differs from the image's own. AUTO takes the default
// alpha format for RGBA images and RGB888 for the rest. The image's premultiplied flag is passed
// on unchanged, as conversion does not touch how colour relates to alpha.
bool Texture2D::initWithImage(Image* image, PixelFormat format) {
  static const char* const kCaller = "Texture2D::initWithImage";
  if (image == nullptr || image->getData() == nullptr) {
    log("%s: %s", kCaller, image == nullptr ? "the image is null" : "the image is empty");
    return false;
  }
  const int maxSize = getMaxTextureSize();
  if (maxSize == 0) {
    log("%s: there is no GL context", kCaller);
    return false;
  }
  // upload() checks the size again; testing here avoids converting an image that cannot be used
  // and lets the log name its file.
  if (image->getWidth() > maxSize || image->getHeight() > maxSize) {
    log("%s: the image \"%s\" of %d x %d pixels is larger than the maximum texture size %d",
        kCaller, image->getFilePath().c_str(), image->getWidth(), image->getHeight(), maxSize);
    return false;
  }
  const PixelFormat source = image->getRenderFormat();
  if (format == PixelFormat::AUTO) {
    format = source == PixelFormat::RGBA8888 ? s_defaultAlphaPixelFormat : PixelFormat::RGB888;
  }
  if (!formatUsable(format, kCaller)) return false;
  const Size size(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight()));
  const size_t pixels = static_cast<size_t>(image->getWidth()) * image->getHeight();
  bool ok;
  // With equal formats the image's own buffer goes straight to GL, without a copy.
  if (format == source) {
    ok = upload(image->getData(), image->getDataLen(), format, image->getWidth(),
                image->getHeight(), size, image->hasPremultipliedAlpha(), kCaller);
  } else {
    const int channels = source == PixelFormat::RGBA8888 ? 4 : 3;
    std::vector<unsigned char> converted =
        convertPixels(image->getData(), pixels, channels, format);
    // `converted` only has to live through this call, since glTexImage2D has read the pixels by
    // the time it returns.
    ok = upload(converted.data(), static_cast<ssize_t>(converted.size()), format, image->getWidth(),
                image->getHeight(), size, image->hasPremultipliedAlpha(), kCaller);
  }
  return ok;
}

namespace {

// The text's coverage as a system-font label of the same font, size and box draws it: one
// layout and one set of glyphs for labels and text textures. False, with the label's line, for
// a size or font a label refuses.
bool textCoverage(const std::string& text, const std::string& fontName, float fontSize,
                  const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment,
                  bool wrap, int overflow, int* width, int* height,
                  std::vector<unsigned char>* coverage) {
  Label* label = Label::create();
  if (label == nullptr) return false;
  label->setSystemFontName(fontName);
  label->setSystemFontSize(fontSize);
  // (A size the label refused: it logged why and kept its own.)
  if (label->getSystemFontSize() != fontSize) return false;
  label->setDimensions(dimensions.width, dimensions.height);
  label->setAlignment(hAlignment, vAlignment);
  label->enableWrap(wrap);
  // 0 leaves the label's own overflow mode in place; other values are cast straight to
  // Label::Overflow.
  if (overflow != 0) label->setOverflow(static_cast<Label::Overflow>(overflow));
  label->setString(text);
  return label->renderCoverage(width, height, coverage);
}

}  // namespace

// Bakes the definition's fill colour and alpha into the texture, so it can be drawn with a white
// vertex colour. Each coverage value becomes one premultiplied RGBA pixel.
bool Texture2D::initWithString(const std::string& text, const FontDefinition& definition) {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> coverage;
  if (!textCoverage(text, definition.fontName, static_cast<float>(definition.fontSize),
                    definition.dimensions, definition.alignment, definition.vertAlignment,
                    definition.enableWrap, 0, &width, &height, &coverage))
    return false;
  const Color3B fill = definition.fontFillColor;
  const unsigned alpha = definition.fontAlpha;
  std::vector<unsigned char> rgba(coverage.size() * 4);
  for (size_t i = 0; i < coverage.size(); ++i) {
    // Coverage scaled by the font's alpha, then the fill scaled by the result: coverage 128 and
    // alpha 128 give 16384 / 255 = 64, and a red of 200 becomes 200 * 64 / 255 = 50. Rounding down
    // keeps each colour at or below its alpha, as premultiplied pixels require.
    const unsigned a = coverage[i] * alpha / 255;
    rgba[i * 4 + 0] = static_cast<unsigned char>(fill.r * a / 255);
    rgba[i * 4 + 1] = static_cast<unsigned char>(fill.g * a / 255);
    rgba[i * 4 + 2] = static_cast<unsigned char>(fill.b * a / 255);
    rgba[i * 4 + 3] = static_cast<unsigned char>(a);
  }
  const Size size(static_cast<float>(width), static_cast<float>(height));
  return upload(rgba.data(), static_cast<ssize_t>(rgba.size()), PixelFormat::RGBA8888, width,
                height, size, true, "Texture2D::initWithString");
}

// Makes white text: without a colour to bake in, the drawable's vertex colour tints it.
bool Texture2D::initWithString(const std::string& text, const std::string& fontName, float fontSize,
                               const Size& dimensions, TextHAlignment hAlignment,
                               TextVAlignment vAlignment, bool enableWrap, int overflow) {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> coverage;
  if (!textCoverage(text, fontName, fontSize, dimensions, hAlignment, vAlignment, enableWrap,
                    overflow, &width, &height, &coverage))
    return false;
  std::vector<unsigned char> rgba(coverage.size() * 4);
  for (size_t i = 0; i < coverage.size(); ++i) {
    const unsigned char a = coverage[i];
    // Premultiplied white is the coverage in all four channels: half coverage, 128, is (128, 128,
    // 128, 128).
    rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = rgba[i * 4 + 3] = a;
  }
  const Size size(static_cast<float>(width), static_cast<float>(height));
  return upload(rgba.data(), static_cast<ssize_t>(rgba.size()), PixelFormat::RGBA8888, width,
                height, size, true, "Texture2D::initWithString");
}

// Gives up the GL texture, if there is one; calling it again does nothing. The size and format
// fields stay.
void Texture2D::releaseGLTexture() {
  GLStateCache& cache = GLStateCache::getInstance();
  const bool held = _name != 0;
  // A name from an earlier generation went with its context, and the same number may now belong to
  // another texture, so it is dropped without a GL call.
  if (held && cache.isCurrent(_generation)) {
    glDeleteTextures(1, &_name);
    // GL may hand the deleted name out again. If the cache still held it as bound, binding the new
    // texture of that name could be skipped.
    cache.forgetTexture(_name);
  }
  _name = 0;
  _hasMipmaps = false;
  // Reported after the name is cleared, so getHeldMemory() already answers 0.
  if (held) heldMemoryChanged();
}

// An estimate from size and pixel format, not what the driver really allocates. 256 x 256 RGBA8888
// is 262,144 bytes, or 349,525 with mipmaps. It reads _name directly, so a texture of a past
// generation counts until it is released.
size_t Texture2D::getHeldMemory() const {
  if (_name == 0) return 0;
  const size_t base = static_cast<size_t>(_pixelsWide) * static_cast<size_t>(_pixelsHigh) *
                      static_cast<size_t>(bytesPerPixel(_pixelFormat));
  // A full mipmap chain adds a third.
  return _hasMipmaps ? base + base / 3 : base;
}

// The name for GL calls, or 0 when there is no texture or its context generation has passed. Use
// this and not _name before touching GL.
unsigned int Texture2D::getName() const {
  return GLStateCache::getInstance().isCurrent(_generation) ? _name : 0;
}

// Converts stored pixels to the director's units at each call: 200 x 100 pixels at a scale factor
// of 2 are 100 x 50.
Size Texture2D::getContentSize() const {
  const float scale = Director::getInstance()->getContentScaleFactor();
  return Size(_contentSize.width / scale, _contentSize.height / scale);
}

// Sets the filters and wrap modes as given, without recording them in _antialias. generateMipmap()
// and the two anti-alias setters choose filters from their own state and so replace the ones set
// here; the wrap modes stay.
void Texture2D::setTexParameters(const TexParams& params) {
  const GLuint name = getName();
  if (name == 0) {
    log("Texture2D::setTexParameters: the texture has no GL texture");
    return;
  }
  GLStateCache::getInstance().bindTexture2D(0, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(params.minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(params.magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(params.wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(params.wrapT));
}

// Applies GL_LINEAR or GL_NEAREST in the form the texture's mipmap state needs. Magnification
// never uses mipmaps, so it takes the plain filter.
void Texture2D::applyFilter(unsigned int filter) {
  const GLuint name = getName();
  if (name == 0) return;
  GLStateCache::getInstance().bindTexture2D(0, name);
  // With mipmaps the minification picks the nearest level and filters inside it.
  const GLenum minFilter =
      !_hasMipmaps ? filter
                   : (filter == GL_LINEAR ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
}

void Texture2D::setAntiAliasTexParameters() {
  // Recorded even when there is no GL texture to apply it to; generateMipmap() reads it to choose
  // its filters.
  _antialias = true;
  applyFilter(GL_LINEAR);
}

void Texture2D::setAliasTexParameters() {
  _antialias = false;
  applyFilter(GL_NEAREST);
}

void Texture2D::generateMipmap() {
  const GLuint name = getName();
  if (name == 0) {
    log("Texture2D::generateMipmap: the texture has no GL texture");
    return;
  }
  GLStateCache::getInstance().bindTexture2D(0, name);
  glGenerateMipmap(GL_TEXTURE_2D);
  const bool had = _hasMipmaps;
  // Set before applyFilter(), which reads it to pick a mipmap filter; otherwise the new levels
  // would never be sampled.
  _hasMipmaps = true;
  if (!had) heldMemoryChanged();
  applyFilter(_antialias ? GL_LINEAR : GL_NEAREST);
}

void Texture2D::setAlphaTexture(Texture2D* alphaTexture) {
  // A texture holding a reference on itself would never reach a count of zero.
  if (alphaTexture == this) {
    log("Texture2D::setAlphaTexture: a texture cannot be its own alpha texture");
    return;
  }
  // Retained before the old one is released: if both are the same texture, the release could
  // otherwise destroy it first.
  if (alphaTexture != nullptr) alphaTexture->retain();
  if (_alphaTexture != nullptr) _alphaTexture->release();
  _alphaTexture = alphaTexture;
}

unsigned int Texture2D::getAlphaTextureName() const {
  return _alphaTexture != nullptr ? _alphaTexture->getName() : 0;
}

// Holds one reference on the program, given back on replacement or in the destructor. Null is
// accepted; drawInRect() then refuses to draw until a program is set.
void Texture2D::setGLProgram(GLProgram* program) {
  if (program == _glProgram) return;
  if (program != nullptr) program->retain();
  if (_glProgram != nullptr) _glProgram->release();
  _glProgram = program;
}

void Texture2D::drawAtPoint(const Vec2& point) {
  const Size size = getContentSize();
  drawInRect(Rect(point.x, point.y, size.width, size.height));
}

// Draws at once with its own GL calls, not through the renderer's queue, so its place among queued
// commands depends on when it is called. The rectangle is transformed by the program's built-in
// uniforms.
void Texture2D::drawInRect(const Rect& rect) {
  const GLuint name = getName();
  if (name == 0 || _glProgram == nullptr || _glProgram->getProgram() == 0) {
    log("Texture2D::drawInRect: the texture has no GL texture or program");
    return;
  }
  // Corners as a strip: bottom left, bottom right, top left, top right; v = 0 is the top row.
  const GLfloat vertices[] = {rect.origin.x,
                              rect.origin.y,
                              rect.origin.x + rect.size.width,
                              rect.origin.y,
                              rect.origin.x,
                              rect.origin.y + rect.size.height,
                              rect.origin.x + rect.size.width,
                              rect.origin.y + rect.size.height};
  // In the same corner order as the vertices. The bottom corners take _maxT because the picture's
  // top row is at v = 0, and _maxS and _maxT leave out any padding beyond the content.
  const GLfloat coordinates[] = {0, _maxT, _maxS, _maxT, 0, 0, _maxS, 0};
  GLStateCache& cache = GLStateCache::getInstance();
  _glProgram->use();
  _glProgram->setUniformsForBuiltins();
  cache.bindTexture2D(0, name);
  // Premultiplied colours already contain their alpha, so multiplying by it again would darken
  // soft edges.
  cache.blendFunc(_hasPremultipliedAlpha ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // With no buffer bound, GL takes the pointers below as addresses in client memory; with one
  // bound they would be read as offsets into it. The arrays are locals, so the draw has to happen
  // before returning.
  cache.bindArrayBuffer(0);
  cache.enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) |
                            (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD));
  // The colour attribute is off: a constant white leaves the texels as they are.
  glVertexAttrib4f(GLProgram::VERTEX_ATTRIB_COLOR, 1, 1, 1, 1);
  glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
  glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

std::string Texture2D::getDescription() const {
  char text[96];
  // Prints the stored name, which may be from a past generation, so it can differ from getName().
  std::snprintf(text, sizeof text, "<Texture2D | Name = %u | Dimensions = %d x %d>", _name,
                _pixelsWide, _pixelsHigh);
  return text;
}

}  // namespace gale
