#include "mesh/vector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float HALF_PI = 1.57079632679489661923f;

struct RotationCase {
    const char* name;
    float a, b, c;
    Vec3 in, expected;
};

// The three elementary turns and the identity, each checked on the axis it moves.
const RotationCase ROTATION_CASES[] = {
    {"identity on x", 0, 0, 0, {1, 0, 0}, {1, 0, 0}},
    {"identity on y", 0, 0, 0, {0, 1, 0}, {0, 1, 0}},
    {"identity on z", 0, 0, 0, {0, 0, 1}, {0, 0, 1}},
    {"c turns x to y", 0, 0, HALF_PI, {1, 0, 0}, {0, 1, 0}},
    {"b turns x to z", 0, HALF_PI, 0, {1, 0, 0}, {0, 0, 1}},
    {"a turns y to z", HALF_PI, 0, 0, {0, 1, 0}, {0, 0, 1}},
    {"a turns z to -y", HALF_PI, 0, 0, {0, 0, 1}, {0, -1, 0}},
    {"c turns y to -x", 0, 0, HALF_PI, {0, 1, 0}, {-1, 0, 0}},
};

TEST(MakeRotationMatrix, MapsAxesAsTheElementaryTurns) {
    for (const RotationCase& t : ROTATION_CASES) {
        Vec3 p = rotate(makeRotationMatrix(t.a, t.b, t.c), t.in);
        EXPECT_NEAR(p.x, t.expected.x, 1e-7f) << t.name;
        EXPECT_NEAR(p.y, t.expected.y, 1e-7f) << t.name;
        EXPECT_NEAR(p.z, t.expected.z, 1e-7f) << t.name;
    }
}

TEST(MakeRotationMatrix, OfZeroAnglesIsExactlyTheIdentity) {
    RotationMatrix m = makeRotationMatrix(0, 0, 0);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(m.m[k], identity[k]) << "entry " << k;
}

// For general angles the matrix is Rz(c) * Ry(-b) * Rx(a), built here from the elementary
// rotations in double precision.
TEST(MakeRotationMatrix, IsTheProductOfTheElementaryRotations) {
    const float angles[][3] = {{0.3f, -1.1f, 2.5f}, {-2.9f, 0.7f, -0.4f}, {1.0f, 1.0f, 1.0f}};
    for (const auto& angle : angles) {
        double a = angle[0], b = -static_cast<double>(angle[1]), c = angle[2];
        double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
        double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
        double rz[3][3] = {{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}};
        double yx[3][3] = {}, zyx[3][3] = {};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                for (int n = 0; n < 3; ++n) yx[r][k] += ry[r][n] * rx[n][k];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                for (int n = 0; n < 3; ++n) zyx[r][k] += rz[r][n] * yx[n][k];
        RotationMatrix m = makeRotationMatrix(angle[0], angle[1], angle[2]);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_NEAR(m.m[3 * column + row], zyx[row][column], 2e-7)
                    << "row " << row << " column " << column << " angles " << angle[0] << ", "
                    << angle[1] << ", " << angle[2];
    }
}

TEST(Normalize, ScalesToUnitLengthInPlace) {
    struct Case {
        Vec3 in, expected;
    };
    const Case cases[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -2, 0}, {0, -1, 0}},
        {{0, 0, 1e-20f}, {0, 0, 1}},  // the squares underflow in single precision
        {{1e20f, 1e20f, 0}, {0.70710677f, 0.70710677f, 0}},  // and overflow
    };
    for (const Case& c : cases) {
        Vec3 v = c.in;
        Vec3& result = normalize(v);
        EXPECT_EQ(&result, &v);
        EXPECT_FLOAT_EQ(v.x, c.expected.x);
        EXPECT_FLOAT_EQ(v.y, c.expected.y);
        EXPECT_FLOAT_EQ(v.z, c.expected.z);
    }
    // (3, 0, 4): the reciprocal 0.2 is rounded to a float once and multiplied in single
    // precision, which gives exactly the floats nearest to 0.6 and 0.8.
    Vec3 v{3, 0, 4};
    normalize(v);
    EXPECT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.z, 0.8f);
}

// The length is formed in extended precision and only its reciprocal rounded: the result
// is each component times float(1 / sqrt(sum in double)).
TEST(Normalize, RoundsOnlyTheReciprocalOfTheLength) {
    const Vec3 inputs[] = {{1, 1, 1}, {0.1f, 0.7f, -0.3f}, {12345.678f, -0.001f, 3.5f}};
    for (const Vec3& in : inputs) {
        double sum = static_cast<double>(in.x) * in.x + static_cast<double>(in.y) * in.y +
                     static_cast<double>(in.z) * in.z;
        float inverse = static_cast<float>(1.0 / std::sqrt(sum));
        Vec3 v = in;
        normalize(v);
        EXPECT_EQ(v.x, in.x * inverse);
        EXPECT_EQ(v.y, in.y * inverse);
        EXPECT_EQ(v.z, in.z * inverse);
    }
}

}  // namespace
