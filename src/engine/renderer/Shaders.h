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

// The texture-set forms of kTextureColorFrag and kLabelFrag: the same colour from one of
// `textures` samplers GE_TextureSet[i], picked per vertex by the attribute a_textureSlot (the
// vertex shader kTextureSetVert passes it on unchanged, so a triangle reads one texture).
extern const char* const kTextureSetVert;
std::string textureSetColorFrag(int textures);
std::string textureSetLabelFrag(int textures);

}  // namespace shaders

}  // namespace gale
