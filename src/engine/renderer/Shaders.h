#pragma once

#include <string>

namespace gale {

// Sources of the engine's default programs, in the engine's shader dialect (see GLProgram).
namespace shaders {

// Position, colour and texture coordinate through GE_MVPMatrix (world-space drawables have an
// identity model-view, so this is their projection).
extern const char* const kTextureColorVert;
extern const char* const kTextureColorFrag;
// Discards fragments whose texture alpha is not above GE_alpha_value.
extern const char* const kTextureColorAlphaTestFrag;
extern const char* const kColorVert;
extern const char* const kColorFrag;
// Coverage in the texture's alpha, colour from the vertex.
extern const char* const kLabelFrag;

// How a texture-set fragment shader reaches its texel. Search: a binary search of the slot
// among the samplers, valid on every GL, though a GL that runs fragments of several triangles
// together (or evaluates both sides of a test) samples every texture of the set. Indexed: one
// sampler indexed by the slot (GLSL 4.00), so one sample a fragment; valid only where the slot
// is the same across a GL's group of fragment invocations, which holds where the GL never
// shades fragments of two triangles together.
enum class TexelPick { Search, Indexed };

// The texture-set forms of kTextureColorFrag and kLabelFrag: the same colour from one of
// `textures` samplers GE_TextureSet[i], picked per vertex by the attribute a_textureSlot (the
// vertex shader kTextureSetVert passes it on unchanged, so a triangle reads one texture).
extern const char* const kTextureSetVert;
std::string textureSetColorFrag(int textures, TexelPick pick);
std::string textureSetLabelFrag(int textures, TexelPick pick);

}  // namespace shaders

}  // namespace gale
