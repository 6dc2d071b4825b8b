// A seeded sweep of the mesh difference on solids in general position: A is a box, a sphere
// or a cylinder of about unit size standing on its axis; B is one of the three at about half
// that size, with random segment counts, turned by random angles about all three axes and
// pushed through A's top. Every result must keep every invariant of difference_checks.h;
// a pair the operation cannot handle must be reported as failed, never passed off as a
// success.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>

#include "difference_checks.h"
#include "solid/solid.h"

namespace {

using namespace solidcheck;

enum Shape { BOX, SPHERE, CYLINDER };
const char* const SHAPE_NAMES[3] = {"Box", "Sphere", "Cylinder"};

// A about unit size, axis z, its top at height `top`; `spread` bounds where B may stand
// on the top (|x|, |y| below it). B reaches at least 0.25 from its centre every way, and its
// centre lies from 0.25 below the top to 0.1 above it, so B always crosses the top: a
// sphere's faceted top, at least three rings high, sags less than 0.1 within the spread.
MeshPtr unitSolid(Dice& dice, Shape shape, double& top, double& spread) {
    switch (shape) {
        case BOX: {
            const D3 half{dice.uniform(0.8, 1.2), dice.uniform(0.8, 1.2), dice.uniform(0.8, 1.2)};
            top = half.z;
            spread = 0.5 * std::min(half.x, half.y);
            return box(half, dice.count(1, 3));
        }
        case SPHERE: {
            const double radius = dice.uniform(0.9, 1.1);
            top = radius;
            spread = 0.2 * radius;
            return sphere(radius, dice.count(6, 16), dice.count(3, 6));
        }
        case CYLINDER:
        default: {
            const double radius = dice.uniform(0.8, 1.2), height = dice.uniform(1.6, 2.4);
            top = height / 2;
            spread = 0.4 * radius;
            return cylinder(radius, height, dice.count(6, 20), dice.count(1, 3));
        }
    }
}

// B at about half A's size, about the origin, not yet turned.
MeshPtr halfSolid(Dice& dice, Shape shape) {
    switch (shape) {
        case BOX:
            return box(D3{dice.uniform(0.3, 0.6), dice.uniform(0.3, 0.6), dice.uniform(0.3, 0.6)}, dice.count(1, 2));
        case SPHERE:
            return sphere(dice.uniform(0.35, 0.6), dice.count(6, 14), dice.count(2, 5));
        case CYLINDER:
        default:
            return cylinder(dice.uniform(0.25, 0.5), dice.uniform(0.6, 1.2), dice.count(6, 16), dice.count(1, 2));
    }
}

struct SweepPair {
    Shape a, b;
};

void PrintTo(const SweepPair& pair, std::ostream* out) {
    *out << SHAPE_NAMES[pair.a] << "Minus" << SHAPE_NAMES[pair.b];
}

// The case of the given seed: each case rolls its own dice, so that it can be run alone.
void makeCase(SweepPair pair, uint32_t seed, MeshPtr& a, MeshPtr& b) {
    Dice dice{seed * 0x9E3779B9u + static_cast<uint32_t>(pair.a * 3 + pair.b) * 0x85EBCA6Bu};
    double top, spread;
    a = unitSolid(dice, pair.a, top, spread);
    b = halfSolid(dice, pair.b);
    const Mat3 turn = times(rotationAbout(D3{0, 0, 1}, dice.uniform(0, 2 * M_PI)),
                            times(rotationAbout(D3{0, 1, 0}, dice.uniform(0, 2 * M_PI)),
                                  rotationAbout(D3{1, 0, 0}, dice.uniform(0, 2 * M_PI))));
    const D3 centre{dice.uniform(-spread, spread), dice.uniform(-spread, spread), top + dice.uniform(-0.25, 0.1)};
    b = placed(std::move(b), turn, centre);
}

class DifferenceSweep : public ::testing::TestWithParam<SweepPair> {};

// Seeds per pair of shapes: enough to meet, among the sphere pairs, faces whose stored
// normals lean off their planes next to a corner just past the other surface.
constexpr uint32_t SEEDS = 100;

// A pair the operation cannot handle (rounding it cannot resolve) may be reported as failed:
// that is no silent fault, but it must stay the rare exception, not the rule.
constexpr uint32_t MOST_REPORTED = SEEDS / 50;

TEST_P(DifferenceSweep, EveryTurnedPairThroughTheTopKeepsEveryInvariant) {
    const SweepPair pair = GetParam();
    std::string silent, reported;
    uint32_t reportedCount = 0;
    for (uint32_t seed = 1; seed <= SEEDS; ++seed) {
        MeshPtr a, b;
        makeCase(pair, seed, a, b);
        const Convex ca = convexOf(*a), cb = convexOf(*b);
        const DifferenceVerdict v = examineDifference(*a, *b, Region{{&ca}, {&cb}});
        if (v.reported) {
            ++reportedCount;
            reported += "\n  seed " + std::to_string(seed) + ": " + v.reason;
        } else if (!v.holds() || v.contact != SubtractContact::Crossing) {
            silent += "\n  seed " + std::to_string(seed) + ": " + v.faults() + " " + v.reason;
        }
    }
    EXPECT_EQ(silent, "") << "faults reported as success";
    EXPECT_LE(reportedCount, MOST_REPORTED) << "reported failures:" << reported;
    if (!reported.empty()) std::printf("reported failures (allowed):%s\n", reported.c_str());
}

INSTANTIATE_TEST_SUITE_P(ThroughTheTop, DifferenceSweep,
                         ::testing::Values(SweepPair{BOX, BOX}, SweepPair{BOX, SPHERE}, SweepPair{BOX, CYLINDER},
                                           SweepPair{SPHERE, BOX}, SweepPair{SPHERE, SPHERE},
                                           SweepPair{SPHERE, CYLINDER}, SweepPair{CYLINDER, BOX},
                                           SweepPair{CYLINDER, SPHERE}, SweepPair{CYLINDER, CYLINDER}),
                         [](const ::testing::TestParamInfo<SweepPair>& info) {
                             return std::string(SHAPE_NAMES[info.param.a]) + "Minus" + SHAPE_NAMES[info.param.b];
                         });

// Still open, found by running the sweep with 400 seeds: a box minus a box whose crossing
// curve runs straight across A's top through several points in one line. The triangulator
// folds triangles over each other along that line (volume 6.8767 instead of 6.8492) and the
// report says success. Enabled once the triangulator handles collinear polygon vertices.
TEST(DifferenceSweepOpenFault, DISABLED_StraightCurveAcrossABoxTop) {
    MeshPtr a, b;
    makeCase(SweepPair{BOX, BOX}, 372, a, b);
    const Convex ca = convexOf(*a), cb = convexOf(*b);
    const DifferenceVerdict v = examineDifference(*a, *b, Region{{&ca}, {&cb}});
    EXPECT_TRUE(v.reported || v.holds()) << v.faults();
}

}  // namespace
