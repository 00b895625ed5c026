/*
 * Moves constrained bones toward a target bone's rotation, position, scale and shear, each
 * weighted by its own mix. spTransformConstraint_apply() chooses the path: applyWorld() edits the
 * bones' world matrices and marks their applied local values stale, while applyLocal() refreshes
 * stale local values, blends those and rebuilds the world matrix. On both paths, relative mode
 * applies the target's values on top of the bone's own, and absolute mode blends toward them. The
 * target's world transform has to be current beforehand.
 */
#include "kits/spine/TransformConstraint.h"

#include <cmath>

#include "kits/spine/Skeleton.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegRad = kPi / 180.0f;

// Corrects by one turn at most, which covers inputs within three half turns either way, such as a
// difference of two atan2 results: 1.5 pi becomes -0.5 pi.
float wrapRadians(float r) {
  if (r > kPi) return r - 2 * kPi;
  if (r < -kPi) return r + 2 * kPi;
  return r;
}

// Into [-180, 180).
float wrap180(float degrees) { return degrees - 360 * std::floor((degrees + 180) / 360); }

void applyWorld(spTransformConstraint* self) {
  const spTransformConstraintData* d = self->data;
  const spBone* t = self->target;
  const float ta = t->a, tb = t->b, tc = t->c, td = t->d;
  // A mirrored target has a negative determinant and turns the other way, so its offsets change
  // sign along with the conversion to radians: 90 degrees becomes pi/2 or -pi/2.
  const float reflect = ta * td - tb * tc > 0 ? kDegRad : -kDegRad;
  const float offsetRotation = d->offsetRotation * reflect;
  const float offsetShearY = d->offsetShearY * reflect;
  // The offset is given in the target's space: with a = d = 2, b = c = 0 and the target at
  // (100,50), an offset of (5,0) gives (110,50).
  const float px = ta * d->offsetX + tb * d->offsetY + t->worldX;
  const float py = tc * d->offsetX + td * d->offsetY + t->worldY;
  const float rotateMix = self->rotateMix, translateMix = self->translateMix;
  const float scaleMix = self->scaleMix, shearMix = self->shearMix;
  const bool relative = d->relative != 0;
  for (int i = 0; i < self->bonesCount; ++i) {
    spBone* bone = self->bones[i];
    bool modified = false;
    // In absolute mode only the remaining difference is turned: target at 90 degrees, bone at 30
    // and mix 0.5 turn the bone by 30, to 60. Rotation comes first, as scale and shear below read
    // the matrix it leaves.
    if (rotateMix != 0) {
      float r = std::atan2(tc, ta) + offsetRotation;
      if (!relative) r -= std::atan2(bone->c, bone->a);
      spBone_rotateWorld(bone, wrapRadians(r) * rotateMix);
      modified = true;
    }
    if (translateMix != 0) {
      // For bone x 10, px 30 and mix 0.25, absolute mode gives 15 and relative mode 17.5.
      bone->worldX += (relative ? px : px - bone->worldX) * translateMix;
      bone->worldY += (relative ? py : py - bone->worldY) * translateMix;
      modified = true;
    }
    if (scaleMix > 0) {
      const float tsx = std::sqrt(ta * ta + tc * tc), tsy = std::sqrt(tb * tb + td * td);
      float sx = 1, sy = 1;
      if (relative) {
        sx = (tsx - 1 + d->offsetScaleX) * scaleMix + 1;
        sy = (tsy - 1 + d->offsetScaleY) * scaleMix + 1;
      } else {
        const float bsx = std::sqrt(bone->a * bone->a + bone->c * bone->c);
        const float bsy = std::sqrt(bone->b * bone->b + bone->d * bone->d);
        // The factor is the blended length over the present one: 2 toward 4 at mix 0.5 gives 3 / 2
        // = 1.5. An axis of length zero keeps factor 1, which avoids the division.
        if (bsx != 0) sx = (bsx + (tsx - bsx + d->offsetScaleX) * scaleMix) / bsx;
        if (bsy != 0) sy = (bsy + (tsy - bsy + d->offsetScaleY) * scaleMix) / bsy;
      }
      bone->a *= sx, bone->c *= sx;
      bone->b *= sy, bone->d *= sy;
      modified = true;
    }
    if (shearMix > 0) {
      const float by = std::atan2(bone->d, bone->b);
      float r;
      if (relative) {
        r = wrapRadians(std::atan2(td, tb) - std::atan2(tc, ta));
        // Relative shear is the target's angle between its axes less a right angle, so an
        // unsheared target adds only the offset.
        r = by + (r - kPi / 2 + offsetShearY) * shearMix;
      } else {
        r = wrapRadians(std::atan2(td, tb) - std::atan2(tc, ta) -
                        (by - std::atan2(bone->c, bone->a)));
        r = by + (r + offsetShearY) * shearMix;
      }
      // Only the Y axis is turned, and its length is kept so that shear does not alter the scale.
      const float s = std::sqrt(bone->b * bone->b + bone->d * bone->d);
      bone->b = std::cos(r) * s;
      bone->d = std::sin(r) * s;
      modified = true;
    }
    // The matrix no longer matches the applied local values; the flag makes applyLocal() recompute
    // them before reading.
    if (modified) bone->appliedValid = 0;
  }
}

void applyLocal(spTransformConstraint* self) {
  const spTransformConstraintData* d = self->data;
  spBone* t = self->target;
  if (!t->appliedValid) spBone_updateAppliedTransform(t);
  const float rotateMix = self->rotateMix, translateMix = self->translateMix;
  const float scaleMix = self->scaleMix, shearMix = self->shearMix;
  const bool relative = d->relative != 0;
  for (int i = 0; i < self->bonesCount; ++i) {
    spBone* bone = self->bones[i];
    if (!bone->appliedValid) spBone_updateAppliedTransform(bone);
    float rotation = bone->arotation, x = bone->ax, y = bone->ay;
    float scaleX = bone->ascaleX, scaleY = bone->ascaleY, shearY = bone->ashearY;
    if (relative) {
      if (rotateMix != 0) rotation += (t->arotation + d->offsetRotation) * rotateMix;
      if (translateMix != 0) {
        x += (t->ax + d->offsetX) * translateMix;
        y += (t->ay + d->offsetY) * translateMix;
      }
      if (scaleMix > 0) {
        scaleX *= (t->ascaleX - 1 + d->offsetScaleX) * scaleMix + 1;
        scaleY *= (t->ascaleY - 1 + d->offsetScaleY) * scaleMix + 1;
      }
      if (shearMix > 0) shearY += (t->ashearY + d->offsetShearY) * shearMix;
    } else {
      // Wrapping takes the short way round: from 170 to a target of -170 the difference -340
      // becomes 20, not almost a full turn back.
      if (rotateMix != 0)
        rotation += wrap180(t->arotation - rotation + d->offsetRotation) * rotateMix;
      if (translateMix != 0) {
        x += (t->ax - x + d->offsetX) * translateMix;
        y += (t->ay - y + d->offsetY) * translateMix;
      }
      if (scaleMix > 0) {
        // The blended scale, not divided by the bone's own: the same pose whatever that is.
        if (scaleX != 0) scaleX += (t->ascaleX - scaleX + d->offsetScaleX) * scaleMix;
        if (scaleY != 0) scaleY += (t->ascaleY - scaleY + d->offsetScaleY) * scaleMix;
      }
      if (shearMix > 0) shearY += wrap180(t->ashearY - shearY + d->offsetShearY) * shearMix;
    }
    // Rebuilds the matrix from the blended values, with the bone's X shear passed through
    // unchanged.
    spBone_updateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->ashearX, shearY);
  }
}

}  // namespace

void spTransformConstraint_apply(spTransformConstraint* self) {
  if (self->data->local)
    applyLocal(self);
  else
    applyWorld(self);
}
