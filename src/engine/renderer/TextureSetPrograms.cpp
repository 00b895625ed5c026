/*
 * Builds and keeps the shader programs that sample several textures in one draw. A request's
 * texture count is rounded up to a power of two, and the program for that kind and size is linked
 * on first use, then served from a table. The table, the texture limit, the texel form and the
 * failure flag belong to one GL context generation, and followContext() resets them before they
 * are read in a newer one.
 */
#include "engine/renderer/TextureSetPrograms.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/Log.h"
#include "engine/renderer/Shaders.h"

namespace gale {

namespace {

// Whether the current context's GL shades the fragments of each triangle on their own, never
// together with another triangle's: llvmpipe rasterises triangle by triangle and runs the
// fragment shader on blocks of one triangle's pixels.
bool shadesTrianglesApart() {
  // glGetString returns null when no context is current. Only the first 8 characters are compared,
  // so details after the name don't matter.
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer != nullptr && std::strncmp(renderer, "llvmpipe", 8) == 0;
}

}  // namespace

void TextureSetPrograms::followContext() {
  GLStateCache& cache = GLStateCache::getInstance();
  if (cache.isCurrent(_generation)) return;
  _generation = cache.generation();
  // Zero means not yet queried; maxTextures() asks GL again in the new context.
  _maxTextures = 0;
  _pick = _forcedPick              ? _forced
          : shadesTrianglesApart() ? shaders::TexelPick::Indexed
                                   : shaders::TexelPick::Search;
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
    // Storing 1 for any lower result, even 0, keeps the query from being repeated on each call.
    if (_maxTextures < 2) _maxTextures = 1;
  }
  return _failed ? 1 : _maxTextures;
}

shaders::TexelPick TextureSetPrograms::texelPick() {
  followContext();
  return _pick;
}

RefPtr<GLProgram> TextureSetPrograms::build(GLProgram::TextureSetKind kind, int size,
                                            shaders::TexelPick pick) {
  const std::string fragment = kind == GLProgram::TextureSetKind::TextureColor
                                   ? shaders::textureSetColorFrag(size, pick)
                                   : shaders::textureSetLabelFrag(size, pick);
  auto* made = new GLProgram();
  RefPtr<GLProgram> built(made);
  // Drops the reference from `new`, leaving `built` as the owner, so the early returns below free
  // the program.
  made->release();
  if (!built->initWithByteArrays(shaders::kTextureSetVert, fragment.c_str())) return {};
  // An attribute binding takes effect only at the next link, so it has to come before link().
  built->bindAttribLocation(kSlotAttribName, kSlotAttrib);
  if (!built->link()) return {};
  built->updateUniforms();
  int units[kMaxTextures];
  for (int i = 0; i < size; ++i) units[i] = i;
  built->setUniformLocationWith1iv(built->getUniformLocation("GE_TextureSet"), units,
                                   static_cast<unsigned int>(size));
  return built;
}

GLProgram* TextureSetPrograms::program(GLProgram::TextureSetKind kind, int textures) {
  if (kind == GLProgram::TextureSetKind::None || textures < 2 || textures > maxTextures())
    return nullptr;
  // For 5 textures, size goes 2, 4, 8 and sizeIndex ends at 2; 16 textures give index 3, the last
  // column.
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
  RefPtr<GLProgram> built = build(kind, size, _pick);
  if (!built && _pick == shaders::TexelPick::Indexed) {
    log("Renderer: the indexed texture-set program of %d textures could not be built; the "
        "programs search the texture instead",
        size);
    // Stays in force for this context, so sizes built later go straight to searching;
    // followContext() restores the first choice in a new one.
    _pick = shaders::TexelPick::Search;
    built = build(kind, size, _pick);
  }
  if (!built) {
    // Quads then draw one texture at a time, as with any other program.
    log("Renderer: the texture-set program of %d textures could not be built; quads of several "
        "textures are drawn one texture at a time",
        size);
    // From here maxTextures() answers 1, so requests of every kind and size get null until the
    // context changes.
    _failed = true;
    return nullptr;
  }
  slot = built;
  return slot.get();
}

}  // namespace gale
