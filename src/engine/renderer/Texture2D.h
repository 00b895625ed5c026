#pragma once

#include <sys/types.h>

#include <string>

#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"

namespace gale {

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
    DEFAULT = AUTO,
  };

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
  // null `data` leaves the pixels undefined (a render target's texture). Formats: RGBA8888 and
  // A8. `contentSizeInPixels` is the part of the texture that holds the image. Filters start
  // linear, wrapping clamped to the edge. False, with a log line, for a size not above 0 or
  // above the maximum, data shorter than the size needs, another format, or no GL context.
  bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                    int pixelsHigh, const Size& contentSizeInPixels,
                    bool premultipliedAlpha = false);
  // Deletes the GL texture; the sizes stay, the name becomes 0.
  void releaseGLTexture();

  // The GL name, 0 when there is none in the current context.
  unsigned int getName() const;
  int getPixelsWide() const { return _pixelsWide; }
  int getPixelsHigh() const { return _pixelsHigh; }
  PixelFormat getPixelFormat() const { return _pixelFormat; }
  // In points: the content size in pixels over the director's content scale factor.
  Size getContentSize() const;
  const Size& getContentSizeInPixels() const { return _contentSize; }
  bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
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

  unsigned int _name = 0;
  unsigned _generation = 0;
  int _pixelsWide = 0;
  int _pixelsHigh = 0;
  PixelFormat _pixelFormat = PixelFormat::NONE;
  Size _contentSize;
  bool _hasPremultipliedAlpha = false;
  float _maxS = 0.0f;
  float _maxT = 0.0f;
};

}  // namespace gale
