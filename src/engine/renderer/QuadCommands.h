#pragma once

#include <cstddef>
#include <vector>

#include "engine/base/Types.h"
#include "engine/math/Mat4.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class GLProgramState;
class Renderer;
class Texture2D;

// Submits world-space quads of one material as triangles commands of at most kQuadsPerCommand
// quads each (16-bit indices), which the renderer draws with one call when they follow each
// other. Keeps the index list and the commands between frames.
class QuadCommands {
 public:
  // Writes the 4 vertices of each of `count` quads moved by `transform` (an affine transform:
  // its last row is not applied) to `out`, colours and texture coordinates kept.
  static void transformQuads(const Mat4& transform, const V3F_C4B_T2F_Quad* quads, size_t count,
                             V3F_C4B_T2F* out);

  static constexpr size_t kQuadsPerCommand = 65536 / 4 - 1;

  // `vertices` holds 4 vertices per quad (top left, bottom left, top right, bottom right) and
  // must stay valid until the renderer has copied them (the end of `addCommand`).
  void submit(Renderer* renderer, float globalZOrder, Texture2D* texture,
              GLProgramState* programState, const BlendFunc& blendFunc, const V3F_C4B_T2F* vertices,
              size_t quads);

 private:
  std::vector<unsigned short> _indices;
  std::vector<TrianglesCommand> _commands;
};

}  // namespace gale
