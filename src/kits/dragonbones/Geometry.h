#pragma once

#include <cmath>

namespace dragonBones {

// Armature space has x to the right and y downwards; angles are radians, positive clockwise on
// screen (from +x towards +y).

struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

// A 2D affine matrix: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
class Matrix {
 public:
  float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;

  void identity() { *this = Matrix(); }
  // this = this * other (other applied first).
  void concat(const Matrix& other);
  // Inverse in place; a singular matrix becomes the identity's translation-only inverse.
  void invert();
  Point transformPoint(float x, float y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
  Point deltaTransform(float x, float y) const { return {a * x + c * y, b * x + d * y}; }
};

// A decomposed transform: translation, two skew angles and two scales. The rotation is skewY;
// skewX - skewY is the shear.
class Transform {
 public:
  static constexpr float PI = 3.14159265358979323846f;
  static constexpr float PI_D = PI * 2.0f;
  static constexpr float DEG_RAD = PI / 180.0f;

  float x = 0.0f, y = 0.0f, skewX = 0.0f, skewY = 0.0f, scaleX = 1.0f, scaleY = 1.0f;

  // Into [-pi, pi), computed in single precision but for the remainder (pi itself gives pi).
  static float normalizeRadian(float value);

  float getRotation() const { return skewY; }
  // Turns the transform keeping its shear: both skews move by the same amount.
  void setRotation(float value) {
    const float delta = value - skewY;
    skewX += delta;
    skewY += delta;
  }
  void identity() { *this = Transform(); }
  void toMatrix(Matrix& matrix) const;
  void fromMatrix(const Matrix& matrix);
};

// A slot's colour: multipliers (1 keeps) and offsets (-255 to 255) per channel.
struct ColorTransform {
  float alphaMultiplier = 1.0f, redMultiplier = 1.0f, greenMultiplier = 1.0f, blueMultiplier = 1.0f;
  int alphaOffset = 0, redOffset = 0, greenOffset = 0, blueOffset = 0;

  bool operator==(const ColorTransform& o) const {
    return alphaMultiplier == o.alphaMultiplier && redMultiplier == o.redMultiplier &&
           greenMultiplier == o.greenMultiplier && blueMultiplier == o.blueMultiplier &&
           alphaOffset == o.alphaOffset && redOffset == o.redOffset &&
           greenOffset == o.greenOffset && blueOffset == o.blueOffset;
  }
  bool operator!=(const ColorTransform& o) const { return !(*this == o); }
};

}  // namespace dragonBones
