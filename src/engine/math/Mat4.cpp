/*
 * Builds, multiplies, inverts and applies 4x4 matrices. The factories fill in either single
 * storage slots or a row-by-row constructor call, and both end up in the same column-major array.
 * Translate, scale and rotateZ build a factory matrix and post-multiply it through the shared
 * product routine, while point transforms funnel into the Vec4 overload of transformVector.
 * Degenerate projection input is logged and answered with the identity, so callers get a usable
 * matrix but no error value.
 */
#include "engine/math/Mat4.h"

#include <cmath>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/math/MathBase.h"

namespace gale {

namespace {
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

// The constexpr constructor with constant arguments gives static initialization, so constructors
// of globals in other files can already read these values.
const Mat4 Mat4::IDENTITY(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const Mat4 Mat4::ZERO(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

Mat4::Mat4() { std::memcpy(m, kIdentity, sizeof m); }

Mat4::Mat4(const float* columnMajor) { set(columnMajor); }

// The pointer must lead to at least 16 readable floats; only null is checked.
void Mat4::set(const float* columnMajor) {
  if (columnMajor == nullptr) {
    log("Mat4::set: null element array, identity used");
    std::memcpy(m, kIdentity, sizeof m);
    return;
  }
  std::memcpy(m, columnMajor, sizeof m);
}

Mat4 Mat4::createTranslation(float x, float y, float z) {
  Mat4 r;
  r.m[12] = x;
  r.m[13] = y;
  r.m[14] = z;
  return r;
}

Mat4 Mat4::createScale(float sx, float sy, float sz) {
  Mat4 r;
  r.m[0] = sx;
  r.m[5] = sy;
  r.m[10] = sz;
  return r;
}

Mat4 Mat4::createRotationZ(float radians) {
  Mat4 r;
  float c = std::cos(radians);
  float s = std::sin(radians);
  r.m[0] = c;
  r.m[1] = s;
  r.m[4] = -s;
  r.m[5] = c;
  return r;
}

// The doubled products assume a unit quaternion; another length would distort the result instead
// of purely rotating. A quarter turn about z has z = w = 0.707, so zz and wz are 1 and the first
// two rows become (0, -1, 0) and (1, 0, 0).
Mat4 Mat4::createRotation(const Quaternion& q) {
  float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
  float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
  float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  return Mat4(1 - yy - zz, xy - wz, xz + wy, 0,  //
              xy + wz, 1 - xx - zz, yz - wx, 0,  //
              xz - wy, yz + wx, 1 - xx - yy, 0,  //
              0, 0, 0, 1);
}

Mat4 Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top,
                                       float zNear, float zFar) {
  // Each of these pairs is subtracted to form a divisor below, so equal values would divide by
  // zero.
  if (left == right || bottom == top || zNear == zFar) {
    log("Mat4::createOrthographicOffCenter: empty box (%g..%g, %g..%g, %g..%g), identity used",
        static_cast<double>(left), static_cast<double>(right), static_cast<double>(bottom),
        static_cast<double>(top), static_cast<double>(zNear), static_cast<double>(zFar));
    return IDENTITY;
  }
  Mat4 r;
  r.m[0] = 2.0f / (right - left);
  r.m[5] = 2.0f / (top - bottom);
  r.m[10] = 2.0f / (zNear - zFar);
  // The offsets place the box centre at 0. With left 0 and right 800, m[0] is 0.0025 and m[12] is
  // -1, so x = 0 maps to -1 and x = 800 to 1.
  r.m[12] = (left + right) / (left - right);
  r.m[13] = (top + bottom) / (bottom - top);
  r.m[14] = (zNear + zFar) / (zNear - zFar);
  return r;
}

Mat4 Mat4::createOrthographic(float width, float height, float zNear, float zFar) {
  float hw = width * 0.5f;
  float hh = height * 0.5f;
  // A zero width or height makes opposite edges equal and so ends in the identity fallback.
  return createOrthographicOffCenter(-hw, hw, -hh, hh, zNear, zFar);
}

Mat4 Mat4::createPerspective(float fieldOfViewDegrees, float aspect, float zNear, float zFar) {
  float halfAngle = degreesToRadians(fieldOfViewDegrees) * 0.5f;
  float t = std::tan(halfAngle);
  if (zFar == zNear || aspect == 0.0f || t == 0.0f || !std::isfinite(t)) {
    log("Mat4::createPerspective: bad parameters (fov %g, aspect %g, near %g, far %g), identity "
        "used",
        static_cast<double>(fieldOfViewDegrees), static_cast<double>(aspect),
        static_cast<double>(zNear), static_cast<double>(zFar));
    return IDENTITY;
  }
  float f = 1.0f / t;
  // Starting from ZERO rather than the identity matters for m[15], which must be 0 so that w
  // depends on z alone.
  Mat4 r = ZERO;
  r.m[0] = f / aspect;
  r.m[5] = f;
  r.m[10] = (zFar + zNear) / (zNear - zFar);
  // This makes the output w equal to -z, which the later perspective divide uses. With near 1 and
  // far 3, m[10] is -2 and m[14] is -3: z = -1 gives -1/1 = -1 and z = -3 gives 3/3 = 1.
  r.m[11] = -1.0f;
  r.m[14] = 2.0f * zFar * zNear / (zNear - zFar);
  return r;
}

Mat4 Mat4::createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up) {
  // The z axis points from the target back to the eye, so the camera looks down its own negative
  // z. The eye must differ from the target and up must not be parallel to the view line, because
  // the zero vector stays zero when normalized and would leave zero rows.
  Vec3 zaxis = (eye - target).getNormalized();
  Vec3 xaxis = up.cross(zaxis).getNormalized();
  Vec3 yaxis = zaxis.cross(xaxis).getNormalized();
  // The axes form the rows, which inverts the camera's rotation, and the dot products move the eye
  // to the origin. An eye at (0, 0, 5) looking at the origin with y up gets a last column of (0,
  // 0, -5, 1).
  return Mat4(xaxis.x, xaxis.y, xaxis.z, -xaxis.dot(eye),  //
              yaxis.x, yaxis.y, yaxis.z, -yaxis.dot(eye),  //
              zaxis.x, zaxis.y, zaxis.z, -zaxis.dot(eye),  //
              0, 0, 0, 1);
}

bool Mat4::operator==(const Mat4& o) const {
  for (int i = 0; i < 16; ++i) {
    if (m[i] != o.m[i]) return false;
  }
  return true;
}

void Mat4::multiply(const Mat4& a, const Mat4& b, Mat4* dst) {
  if (dst == nullptr) return;
  // Collecting the product in a local array lets dst be the same matrix as a or b.
  float r[16];
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[col * 4 + k];
      r[col * 4 + row] = sum;
    }
  }
  std::memcpy(dst->m, r, sizeof r);
}

Mat4 Mat4::operator*(const Mat4& o) const {
  Mat4 r;
  multiply(*this, o, &r);
  return r;
}

namespace {
// The 2x2 minors the determinant and the adjugate share.
struct Minors {
  // The a values pair columns 0 and 1, the b values columns 2 and 3. Both run through the row
  // pairs 01, 02, 03, 12, 13, 23, so a0 and b5 cover complementary rows; the determinant relies on
  // that order.
  float a0, a1, a2, a3, a4, a5, b0, b1, b2, b3, b4, b5;
  explicit Minors(const float* m)
      : a0(m[0] * m[5] - m[1] * m[4]),
        a1(m[0] * m[6] - m[2] * m[4]),
        a2(m[0] * m[7] - m[3] * m[4]),
        a3(m[1] * m[6] - m[2] * m[5]),
        a4(m[1] * m[7] - m[3] * m[5]),
        a5(m[2] * m[7] - m[3] * m[6]),
        b0(m[8] * m[13] - m[9] * m[12]),
        b1(m[8] * m[14] - m[10] * m[12]),
        b2(m[8] * m[15] - m[11] * m[12]),
        b3(m[9] * m[14] - m[10] * m[13]),
        b4(m[9] * m[15] - m[11] * m[13]),
        b5(m[10] * m[15] - m[11] * m[14]) {}
  float determinant() const { return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0; }
};
}  // namespace

float Mat4::determinant() const { return Minors(m).determinant(); }

bool Mat4::inverse() {
  Minors n(m);
  float det = n.determinant();
  // Leaving before any write to m is what keeps a singular matrix unchanged. Only an exact zero or
  // a non-finite determinant is rejected.
  if (det == 0.0f || !std::isfinite(det)) return false;
  float r[16];
  // These are the adjugate's entries, kept apart from m because later ones still read the original
  // elements. For a scale of (2, 4, 5) the determinant is 40 and r[0] is 4 * 5 = 20, giving 0.5
  // after the division.
  r[0] = m[5] * n.b5 - m[6] * n.b4 + m[7] * n.b3;
  r[1] = -m[1] * n.b5 + m[2] * n.b4 - m[3] * n.b3;
  r[2] = m[13] * n.a5 - m[14] * n.a4 + m[15] * n.a3;
  r[3] = -m[9] * n.a5 + m[10] * n.a4 - m[11] * n.a3;
  r[4] = -m[4] * n.b5 + m[6] * n.b2 - m[7] * n.b1;
  r[5] = m[0] * n.b5 - m[2] * n.b2 + m[3] * n.b1;
  r[6] = -m[12] * n.a5 + m[14] * n.a2 - m[15] * n.a1;
  r[7] = m[8] * n.a5 - m[10] * n.a2 + m[11] * n.a1;
  r[8] = m[4] * n.b4 - m[5] * n.b2 + m[7] * n.b0;
  r[9] = -m[0] * n.b4 + m[1] * n.b2 - m[3] * n.b0;
  r[10] = m[12] * n.a4 - m[13] * n.a2 + m[15] * n.a0;
  r[11] = -m[8] * n.a4 + m[9] * n.a2 - m[11] * n.a0;
  r[12] = -m[4] * n.b3 + m[5] * n.b1 - m[6] * n.b0;
  r[13] = m[0] * n.b3 - m[1] * n.b1 + m[2] * n.b0;
  r[14] = -m[12] * n.a3 + m[13] * n.a1 - m[14] * n.a0;
  r[15] = m[8] * n.a3 - m[9] * n.a1 + m[10] * n.a0;
  float inv = 1.0f / det;
  for (int i = 0; i < 16; ++i) m[i] = r[i] * inv;
  return true;
}

Mat4 Mat4::getInversed() const {
  Mat4 r(*this);
  if (!r.inverse()) log("Mat4::getInversed: singular matrix, left unchanged");
  return r;
}

// The transposed copy is complete before it is assigned, so no element is overwritten while still
// needed.
void Mat4::transpose() { *this = getTransposed(); }

Mat4 Mat4::getTransposed() const {
  Mat4 r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) r.m[row * 4 + col] = m[col * 4 + row];
  }
  return r;
}

// Call order matters: translate(10, 0, 0) followed by scale(2, 2, 2) on an identity sends x = 1 to
// 12, not 22.
void Mat4::translate(float x, float y, float z) { multiply(createTranslation(x, y, z)); }
void Mat4::scale(float sx, float sy, float sz) { multiply(createScale(sx, sy, sz)); }
void Mat4::rotateZ(float radians) { multiply(createRotationZ(radians)); }

void Mat4::transformPoint(Vec3* point) const {
  if (point != nullptr) transformPoint(*point, point);
}

void Mat4::transformPoint(const Vec3& p, Vec3* dst) const {
  if (dst == nullptr) return;
  Vec4 r;
  transformVector(Vec4(p.x, p.y, p.z, 1.0f), &r);
  // The result's w is dropped without dividing by it, so a perspective matrix yields undivided
  // coordinates here.
  dst->set(r.x, r.y, r.z);
}

Vec2 Mat4::transformPoint(const Vec2& point) const {
  Vec3 r(point.x, point.y, 0.0f);
  transformPoint(&r);
  return Vec2(r.x, r.y);
}

void Mat4::transformVector(Vec3* vector) const {
  if (vector == nullptr) return;
  Vec4 r;
  transformVector(Vec4(vector->x, vector->y, vector->z, 0.0f), &r);
  vector->set(r.x, r.y, r.z);
}

void Mat4::transformVector(Vec4* vector) const {
  if (vector != nullptr) transformVector(*vector, vector);
}

void Mat4::transformVector(const Vec4& v, Vec4* dst) const {
  // The new Vec4 is fully computed before the assignment, so v and dst may be the same object, as
  // the in-place overload requires.
  if (dst == nullptr) return;
  *dst = Vec4(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
              m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
              m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
              m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
}

}  // namespace gale
