/*
 * Cuts a list of triangles down to the parts inside a clipping polygon. clipStart places the
 * polygon in skeleton space and splits it once into clockwise convex pieces, and clipTriangles
 * cuts each triangle against them until clipEnd drops them. One triangle can leave a fragment in
 * several pieces, and each fragment is appended to the output vectors as a fan. The next
 * clipTriangles call empties those vectors, so their contents must be used before it. The side
 * tests rest on clockwise winding with y up.
 */
#include "kits/spine/SkeletonClipping.h"

#include <algorithm>
#include <cmath>

namespace {

// Twice the signed area of a, b, c: positive when c lies left of the line from a to b, zero when
// on it. (0,0), (1,0), (0,1) gives 1.
float cross(float ax, float ay, float bx, float by, float cx, float cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Clockwise with y up: the signed area is negative.
bool isClockwise(const std::vector<float>& p) {
  double area = 0;
  const size_t n = p.size();
  for (size_t i = 0; i < n; i += 2) {
    const size_t j = (i + 2) % n;
    area += static_cast<double>(p[i]) * p[j + 1] - static_cast<double>(p[j]) * p[i + 1];
  }
  return area < 0;
}

void makeClockwise(std::vector<float>& p) {
  if (isClockwise(p)) return;
  const size_t n = p.size() / 2;
  for (size_t i = 0; i < n / 2; ++i) {
    std::swap(p[i * 2], p[(n - 1 - i) * 2]);
    std::swap(p[i * 2 + 1], p[(n - 1 - i) * 2 + 1]);
  }
}

bool inTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
  // Clockwise triangle: inside is on the right of (or on) every edge.
  return cross(ax, ay, bx, by, px, py) <= 0 && cross(bx, by, cx, cy, px, py) <= 0 &&
         cross(cx, cy, ax, ay, px, py) <= 0;
}

// Whether the closed polygon (x, y pairs) turns the same (clockwise) way at every corner.
bool isConvex(const std::vector<float>& p) {
  const size_t n = p.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t a = i, b = (i + 1) % n, c = (i + 2) % n;
    // Flat corners give zero and pass, so a joined piece may have a corner on a straight edge.
    if (cross(p[a * 2], p[a * 2 + 1], p[b * 2], p[b * 2 + 1], p[c * 2], p[c * 2 + 1]) > 0)
      return false;
  }
  return true;
}

// Keeps the part of `input` (a convex polygon) inside the clockwise convex `piece`.
void clipToPiece(const std::vector<float>& piece, std::vector<float>& input,
                 std::vector<float>& output) {
  // Each pass cuts what the last one left by one more edge. The result ends up in `input`;
  // `output` is scratch space.
  const size_t n = piece.size() / 2;
  for (size_t e = 0; e < n && !input.empty(); ++e) {
    const float x1 = piece[e * 2], y1 = piece[e * 2 + 1];
    const float x2 = piece[(e + 1) % n * 2], y2 = piece[(e + 1) % n * 2 + 1];
    output.clear();
    const size_t m = input.size() / 2;
    for (size_t i = 0; i < m; ++i) {
      const float ax = input[i * 2], ay = input[i * 2 + 1];
      const float bx = input[(i + 1) % m * 2], by = input[(i + 1) % m * 2 + 1];
      const float sa = cross(x1, y1, x2, y2, ax, ay), sb = cross(x1, y1, x2, y2, bx, by);
      const bool aIn = sa <= 0, bIn = sb <= 0;
      if (aIn) output.insert(output.end(), {ax, ay});
      if (aIn != bIn) {
        // The corners lie on different sides, so the divisor is not zero: sa = -1 and sb = 3 give
        // t = 0.25. A corner exactly on the edge with its next neighbour outside gives t = 0 and
        // is added twice, which can later make a fan triangle without area.
        const float t = sa / (sa - sb);
        output.insert(output.end(), {ax + (bx - ax) * t, ay + (by - ay) * t});
      }
    }
    input.swap(output);
  }
}

}  // namespace

namespace spine {

// Taken by value because the winding may be reversed. n corners give n - 2 triangles, which are
// then joined where possible: a unit square gives two triangles and ends as one piece of four
// corners.
std::vector<std::vector<float>> SkeletonClipping::convexPieces(std::vector<float> polygon) {
  std::vector<std::vector<float>> pieces;
  if (polygon.size() < 6) return pieces;
  makeClockwise(polygon);
  // Ear clipping: a convex corner whose triangle holds no other corner is cut off.
  std::vector<size_t> left(polygon.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = i;
  auto px = [&](size_t k) { return polygon[left[k] * 2]; };
  auto py = [&](size_t k) { return polygon[left[k] * 2 + 1]; };
  std::vector<std::vector<float>> triangles;
  while (left.size() > 3) {
    const size_t n = left.size();
    size_t cut = n;
    // Stays 0 if no corner is convex, so the fallback below still has a corner to cut.
    size_t lastConvex = 0;
    for (size_t i = 0; i < n && cut == n; ++i) {
      const size_t a = (i + n - 1) % n, c = (i + 1) % n;
      if (cross(px(a), py(a), px(i), py(i), px(c), py(c)) >= 0) continue;  // reflex or flat
      lastConvex = i;
      bool ear = true;
      for (size_t k = 0; k < n && ear; ++k) {
        // Skipped by index, not position: another corner at the same place as one of these counts
        // as inside and blocks the ear.
        if (k == a || k == i || k == c) continue;
        if (inTriangle(px(k), py(k), px(a), py(a), px(i), py(i), px(c), py(c))) ear = false;
      }
      if (ear) cut = i;
    }
    if (cut == n) cut = lastConvex;  // degenerate: cut something so the loop ends
    const size_t a = (cut + n - 1) % n, c = (cut + 1) % n;
    triangles.push_back({px(a), py(a), px(cut), py(cut), px(c), py(c)});
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  triangles.push_back({px(0), py(0), px(1), py(1), px(2), py(2)});
  // Triangles that share an edge with the piece before join it while it stays convex.
  for (std::vector<float>& t : triangles) {
    if (!pieces.empty()) {
      std::vector<float>& piece = pieces.back();
      const size_t n = piece.size() / 2;
      bool merged = false;
      for (size_t e = 0; e < n && !merged; ++e) {
        const float x1 = piece[e * 2], y1 = piece[e * 2 + 1];
        const float x2 = piece[(e + 1) % n * 2], y2 = piece[(e + 1) % n * 2 + 1];
        for (int k = 0; k < 3 && !merged; ++k) {
          // The triangle runs the shared edge the other way: x2 -> x1, then its third corner.
          const int k2 = (k + 1) % 3, k3 = (k + 2) % 3;
          // Exact comparison works because both sides are copies of the same polygon corners.
          if (t[k * 2] != x2 || t[k * 2 + 1] != y2 || t[k2 * 2] != x1 || t[k2 * 2 + 1] != y1)
            continue;
          std::vector<float> joined(piece.begin(), piece.begin() + (e + 1) * 2);
          joined.insert(joined.end(), {t[k3 * 2], t[k3 * 2 + 1]});
          joined.insert(joined.end(), piece.begin() + (e + 1) * 2, piece.end());
          if (isConvex(joined)) {
            piece.swap(joined);
            merged = true;
          }
        }
      }
      if (merged) continue;
    }
    pieces.push_back(t);
  }
  return pieces;
}

void SkeletonClipping::clipStart(const spSlot* slot, const spClippingAttachment* clip) {
  if (_clip != nullptr) return;
  const int n = clip->worldVerticesLength;
  if (n < 6) return;
  _world.resize(static_cast<size_t>(n));
  spVertexAttachment_computeWorldVertices(clip, slot, _world.data());
  _pieces = convexPieces(_world);
  // Set last, so isClipping() is true only with at least one piece. The pointer is borrowed and
  // clipEnd reads through it, so the attachment must outlive the clip.
  if (!_pieces.empty()) _clip = clip;
}

void SkeletonClipping::clipEnd(const spSlot* slot) {
  if (_clip != nullptr && _clip->endSlot == slot->data) clipEnd();
}

void SkeletonClipping::clipEnd() {
  _clip = nullptr;
  _pieces.clear();
}

void SkeletonClipping::clipTriangles(const float* vertices, const float* uvs,
                                     const unsigned short* triangles, int indexCount) {
  _vertices.clear();
  _uvs.clear();
  _triangles.clear();
  for (int i = 0; i + 2 < indexCount; i += 3) {
    const int i1 = triangles[i] * 2, i2 = triangles[i + 1] * 2, i3 = triangles[i + 2] * 2;
    const float x1 = vertices[i1], y1 = vertices[i1 + 1];
    const float x2 = vertices[i2], y2 = vertices[i2 + 1];
    const float x3 = vertices[i3], y3 = vertices[i3 + 1];
    const float u1 = uvs[i1], v1 = uvs[i1 + 1], u2 = uvs[i2], v2 = uvs[i2 + 1];
    const float u3 = uvs[i3], v3 = uvs[i3 + 1];
    // Twice the triangle's signed area; either winding works. For a triangle without area inv is
    // 0, so a and b become 0, c becomes 1 and new points take the third corner's UV.
    const float det = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
    const float inv = det != 0 ? 1 / det : 0;
    for (const std::vector<float>& piece : _pieces) {
      _input.assign({x1, y1, x2, y2, x3, y3});
      clipToPiece(piece, _input, _output);
      const size_t m = _input.size() / 2;
      if (m < 3) continue;  // wholly outside this piece
      // Inside corners are copied unchanged and in order, so exact equality shows that nothing was
      // cut off.
      const bool whole = m == 3 && _input[0] == x1 && _input[1] == y1 && _input[2] == x2 &&
                         _input[3] == y2 && _input[4] == x3 && _input[5] == y3;
      // Returning here drops the rest of the list but keeps the fragments already added.
      if (_vertices.size() / 2 + m > 65535) return;  // the batch's index limit
      const auto base = static_cast<unsigned short>(_vertices.size() / 2);
      for (size_t k = 0; k < m; ++k) {
        const float x = _input[k * 2], y = _input[k * 2 + 1];
        // Barycentric weights of the point in the original triangle give its UV.
        const float a = ((y2 - y3) * (x - x3) + (x3 - x2) * (y - y3)) * inv;
        const float b = ((y3 - y1) * (x - x3) + (x1 - x3) * (y - y3)) * inv;
        const float c = 1 - a - b;
        _vertices.insert(_vertices.end(), {x, y});
        _uvs.insert(_uvs.end(), {u1 * a + u2 * b + u3 * c, v1 * a + v2 * b + v3 * c});
      }
      // A fragment is convex, so a fan from its first corner covers it: five corners give (0,1,2),
      // (0,2,3) and (0,3,4), each plus base.
      for (size_t k = 1; k + 1 < m; ++k)
        _triangles.insert(_triangles.end(), {base, static_cast<unsigned short>(base + k),
                                             static_cast<unsigned short>(base + k + 1)});
      if (whole) break;  // inside one piece: no other piece can add to it
    }
  }
}

}  // namespace spine
