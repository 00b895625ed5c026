#pragma once

#include "engine/base/Types.h"
#include "kits/dragonbones/DragonBonesData.h"

namespace dragonBones {

// How a slot's blend mode draws through the renderer, which blends by a source and a destination
// factor added together. Modes that need more (a minimum, a maximum, a subtraction, a choice by
// colour) draw their closest form instead, and the first use of each such mode is logged:
//   darken -> multiply, lighten -> screen, difference -> exclusion (S + D - 2SD),
//   subtract -> D(1 - S), overlay and hard light -> normal;
//   invert inverts the background by the display's own colour (exact for white displays).
// Alpha, erase and layer (one display needs no group of its own) are exact. Factors that read
// the source's colour assume it premultiplied; for textures without premultiplied alpha the
// source factor ONE becomes SRC_ALPHA.
gale::BlendFunc blendFuncOf(BlendMode mode, bool premultipliedAlpha);
// Whether blendFuncOf draws the mode itself rather than its closest form.
bool isBlendModeExact(BlendMode mode);
// The mode's name as skeleton data writes it.
const char* blendModeName(BlendMode mode);

}  // namespace dragonBones
