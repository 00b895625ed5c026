/*
 * Places a chain of bones along the target's path attachment. The apply function turns bone
 * lengths and spacing into gaps, computeWorldPositions walks the path by those gaps and writes an
 * (x, y, direction) triple per sample, and a last loop blends the bones toward the samples by the
 * translate and rotate mixes. The vectors in the constraint are working storage refilled on the
 * way, so the gaps must be ready before the path is sampled. Bones are changed in world space
 * directly, which leaves their applied local values stale.
 */
#include "kits/spine/PathConstraint.h"

#include <cmath>

#include "kits/spine/Skeleton.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegRad = kPi / 180.0f;
constexpr float kEpsilon = 0.00001f;

// Takes off or adds one turn at most, so the input must lie within three pi of zero to land within
// pi. 1.5 pi becomes -0.5 pi, and a partial mix then turns the short way.
float wrapRadians(float r) {
  if (r > kPi) return r - 2 * kPi;
  if (r < -kPi) return r + 2 * kPi;
  return r;
}

// One cubic segment of the path: start, two handles, end (x, y pairs).
struct Curve {
  float p[8];
  void at(float t, float& x, float& y) const {
    const float u = 1 - t, uuu = u * u * u, uut3 = 3 * u * u * t, utt3 = 3 * u * t * t,
                ttt = t * t * t;
    x = p[0] * uuu + p[2] * uut3 + p[4] * utt3 + p[6] * ttt;
    y = p[1] * uuu + p[3] * uut3 + p[5] * utt3 + p[7] * ttt;
  }
  // Length of the chords between `pieces` + 1 evenly spaced points.
  float chordLength(int pieces, float* cumulative) const {
    float total = 0, px = p[0], py = p[1];
    for (int i = 1; i <= pieces; ++i) {
      float x, y;
      at(static_cast<float>(i) / static_cast<float>(pieces), x, y);
      total += std::sqrt((x - px) * (x - px) + (y - py) * (y - py));
      // Entry i - 1 holds the length up to point i; the zero at the start is not stored, so
      // fractionIn supplies it for index 0.
      if (cumulative != nullptr) cumulative[i - 1] = total;
      px = x, py = y;
    }
    return total;
  }
};

// Curve `index` of the path's world vertices (in-handle, knot, out-handle per knot); the last
// curve of a closed path returns to the first knot.
Curve curveOf(const std::vector<float>& world, int index) {
  Curve c;
  const size_t n = world.size();
  // Skips the first in-handle, two floats. With three knots (18 floats) curve 2 reads 14 to 17,
  // then wraps to 0 to 3: the first in-handle and the first knot.
  for (int k = 0; k < 8; ++k) c.p[k] = world[(static_cast<size_t>(index) * 6 + 2 + k) % n];
  return c;
}

// The point `t` of the curve into out[0..1], its direction into out[2] when asked.
void addCurvePosition(float t, const Curve& c, float* out, bool tangent) {
  // At t = 0 the difference taken below vanishes and gives no direction. NaN comes from 0 / 0 in a
  // span without length, and needs its own test because it fails every comparison.
  if (t < kEpsilon || std::isnan(t)) t = kEpsilon;
  float x, y;
  c.at(t, x, y);
  out[0] = x, out[1] = y;
  out[2] = 0;
  if (tangent) {
    // B(t) minus the quadratic on the first three points is parallel to B'(t).
    const float u = 1 - t, uu = u * u, ut2 = 2 * u * t, tt = t * t;
    out[2] = std::atan2(y - (c.p[1] * uu + c.p[3] * ut2 + c.p[5] * tt),
                        x - (c.p[0] * uu + c.p[2] * ut2 + c.p[4] * tt));
  }
}

// Past an end of an open path: `p` from (baseX, baseY) in the direction from (fromX, fromY)
// to (toX, toY).
void addLinePosition(float p, float fromX, float fromY, float toX, float toY, float baseX,
                     float baseY, float* out) {
  const float r = std::atan2(toY - fromY, toX - fromX);
  out[0] = baseX + p * std::cos(r);
  out[1] = baseY + p * std::sin(r);
  out[2] = r;
}

// The first index whose cumulative length reaches `p` (from `start`), at most `last`.
int findSpan(const float* cumulative, int start, int last, float p) {
  // Resuming at `start` is right only while `p` does not fall between calls. Stopping at `last`
  // keeps a `p` rounded past the total inside the table.
  int i = start;
  while (i < last && p > cumulative[i]) ++i;
  return i;
}

float fractionIn(const float* cumulative, int i, float p) {
  const float prev = i == 0 ? 0 : cumulative[i - 1];
  // With totals {10, 30}, index 1 and p = 15 this gives (15 - 10) / 20 = 0.25.
  return (p - prev) / (cumulative[i] - prev);
}

// Samples (x, y, direction) along the path for the spaces, into self->positions.
void computeWorldPositions(spPathConstraint* self, const spPathAttachment* path, int samples,
                           bool tangents) {
  const spPathConstraintData* d = self->data;
  std::vector<float>& world = self->world;
  std::vector<float>& out = self->positions;
  std::vector<float>& spaces = self->spaces;
  // The two extra floats serve tangent mode, which has one sample per bone while the last bone
  // still reads the x and y after its own. Two bones read up to index 7 of 8.
  out.assign(static_cast<size_t>(samples) * 3 + 2, 0);
  world.resize(static_cast<size_t>(path->worldVerticesLength));
  spVertexAttachment_computeWorldVertices(path, self->target, world.data());
  const bool closed = path->closed != 0;
  const int knots = path->worldVerticesLength / 6;
  const int curveCount = closed ? knots : knots - 1;
  if (curveCount < 1) return;
  const int n = path->worldVerticesLength;

  std::vector<float>& curves = self->curves;
  float pathLength;
  if (path->constantSpeed) {
    curves.resize(static_cast<size_t>(curveCount));
    pathLength = 0;
    for (int i = 0; i < curveCount; ++i) {
      // Measured on the posed vertices, so the table follows a deformed path; the other branch
      // takes the attachment's stored running totals as they are.
      pathLength += curveOf(world, i).chordLength(4, nullptr);
      curves[static_cast<size_t>(i)] = pathLength;
    }
  } else {
    curves.assign(path->lengths, path->lengths + curveCount);
    pathLength = curves[static_cast<size_t>(curveCount - 1)];
  }

  float position = self->position;
  if (d->positionMode == SP_POSITION_MODE_PERCENT) position *= pathLength;
  // Scales the constraint's own gaps in place, so the apply function later tests the scaled
  // values. Entry 0 is left out because it stays zero.
  if (d->spacingMode == SP_SPACING_MODE_PERCENT)
    for (int i = 1; i < samples; ++i) spaces[static_cast<size_t>(i)] *= pathLength;

  self->segments.resize(10);
  float* segments = self->segments.data();
  int curve = 0, prevCurve = -1, segment = 0;
  Curve current{};
  for (int i = 0; i < samples; ++i) {
    float* o = out.data() + i * 3;
    const float space = spaces[static_cast<size_t>(i)];
    position += space;
    float p = position;
    if (closed) {
      // fmod keeps the sign: -30 on a path of 100 stays -30 and becomes 70 below. The curve search
      // restarts at 0 because wrapping can bring `p` back to the start.
      p = std::fmod(p, pathLength);
      if (p < 0) p += pathLength;
      curve = 0;
    } else if (p < 0) {
      // `p` is negative here, so the point lies behind the first knot, on the line through its
      // out-handle.
      addLinePosition(p, world[2], world[3], world[4], world[5], world[2], world[3], o);
      continue;
    } else if (p > pathLength) {
      addLinePosition(p - pathLength, world[static_cast<size_t>(n - 6)],
                      world[static_cast<size_t>(n - 5)], world[static_cast<size_t>(n - 4)],
                      world[static_cast<size_t>(n - 3)], world[static_cast<size_t>(n - 4)],
                      world[static_cast<size_t>(n - 3)], o);
      continue;
    }
    // Open paths carry on from the previous sample's curve (positions only grow).
    curve = findSpan(curves.data(), curve, curveCount - 1, p);
    p = fractionIn(curves.data(), curve, p);
    if (curve != prevCurve) {
      prevCurve = curve;
      current = curveOf(world, curve);
      if (path->constantSpeed) current.chordLength(10, segments);
      segment = 0;
    }
    if (path->constantSpeed) {
      // Arc length within the curve, from ten chords.
      p *= segments[9];
      segment = findSpan(segments, segment, 9, p);
      p = (static_cast<float>(segment) + fractionIn(segments, segment, p)) * 0.1f;
    }
    // A zero gap puts two samples on one point, where no chord gives a direction, so the tangent
    // is stored for the bone to use instead.
    addCurvePosition(p, current, o, tangents || (i > 0 && space < kEpsilon));
  }
}

}  // namespace

void spPathConstraint_apply(spPathConstraint* self) {
  const spAttachment* attachment = self->target->attachment;
  if (attachment == nullptr || attachment->type != SP_ATTACHMENT_PATH) return;
  const float rotateMix = self->rotateMix, translateMix = self->translateMix;
  // Written as negations so that NaN mixes also leave the bones alone.
  if (!(rotateMix > 0) && !(translateMix > 0)) return;
  const auto* path = static_cast<const spPathAttachment*>(attachment);
  if (path->worldVerticesLength < 6) return;
  const spPathConstraintData* d = self->data;
  const bool lengthSpacing = d->spacingMode == SP_SPACING_MODE_LENGTH;
  const bool tangents = d->rotateMode == SP_ROTATE_MODE_TANGENT;
  const bool scale = d->rotateMode == SP_ROTATE_MODE_CHAIN_SCALE;
  const int boneCount = self->bonesCount;
  // Outside tangent mode each bone points at the next sample, so the last bone needs one more.
  const int samples = tangents ? boneCount : boneCount + 1;
  self->spaces.assign(static_cast<size_t>(samples), 0);
  self->lengths.assign(static_cast<size_t>(boneCount), 0);
  float* spaces = self->spaces.data();
  float* lengths = self->lengths.data();
  const float spacing = self->spacing;
  for (int i = 0; i < samples - 1; ++i) {
    if (scale || lengthSpacing) {
      const spBone* bone = self->bones[i];
      const float setupLength = bone->data->length;
      // Also keeps the division by setupLength below from dividing by zero.
      if (setupLength < kEpsilon) continue;  // zero space (and no length to scale)
      const float x = setupLength * bone->a, y = setupLength * bone->c;
      const float length = std::sqrt(x * x + y * y);
      if (scale) lengths[i] = length;
      // Gaps grow with the bone's world scale. A setup length of 50 posed at 100 with spacing 10
      // gives 60 * 100 / 50 = 120 in length mode, else 10 * 100 / 50 = 20.
      spaces[i + 1] = (lengthSpacing ? setupLength + spacing : spacing) * length / setupLength;
    } else {
      spaces[i + 1] = spacing;
    }
  }
  computeWorldPositions(self, path, samples, tangents);
  // Fetched only after sampling, since filling the vector may move its storage.
  const float* positions = self->positions.data();
  float boneX = positions[0], boneY = positions[1];
  float offsetRotation = d->offsetRotation;
  bool tip;
  if (offsetRotation == 0) {
    tip = d->rotateMode == SP_ROTATE_MODE_CHAIN;
  } else {
    tip = false;
    const spBone* p = self->target->bone;
    // Converts to radians, and reverses the turn when the target's bone is mirrored (determinant
    // not above zero).
    offsetRotation *= p->a * p->d - p->b * p->c > 0 ? kDegRad : -kDegRad;
  }
  for (int i = 0, p = 3; i < boneCount; ++i, p += 3) {
    spBone* bone = self->bones[i];
    bone->worldX += (boneX - bone->worldX) * translateMix;
    bone->worldY += (boneY - bone->worldY) * translateMix;
    const float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
    if (scale) {
      const float length = lengths[i];
      if (length >= kEpsilon) {
        // Length 50, next sample 75 away and mix 0.5 give (1.5 - 1) * 0.5 + 1 = 1.25. Only a and
        // c, the bone's x axis, are stretched, so its width is kept.
        const float s = (std::sqrt(dx * dx + dy * dy) / length - 1) * rotateMix + 1;
        bone->a *= s;
        bone->c *= s;
      }
    }
    boneX = x, boneY = y;
    if (rotateMix > 0) {
      const float a = bone->a, c = bone->c;
      float r;
      if (tangents)
        r = positions[p - 1];
      else if (spaces[i + 1] < kEpsilon)
        r = positions[p + 2];
      else
        r = std::atan2(dy, dx);
      r -= std::atan2(c, a);
      if (tip) {
        const float cosr = std::cos(r), sinr = std::sin(r), length = bone->data->length;
        // Starts the next bone at this bone's turned tip instead of at the sample, by the mix.
        // From 0 with dx = 40 and a tip 50 away, mix 1 gives 40 + (50 - 40) = 50, mix 0.5 gives
        // 45.
        boneX += (length * (cosr * a - sinr * c) - dx) * rotateMix;
        boneY += (length * (sinr * a + cosr * c) - dy) * rotateMix;
      } else {
        r += offsetRotation;
      }
      spBone_rotateWorld(bone, wrapRadians(r) * rotateMix);
    }
    // The world values no longer match the applied local ones; code that needs those, such as the
    // IK solve, recomputes them when this is 0.
    bone->appliedValid = 0;
  }
}
