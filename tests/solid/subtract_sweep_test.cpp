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

// Seeds per pair of shapes: 900 cases, about a second of CPU in a Release build. The rarer
// traps (about one case in a hundred of a pair) are pinned in the table further down.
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

// Cases that longer runs of the sweep (1,500 seeds a pair) met, kept here so that each
// trap is met on every run: they all failed silently before the fixes named.
struct FoundCase {
    const char* name;
    SweepPair pair;
    uint32_t seed;
};

void PrintTo(const FoundCase& c, std::ostream* out) { *out << c.name; }

class DifferenceSweepFound : public ::testing::TestWithParam<FoundCase> {};

TEST_P(DifferenceSweepFound, KeepsEveryInvariant) {
    const FoundCase& c = GetParam();
    MeshPtr a, b;
    makeCase(c.pair, c.seed, a, b);
    const Convex ca = convexOf(*a), cb = convexOf(*b);
    checkDifference(*a, *b, Region{{&ca}, {&cb}}, Region{{&ca}, {}});
}

INSTANTIATE_TEST_SUITE_P(
    LongerRuns, DifferenceSweepFound,
    ::testing::Values(
        // The curve crosses a seam of the cylinder B inside a face of A: the crossings on the
        // seam's two edges came out about 2e-6 apart, leaving 4 open edges.
        FoundCase{"SeamOfACylinderInsideACylinderTop", {CYLINDER, CYLINDER}, 150},
        FoundCase{"SeamOfACylinderInsideASphereFace", {SPHERE, CYLINDER}, 423},
        // A sphere's stored face normal leans off its plane, and a corner just past that
        // plane was put on the wrong side: the walk went round the wrong side of the face.
        FoundCase{"SphereNormalLeansOffItsPlaneBoxCorner", {SPHERE, BOX}, 159},
        FoundCase{"SphereNormalLeansOffItsPlaneSphereCorner", {SPHERE, SPHERE}, 456},
        FoundCase{"SphereNormalLeansOffItsPlaneInB", {BOX, SPHERE}, 1393},
        // A straight run of the curve across a flat top: an ear with its corners in one line
        // took every element for inside it, and triangles folded over each other.
        FoundCase{"StraightCurveAcrossABoxTop", {BOX, BOX}, 372},
        FoundCase{"StraightCurveAcrossACylinderTop", {CYLINDER, CYLINDER}, 67}),
    [](const ::testing::TestParamInfo<FoundCase>& info) { return std::string(info.param.name); });

}  // namespace
