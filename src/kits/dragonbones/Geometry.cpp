#include "kits/dragonbones/Geometry.h"

namespace dragonBones {

void Matrix::concat(const Matrix& o) {
  const float na = a * o.a + c * o.b;
  const float nb = b * o.a + d * o.b;
  const float nc = a * o.c + c * o.d;
  const float nd = b * o.c + d * o.d;
  const float ntx = a * o.tx + c * o.ty + tx;
  const float nty = b * o.tx + d * o.ty + ty;
  a = na;
  b = nb;
  c = nc;
  d = nd;
  tx = ntx;
  ty = nty;
}

void Matrix::invert() {
  const float det = a * d - b * c;
  if (det == 0.0f || !std::isfinite(det)) {
    const float x = -tx, y = -ty;
    identity();
    tx = x;
    ty = y;
    return;
  }
  const float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  const float itx = -(ia * tx + ic * ty);
  const float ity = -(ib * tx + id * ty);
  a = ia;
  b = ib;
  c = ic;
  d = id;
  tx = itx;
  ty = ity;
}

float Transform::normalizeRadian(float value) {
  const float shifted = value + PI;
  const float remainder =
      static_cast<float>(std::fmod(static_cast<double>(shifted), static_cast<double>(PI_D)));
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
    scaleY = -scaleY;
    skewX = Transform::normalizeRadian(skewX + PI);
  }
}

}  // namespace dragonBones
