/*
 * Composes and inverts affine matrices and converts them to and from skews and scales; toMatrix
 * and fromMatrix have to agree that skewX enters c negated.
 */
#include "kits/dragonbones/Geometry.h"

namespace dragonBones {

void Matrix::concat(const Matrix& o) {
  *this = Matrix{a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                 b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

void Matrix::invert() {
  const float det = a * d - b * c;
  if (det == 0.0f || !std::isfinite(det)) {
    // With no inverse, only the translation is undone: scale 0 with tx 5 becomes the identity with
    // tx -5.
    const float x = -tx, y = -ty;
    identity();
    tx = x;
    ty = y;
    return;
  }
  const float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  *this = Matrix{ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

float Transform::normalizeRadian(float value) {
  const float shifted = value + PI;
  const float remainder =
      static_cast<float>(std::fmod(static_cast<double>(shifted), static_cast<double>(PI_D)));
  // fmod keeps the sign of its first argument, hence the two cases: 3pi/2 leaves pi/2 and gives
  // -pi/2, while -3pi/2 leaves -pi/2 and gives pi/2.
  return remainder > 0.0f ? remainder - PI : remainder + PI;
}

void Transform::toMatrix(Matrix& m) const {
  if (skewX == 0.0f && skewY == 0.0f) {
    m.a = scaleX;
    m.b = 0.0f;
    m.c = 0.0f;
    m.d = scaleY;
  } else {
    m.a = std::cos(skewY) * scaleX;
    m.b = std::sin(skewY) * scaleX;
    m.c = -std::sin(skewX) * scaleY;
    m.d = std::cos(skewX) * scaleY;
  }
  m.tx = x;
  m.ty = y;
}

void Transform::fromMatrix(const Matrix& m) {
  x = m.tx;
  y = m.ty;
  scaleX = std::sqrt(m.a * m.a + m.b * m.b);
  scaleY = std::sqrt(m.c * m.c + m.d * m.d);
  skewY = std::atan2(m.b, m.a);
  skewX = std::atan2(-m.c, m.d);
  // A mirrored matrix: keep the x axis's turn and give the mirror to scaleY.
  if (m.a * m.d - m.b * m.c < 0.0f) {
    // For a = 1, d = -1 the angle found is a half turn; adding PI brings skewX back to 0, with
    // scaleY -1.
    scaleY = -scaleY;
    skewX = Transform::normalizeRadian(skewX + PI);
  }
}

}  // namespace dragonBones
