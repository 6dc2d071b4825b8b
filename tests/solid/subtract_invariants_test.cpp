// The mesh difference checked against the facts every correct A - B satisfies
// (difference_checks.h), over a table of solid pairs and a sweep of pairs in general
// position. Degenerate contacts keep the result the operation defines (empty where no curve
// closes) but must say what they met.
//
// Sections: the table of pairs and its tests; a sweep of pairs in general position; the
// degenerate contacts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "difference_checks.h"
#include "solid/solid.h"

namespace {

using namespace solidcheck;

// A cube of half size `half` turned so that its corner (1, 1, 1) points along `up`, spun by
// `spin` about that direction, with the corner placed at `tip`.
MeshPtr cornerBox(double half, D3 up, double spin, D3 tip) {
    const Mat3 R = turning(unitD(D3{1, 1, 1}), unitD(up), spin);
    return placed(box(D3{half, half, half}), R, tip - R.apply(D3{half, half, half}));
}

// ---- The table of pairs ------------------------------------------------------------------------

struct Pair {
    const char* name;
    std::function<MeshPtr()> a;
    std::function<std::vector<MeshPtr>()> bPieces;  // disjoint convex pieces, merged into B
};

const D3 UP{0, 0, 1};

std::vector<Pair> pairs() {
    auto one = [](auto make) { return [make] { std::vector<MeshPtr> v; v.push_back(make()); return v; }; };
    auto cube = [] { return box(D3{1, 1, 1}); };
    return {
        // A box above the cube with one convex corner pushed down through its top, in the
        // middle of one triangle, near the top's outer edge and near its diagonal.
        {"CornerIntoTheTop", cube, one([] { return cornerBox(0.5, D3{0.05, 0.08, -1}, 0.3, D3{0.31, -0.42, 0.96}); })},
        {"CornerIntoTheTopTilted", cube, one([] { return cornerBox(0.5, D3{0.3, -0.4, -1}, 1.3, D3{-0.3, 0.45, 0.985}); })},
        {"CornerIntoTheTopNearAnEdge", cube, one([] { return cornerBox(0.5, D3{0, 0.1, -1}, 0.7, D3{0.2, -0.95, 0.99}); })},
        {"CornerIntoTheTopNearTheDiagonal", cube, one([] { return cornerBox(0.5, D3{0.1, 0, -1}, 2.0, D3{0.45, 0.4, 0.98}); })},
        // A box inside the cube with one convex corner pushed out through its top.
        {"CornerNearTheCentre", cube, one([] { return cornerBox(0.5, D3{0.05, 0.08, 1}, 0.3, D3{0.31, -0.42, 1.04}); })},
        {"CornerTilted", cube, one([] { return cornerBox(0.5, D3{0.4, -0.3, 1}, 1.1, D3{-0.35, 0.5, 1.03}); })},
        // Near the top's outer edge and near its diagonal, still crossing neither.
        {"CornerNearAnOuterEdge", cube, one([] { return cornerBox(0.5, D3{0, 0.1, 1}, 0.7, D3{0.2, -0.93, 1.015}); })},
        {"CornerNearTheDiagonal", cube, one([] { return cornerBox(0.5, D3{0.1, 0, 1}, 2.0, D3{0.45, 0.38, 1.012}); })},
        // Two corners, one in each triangle of the top, and two in the same triangle.
        {"TwoCornersInTwoTriangles", cube, [] {
             std::vector<MeshPtr> v;
             v.push_back(cornerBox(0.4, D3{0.05, 0.02, 1}, 0.2, D3{0.5, -0.45, 1.03}));
             v.push_back(cornerBox(0.4, D3{-0.03, 0.06, 1}, 0.9, D3{-0.5, 0.45, 1.03}));
             return v;
         }},
        {"TwoCornersInOneTriangle", cube, [] {
             std::vector<MeshPtr> v;
             v.push_back(cornerBox(0.2, D3{0.05, 0.02, 1}, 0.2, D3{0.7, -0.1, 1.02}));
             v.push_back(cornerBox(0.2, D3{-0.03, 0.06, 1}, 0.9, D3{-0.1, -0.8, 1.025}));
             return v;
         }},
        // A corner through the bottom, from below.
        {"CornerFromBelow", cube, one([] { return cornerBox(0.5, D3{0.07, -0.04, -1}, 0.5, D3{-0.3, 0.33, -1.03}); })},
        {"CylinderMinusACorner",
         [] { return cylinder(1.0, 2.0, 12, 1); },
         one([] { return cornerBox(0.5, D3{0.05, 0.08, 1}, 0.4, D3{0.12, 0.55, 1.04}); })},
        // The ordinary case: a prism through the cube, and a sphere biting an edge.
        {"TunnelThroughTheCube", cube, one([] {
             return placed(box(D3{0.31, 0.27, 2}), rotationAbout(UP, 0), D3{0.13, -0.07, 0});
         })},
        {"SphereBitingAnEdge", cube, one([] {
             return placed(sphere(0.6, 10, 5), rotationAbout(unitD(D3{1, 2, 3}), 0.4), D3{0.93, 0.11, 0.88});
         })},
    };
}

void PrintTo(const Pair& pair, std::ostream* out) { *out << pair.name; }

class DifferenceOfPair : public ::testing::TestWithParam<Pair> {};

TEST_P(DifferenceOfPair, KeepsEveryInvariant) {
    const Pair& pair = GetParam();
    MeshPtr a = pair.a();
    std::vector<MeshPtr> pieces = pair.bPieces();
    MeshPtr b = std::make_unique<Mesh>();
    for (const MeshPtr& piece : pieces) b.reset(mergeMeshes(*b, *piece));
    const Convex ca = convexOf(*a);
    std::vector<Convex> cb;
    for (const MeshPtr& piece : pieces) cb.push_back(convexOf(*piece));
    for (size_t i = 0; i < cb.size(); ++i)
        for (size_t j = i + 1; j < cb.size(); ++j)
            ASSERT_NEAR(intersectionVolume({&cb[i], &cb[j]}), 0.0, 1e-12) << "the pieces of B overlap";
    Region expected{{&ca}, {}}, inputA{{&ca}, {}};
    for (const Convex& c : cb) expected.cut.push_back(&c);
    checkDifference(*a, *b, expected, inputA);
}

INSTANTIATE_TEST_SUITE_P(Pairs, DifferenceOfPair, ::testing::ValuesIn(pairs()),
                         [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

// ---- A sweep of pairs in general position ------------------------------------------------------
// Boxes, spheres and cylinders of random sizes, counts and turns (a fixed-seed generator),
// B's centre placed near A's surface so that the two always cross.

const char* const SHAPE_NAMES[3] = {"Box", "Sphere", "Cylinder"};

// A random solid of the given shape about the origin, with the radius of its bounding sphere.
MeshPtr randomSolid(Dice& dice, int shape, double& reach) {
    MeshPtr m;
    if (shape == 0) {
        const D3 half{dice.uniform(0.4, 1.0), dice.uniform(0.4, 1.0), dice.uniform(0.4, 1.0)};
        reach = lengthD(half);
        m = box(half);
    } else if (shape == 1) {
        reach = dice.uniform(0.5, 1.0);
        m = sphere(reach, dice.count(7, 14), dice.count(3, 7));
    } else {
        const double r = dice.uniform(0.35, 0.8), h = dice.uniform(0.8, 2.2);
        reach = std::sqrt(r * r + h * h / 4);
        m = cylinder(r, h, dice.count(7, 16), dice.count(1, 3));
    }
    const Mat3 R = rotationAbout(dice.direction(), dice.uniform(0, 2 * M_PI));
    return placed(std::move(m), R, D3{0, 0, 0});
}

std::vector<Pair> sweep() {
    std::vector<Pair> list;
    static std::vector<std::string> names;
    names.reserve(45);
    for (uint32_t i = 0; i < 45; ++i) {
        const int shapeA = i % 3, shapeB = (i / 3) % 3;
        names.push_back("Sweep" + std::to_string(i) + "_" + SHAPE_NAMES[shapeA] + "Minus" + SHAPE_NAMES[shapeB]);
        // Each pair rolls its own dice, so that the pairs do not depend on each other.
        auto make = [i, shapeA, shapeB](bool wantA) {
            Dice dice{0x9E3779B9u * (i + 1)};
            double reachA, reachB;
            MeshPtr a = randomSolid(dice, shapeA, reachA);
            MeshPtr b = randomSolid(dice, shapeB, reachB);
            const D3 offset = (0.7 * reachA + dice.uniform(-0.3, 0.3) * reachB) * dice.direction();
            if (wantA) return a;
            return placed(std::move(b), rotationAbout(D3{0, 0, 1}, 0), offset);
        };
        list.push_back(Pair{names.back().c_str(), [make] { return make(true); }, [make] {
                                std::vector<MeshPtr> v;
                                v.push_back(make(false));
                                return v;
                            }});
    }
    return list;
}

INSTANTIATE_TEST_SUITE_P(Sweep, DifferenceOfPair, ::testing::ValuesIn(sweep()),
                         [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

// ---- Degenerate contacts ------------------------------------------------------------------------
// No curve, or faces in one plane: the result stays the one defined (empty when no cut face
// seeds a region), the inputs stay as they were, and the report names the case.

struct Contact {
    const char* name;
    std::function<MeshPtr()> a, b;
    SubtractContact contact;
    const char* words;  // expected in the report's reason
    bool empty;         // the defined result has no faces (a stray crossing may leave points)
    bool failed;        // the operation gives up (its curve does not close)
};

void PrintTo(const Contact& c, std::ostream* out) { *out << c.name; }

std::vector<Contact> contacts() {
    auto cube = [] { return box(D3{1, 1, 1}); };
    auto at = [](MeshPtr m, D3 t) { return placed(std::move(m), rotationAbout(UP, 0), t); };
    return {
        {"BMissesA", cube, [at] { return at(sphere(0.5, 8, 4), D3{3, 0.2, 0.1}); }, SubtractContact::NoCrossingCurve,
         "no crossing curve", true, false},
        {"BInsideA", cube, [at] { return at(sphere(0.5, 8, 4), D3{0.1, -0.2, 0.15}); }, SubtractContact::NoCrossingCurve,
         "no crossing curve", true, false},
        {"AInsideB", [at] { return at(box(D3{0.3, 0.3, 0.3}), D3{0.1, 0, 0}); }, cube, SubtractContact::NoCrossingCurve,
         "no crossing curve", true, false},
        // A box inside the cube with its top flush with the cube's top.
        {"BTouchesAFaceFromInside", cube, [at] { return at(box(D3{0.3, 0.25, 0.4}), D3{0.2, -0.1, 0.6}); },
         SubtractContact::CoplanarFaces, "coplanar faces: edge", true, false},
        // A box turned 45 degrees about x hanging from the cube's top by one of its edges.
        {"BEdgeInAFaceOfA", cube,
         [] {
             const Mat3 R = rotationAbout(D3{1, 0, 0}, M_PI / 4);
             return placed(box(D3{0.3, 0.2, 0.2}), R, D3{0.1, 0.05, 1.0 - 0.2 * std::sqrt(2.0)});
         },
         SubtractContact::CoplanarFaces, "lies in face", true, false},
        {"AMinusItself", cube, cube, SubtractContact::CoplanarFaces, "coplanar faces", true, false},
        // Flush with the cube's top and out through its side: the curve runs into the common
        // plane and does not close, so the operation gives up, naming both.
        {"FlushWithTheTopAndOutThroughASide", cube, [at] { return at(box(D3{0.4, 0.3, 0.3}), D3{0.9, 0.1, 0.7}); },
         SubtractContact::CoplanarFaces, "(coplanar faces: edge", true, true},
    };
}

class DegenerateContact : public ::testing::TestWithParam<Contact> {};

TEST_P(DegenerateContact, KeepsItsResultAndSaysWhatItMet) {
    const Contact& c = GetParam();
    MeshPtr a = c.a(), b = c.b();
    const Snapshot beforeA(*a), beforeB(*b);
    SubtractReport report{};
    std::unique_ptr<Mesh> r(subtractMeshes(*a, *b, &report));
    EXPECT_EQ(report.failed, c.failed) << report.reason;
    EXPECT_EQ(report.contact, c.contact) << report.reason;
    EXPECT_NE(std::string(report.reason).find(c.words), std::string::npos) << report.reason;
    EXPECT_TRUE(beforeA.same(*a));
    EXPECT_TRUE(beforeB.same(*b));
    if (c.empty) {
        EXPECT_EQ(r->faceCount + r->edgeCount + r->seamCount, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Contacts, DegenerateContact, ::testing::ValuesIn(contacts()),
                         [](const ::testing::TestParamInfo<Contact>& info) { return std::string(info.param.name); });

// Every ordinary pair reports a crossing, with no reason given.
TEST(DifferenceReport, OrdinaryCrossingSaysCrossing) {
    MeshPtr a = box(D3{1, 1, 1});
    MeshPtr b = placed(box(D3{0.31, 0.27, 2}), rotationAbout(UP, 0), D3{0.13, -0.07, 0});
    SubtractReport report{};
    std::unique_ptr<Mesh> r(subtractMeshes(*a, *b, &report));
    EXPECT_FALSE(report.failed);
    EXPECT_EQ(report.contact, SubtractContact::Crossing) << report.reason;
    EXPECT_STREQ(report.reason, "");
}

}  // namespace
