/*
 * Defines the two shared constant vectors, all zeros and all ones.
 */
#include "engine/math/Vec4.h"

namespace gale {

const Vec4 Vec4::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const Vec4 Vec4::ONE(1.0f, 1.0f, 1.0f, 1.0f);

}  // namespace gale
