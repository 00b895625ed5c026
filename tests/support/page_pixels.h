#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <vector>

#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"

namespace test_support {

// A glyph page's alpha bytes, row by row from the top, read back from GL.
inline std::vector<unsigned char> pagePixels(gale::Texture2D* page) {
  const auto side = static_cast<std::size_t>(page->getPixelsWide());
  std::vector<unsigned char> out(side * static_cast<std::size_t>(page->getPixelsHigh()));
  gale::GLStateCache::getInstance().bindTexture2D(0, page->getName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return out;
}

}  // namespace test_support
