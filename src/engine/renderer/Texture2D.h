#pragma once

#include <sys/types.h>

#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/math/Geometry.h"

namespace gale {

class GLProgram;
class Image;

// One GL texture with its pixel size, content size, format and premultiplied-alpha flag.
// Texture row 0 is the first row of the pixel data; drawables map it to the top of what they
// draw (texture coordinate v = 0).
class Texture2D : public Ref {
 public:
  // The numbering crosses to script.
  enum class PixelFormat : int {
    NONE = -1,
    AUTO = 0,
    BGRA8888 = 1,
    RGBA8888 = 2,
    RGB888 = 3,
    RGB565 = 4,
    A8 = 5,
    I8 = 6,
    AI88 = 7,
    RGBA4444 = 8,
    RGB5A1 = 9,
    // Compressed formats: known, never decoded or uploaded here.
    PVRTC4 = 10,
    PVRTC4A = 11,
    PVRTC2 = 12,
    PVRTC2A = 13,
    ETC = 14,
    S3TC_DXT1 = 15,
    S3TC_DXT3 = 16,
    S3TC_DXT5 = 17,
    ATC_RGB = 18,
    ATC_EXPLICIT_ALPHA = 19,
    ATC_INTERPOLATED_ALPHA = 20,
    DEFAULT = AUTO,
  };

  // Bytes per pixel of an uncompressed format (AUTO, NONE and compressed ones: 0).
  static int bytesPerPixel(PixelFormat format);
  static bool isCompressed(PixelFormat format);

  // The format images with alpha are converted to when no format is asked for; RGBA8888 at
  // start. AUTO, compressed and unknown formats are refused (logged, no change).
  static void setDefaultAlphaPixelFormat(PixelFormat format);
  static PixelFormat getDefaultAlphaPixelFormat();

  // GL filter and wrap modes (GL enum values).
  struct TexParams {
    unsigned int minFilter = 0;
    unsigned int magFilter = 0;
    unsigned int wrapS = 0;
    unsigned int wrapT = 0;
  };

  // The largest width or height the GL context takes (0 without a context).
  static int getMaxTextureSize();

  Texture2D() = default;
  ~Texture2D() override;

  // Uploads `pixelsWide` x `pixelsHigh` pixels, rows from the first (top) one, without padding;
  // null `data` leaves the pixels undefined (a render target's texture). Data is already in
  // `pixelFormat` (any uncompressed one; 16-bit formats as native-endian shorts).
  // `contentSizeInPixels` is the part of the texture that holds the image. Filters start
  // linear, wrapping clamped to the edge. False, with a log line, for a size not above 0 or
  // above the maximum, data shorter than the size needs, a compressed or unknown format, or no
  // GL context; the texture is then unchanged.
  bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                    int pixelsHigh, const Size& contentSizeInPixels,
                    bool premultipliedAlpha = false);
  // Writes `width` x `height` pixels (rows tightly packed, in the texture's own format) at
  // `x`, `y` of the texture's pixels, leaving the rest as it is: only that region crosses to
  // GL. Mipmaps are not rebuilt. False, with a log line, when the texture has no GL texture in
  // the current context, the region is empty or leaves the texture, or `dataLen` is short.
  bool updateWithData(const void* data, ssize_t dataLen, int x, int y, int width, int height);
  // The image's pixels, converted to the default format for images with alpha (RGB888 for
  // those without), resp. to `format` (AUTO: as without a format). False, with a log line, for
  // a null or empty image, an image larger than the maximum texture size, a compressed or
  // unknown format, or no GL context; the texture is then unchanged.
  bool initWithImage(Image* image);
  bool initWithImage(Image* image, PixelFormat format);
  // The text drawn as a system-font label of the same font, size, box, alignment, wrapping and
  // overflow draws it (Label::renderCoverage), into a premultiplied RGBA texture in the
  // definition's fill colour and alpha (white in the long form). The font name is a family name
  // or a font file; the long form's overflow is Label::Overflow's number. False, with a log
  // line, for a size or font a label refuses, a text over 4096 pixels or no GL context.
  bool initWithString(const std::string& text, const FontDefinition& definition);
  bool initWithString(const std::string& text, const std::string& fontName, float fontSize,
                      const Size& dimensions = Size(0, 0),
                      TextHAlignment hAlignment = TextHAlignment::CENTER,
                      TextVAlignment vAlignment = TextVAlignment::TOP, bool enableWrap = true,
                      int overflow = 0);

  // Deletes the GL texture (and forgets mipmaps); the sizes stay, the name becomes 0.
  void releaseGLTexture();

  // Draws the whole texture at once (outside the frame's queue) with its program and the
  // director's current matrices: from `point`, resp. stretched over `rect`, in points.
  void drawAtPoint(const Vec2& point);
  void drawInRect(const Rect& rect);

  // Builds the mipmap chain of the uploaded image (logged and skipped without a texture).
  void generateMipmap();
  bool hasMipmaps() const { return _hasMipmaps; }

  // A second texture whose red channel carries this one's alpha (retained); null removes it.
  void setAlphaTexture(Texture2D* alphaTexture);
  Texture2D* getAlphaTexture() const { return _alphaTexture; }
  unsigned int getAlphaTextureName() const;

  // The program drawAtPoint and drawInRect use; "gale.texture_color" once initialised.
  GLProgram* getGLProgram() const { return _glProgram; }
  void setGLProgram(GLProgram* program);

  // Where the image came from (the texture cache's key), "" when it was not loaded from a file.
  const std::string& getPath() const { return _filePath; }
  void setPath(const std::string& path) { _filePath = path; }

  // The GL name, 0 when there is none in the current context.
  unsigned int getName() const;
  int getPixelsWide() const { return _pixelsWide; }
  int getPixelsHigh() const { return _pixelsHigh; }
  PixelFormat getPixelFormat() const { return _pixelFormat; }
  // In points: the content size in pixels over the director's content scale factor.
  Size getContentSize() const;
  const Size& getContentSizeInPixels() const { return _contentSize; }
  bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
  // The storage of its GL texture, mipmaps included (0 without one); with a software renderer
  // that is memory of this process. Uploads, mipmaps and releases report their change.
  size_t getHeldMemory() const override;
  // The texture coordinates where the content ends (content size over texture size).
  float getMaxS() const { return _maxS; }
  void setMaxS(float maxS) { _maxS = maxS; }
  float getMaxT() const { return _maxT; }
  void setMaxT(float maxT) { _maxT = maxT; }

  void setTexParameters(const TexParams& params);
  // Linear filtering.
  void setAntiAliasTexParameters();
  // Nearest filtering: each texel a sharp square.
  void setAliasTexParameters();

  virtual std::string getDescription() const;

 private:
  void applyFilter(unsigned int filter);
  bool upload(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
              int pixelsHigh, const Size& contentSizeInPixels, bool premultipliedAlpha,
              const char* caller);

  unsigned int _name = 0;
  unsigned _generation = 0;
  int _pixelsWide = 0;
  int _pixelsHigh = 0;
  PixelFormat _pixelFormat = PixelFormat::NONE;
  Size _contentSize;
  bool _hasPremultipliedAlpha = false;
  float _maxS = 0.0f;
  float _maxT = 0.0f;
  bool _hasMipmaps = false;
  bool _antialias = true;
  Texture2D* _alphaTexture = nullptr;
  GLProgram* _glProgram = nullptr;
  std::string _filePath;
};

}  // namespace gale
