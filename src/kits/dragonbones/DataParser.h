#pragma once

#include "kits/dragonbones/DragonBonesData.h"
#include "kits/dragonbones/TextureAtlasData.h"

namespace dragonBones {

// Reads the JSON skeleton and atlas texts of the 5.5 format, and skeletons of versions 4.0, 4.5
// and 5.0, whose timelines are `frame` lists of whole transforms and slot states. Unknown keys
// are ignored; what cannot be used (malformed JSON, another version, names that lead nowhere,
// mesh arrays of the wrong length, malformed frames) is logged, and the rest is read where it
// still makes sense.
class DataParser {
 public:
  // Positions and lengths are multiplied by `scale`. Null for no data (logged).
  static DragonBonesData* parseDragonBonesData(const char* rawData, float scale);
  // Fills `atlas`; a scale of 0 (or less) takes the atlas's own scale (1 when absent).
  static bool parseTextureAtlasData(const char* rawData, TextureAtlasData& atlas, float scale);
};

}  // namespace dragonBones
