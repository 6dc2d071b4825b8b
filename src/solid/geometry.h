// Single-precision vector arithmetic shared by the solid modelling sources. Every
// operation is written out in a fixed order so that results are the same bits everywhere.
#pragma once
#include "mesh/mesh.h"

inline Vec3 sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Unit length by the shared rule (extended-precision length, float reciprocal).
inline Vec3 unit(Vec3 v) { return normalize(v); }
