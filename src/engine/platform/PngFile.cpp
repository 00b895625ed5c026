/*
 * Encodes 8-bit RGBA pixels as a PNG directly at the given path with libpng's simplified API,
 * logging each failure.
 */
#include "engine/platform/PngFile.h"

#include <png.h>

#include "engine/base/Log.h"

namespace gale {

bool writePngRGBA(const std::string& path, int width, int height, const unsigned char* rgba) {
  if (width <= 0 || height <= 0 || rgba == nullptr) {
    log("writePngRGBA: nothing to write to \"%s\" (%d x %d)", path.c_str(), width, height);
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // Stride 0 means unpadded rows from the top, so `rgba` must hold width x height x 4 bytes: 24
  // for 2 x 3 pixels.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr)) {
    log("writePngRGBA: cannot write \"%s\": %s", path.c_str(), image.message);
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace gale
