#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/math/Vec4.h"

namespace gale {

// A 4x4 matrix acting on column vectors, stored column-major: m[col * 4 + row]. So the translation
// of an affine matrix is m[12], m[13], m[14], and the 16 floats are in the order GL expects.
class Mat4 {
 public:
  float m[16];

  // The identity.
  Mat4();
  // Elements given row by row (mRC = row R, column C), stored column-major.
  constexpr Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23,
                 float m24, float m31, float m32, float m33, float m34, float m41, float m42,
                 float m43, float m44)
      : m{m11, m21, m31, m41, m12, m22, m32, m42, m13, m23, m33, m43, m14, m24, m34, m44} {}
  // Sixteen floats in storage (column-major) order.
  explicit Mat4(const float* columnMajor);

  static const Mat4 IDENTITY;
  static const Mat4 ZERO;

  static Mat4 createTranslation(float x, float y, float z);
  static Mat4 createTranslation(const Vec3& t) { return createTranslation(t.x, t.y, t.z); }
  static Mat4 createScale(float sx, float sy, float sz);
  // Rotation by `radians` around the z axis, counter-clockwise looking down the z axis.
  static Mat4 createRotationZ(float radians);
  static Mat4 createRotation(const Quaternion& q);
  // Orthographic projection of the box [left, right] x [bottom, top] x [-zNear, -zFar] onto the
  // clip cube; `createOrthographic` centres a box of the given width and height on the origin.
  static Mat4 createOrthographicOffCenter(float left, float right, float bottom, float top,
                                          float zNear, float zFar);
  static Mat4 createOrthographic(float width, float height, float zNear, float zFar);
  // Perspective projection with a vertical field of view in degrees.
  static Mat4 createPerspective(float fieldOfViewDegrees, float aspect, float zNear, float zFar);
  // View matrix of a camera at `eye` looking at `target`.
  static Mat4 createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up);

  void set(const float* columnMajor);
  void setIdentity() { *this = IDENTITY; }
  bool isIdentity() const { return *this == IDENTITY; }
  float get(int row, int col) const { return m[col * 4 + row]; }

  bool operator==(const Mat4& o) const;
  bool operator!=(const Mat4& o) const { return !(*this == o); }
  // Matrix product: (a * b) applied to v is a applied to (b applied to v).
  Mat4 operator*(const Mat4& o) const;
  Mat4& operator*=(const Mat4& o) {
    multiply(o);
    return *this;
  }
  // this = this * o.
  void multiply(const Mat4& o) { *this = *this * o; }
  static void multiply(const Mat4& a, const Mat4& b, Mat4* dst);

  float determinant() const;
  // Inverts in place; a singular matrix is left unchanged and false is returned.
  bool inverse();
  // The inverse, or this matrix unchanged (and a log line) when it is singular.
  Mat4 getInversed() const;
  void transpose();
  Mat4 getTransposed() const;

  // Post-multiplies a translation, scale or z rotation: the new step applies first to points.
  void translate(float x, float y, float z);
  void scale(float sx, float sy, float sz);
  void rotateZ(float radians);

  Vec3 getTranslation() const { return Vec3(m[12], m[13], m[14]); }

  // Points carry w = 1 (translation applies), vectors w = 0.
  void transformPoint(Vec3* point) const;
  void transformPoint(const Vec3& point, Vec3* dst) const;
  Vec2 transformPoint(const Vec2& point) const;
  void transformVector(Vec3* vector) const;
  void transformVector(Vec4* vector) const;
  void transformVector(const Vec4& vector, Vec4* dst) const;
};

inline Vec4 operator*(const Mat4& m, const Vec4& v) {
  Vec4 r;
  m.transformVector(v, &r);
  return r;
}

}  // namespace gale
