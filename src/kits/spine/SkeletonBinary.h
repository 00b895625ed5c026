#pragma once

// Reads skeleton data from the binary form written by the 3.6 editors into the same data the
// JSON reader gives. Positions and lengths are multiplied by `scale`; attachments take their
// regions from `atlas` (none: no texture). Every count, index and length is checked against
// the bytes left, so a damaged file gives no data, never a crash or a huge allocation.
#include <cstddef>
#include <string>

#include "kits/spine/SkeletonData.h"

struct spAtlas;

struct spSkeletonBinary {
  float scale = 1;
  spAtlas* atlas = nullptr;
  std::string error;  // why the last read gave null
};

spSkeletonBinary* spSkeletonBinary_create(spAtlas* atlas);
void spSkeletonBinary_dispose(spSkeletonBinary* self);
// Null, with `error` set, when the bytes are not whole 3.6 skeleton data.
spSkeletonData* spSkeletonBinary_readSkeletonData(spSkeletonBinary* self,
                                                  const unsigned char* bytes, size_t length);
// Reads the file through the engine's search paths.
spSkeletonData* spSkeletonBinary_readSkeletonDataFile(spSkeletonBinary* self, const char* path);
