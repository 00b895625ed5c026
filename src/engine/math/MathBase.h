#pragma once

namespace gale {

constexpr float kPi = 3.14159265358979323846f;

inline float degreesToRadians(float degrees) { return degrees * (kPi / 180.0f); }
inline float radiansToDegrees(float radians) { return radians * (180.0f / kPi); }

// Two floats closer than this are treated as equal by the fuzzy comparisons.
constexpr float kMathEpsilon = 0.000001f;

}  // namespace gale
