// ufo.vtx: a flying saucer, z up, about 10 units across (the scene scales it by 0.2 at a
// distance of 10.5, where it fills about a sixth of the screen's height). Groups: lower
// hull, rim band, upper hull, canopy, a ring of lamps under the rim, and an antenna. Each group is a
// surface of revolution (or a small sphere) with smooth unit normals inside the group and
// hard edges between groups; u runs once around the saucer, v along the profile.
#include <cmath>
#include <cstring>

#include "datagen.h"

namespace datagen {

namespace {

constexpr float PI = 3.14159265358979323846f;

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
struct Group {
    std::vector<Vertex> vertices;  // three per triangle
};

struct ProfilePoint {
    float r, z;
};

// A profile curve through `points`, resampled into `steps` segments by Catmull-Rom.
std::vector<ProfilePoint> smoothProfile(const std::vector<ProfilePoint>& points, int steps) {
    std::vector<ProfilePoint> out;
    int spans = int(points.size()) - 1;
    for (int s = 0; s <= steps; ++s) {
        float t = float(s) / float(steps) * float(spans);
        int k = int(std::floor(t));
        if (k >= spans) k = spans - 1;
        float f = t - float(k);
        auto at = [&](int i) { return points[size_t(i < 0 ? 0 : (i > spans ? spans : i))]; };
        ProfilePoint p0 = at(k - 1), p1 = at(k), p2 = at(k + 1), p3 = at(k + 2);
        auto cr = [f](float a, float b, float c, float d) {
            return 0.5f * ((2.0f * b) + (-a + c) * f + (2.0f * a - 5.0f * b + 4.0f * c - d) * f * f +
                           (-a + 3.0f * b - 3.0f * c + d) * f * f * f);
        };
        out.push_back({std::fmax(0.0f, cr(p0.r, p1.r, p2.r, p3.r)), cr(p0.z, p1.z, p2.z, p3.z)});
    }
    return out;
}

// Sweeps a profile (from one end to the other) around the z axis in `sectors` steps.
Group revolve(const std::vector<ProfilePoint>& profile, int sectors) {
    size_t n = profile.size();
    std::vector<float> nr(n), nz(n);
    for (size_t i = 0; i < n; ++i) {
        // Outward normal of the profile: the tangent turned a quarter turn.
        size_t a = i == 0 ? 0 : i - 1, b = i + 1 == n ? i : i + 1;
        float dr = profile[b].r - profile[a].r, dz = profile[b].z - profile[a].z;
        float length = std::sqrt(dr * dr + dz * dz);
        nr[i] = dz / length;
        nz[i] = -dr / length;
        if (profile[i].r == 0.0f) {  // on the axis the normal is the axis itself
            nr[i] = 0.0f;
            nz[i] = nz[i] < 0.0f ? -1.0f : 1.0f;
        }
    }
    Group group;
    auto vertex = [&](size_t i, int sector) {
        float angle = 2.0f * PI * float(sector) / float(sectors);
        float c = std::cos(angle), s = std::sin(angle);
        return Vertex{profile[i].r * c, profile[i].r * s, profile[i].z, nr[i] * c, nr[i] * s, nz[i],
                      float(sector) / float(sectors), float(i) / float(n - 1)};
    };
    for (size_t i = 0; i + 1 < n; ++i) {
        for (int k = 0; k < sectors; ++k) {
            Vertex a = vertex(i, k), b = vertex(i, k + 1), c = vertex(i + 1, k + 1), d = vertex(i + 1, k);
            if (profile[i].r > 0.0f) group.vertices.insert(group.vertices.end(), {a, b, c});
            if (profile[i + 1].r > 0.0f) group.vertices.insert(group.vertices.end(), {a, c, d});
        }
    }
    return group;
}

// A small sphere of `radius` around (cx, cy, cz).
void addSphere(Group& group, float cx, float cy, float cz, float radius, int sectors, int rings) {
    auto vertex = [&](int ring, int sector) {
        float polar = PI * float(ring) / float(rings);
        float angle = 2.0f * PI * float(sector) / float(sectors);
        float nx = std::sin(polar) * std::cos(angle), ny = std::sin(polar) * std::sin(angle);
        float nz = std::cos(polar);
        return Vertex{cx + radius * nx, cy + radius * ny, cz + radius * nz, nx, ny, nz,
                      float(sector) / float(sectors), float(ring) / float(rings)};
    };
    for (int ring = 0; ring < rings; ++ring) {
        for (int k = 0; k < sectors; ++k) {
            Vertex a = vertex(ring, k), b = vertex(ring + 1, k), c = vertex(ring + 1, k + 1),
                   d = vertex(ring, k + 1);
            if (ring > 0) group.vertices.insert(group.vertices.end(), {a, b, d});
            if (ring + 1 < rings) group.vertices.insert(group.vertices.end(), {b, c, d});
        }
    }
}

void appendGroup(std::vector<uint8_t>& file, const Group& group) {
    int32_t header[8] = {int32_t(group.vertices.size() / 3), 0, 0, 0, 0, 0, 0, 0};
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(header);
    file.insert(file.end(), raw, raw + sizeof header);
    for (const Vertex& v : group.vertices) {
        raw = reinterpret_cast<const uint8_t*>(&v);
        file.insert(file.end(), raw, raw + sizeof v);
    }
}

}  // namespace

std::vector<uint8_t> makeUfoVtx() {
    static_assert(sizeof(Vertex) == 32, "the file's vertex record is 32 bytes");
    const int sectors = 48;
    // Lower hull: a shallow bowl with a drive bulge under the centre.
    std::vector<ProfilePoint> lower = smoothProfile(
        {{0.0f, -1.35f}, {0.8f, -1.3f}, {1.5f, -1.05f}, {1.8f, -0.85f}, {3.2f, -0.55f}, {4.6f, -0.22f},
         {5.0f, -0.1f}},
        16);
    std::vector<ProfilePoint> rim = smoothProfile(
        {{5.0f, -0.1f}, {5.18f, -0.03f}, {5.22f, 0.05f}, {5.18f, 0.13f}, {5.0f, 0.2f}}, 6);
    std::vector<ProfilePoint> upper = smoothProfile(
        {{5.0f, 0.2f}, {4.2f, 0.42f}, {3.2f, 0.66f}, {2.3f, 0.86f}, {1.95f, 0.92f}}, 10);
    std::vector<ProfilePoint> canopy;
    for (int i = 0; i <= 12; ++i) {  // a dome slightly taller than a hemisphere
        float a = 0.5f * PI * float(i) / 12.0f;
        canopy.push_back({1.95f * std::cos(a), 0.92f + 1.45f * std::sin(a)});
    }
    canopy.back().r = 0.0f;

    std::vector<uint8_t> file;
    appendGroup(file, revolve(lower, sectors));
    appendGroup(file, revolve(rim, sectors));
    appendGroup(file, revolve(upper, sectors));
    appendGroup(file, revolve(canopy, sectors));
    Group lamps;
    for (int k = 0; k < 12; ++k) {
        float angle = 2.0f * PI * (float(k) + 0.5f) / 12.0f;
        addSphere(lamps, 4.1f * std::cos(angle), 4.1f * std::sin(angle), -0.38f, 0.3f, 10, 6);
    }
    appendGroup(file, lamps);
    // An antenna on the canopy: a thin mast with a ball on its tip.
    Group antenna = revolve(smoothProfile({{0.0f, 2.30f}, {0.09f, 2.32f}, {0.07f, 2.7f}, {0.05f, 3.05f},
                                           {0.0f, 3.08f}},
                                          8),
                            12);
    addSphere(antenna, 0.0f, 0.0f, 3.2f, 0.16f, 12, 8);
    appendGroup(file, antenna);
    return file;
}

}  // namespace datagen
