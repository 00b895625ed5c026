#include "kits/spine/IkConstraint.h"

#include <cmath>
#include <initializer_list>

#include "engine/base/Log.h"
#include "kits/spine/Skeleton.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegRad = kPi / 180.0f;
constexpr float kRadDeg = 180.0f / kPi;
// Lengths and scales below this bend nothing.
constexpr float kTiny = 0.00001f;

float wrapDegrees(float degrees) {
  degrees = std::fmod(degrees, 360.0f);
  if (degrees > 180)
    degrees -= 360;
  else if (degrees < -180)
    degrees += 360;
  return degrees;
}

// One turn at most: the blended difference of a two-bone solve is never wrapped further.
float wrapOnce(float degrees) {
  if (degrees > 180) return degrees - 360;
  if (degrees < -180) return degrees + 360;
  return degrees;
}

bool allFinite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Maps a skeleton-space point into the frame `bone`'s local values are in.
struct Frame {
  float a, b, c, d, x, y, inverseDet;
  explicit Frame(const spBone* bone) {
    spBone_getParentFrame(bone, &a, &b, &c, &d, &x, &y);
    const float det = a * d - b * c;
    inverseDet = det != 0 ? 1 / det : 0;
  }
  bool invertible() const { return inverseDet != 0 && std::isfinite(inverseDet); }
  void toLocal(float worldX, float worldY, float* localX, float* localY) const {
    const float dx = worldX - x, dy = worldY - y;
    *localX = (dx * d - dy * b) * inverseDet;
    *localY = (dy * a - dx * c) * inverseDet;
  }
};

// The two angles (radians, in the parent's parent frame) of a two-bone solve.
struct Bend {
  float parent, child;
};

// A parent scaled alike on both axes: the child's tip runs on a circle about the joint.
// Without a length to work with (cosine's denominator 0) the chain is straight, or folded when
// the target is nearer than the joint, as the limit of the same formula.
Bend solveUniform(float tx, float ty, float l1, float l2, float bend) {
  const float dd = tx * tx + ty * ty;
  const float numerator = dd - l1 * l1 - l2 * l2, denominator = 2 * l1 * l2;
  float cosine;
  if (denominator > kTiny * kTiny)
    cosine = numerator / denominator;
  else
    cosine = numerator < 0 ? -1.0f : 1.0f;
  cosine = cosine < -1 ? -1 : (cosine > 1 ? 1 : cosine);
  const float child = std::acos(cosine) * bend;
  const float parent =
      std::atan2(ty, tx) - std::atan2(l2 * std::sin(child), l1 + l2 * std::cos(child));
  return {parent, child};
}

// A parent scaled (a, b) = (sx * l2, sy * l2) on its axes: the tip runs on the ellipse
// (l1 + a cos q, b sin q). Reachable: the point of the ellipse at the target's distance whose
// x is smallest in magnitude; else the ellipse point nearest or farthest from the parent.
Bend solveNonUniform(float tx, float ty, float l1, float l2, float sx, float sy, float bend) {
  const float dd = tx * tx + ty * ty, ta = std::atan2(ty, tx);
  const float a = sx * l2, b = sy * l2, aa = a * a, bb = b * b;
  const float c0 = bb * l1 * l1 + aa * dd - aa * bb, c1 = -2 * bb * l1, c2 = bb - aa;
  const float discriminant = c1 * c1 - 4 * c2 * c0;
  if (discriminant >= 0) {
    // The stable form of the quadratic's roots.
    float q = std::sqrt(discriminant);
    if (c1 < 0) q = -q;
    q = -(c1 + q) / 2;
    const float r0 = q / c2, r1 = c0 / q;
    const float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
    if (r * r <= dd) {
      const float y = std::sqrt(dd - r * r) * bend;
      return {ta - std::atan2(y, r), std::atan2(y / sy, (r - l1) / sx)};
    }
  }
  float minAngle = kPi, minX = l1 - a, minDist = minX * minX, minY = 0;
  float maxAngle = 0, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0;
  const float extreme = -a * l1 / (aa - bb);
  if (extreme >= -1 && extreme <= 1) {
    const float angle = std::acos(extreme);
    const float x = a * std::cos(angle) + l1, y = b * std::sin(angle);
    const float dist = x * x + y * y;
    if (dist < minDist) minAngle = angle, minDist = dist, minX = x, minY = y;
    if (dist > maxDist) maxAngle = angle, maxDist = dist, maxX = x, maxY = y;
  }
  if (dd <= (minDist + maxDist) / 2) return {ta - std::atan2(minY * bend, minX), minAngle * bend};
  return {ta - std::atan2(maxY * bend, maxX), maxAngle * bend};
}

const char* problemText(int problem) {
  switch (problem) {
    case SP_IK_NOT_FINITE:
      return "a bone or the target has an infinite or undefined value; the bones keep their pose";
    case SP_IK_ZERO_SCALE:
      return "a bone is scaled to nothing; the chain is pointed at the target, not bent";
    case SP_IK_ZERO_LENGTH:
      return "a bone has no length; the chain is pointed at the target, not bent";
    default:
      return "the target is on the parent bone's origin; it gives no direction";
  }
}

}  // namespace

int spIkConstraint_apply1(spBone* bone, float targetX, float targetY, float alpha) {
  if (!bone->appliedValid) spBone_updateAppliedTransform(bone);
  const Frame frame(bone);
  if (!allFinite({targetX, targetY, frame.a, frame.b, frame.c, frame.d, frame.x, frame.y, bone->ax,
                  bone->ay, bone->arotation, bone->ashearX}))
    return SP_IK_NOT_FINITE;
  float tx, ty;
  frame.toLocal(targetX, targetY, &tx, &ty);
  tx -= bone->ax, ty -= bone->ay;
  float rotationIK = std::atan2(ty, tx) * kRadDeg - bone->ashearX - bone->arotation;
  if (bone->ascaleX < 0) rotationIK += 180;
  rotationIK = wrapDegrees(rotationIK);
  spBone_updateWorldTransformWith(bone, bone->ax, bone->ay, bone->arotation + rotationIK * alpha,
                                  bone->ascaleX, bone->ascaleY, bone->ashearX, bone->ashearY);
  return frame.invertible() ? SP_IK_SOLVED : SP_IK_ZERO_SCALE;
}

int spIkConstraint_apply2(spBone* parent, spBone* child, float targetX, float targetY,
                          int bendDirection, float alpha) {
  if (alpha == 0) {
    spBone_updateWorldTransform(child);
    return SP_IK_SOLVED;
  }
  if (!parent->appliedValid) spBone_updateAppliedTransform(parent);
  if (!child->appliedValid) spBone_updateAppliedTransform(child);
  const Frame frame(parent);
  if (!allFinite({targetX,
                  targetY,
                  alpha,
                  frame.a,
                  frame.b,
                  frame.c,
                  frame.d,
                  frame.x,
                  frame.y,
                  parent->a,
                  parent->b,
                  parent->c,
                  parent->d,
                  parent->worldX,
                  parent->worldY,
                  parent->ax,
                  parent->ay,
                  parent->arotation,
                  parent->ascaleX,
                  parent->ascaleY,
                  child->ax,
                  child->ay,
                  child->arotation,
                  child->ascaleX,
                  child->ashearX,
                  child->data->length})) {
    spBone_updateWorldTransform(child);
    return SP_IK_NOT_FINITE;
  }
  int problem = SP_IK_SOLVED;
  const float bend = bendDirection > 0 ? 1.0f : -1.0f;
  // Reflections: solve with positive scales, then turn the results back.
  float psx = parent->ascaleX, psy = parent->ascaleY, csx = child->ascaleX;
  float parentOffset = 0, childOffset = 0, sign = 1;
  if (psx < 0) psx = -psx, parentOffset = 180, sign = -1;
  if (psy < 0) psy = -psy, sign = -sign;
  if (csx < 0) csx = -csx, childOffset = 180;
  // A non-uniform parent keeps the joint on its x axis.
  const bool uniform = std::fabs(psx - psy) <= 0.0001f;
  const float cx = child->ax, cy = uniform ? child->ay : 0;

  float tx, ty, jx, jy;
  frame.toLocal(targetX, targetY, &tx, &ty);
  frame.toLocal(parent->a * cx + parent->b * cy + parent->worldX,
                parent->c * cx + parent->d * cy + parent->worldY, &jx, &jy);
  tx -= parent->ax, ty -= parent->ay, jx -= parent->ax, jy -= parent->ay;
  const float l1 = std::sqrt(jx * jx + jy * jy), l2 = child->data->length * csx;

  if (!frame.invertible() || psx < kTiny || psy < kTiny || csx < kTiny)
    problem |= SP_IK_ZERO_SCALE;
  else if (l1 < kTiny || l2 < kTiny)
    problem |= SP_IK_ZERO_LENGTH;
  if (tx * tx + ty * ty < kTiny * kTiny) problem |= SP_IK_TARGET_AT_ORIGIN;

  Bend solved;
  if (problem & SP_IK_ZERO_SCALE)
    solved = solveUniform(tx, ty, l1, 0, bend);
  else if (uniform || (problem & SP_IK_ZERO_LENGTH))
    solved = solveUniform(tx, ty, l1, l2 * psx, bend);
  else
    solved = solveNonUniform(tx, ty, l1, l2, psx, psy, bend);
  if (!allFinite({solved.parent, solved.child})) {  // values too large for the arithmetic
    spBone_updateWorldTransform(child);
    return SP_IK_NOT_FINITE;
  }

  // The child's offset from the parent's axis turns both results.
  const float offset = std::atan2(cy, cx) * sign;
  const float parentRotation =
      parent->arotation +
      alpha * wrapOnce((solved.parent - offset) * kRadDeg + parentOffset - parent->arotation);
  spBone_updateWorldTransformWith(parent, parent->ax, parent->ay, parentRotation, parent->ascaleX,
                                  parent->ascaleY, 0, 0);
  const float childRotation =
      child->arotation +
      alpha * wrapOnce(((solved.child + offset) * kRadDeg - child->ashearX) * sign + childOffset -
                       child->arotation);
  spBone_updateWorldTransformWith(child, cx, cy, childRotation, child->ascaleX, child->ascaleY,
                                  child->ashearX, child->ashearY);
  return problem;
}

void spIkConstraint_apply(spIkConstraint* self) {
  const spBone* target = self->target;
  int problem = SP_IK_SOLVED;
  if (self->bonesCount == 1)
    problem = spIkConstraint_apply1(self->bones[0], target->worldX, target->worldY, self->mix);
  else if (self->bonesCount == 2)
    problem = spIkConstraint_apply2(self->bones[0], self->bones[1], target->worldX, target->worldY,
                                    self->bendDirection, self->mix);
  spIkConstraintData* data = self->data;
  const int fresh = problem & ~data->reportedProblems;
  if (fresh == 0) return;
  data->reportedProblems |= fresh;
  for (int kind = 1; kind <= SP_IK_TARGET_AT_ORIGIN; kind <<= 1)
    if (fresh & kind) gale::log("Spine: IK constraint %s: %s", data->name, problemText(kind));
}
