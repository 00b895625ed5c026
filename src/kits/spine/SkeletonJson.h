#pragma once

// Reads skeleton data from the JSON form written by the 3.6 editors. Positions and lengths are
// multiplied by `scale`; attachments take their regions from `atlas` (none: no texture).
#include <string>

#include "kits/spine/SkeletonData.h"

struct spAtlas;

struct spSkeletonJson {
  float scale = 1;
  spAtlas* atlas = nullptr;
  std::string error;  // why the last read gave null
};

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas);
void spSkeletonJson_dispose(spSkeletonJson* self);
// Null, with `error` set, when the text is not 3.6 skeleton data.
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json,
                                                size_t length);
// Reads the file through the engine's search paths.
spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* self, const char* path);
