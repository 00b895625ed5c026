#pragma once

// Clipping of a skeleton's drawing to a clipping attachment's polygon (possibly concave): the
// polygon is cut into convex pieces once per clip, and each triangle drawn while the clip lasts
// is cut exactly against them, new corners taking UVs from where they fall in the triangle.
#include <vector>

#include "kits/spine/Skeleton.h"

namespace spine {

class SkeletonClipping {
 public:
  // Starts clipping at the slot of `clip` unless a clip is already under way.
  void clipStart(const spSlot* slot, const spClippingAttachment* clip);
  // Ends the clip when `slot` is its end slot (the end slot is itself clipped). The renderer
  // calls it after each slot showing a region or mesh; a clip whose end slot never comes lasts
  // to the end of the draw order.
  void clipEnd(const spSlot* slot);
  void clipEnd();
  bool isClipping() const { return _clip != nullptr; }

  // Clips triangles (`indexCount` indices into x, y pairs `vertices` and their `uvs`). The
  // result: vertices(), uvs() (pairs) and triangles().
  void clipTriangles(const float* vertices, const float* uvs, const unsigned short* triangles,
                     int indexCount);
  const std::vector<float>& vertices() const { return _vertices; }
  const std::vector<float>& uvs() const { return _uvs; }
  const std::vector<unsigned short>& triangles() const { return _triangles; }

  // Convex pieces (clockwise with y up, x, y pairs) covering the polygon; exposed for tests.
  static std::vector<std::vector<float>> convexPieces(std::vector<float> polygon);

 private:
  const spClippingAttachment* _clip = nullptr;
  std::vector<std::vector<float>> _pieces;
  std::vector<float> _world, _input, _output, _vertices, _uvs;
  std::vector<unsigned short> _triangles;
};

}  // namespace spine
