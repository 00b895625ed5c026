/*
 * Turns quads into world-space vertices and cuts them into commands small enough for 16-bit
 * indices. Every command shares one index list, because each starts its own vertices at 0.
 */
#include "engine/renderer/QuadCommands.h"

#include <algorithm>

#include "engine/renderer/Renderer.h"

namespace gale {

void QuadCommands::transformQuads(const Mat4& transform, const V3F_C4B_T2F_Quad* quads,
                                  size_t count, V3F_C4B_T2F* out) {
  const float* m = transform.m;
  // Steps through the quads as one flat vertex array, which relies on `tl` coming first and the
  // four vertices lying back to back.
  const V3F_C4B_T2F* in = &quads->tl;
  for (size_t i = 0; i < count * 4; ++i) {
    const Vec3& p = in[i].vertices;
    out[i].vertices = Vec3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                           m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                           m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
    out[i].colors = in[i].colors;
    out[i].texCoords = in[i].texCoords;
  }
}

void QuadCommands::submit(Renderer* renderer, float globalZOrder, Texture2D* texture,
                          GLProgramState* programState, const BlendFunc& blendFunc,
                          const V3F_C4B_T2F* vertices, size_t quads) {
  if (quads == 0 || vertices == nullptr) return;
  const size_t chunk = std::min(quads, kQuadsPerCommand);
  // The list only grows, and just the missing quads are filled in. The last quad of a full chunk,
  // 16382, starts at vertex 65528, so its indices still fit.
  if (_indices.size() < chunk * 6) {
    const size_t from = _indices.size() / 6;
    _indices.resize(chunk * 6);
    for (size_t q = from; q < chunk; ++q) {
      for (size_t k = 0; k < 6; ++k) {
        _indices[q * 6 + k] = static_cast<unsigned short>(q * 4 + kQuadIndices[k]);
      }
    }
  }
  // Rounds up: 20000 quads give two commands, of 16383 and 3617.
  _commands.resize((quads + kQuadsPerCommand - 1) / kQuadsPerCommand);
  for (size_t c = 0; c < _commands.size(); ++c) {
    const size_t first = c * kQuadsPerCommand;
    const size_t n = std::min(kQuadsPerCommand, quads - first);
    _commands[c].init(
        globalZOrder, texture, programState, blendFunc,
        {vertices + first * 4, _indices.data(), static_cast<int>(n * 4), static_cast<int>(n * 6)});
    renderer->addCommand(&_commands[c]);
  }
}

}  // namespace gale
