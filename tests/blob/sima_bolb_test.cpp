#include "blob/sima_bolb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "blob_test_support.h"

using namespace blobtest;

namespace {

// Owns a SimaBolb for one test.
struct Sima {
    SimaBolb* blob;
    Sima(int cells, float radius) : blob(new SimaBolb(cells, radius, radius * radius)) {}
    ~Sima() {
        blob->destroy();
        delete blob;
    }
    SimaBolb* operator->() { return blob; }
    std::vector<BlobTriangle> build(const std::vector<ParticlePosition>& sources, float iso) {
        int n = blob->buildSurface(sources.data(), int(sources.size()), iso);
        return std::vector<BlobTriangle>(blob->triangles, blob->triangles + n);
    }
};

double fieldAt(const std::vector<ParticlePosition>& sources, float r2, const Vec3& p) {
    double sum = 0;
    for (const ParticlePosition& c : sources) {
        double dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
        sum += r2 / (dx * dx + dy * dy + dz * dz + r2);
    }
    return 0.5 * sum;
}

TEST(SimaBolb, FieldIsHalfAtTheCentreAndAQuarterAtTheRadius) {
    Sima sima(8, 3.0f);
    ParticlePosition source{0.5f, -1.0f, 4.0f, 0};
    sima.build({source}, 0.4f);
    EXPECT_EQ(sima->fieldValue(0.5f, -1.0f, 4.0f), 0.5f);
    EXPECT_EQ(sima->fieldValue(0.5f, 2.0f, 4.0f), 0.25f);
    Vec3 n;
    sima->fieldNormal(2.5f, -1.0f, 4.0f, &n);  // outside the centre in +x: points back in -x
    EXPECT_FLOAT_EQ(n.x, -1.0f);
    EXPECT_FLOAT_EQ(n.y, 0.0f);
    EXPECT_FLOAT_EQ(n.z, 0.0f);
}

// The one-pass slice sampler and the batch normals must give exactly the floats of
// fieldValue and fieldNormal.
TEST(SimaBolb, BatchSamplersMatchTheFieldBitForBit) {
    Sima sima(40, 6.532f);
    std::vector<ParticlePosition> sources = {
        {3.1f, -2.7f, 18.2f, 0}, {-5.5f, 1.25f, 22.9f, 0}, {0.3f, 7.7f, 19.5f, 0},
        {-1.9f, -6.1f, 20.4f, 0}, {4.4f, 4.9f, 17.6f, 0}};
    sima.build(sources, 0.4f);
    std::vector<float> values(size_t(sima->pointsX) * sima->pointsY + 16);
    for (float z : {0.0f, 13.0f, 20.0f, 39.0f}) {
        sima->fieldSlice(z, values.data());
        for (int i = 0; i < sima->pointsY; ++i)
            for (int j = 0; j < sima->pointsX; ++j) {
                float expected = sima->fieldValue(float(j) - sima->halfX, float(i) - sima->halfY, z);
                ASSERT_EQ(values[size_t(i) * sima->pointsX + j], expected) << j << "," << i << "," << z;
            }
    }
    // Points on a spiral through the blob, a count that leaves a remainder of three.
    std::vector<Vec3> points;
    for (int n = 0; n < 403; ++n) {
        float a = 0.1f * float(n);
        points.push_back(Vec3{(1.0f + 0.02f * float(n)) * std::cos(a), 5.0f * std::sin(0.7f * a),
                              10.0f + 0.05f * float(n)});
    }
    std::vector<Vec3> batch(points.size());
    sima->fieldNormals(points.data(), int(points.size()), batch.data());
    for (size_t n = 0; n < points.size(); ++n) {
        Vec3 single;
        sima->fieldNormal(points[n].x, points[n].y, points[n].z, &single);
        ASSERT_EQ(std::memcmp(&single, &batch[n], sizeof(Vec3)), 0) << "point " << n;
    }
}

// One source in the middle of a grid that contains its whole iso-surface: the surface is
// closed, every vertex lies on the level and carries a unit normal pointing into the blob.
TEST(SimaBolb, SingleSourceGivesAClosedSurfaceOnTheLevel) {
    const float radius = 7.3f;
    Sima sima(16, radius);
    std::vector<ParticlePosition> sources = {{0.37f, -0.21f, 8.13f, 0}};
    auto triangles = sima.build(sources, 0.4f);
    ASSERT_GT(triangles.size(), 200u);
    EXPECT_EQ(sima->droppedTriangles, 0);
    for (const auto& [edge, count] : edgeUse(triangles)) ASSERT_EQ(count, 2);
    for (const BlobTriangle& t : triangles) {
        for (const BlobVertex& v : t.vertex) {
            // Linear interpolation along the edges is off the level by about 1e-3 here.
            EXPECT_NEAR(fieldAt(sources, radius * radius, v.position), 0.4, 2e-3);
            const Vec3& n = v.normal;
            EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-6);
            Vec3 in{sources[0].x - v.position.x, sources[0].y - v.position.y, sources[0].z - v.position.z};
            normalize(in);
            EXPECT_GT(n.x * in.x + n.y * in.y + n.z * in.z, 0.999f);
        }
    }
}

TEST(SimaBolb, SourceFarOutsideTheGridGivesNothing) {
    Sima sima(13, 0.18f * 13);
    EXPECT_TRUE(sima.build({{200.0f, -150.0f, 300.0f, 0}}, 0.6f).empty());
    EXPECT_EQ(sima->buildTwoLayerSurface(std::vector<ParticlePosition>{{-500.0f, 0, 6.0f, 0}}.data(), 1, 0.63f), 0);
}

// Two sources at one point double the field exactly, so at twice the level they give the
// very same triangles as one source.
TEST(SimaBolb, TwoSourcesAtOnePointActAsOneOfDoubleWeight) {
    Sima sima(19, 0.18f * 19 * 2);
    const ParticlePosition c{0.8f, -1.3f, 9.4f, 0};
    auto single = sima.build({c}, 0.3f);
    auto doubled = sima.build({c, c}, 0.6f);
    ASSERT_GT(single.size(), 100u);
    ASSERT_EQ(doubled.size(), single.size());
    EXPECT_TRUE(sameTriangles(doubled.data(), single.data(), int(single.size())));
}

// Within every slab the second layer at 0.4 repeats the first: the two-layer build is the
// one-layer build with each slab's triangles written twice.
TEST(SimaBolb, TwoLayersAtTheSameLevelAreIdentical) {
    Sima sima(20, 5.0f);
    std::vector<ParticlePosition> sources = {{-2.0f, 1.0f, 9.0f, 0}, {3.0f, -0.5f, 11.5f, 0}, {0.5f, 2.5f, 7.0f, 0}};
    auto single = sima.build(sources, 0.4f);
    const int n = sima->buildTwoLayerSurface(sources.data(), int(sources.size()), 0.4f);
    ASSERT_GT(single.size(), 100u);
    ASSERT_EQ(n, 2 * int(single.size()));
    const BlobTriangle* two = sima->triangles;
    // Split the two-layer output into doubled runs of the one-layer output.
    std::function<bool(size_t, size_t)> matches = [&](size_t p, size_t q) {
        if (p == single.size()) return q == size_t(n);
        for (size_t run = 1; p + run <= single.size(); ++run) {
            if (!sameTriangles(two + q + run - 1, &single[p + run - 1], 1)) break;
            if (sameTriangles(two + q + run, &single[p], int(run)) && matches(p + run, q + 2 * run))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(matches(0, 0));
}

TEST(SimaBolb, SecondLayerAtAHigherLevelIsASmallerShellInside) {
    Sima sima(20, 5.0f);
    std::vector<ParticlePosition> sources = {{-1.0f, 0.5f, 10.0f, 0}, {1.5f, -0.5f, 10.5f, 0}};
    const int outer = int(sima.build(sources, 0.4f).size());
    const int both = sima->buildTwoLayerSurface(sources.data(), 2, 0.63f);
    const int inner = int(sima.build(sources, 0.63f).size());
    EXPECT_EQ(both, outer + inner);
    EXPECT_LT(inner, outer);
    EXPECT_GT(inner, 0);
}

// The builds clip a surface that does not fit the triangle buffer instead of writing past it.
TEST(SimaBolb, BuildClipsToTheTriangleBuffer) {
    Sima sima(16, 7.3f);
    std::vector<ParticlePosition> sources = {{0.0f, 0.0f, 8.0f, 0}};
    auto full = sima.build(sources, 0.4f);
    const int capacity = sima->triangleCapacity;
    sima->triangleCapacity = int(full.size()) / 3;  // pretend the buffer ends here
    BlobTriangle* guard = sima->triangles + sima->triangleCapacity;
    std::memset(guard, 0x5A, sizeof(BlobTriangle) * 8);
    for (int layers = 1; layers <= 2; ++layers) {
        int n = layers == 1 ? sima->buildSurface(sources.data(), 1, 0.4f)
                            : sima->buildTwoLayerSurface(sources.data(), 1, 0.6f);
        EXPECT_EQ(n, sima->triangleCapacity);
        EXPECT_GT(sima->droppedTriangles, 0);
        if (layers == 1) {  // what fits is the start of the whole surface
            EXPECT_EQ(sima->droppedTriangles, int(full.size()) - n);
            EXPECT_TRUE(sameTriangles(sima->triangles, full.data(), n));
        }
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(guard);
        for (size_t b = 0; b < 8 * sizeof(BlobTriangle); ++b) ASSERT_EQ(bytes[b], 0x5A);
    }
    sima->triangleCapacity = capacity;
    sima.build(sources, 0.4f);
    EXPECT_EQ(sima->droppedTriangles, 0);
}

TEST(SimaBolb, SourcesBeyondTheBlockAreIgnored) {
    Sima sima(8, 3.0f);
    std::vector<ParticlePosition> many(SIMA_MAX_SOURCES + 10, ParticlePosition{0.0f, 0.0f, 4.0f, 0});
    sima->buildSurface(many.data(), int(many.size()), 0.4f);
    EXPECT_EQ(sima->sourceCount, SIMA_MAX_SOURCES);
}

}  // namespace
