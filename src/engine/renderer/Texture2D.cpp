#include "engine/renderer/Texture2D.h"

#include <GL/glew.h>

#include <cstdio>

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLStateCache.h"

namespace gale {

int Texture2D::getMaxTextureSize() {
  if (!GLStateCache::getInstance().hasContext()) return 0;
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

Texture2D::~Texture2D() { releaseGLTexture(); }

bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat,
                             int pixelsWide, int pixelsHigh, const Size& contentSizeInPixels,
                             bool premultipliedAlpha) {
  int bytesPerPixel = 0;
  GLenum glFormat = 0;
  switch (pixelFormat) {
    case PixelFormat::RGBA8888:
      bytesPerPixel = 4;
      glFormat = GL_RGBA;
      break;
    case PixelFormat::A8:
      bytesPerPixel = 1;
      glFormat = GL_ALPHA;
      break;
    default:
      log("Texture2D::initWithData: pixel format %d is not supported",
          static_cast<int>(pixelFormat));
      return false;
  }
  const int maxSize = getMaxTextureSize();
  if (maxSize == 0) {
    log("Texture2D::initWithData: there is no GL context");
    return false;
  }
  if (pixelsWide <= 0 || pixelsHigh <= 0 || pixelsWide > maxSize || pixelsHigh > maxSize) {
    log("Texture2D::initWithData: refused size %d x %d (1 to %d each)", pixelsWide, pixelsHigh,
        maxSize);
    return false;
  }
  const long long needed = static_cast<long long>(pixelsWide) * pixelsHigh * bytesPerPixel;
  if (data != nullptr && dataLen < needed) {
    log("Texture2D::initWithData: %lld bytes given, %d x %d pixels need %lld",
        static_cast<long long>(dataLen), pixelsWide, pixelsHigh, needed);
    return false;
  }

  releaseGLTexture();
  GLStateCache& cache = GLStateCache::getInstance();
  _generation = cache.generation();
  glGenTextures(1, &_name);
  cache.bindTexture2D(0, _name);
  // Rows are tightly packed whatever their length.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(glFormat), pixelsWide, pixelsHigh, 0, glFormat,
               GL_UNSIGNED_BYTE, data);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  _pixelsWide = pixelsWide;
  _pixelsHigh = pixelsHigh;
  _pixelFormat = pixelFormat;
  _contentSize = contentSizeInPixels;
  _maxS = contentSizeInPixels.width / static_cast<float>(pixelsWide);
  _maxT = contentSizeInPixels.height / static_cast<float>(pixelsHigh);
  _hasPremultipliedAlpha = premultipliedAlpha;
  return true;
}

void Texture2D::releaseGLTexture() {
  GLStateCache& cache = GLStateCache::getInstance();
  if (_name != 0 && cache.isCurrent(_generation)) {
    glDeleteTextures(1, &_name);
    cache.forgetTexture(_name);
  }
  _name = 0;
}

unsigned int Texture2D::getName() const {
  return GLStateCache::getInstance().isCurrent(_generation) ? _name : 0;
}

Size Texture2D::getContentSize() const {
  const float scale = Director::getInstance()->getContentScaleFactor();
  return Size(_contentSize.width / scale, _contentSize.height / scale);
}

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

void Texture2D::applyFilter(unsigned int filter) {
  const GLuint name = getName();
  if (name == 0) return;
  GLStateCache::getInstance().bindTexture2D(0, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
}

void Texture2D::setAntiAliasTexParameters() { applyFilter(GL_LINEAR); }

void Texture2D::setAliasTexParameters() { applyFilter(GL_NEAREST); }

std::string Texture2D::getDescription() const {
  char text[96];
  std::snprintf(text, sizeof text, "<Texture2D | Name = %u | Dimensions = %d x %d>", _name,
                _pixelsWide, _pixelsHigh);
  return text;
}

}  // namespace gale
