#include "engine/renderer/TextureSetPrograms.h"

#include <GL/glew.h>

#include <algorithm>
#include <string>

#include "engine/base/Log.h"
#include "engine/renderer/Shaders.h"

namespace gale {

void TextureSetPrograms::followContext() {
  GLStateCache& cache = GLStateCache::getInstance();
  if (cache.isCurrent(_generation)) return;
  _generation = cache.generation();
  _maxTextures = 0;
  _failed = false;
  for (auto& sizes : _programs) {
    for (RefPtr<GLProgram>& program : sizes) program = RefPtr<GLProgram>();
  }
}

int TextureSetPrograms::maxTextures() {
  followContext();
  if (_maxTextures == 0) {
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    _maxTextures = std::min(static_cast<int>(units), kMaxTextures);
    if (_maxTextures < 2) _maxTextures = 1;
  }
  return _failed ? 1 : _maxTextures;
}

GLProgram* TextureSetPrograms::program(GLProgram::TextureSetKind kind, int textures) {
  if (kind == GLProgram::TextureSetKind::None || textures < 2 || textures > maxTextures())
    return nullptr;
  int size = 2, sizeIndex = 0;
  while (size < textures) {
    size *= 2;
    ++sizeIndex;
  }
  // A size above the units (say 16 for 12 units) would not link: the largest that fits.
  if (size > _maxTextures) return nullptr;
  const int kindIndex = kind == GLProgram::TextureSetKind::TextureColor ? 0 : 1;
  RefPtr<GLProgram>& slot = _programs[kindIndex][sizeIndex];
  if (slot) return slot.get();
  if (_failed) return nullptr;
  const std::string fragment = kind == GLProgram::TextureSetKind::TextureColor
                                   ? shaders::textureSetColorFrag(size)
                                   : shaders::textureSetLabelFrag(size);
  auto* made = new GLProgram();
  RefPtr<GLProgram> built(made);
  made->release();
  bool ok = built->initWithByteArrays(shaders::kTextureSetVert, fragment.c_str());
  if (ok) {
    built->bindAttribLocation(kSlotAttribName, kSlotAttrib);
    ok = built->link();
  }
  if (!ok) {
    // Quads then draw one texture at a time, as with any other program.
    log("Renderer: the texture-set program of %d textures could not be built; quads of several "
        "textures are drawn one texture at a time",
        size);
    _failed = true;
    return nullptr;
  }
  built->updateUniforms();
  int units[kMaxTextures];
  for (int i = 0; i < size; ++i) units[i] = i;
  built->setUniformLocationWith1iv(built->getUniformLocation("GE_TextureSet"), units,
                                   static_cast<unsigned int>(size));
  slot = built;
  return slot.get();
}

}  // namespace gale
