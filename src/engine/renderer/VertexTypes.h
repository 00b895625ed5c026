#pragma once

#include "engine/base/Types.h"
#include "engine/math/Mat4.h"
#include "engine/math/Vec3.h"

namespace gale {

// A texture coordinate: u to the right, v down the image (v = 0 is the image's first row).
struct Tex2F {
  float u = 0.0f;
  float v = 0.0f;
};

// The vertex every triangles command submits: a world-space position, a colour and a texture
// coordinate, 24 bytes, in the layout the standard attributes read.
struct V3F_C4B_T2F {
  Vec3 vertices;
  Color4B colors;
  Tex2F texCoords;
};
static_assert(sizeof(V3F_C4B_T2F) == 24, "the renderer's vertex layout is 24 bytes");

// Four vertices of a rectangle: top left, bottom left, top right, bottom right.
struct V3F_C4B_T2F_Quad {
  V3F_C4B_T2F tl;
  V3F_C4B_T2F bl;
  V3F_C4B_T2F tr;
  V3F_C4B_T2F br;
};

// The two triangles of a quad, as indices into its four vertices.
inline constexpr unsigned short kQuadIndices[6] = {0, 1, 2, 3, 2, 1};

// The quad with its positions moved by `transform` (colours and texture coordinates kept).
inline V3F_C4B_T2F_Quad transformQuad(const Mat4& transform, const V3F_C4B_T2F_Quad& quad) {
  V3F_C4B_T2F_Quad out = quad;
  for (V3F_C4B_T2F* v : {&out.tl, &out.bl, &out.tr, &out.br})
    transform.transformPoint(&v->vertices);
  return out;
}

}  // namespace gale
