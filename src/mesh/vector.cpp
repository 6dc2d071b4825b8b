/*
 * Scales a vector to unit length in place and builds a rotation matrix from three angles; the two
 * functions are independent and keep no state.
 */
#include "mesh/vector.h"

#include <cmath>

Vec3& normalize(Vec3& v) {
    double x = v.x, y = v.y, z = v.z;
    float inverse = static_cast<float>(1.0 / std::sqrt(x * x + y * y + z * z));
    v.x = v.x * inverse;
    v.y = v.y * inverse;
    v.z = v.z * inverse;
    return v;
}

RotationMatrix makeRotationMatrix(float a, float b, float c) {
    const float sa = static_cast<float>(std::sin(static_cast<double>(a)));
    const float ca = static_cast<float>(std::cos(static_cast<double>(a)));
    const float sb = static_cast<float>(std::sin(static_cast<double>(b)));
    const float cb = static_cast<float>(std::cos(static_cast<double>(b)));
    const float sc = static_cast<float>(std::sin(static_cast<double>(c)));
    const float cc = static_cast<float>(std::cos(static_cast<double>(c)));
    RotationMatrix r;
    r.m[0] = cc * cb;
    r.m[1] = sc * cb;
    // The plus sign means a positive b lifts the x axis towards +z: b = pi/2 with a = c = 0 sends
    // it to about (0, 0, 1).
    r.m[2] = sb;
    r.m[3] = -sc * ca - cc * sa * sb;
    r.m[4] = cc * ca - sc * sa * sb;
    r.m[5] = sa * cb;
    r.m[6] = sc * sa - cc * ca * sb;
    r.m[7] = -sc * ca * sb - cc * sa;
    r.m[8] = ca * cb;
    return r;
}
