#pragma once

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

}  // namespace shaders

}  // namespace gale
