#pragma once

#include "engine/base/RefPtr.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Shaders.h"

namespace gale {

// The texture-set forms of the default textured programs, which the renderer draws quads of
// several textures with in one call: the same vertex work and colour, the texture picked per
// vertex by a slot attribute among samplers on units 0, 1, 2... Built in the current GL
// context when first asked for, in sizes of 2, 4, 8 and 16 samplers (a draw takes the smallest
// that holds its textures, so each fragment makes as few tests as possible), and built again
// in a new context. Where the GL shades every triangle's fragments apart from other triangles'
// (the software rasteriser llvmpipe), the slot is uniform in each group of fragment
// invocations and the programs index their sampler array with it (one texture sample per
// fragment); elsewhere they search the slot (see shaders::TexelPick).
class TextureSetPrograms {
 public:
  // The vertex attribute the slot arrives in: the first after the standard ones.
  static constexpr unsigned int kSlotAttrib = GLProgram::VERTEX_ATTRIB_MAX;
  static constexpr const char* kSlotAttribName = "a_textureSlot";
  static constexpr int kMaxTextures = GLStateCache::kMaxTextureUnits;

  // The form is chosen per context (see above)...
  TextureSetPrograms() = default;
  // ...or always `pick` where the GL builds it.
  explicit TextureSetPrograms(shaders::TexelPick pick) : _forcedPick(true), _forced(pick) {}

  // How many textures one draw may take: the GL implementation's fragment texture units, at
  // most kMaxTextures; below 2 nothing is drawn across textures.
  int maxTextures();
  // The form of `kind` for `textures` textures (2 to maxTextures()), linked, its samplers on
  // units 0 to its size - 1; null when it cannot be built (logged once per context).
  GLProgram* program(GLProgram::TextureSetKind kind, int textures);
  // How this context's programs pick their texel (decided when the context is first used).
  shaders::TexelPick texelPick();

 private:
  static constexpr int kKinds = 2;
  static constexpr int kSizes = 4;  // 2, 4, 8, 16 samplers

  // Forgets the programs of an older context.
  void followContext();
  // A linked program of `size` samplers in the given form, or null.
  static RefPtr<GLProgram> build(GLProgram::TextureSetKind kind, int size, shaders::TexelPick pick);

  unsigned _generation = 0;
  int _maxTextures = 0;
  bool _forcedPick = false;
  shaders::TexelPick _forced = shaders::TexelPick::Search;
  shaders::TexelPick _pick = shaders::TexelPick::Search;
  bool _failed = false;
  RefPtr<GLProgram> _programs[kKinds][kSizes];
};

}  // namespace gale
