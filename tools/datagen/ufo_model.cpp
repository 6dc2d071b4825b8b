// ufo.vtx: a flying saucer at the scale and in the axes of the procedural hull that the
// UFO scene can show instead: z is the axis of the craft, about 49 units across and 14
// tall, centred on the origin. The scene scales it by 0.2 and flies it between about 7
// and 21 units from the eye, so it spans a quarter to two thirds of the screen's height.
//
// The scene colours every triangle from its turned normal, so the shape's detail shows as
// colour: smooth surfaces carry smooth normals; where two surfaces meet at an edge
// (bevels, steps, the rim band) each side keeps its own normal, a crease of colour.
//
// Groups, in drawing order: the lower hull (a drive boss, a bevelled step and the lower
// lens), the rim band with its two bevels, the upper hull (the upper lens and two
// bevelled steps), the canopy dome, nine pods hanging under the rim, and a ring of 36
// lights on the rim band. Every triangle is counter-clockwise seen from outside and its
// corners' normals point outwards. u runs once around each surface of revolution, v along
// its profile.
#include <cmath>
#include <cstring>

#include "datagen.h"

namespace datagen {

namespace {

constexpr double PI = 3.14159265358979323846;

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
struct Group {
    std::vector<Vertex> vertices;  // three per triangle
};

// A point of a profile in the half-plane (r >= 0, z) with the profile's outward unit
// normal there.
struct ProfilePoint {
    double r, z, nr, nz;
};
// A profile is a chain of pieces; consecutive pieces share their end points, and each
// piece keeps its own normals there, so the surface creases where two pieces meet.
// Pieces run from the bottom towards the top (outwards on the underside, inwards on the
// top), which puts the outward normal on the right: (dz, -dr).
using Piece = std::vector<ProfilePoint>;
using Profile = std::vector<Piece>;

// A flat piece from (r0, z0) to (r1, z1): one cone, cylinder or annulus band.
Piece line(double r0, double z0, double r1, double z1) {
    const double dr = r1 - r0, dz = z1 - z0, length = std::sqrt(dr * dr + dz * dz);
    return {{r0, z0, dz / length, -dr / length}, {r1, z1, dz / length, -dr / length}};
}

// A smooth piece along the ellipse around (rc, zc) with half-axes ar (along r) and az
// (along z), from parameter angle t0 to t1 in `steps` segments. The normal is the
// ellipse's, turned inwards when the arc runs clockwise (a concave piece).
Piece ellipse(double rc, double zc, double ar, double az, double t0, double t1, int steps) {
    Piece piece;
    const double side = t1 > t0 ? 1.0 : -1.0;
    for (int i = 0; i <= steps; ++i) {
        const double t = t0 + (t1 - t0) * double(i) / double(steps);
        double nr = az * std::cos(t), nz = ar * std::sin(t);
        const double length = std::sqrt(nr * nr + nz * nz);
        nr = side * nr / length;
        nz = side * nz / length;
        double r = rc + ar * std::cos(t);
        if (std::fabs(r) < 1e-9) r = 0.0;  // on the axis exactly
        piece.push_back({r, zc + az * std::sin(t), nr, nz});
    }
    return piece;
}

// A smooth piece of a lens: the arc of the circle centred on the axis that runs through
// (r0, z0) and (r1, z1), in `steps` segments.
Piece lensArc(double r0, double z0, double r1, double z1, int steps) {
    // |(r0, z0 - c)| = |(r1, z1 - c)| solved for the centre height c.
    const double c = (r1 * r1 + z1 * z1 - r0 * r0 - z0 * z0) / (2.0 * (z1 - z0));
    const double radius = std::sqrt(r0 * r0 + (z0 - c) * (z0 - c));
    const double t0 = std::atan2(z0 - c, r0), t1 = std::atan2(z1 - c, r1);
    return ellipse(0.0, c, radius, radius, t0, t1, steps);
}

// Where a surface of revolution stands: its axis and two unit directions across it, with
// across1 x across2 = axis so that triangles keep their outward winding.
struct Placement {
    double origin[3];
    double across1[3], across2[3], axis[3];
};
constexpr Placement UPRIGHT = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

Placement upright(double x, double y, double z) {
    Placement p = UPRIGHT;
    p.origin[0] = x;
    p.origin[1] = y;
    p.origin[2] = z;
    return p;
}

// Sweeps `profile` once around the placement's axis in `sectors` steps and appends the
// triangles to `group`. u is the fraction of the turn, v the fraction of the profile's
// length. Triangles that would collapse onto the axis are left out.
void revolve(Group& group, const Profile& profile, int sectors, const Placement& at) {
    double total = 0.0;
    for (const Piece& piece : profile)
        for (size_t i = 1; i < piece.size(); ++i)
            total += std::hypot(piece[i].r - piece[i - 1].r, piece[i].z - piece[i - 1].z);

    auto vertex = [&](const ProfilePoint& p, int sector, double along) {
        const double angle = 2.0 * PI * double(sector) / double(sectors);
        const double c = std::cos(angle), s = std::sin(angle);
        Vertex v;
        float* out[2][3] = {{&v.x, &v.y, &v.z}, {&v.nx, &v.ny, &v.nz}};
        for (int k = 0; k < 3; ++k) {
            const double across = c * at.across1[k] + s * at.across2[k];
            *out[0][k] = float(at.origin[k] + p.r * across + p.z * at.axis[k]);
            *out[1][k] = float(p.nr * across + p.nz * at.axis[k]);
        }
        v.u = float(sector) / float(sectors);
        v.v = float(along / total);
        return v;
    };

    double along = 0.0;
    for (const Piece& piece : profile) {
        for (size_t i = 0; i + 1 < piece.size(); ++i) {
            const ProfilePoint &p = piece[i], &q = piece[i + 1];
            const double next = along + std::hypot(q.r - p.r, q.z - p.z);
            for (int k = 0; k < sectors; ++k) {
                const Vertex a = vertex(p, k, along), b = vertex(p, k + 1, along);
                const Vertex c = vertex(q, k + 1, next), d = vertex(q, k, next);
                if (p.r > 0.0) group.vertices.insert(group.vertices.end(), {a, b, c});
                if (q.r > 0.0) group.vertices.insert(group.vertices.end(), {a, c, d});
            }
            along = next;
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

// The body's outline, bottom to top. The rim band is the widest part (radius 24, 1.1
// tall); the body reaches from z = -7 (the drive boss) to z = 7 (the top of the dome).
constexpr double RIM_RADIUS = 24.0;
constexpr double RIM_HALF_HEIGHT = 0.55;
constexpr int BODY_SECTORS = 96;

// Lower hull: the drive boss under the centre, a flat tread with a bevel up to the lower
// lens, and the lens out to the bevel under the rim band.
Profile lowerHull() {
    return {ellipse(0.0, -5.2, 5.5, 1.8, -0.5 * PI, 0.0, 8),  // boss: (0, -7) to (5.5, -5.2)
            line(5.5, -5.2, 7.4, -5.2),                          // tread
            line(7.4, -5.2, 8.2, -4.6),                          // bevel
            lensArc(8.2, -4.6, 23.3, -0.95, 12)};
}

Profile rimBand() {
    return {line(23.3, -0.95, RIM_RADIUS, -RIM_HALF_HEIGHT),               // lower bevel
            line(RIM_RADIUS, -RIM_HALF_HEIGHT, RIM_RADIUS, RIM_HALF_HEIGHT),  // the band
            line(RIM_RADIUS, RIM_HALF_HEIGHT, 23.3, 0.95)};                 // upper bevel
}

// Upper hull: the lens up from the bevel over the rim band, then two bevelled steps up
// to the ring the dome stands on.
Profile upperHull() {
    return {lensArc(23.3, 0.95, 11.5, 2.6, 12),
            line(11.5, 2.6, 10.9, 3.1),  // first step: bevel and tread
            line(10.9, 3.1, 9.0, 3.1),
            line(9.0, 3.1, 8.5, 3.6),  // second step
            line(8.5, 3.6, 7.4, 3.6)};
}

// The canopy: half an ellipsoid, 7.4 in radius and 3.4 tall.
Profile dome() { return {ellipse(0.0, 3.6, 7.4, 3.4, 0.0, 0.5 * PI, 12)}; }

// A pod: a short drum, 1.5 in radius, reaching down from inside the lower lens, with a
// bevel down to a round lamp at its end. Built upright around its own axis.
constexpr int POD_COUNT = 9;
constexpr double POD_RING_RADIUS = 17.5;
Profile pod() {
    return {ellipse(0.0, -4.4, 1.1, 1.1, -0.5 * PI, 0.0, 6),  // lamp: (0, -5.5) to (1.1, -4.4)
            line(1.1, -4.4, 1.5, -4.0),                       // bevel
            line(1.5, -4.0, 1.5, -2.0)};                      // drum, its top inside the hull
}

// A light on the rim band: a half sphere standing out from the band.
constexpr int LIGHT_COUNT = 36;
constexpr double LIGHT_RADIUS = 0.5;
Profile rimLight() { return {ellipse(0.0, 0.0, LIGHT_RADIUS, LIGHT_RADIUS, 0.0, 0.5 * PI, 4)}; }

}  // namespace

std::vector<uint8_t> makeUfoVtx() {
    static_assert(sizeof(Vertex) == 32, "the file's vertex record is 32 bytes");
    std::vector<uint8_t> file;
    for (const Profile& body : {lowerHull(), rimBand(), upperHull(), dome()}) {
        Group group;
        revolve(group, body, BODY_SECTORS, UPRIGHT);
        appendGroup(file, group);
    }

    // Pods between the lens's steps and the rim, half a step off the lights' ring.
    Group pods;
    for (int k = 0; k < POD_COUNT; ++k) {
        const double angle = 2.0 * PI * (double(k) + 0.5) / double(POD_COUNT);
        revolve(pods, pod(), 20,
                upright(POD_RING_RADIUS * std::cos(angle), POD_RING_RADIUS * std::sin(angle), 0.0));
    }
    appendGroup(file, pods);

    // Lights around the band, each on its own axis pointing straight out; its base circle
    // lies just inside the band so that no gap shows.
    Group lights;
    for (int k = 0; k < LIGHT_COUNT; ++k) {
        const double angle = 2.0 * PI * double(k) / double(LIGHT_COUNT);
        const double c = std::cos(angle), s = std::sin(angle);
        const double base = RIM_RADIUS - 0.1;
        const Placement at = {{base * c, base * s, 0.0}, {0, 0, 1}, {s, -c, 0}, {c, s, 0}};
        revolve(lights, rimLight(), 10, at);
    }
    appendGroup(file, lights);
    return file;
}

}  // namespace datagen
