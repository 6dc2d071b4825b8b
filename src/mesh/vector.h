// Vectors and rotations shared by the mesh engine, the solids, the blobs and the scenes.
#pragma once

struct Vec3 {
    float x, y, z;
};

// Nine floats, column-major as OpenGL stores matrices: (m[0], m[1], m[2]) is the image of
// the x axis, (m[3], m[4], m[5]) of y, (m[6], m[7], m[8]) of z.
struct RotationMatrix {
    float m[9];
};

// Scales v to unit length in place: the length is formed in extended precision, its
// reciprocal rounded to a float, and each component multiplied in single precision.
// A zero vector is not allowed.
Vec3& normalize(Vec3& v);

// A point turned about x by a, then about y by -b, then about z by c (radians).
RotationMatrix makeRotationMatrix(float a, float b, float c);

// m applied to the column vector p.
inline Vec3 rotate(const RotationMatrix& r, const Vec3& p) {
    const float* m = r.m;
    return Vec3{m[0] * p.x + m[3] * p.y + m[6] * p.z, m[1] * p.x + m[4] * p.y + m[7] * p.z,
                m[2] * p.x + m[5] * p.y + m[8] * p.z};
}
