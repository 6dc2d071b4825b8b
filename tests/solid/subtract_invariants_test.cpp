// The mesh difference checked against facts every correct A - B satisfies, over a table of
// solid pairs:
//   - closure: with every triangle turned to agree with its stored normal (and points that
//     coincide taken as one), each edge is used exactly once in each direction;
//   - connectivity: every edge names faces that hold both its ends, every face is named by
//     exactly three edges, and an edge with one face is tied by a seam to one with a face,
//     so the result can be fed to the difference again;
//   - volume: the signed volume equals vol(A) - vol(A and B), exact for convex solids (the
//     intersection of convex polyhedra by clipping), Monte Carlo for the others;
//   - placement: just behind every face lies solid, just in front of it empty space;
//   - the inputs are left as they were.
// Degenerate contacts keep the result the operation defines (empty where no curve closes)
// but must say what they met.
//
// Sections: small geometry in double; placing primitives; solids as convex pieces; the
// checks; the table of pairs and its tests; a sweep of pairs in general position; the
// degenerate contacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "solid/solid.h"

namespace {

// ---- Small geometry in double ----------------------------------------------------------------

struct D3 {
    double x, y, z;
};
D3 d3(const Vec3& v) { return D3{v.x, v.y, v.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(double s, D3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dotD(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 crossD(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double lengthD(D3 a) { return std::sqrt(dotD(a, a)); }
D3 unitD(D3 a) { return (1.0 / lengthD(a)) * a; }

struct Mat3 {
    D3 r[3];  // rows
    D3 apply(D3 p) const { return {dotD(r[0], p), dotD(r[1], p), dotD(r[2], p)}; }
};

// Rotation by `angle` about the unit axis u (Rodrigues).
Mat3 rotationAbout(D3 u, double angle) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    return Mat3{{{t * u.x * u.x + c, t * u.x * u.y - s * u.z, t * u.x * u.z + s * u.y},
                 {t * u.x * u.y + s * u.z, t * u.y * u.y + c, t * u.y * u.z - s * u.x},
                 {t * u.x * u.z - s * u.y, t * u.y * u.z + s * u.x, t * u.z * u.z + c}}};
}

Mat3 times(const Mat3& a, const Mat3& b) {
    Mat3 m{};
    for (int i = 0; i < 3; ++i) {
        const D3 col0{b.r[0].x, b.r[1].x, b.r[2].x}, col1{b.r[0].y, b.r[1].y, b.r[2].y},
            col2{b.r[0].z, b.r[1].z, b.r[2].z};
        m.r[i] = D3{dotD(a.r[i], col0), dotD(a.r[i], col1), dotD(a.r[i], col2)};
    }
    return m;
}

// The rotation taking unit vector a onto unit vector b, then spinning by `spin` about b.
Mat3 turning(D3 a, D3 b, double spin) {
    const D3 axis = crossD(a, b);
    const double s = lengthD(axis), c = dotD(a, b);
    const Mat3 onto = s < 1e-12 ? rotationAbout(D3{1, 0, 0}, c > 0 ? 0.0 : M_PI)
                                : rotationAbout(unitD(axis), std::atan2(s, c));
    return times(rotationAbout(b, spin), onto);
}

Vec3 f3(D3 p) { return Vec3{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}; }

// ---- Placing primitives ----------------------------------------------------------------------

using MeshPtr = std::unique_ptr<Mesh>;

// Turns the mesh by R about the origin, then moves it by t; normals turn with it.
MeshPtr placed(MeshPtr m, const Mat3& R, D3 t) {
    for (int32_t i = 0; i < m->vertexCount; ++i) {
        Vertex& v = m->vertices[i];
        v.position = f3(R.apply(d3(v.position)) + t);
        v.normal = f3(R.apply(d3(v.normal)));
    }
    for (int32_t f = 0; f < m->faceCount; ++f) {
        FaceNormal& n = m->faceNormals[f];
        const Vec3 turned = f3(R.apply(D3{n.x, n.y, n.z}));
        n = FaceNormal{turned.x, turned.y, turned.z, 0.0f};
    }
    return m;
}

MeshPtr box(D3 half) {
    PrimitiveParams p{};
    p.box = BoxParams{Vec3{0, 0, 0}, f3(half), {1, 1, 1}};
    return std::make_unique<Mesh>(&p, Box);
}
MeshPtr sphere(double radius, int32_t slices, int32_t rings) {
    PrimitiveParams p{};
    p.sphere = SphereParams{Vec3{0, 0, 0}, static_cast<float>(radius), slices, rings};
    return std::make_unique<Mesh>(&p, Sphere);
}
MeshPtr cylinder(double radius, double height, int32_t slices, int32_t stacks) {
    PrimitiveParams p{};
    const float r = static_cast<float>(radius);
    p.axial = AxialParams{Vec3{0, 0, 0}, r, r, static_cast<float>(height), 0, 0, slices, stacks, 0};
    return std::make_unique<Mesh>(&p, Cylinder);
}

// A cube of half size `half` turned so that its corner (1, 1, 1) points along `up`, spun by
// `spin` about that direction, with the corner placed at `tip`.
MeshPtr cornerBox(double half, D3 up, double spin, D3 tip) {
    const Mat3 R = turning(unitD(D3{1, 1, 1}), unitD(up), spin);
    return placed(box(D3{half, half, half}), R, tip - R.apply(D3{half, half, half}));
}

// ---- Solids as convex pieces -----------------------------------------------------------------
// A convex piece is the intersection of the half-spaces of its faces. A region is the union
// of disjoint `keep` pieces minus the union of `cut` pieces.

struct Plane {
    D3 n;  // outward unit normal
    double d;
};

struct Convex {
    std::vector<std::array<D3, 3>> faces;  // each turned to face outwards
    std::vector<Plane> planes;
};

Convex convexOf(const Mesh& m) {
    Convex c;
    D3 centre{0, 0, 0};
    for (int32_t i = 0; i < m.vertexCount; ++i) centre = centre + d3(m.vertices[i].position);
    centre = (1.0 / m.vertexCount) * centre;
    for (int32_t f = 0; f < m.faceCount; ++f) {
        D3 a = d3(m.vertices[m.faces[f].a].position), b = d3(m.vertices[m.faces[f].b].position),
           cc = d3(m.vertices[m.faces[f].c].position);
        D3 n = crossD(b - a, cc - a);
        if (lengthD(n) < 1e-14) continue;
        if (dotD(n, a - centre) < 0) {
            std::swap(b, cc);
            n = -1.0 * n;
        }
        c.faces.push_back({a, b, cc});
        n = unitD(n);
        c.planes.push_back(Plane{n, dotD(n, a)});
    }
    return c;
}

// Signed distance-like depth: negative inside, positive outside (a lower bound outside).
double depth(const Convex& c, D3 p) {
    double worst = -1e300;
    for (const Plane& pl : c.planes) worst = std::max(worst, dotD(pl.n, p) - pl.d);
    return worst;
}

std::vector<D3> clip(const std::vector<D3>& polygon, const Plane& pl) {
    std::vector<D3> out;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const D3 p = polygon[i], q = polygon[(i + 1) % polygon.size()];
        const double dp = dotD(pl.n, p) - pl.d, dq = dotD(pl.n, q) - pl.d;
        if (dp <= 0) out.push_back(p);
        if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) out.push_back(p + (dp / (dp - dq)) * (q - p));
    }
    return out;
}

// Volume of the intersection of convex pieces: its surface is each piece's surface clipped
// by every other piece; the divergence theorem sums the signed tetrahedra.
double intersectionVolume(const std::vector<const Convex*>& pieces) {
    double volume = 0;
    for (size_t i = 0; i < pieces.size(); ++i)
        for (const auto& face : pieces[i]->faces) {
            std::vector<D3> polygon(face.begin(), face.end());
            for (size_t j = 0; j < pieces.size() && polygon.size() >= 3; ++j)
                if (j != i)
                    for (const Plane& pl : pieces[j]->planes) polygon = clip(polygon, pl);
            for (size_t k = 1; k + 1 < polygon.size(); ++k)
                volume += dotD(polygon[0], crossD(polygon[k], polygon[k + 1])) / 6.0;
        }
    return volume;
}

struct Region {
    std::vector<const Convex*> keep, cut;

    bool contains(D3 p) const {
        bool in = false;
        for (const Convex* c : keep) in = in || depth(*c, p) < 0;
        for (const Convex* c : cut) in = in && !(depth(*c, p) < 0);
        return in;
    }
    // Inclusion-exclusion over the cut pieces.
    double volume() const {
        double total = 0;
        for (const Convex* k : keep)
            for (unsigned subset = 0; subset < (1u << cut.size()); ++subset) {
                std::vector<const Convex*> pieces{k};
                for (size_t j = 0; j < cut.size(); ++j)
                    if (subset & (1u << j)) pieces.push_back(cut[j]);
                total += (__builtin_popcount(subset) % 2 ? -1.0 : 1.0) * intersectionVolume(pieces);
            }
        return total;
    }
    // How many pieces' surfaces pass within `band` of p.
    int surfacesNear(D3 p, double band) const {
        int near = 0;
        for (const auto* list : {&keep, &cut})
            for (const Convex* c : *list) near += std::fabs(depth(*c, p)) < band ? 1 : 0;
        return near;
    }
};

// ---- The checks --------------------------------------------------------------------------------

double extentOf(const Mesh& m) {
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (int32_t i = 0; i < m.vertexCount; ++i) {
        const Vec3& p = m.vertices[i].position;
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], c[k]), high[k] = std::max(high[k], c[k]);
    }
    return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
}

// Points closer than `tolerance` are one point (the result duplicates every crossing and
// every seam vertex).
std::vector<int32_t> weld(const Mesh& m, double tolerance) {
    std::vector<int32_t> id(m.vertexCount);
    std::unordered_map<long long, std::vector<int32_t>> cells;
    auto cellOf = [&](double v) { return static_cast<long long>(std::floor(v / tolerance)); };
    auto key = [](long long i, long long j, long long k) { return (i * 73856093LL) ^ (j * 19349663LL) ^ (k * 83492791LL); };
    int32_t next = 0;
    std::vector<D3> representative;
    for (int32_t v = 0; v < m.vertexCount; ++v) {
        const D3 p = d3(m.vertices[v].position);
        const long long ci = cellOf(p.x), cj = cellOf(p.y), ck = cellOf(p.z);
        int32_t found = -1;
        for (long long i = ci - 1; i <= ci + 1 && found < 0; ++i)
            for (long long j = cj - 1; j <= cj + 1 && found < 0; ++j)
                for (long long k = ck - 1; k <= ck + 1 && found < 0; ++k) {
                    auto it = cells.find(key(i, j, k));
                    if (it == cells.end()) continue;
                    for (int32_t r : it->second)
                        if (lengthD(representative[r] - p) <= tolerance) {
                            found = r;
                            break;
                        }
                }
        if (found < 0) {
            found = next++;
            representative.push_back(p);
            cells[key(ci, cj, ck)].push_back(found);
        }
        id[v] = found;
    }
    return id;
}

// The corners of face f in the order that agrees with its stored normal.
std::array<D3, 3> oriented(const Mesh& m, int32_t f, std::array<int32_t, 3>* ids = nullptr) {
    const Face& face = m.faces[f];
    std::array<int32_t, 3> v{face.a, face.b, face.c};
    std::array<D3, 3> p{d3(m.vertices[v[0]].position), d3(m.vertices[v[1]].position), d3(m.vertices[v[2]].position)};
    const FaceNormal& n = m.faceNormals[f];
    if (dotD(crossD(p[1] - p[0], p[2] - p[0]), D3{n.x, n.y, n.z}) < 0) {
        std::swap(v[1], v[2]);
        std::swap(p[1], p[2]);
    }
    if (ids) *ids = v;
    return p;
}

// Whether face f has (almost) no area: its stored normal, not its corners, gives its plane,
// so its corners cannot say which way it faces.
bool flat(const Mesh& m, int32_t f) {
    const Face& face = m.faces[f];
    const D3 a = d3(m.vertices[face.a].position), b = d3(m.vertices[face.b].position),
             c = d3(m.vertices[face.c].position);
    const double longest = std::max({dotD(b - a, b - a), dotD(c - b, c - b), dotD(a - c, a - c)});
    return lengthD(crossD(b - a, c - a)) <= 1e-6 * longest;
}

// Each edge once in each direction: returns how many point pairs break it. A flat face
// (collinear points of the curve make them) is turned whichever way fits its neighbours.
int32_t closureFaults(const Mesh& m, double tolerance, std::string& example) {
    const std::vector<int32_t> id = weld(m, tolerance);
    std::map<std::pair<int32_t, int32_t>, int> used;
    std::vector<std::array<int32_t, 3>> flats;
    for (int32_t f = 0; f < m.faceCount; ++f) {
        std::array<int32_t, 3> v;
        oriented(m, f, &v);
        const std::array<int32_t, 3> w{id[v[0]], id[v[1]], id[v[2]]};
        if (flat(m, f)) {
            flats.push_back(w);
            continue;
        }
        for (int k = 0; k < 3; ++k) ++used[{w[k], w[(k + 1) % 3]}];
    }
    for (std::array<int32_t, 3> w : flats) {
        auto misfits = [&](const std::array<int32_t, 3>& t) {
            int count = 0;
            for (int k = 0; k < 3; ++k) count += used.count({t[k], t[(k + 1) % 3]}) ? used[{t[k], t[(k + 1) % 3]}] : 0;
            return count;
        };
        const std::array<int32_t, 3> turned{w[0], w[2], w[1]};
        if (misfits(turned) < misfits(w)) w = turned;
        for (int k = 0; k < 3; ++k) ++used[{w[k], w[(k + 1) % 3]}];
    }
    int32_t faults = 0;
    for (const auto& [edge, count] : used) {
        if (edge.first == edge.second) continue;  // a flat face with two corners at one point
        auto back = used.find({edge.second, edge.first});
        const int reverse = back == used.end() ? 0 : back->second;
        if (count == 1 && reverse == 1) continue;
        if (faults++ == 0)
            example = "points " + std::to_string(edge.first) + "->" + std::to_string(edge.second) + " used " +
                      std::to_string(count) + " times, back " + std::to_string(reverse) + " times";
    }
    return faults;
}

double signedVolume(const Mesh& m) {
    double volume = 0;
    for (int32_t f = 0; f < m.faceCount; ++f) {
        const std::array<D3, 3> p = oriented(m, f);
        volume += dotD(p[0], crossD(p[1], p[2])) / 6.0;
    }
    return volume;
}

// Every edge names faces that hold both its ends; every face is named by three edges; an
// edge with one face is tied by a seam to an edge with a face.
int32_t connectivityFaults(const Mesh& m, std::string& example) {
    int32_t faults = 0;
    auto fault = [&](const std::string& what) {
        if (faults++ == 0) example = what;
    };
    auto holds = [&](int32_t f, int32_t v) { return m.faces[f].a == v || m.faces[f].b == v || m.faces[f].c == v; };
    std::vector<int> named(m.faceCount, 0);
    std::vector<char> tiedToFace(m.edgeCount, 0);
    for (int32_t s = 0; s < m.seamCount; ++s) {
        const int32_t a = m.seams[s].edge & INDEX_MASK, b = m.seams[s].partner;
        if (a >= m.edgeCount || b >= m.edgeCount) {
            fault("seam " + std::to_string(s) + " names a missing edge");
            continue;
        }
        if (m.edges[b].face0 >= 0) tiedToFace[a] = 1;
        if (m.edges[a].face0 >= 0) tiedToFace[b] = 1;
    }
    for (int32_t e = 0; e < m.edgeCount; ++e) {
        const Edge& edge = m.edges[e];
        for (int32_t f : {edge.face0, edge.face1}) {
            if (f < 0) continue;
            if (f >= m.faceCount || !holds(f, edge.from) || !holds(f, edge.to)) {
                fault("edge " + std::to_string(e) + " names face " + std::to_string(f) + " that does not hold it");
                continue;
            }
            ++named[f];
        }
        if (edge.face0 < 0) fault("edge " + std::to_string(e) + " has no face");
        else if (edge.face1 < 0 && !tiedToFace[e]) fault("edge " + std::to_string(e) + " is open");
    }
    for (int32_t f = 0; f < m.faceCount; ++f)
        if (named[f] != 3) fault("face " + std::to_string(f) + " is named by " + std::to_string(named[f]) + " edges");
    return faults;
}

// Solid just behind each face, empty space just in front. Not judged: faces whose test
// points come too close to a surface, and slivers along the crease (the centre on both
// surfaces), whose side is a matter of rounding.
int32_t placementFaults(const Mesh& m, const Region& expected, double offset, std::string& example) {
    int32_t faults = 0;
    for (int32_t f = 0; f < m.faceCount; ++f) {
        const std::array<D3, 3> p = oriented(m, f);
        const D3 n = crossD(p[1] - p[0], p[2] - p[0]);
        if (lengthD(n) < 1e-12) continue;
        const D3 u = unitD(n), c = (1.0 / 3.0) * (p[0] + p[1] + p[2]);
        const D3 behind = c - offset * u, ahead = c + offset * u;
        if (expected.surfacesNear(behind, 0.5 * offset) > 0 || expected.surfacesNear(ahead, 0.5 * offset) > 0 ||
            expected.surfacesNear(c, offset) > 1)
            continue;
        const bool solidBehind = expected.contains(behind), emptyAhead = !expected.contains(ahead);
        if (solidBehind && emptyAhead) continue;
        if (faults++ == 0)
            example = "face " + std::to_string(f) + (solidBehind ? " has solid in front" : " has no solid behind");
    }
    return faults;
}

struct Snapshot {
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<FaceNormal> normals;
    std::vector<Edge> edges;
    std::vector<Seam> seams;
    explicit Snapshot(const Mesh& m)
        : vertices(m.vertices, m.vertices + m.vertexCount), faces(m.faces, m.faces + m.faceCount),
          normals(m.faceNormals, m.faceNormals + m.faceCount), edges(m.edges, m.edges + m.edgeCount),
          seams(m.seams, m.seams + m.seamCount) {}
    bool same(const Mesh& m) const { return bytesEqual(Snapshot(m)); }
    bool bytesEqual(const Snapshot& o) const {
        auto eq = [](const auto& a, const auto& b) {
            return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof(a[0]) * a.size()) == 0);
        };
        return eq(vertices, o.vertices) && eq(faces, o.faces) && eq(normals, o.normals) && eq(edges, o.edges) &&
               eq(seams, o.seams);
    }
};

// Runs A - B and checks every invariant against the expected region.
void checkDifference(Mesh& A, Mesh& B, const Region& expected, const Region& inputA) {
    const Snapshot beforeA(A), beforeB(B);
    SubtractReport report{};
    std::unique_ptr<Mesh> r(subtractMeshes(A, B, &report));
    ASSERT_FALSE(report.failed) << report.reason;
    EXPECT_EQ(report.contact, SubtractContact::Crossing) << report.reason;
    EXPECT_TRUE(beforeA.same(A)) << "A changed";
    EXPECT_TRUE(beforeB.same(B)) << "B changed";
    ASSERT_GT(r->faceCount, 0);

    const double size = std::max(extentOf(A), extentOf(B));
    std::string example;
    EXPECT_EQ(closureFaults(*r, size * 1e-6, example), 0) << example;
    example.clear();
    EXPECT_EQ(connectivityFaults(*r, example), 0) << example;
    const double volumeA = inputA.volume(), expectedVolume = expected.volume();
    EXPECT_NEAR(signedVolume(*r), expectedVolume, size * size * size * 1e-6)
        << "vol(A) " << volumeA << ", vol(A and B) " << volumeA - expectedVolume;
    example.clear();
    EXPECT_EQ(placementFaults(*r, expected, size * 1e-4, example), 0) << example;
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

struct Dice {
    uint32_t state;
    double uniform(double low, double high) {
        state = state * 1664525u + 1013904223u;
        return low + (high - low) * ((state >> 8) / 16777216.0);
    }
    int32_t count(int32_t low, int32_t high) { return static_cast<int32_t>(uniform(low, high + 0.999)); }
    D3 direction() {
        for (;;) {
            const D3 d{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
            if (lengthD(d) > 0.2 && lengthD(d) <= 1) return unitD(d);
        }
    }
};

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
    if (c.empty) EXPECT_EQ(r->faceCount + r->edgeCount + r->seamCount, 0);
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
