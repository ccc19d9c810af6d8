#pragma once
// Small vector helpers shared by the maths module's sources; all arithmetic in float.

#include "CORE/BLib/MthTypes.h"

#include <cmath>

namespace mth {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kHalfPi = 1.57079633f;

inline MTH_VECTOR3 sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline MTH_VECTOR3 add(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline MTH_VECTOR3 scale(const MTH_VECTOR3& a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline float dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline MTH_VECTOR3 cross(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const MTH_VECTOR3& a) {
    return std::sqrt(dot(a, a));
}
// Divides by the length: a zero vector gives NaNs.
inline MTH_VECTOR3 normalise(const MTH_VECTOR3& a) {
    float l = length(a);
    return {a.x / l, a.y / l, a.z / l};
}
inline MTH_VECTOR3 lerp(const MTH_VECTOR3& a, const MTH_VECTOR3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
inline void setRow(float* row, const MTH_VECTOR3& v) {
    row[0] = v.x;
    row[1] = v.y;
    row[2] = v.z;
}

// Adds or subtracts whole turns until the angle lies within [lo, hi]. Angles so large that a
// turn no longer changes them are first reduced with fmod, so the loop always ends.
float wrapByTurns(float x, float lo, float hi);

} // namespace mth
