// The checks every mesh difference A - B must pass, and the small tools that build and place
// the solids they are run on. Shared by the difference's test programs.
//   - closure: with every triangle turned to agree with its stored normal (and points that
//     coincide taken as one), each edge is used exactly once in each direction;
//   - connectivity: every edge names faces that hold both its ends, every face is named by
//     exactly three edges, and an edge with one face is tied by a seam to one with a face,
//     so the result can be fed to the difference again;
//   - volume: the signed volume equals vol(A) - vol(A and B), exact for convex solids (the
//     intersection of convex polyhedra by clipping);
//   - placement: just behind every face lies solid, just in front of it empty space;
//   - the inputs are left as they were.
//
// Sections: small geometry in double; placing primitives; solids as convex pieces; the
// checks; a fixed-seed generator.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "solid/solid.h"

namespace solidcheck {

// ---- Small geometry in double ----------------------------------------------------------------

struct D3 {
    double x, y, z;
};
inline D3 d3(const Vec3& v) { return D3{v.x, v.y, v.z}; }
inline D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 operator*(double s, D3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dotD(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 crossD(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double lengthD(D3 a) { return std::sqrt(dotD(a, a)); }
inline D3 unitD(D3 a) { return (1.0 / lengthD(a)) * a; }
inline Vec3 f3(D3 p) { return Vec3{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}; }

struct Mat3 {
    D3 r[3];  // rows
    D3 apply(D3 p) const { return {dotD(r[0], p), dotD(r[1], p), dotD(r[2], p)}; }
};

// Rotation by `angle` about the unit axis u (Rodrigues).
Mat3 rotationAbout(D3 u, double angle);
Mat3 times(const Mat3& a, const Mat3& b);
// The rotation taking unit vector a onto unit vector b, then spinning by `spin` about b.
Mat3 turning(D3 a, D3 b, double spin);

// ---- Placing primitives ----------------------------------------------------------------------

using MeshPtr = std::unique_ptr<Mesh>;

// Turns the mesh by R about the origin, then moves it by t; normals turn with it.
MeshPtr placed(MeshPtr m, const Mat3& R, D3 t);
// Primitives about the origin, axis z; the cylinder's height is its full length.
MeshPtr box(D3 half, int32_t divisions = 1);
MeshPtr sphere(double radius, int32_t slices, int32_t rings);
MeshPtr cylinder(double radius, double height, int32_t slices, int32_t stacks);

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

// The convex solid a closed convex mesh bounds.
Convex convexOf(const Mesh& m);
// Signed distance-like depth: negative inside, positive outside (a lower bound outside).
double depth(const Convex& c, D3 p);
// The part of a convex polygon on the inner side of the plane.
std::vector<D3> clip(const std::vector<D3>& polygon, const Plane& pl);
// Volume of the intersection of convex pieces: its surface is each piece's surface clipped
// by every other piece; the divergence theorem sums the signed tetrahedra.
double intersectionVolume(const std::vector<const Convex*>& pieces);

struct Region {
    std::vector<const Convex*> keep, cut;

    bool contains(D3 p) const;
    // Inclusion-exclusion over the cut pieces.
    double volume() const;
    // How many pieces' surfaces pass within `band` of p.
    int surfacesNear(D3 p, double band) const;
};

// ---- The checks --------------------------------------------------------------------------------

// The largest side of the mesh's bounding box.
double extentOf(const Mesh& m);
// Points closer than `tolerance` are one point (the result duplicates every crossing and
// every seam vertex), and so are chains of such points, so that a cluster of crossings a
// little apart is one point whatever the order of its vertices: one id per vertex.
std::vector<int32_t> weld(const Mesh& m, double tolerance);
// The corners of face f in the order that agrees with its stored normal.
std::array<D3, 3> oriented(const Mesh& m, int32_t f, std::array<int32_t, 3>* ids = nullptr);
// Whether face f has (almost) no area: its corners nearly in one line, or its height over
// its longest side within `tolerance` (the distance at which points count as one). Its
// stored normal, not its corners, gives its plane, so its corners cannot say which way it
// faces: collinear points of the curve make such faces, rounded a few units apart.
bool flat(const Mesh& m, int32_t f, double tolerance);
// Each edge once in each direction: returns how many point pairs break it. A flat face
// (collinear points of the curve make them) is turned whichever way fits its neighbours; a
// face with two corners at one point has no sides of its own and is left out.
int32_t closureFaults(const Mesh& m, double tolerance, std::string& example);
double signedVolume(const Mesh& m);
// Every edge names faces that hold both its ends; every face is named by three edges; an
// edge with one face is tied by a seam to an edge with a face.
int32_t connectivityFaults(const Mesh& m, std::string& example);
// Solid just behind each face, empty space just in front. Not judged: faces whose test
// points come too close to a surface, and slivers along the crease (the centre on both
// surfaces), whose side is a matter of rounding.
int32_t placementFaults(const Mesh& m, const Region& expected, double offset, std::string& example);

// Every array of a mesh, to tell whether an operation changed it.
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

// What A - B gave, held against every invariant.
struct DifferenceVerdict {
    bool reported;              // SubtractReport says the operation failed
    SubtractContact contact;
    std::string reason;
    bool inputsChanged;
    int32_t faceCount;
    int32_t closure, connectivity, placement;  // faults of each kind
    std::string closureExample, connectivityExample, placementExample;
    double volume, expectedVolume, volumeTolerance;

    // Every invariant holds (whatever the report says).
    bool holds() const;
    // The broken invariants in words, empty when every one holds.
    std::string faults() const;
};

// Runs A - B (the inputs must cross along a closed curve) and examines the result against
// the expected region: tolerances scale with the larger input's size (points within 1e-6
// of it are one point, volumes agree within 1e-6 of its cube).
DifferenceVerdict examineDifference(Mesh& A, Mesh& B, const Region& expected);

// Runs A - B and checks every invariant against the expected region (gtest failures); the
// operation must report success.
void checkDifference(Mesh& A, Mesh& B, const Region& expected, const Region& inputA);

// ---- A fixed-seed generator ------------------------------------------------------------------

struct Dice {
    uint32_t state;
    double uniform(double low, double high) {
        state = state * 1664525u + 1013904223u;
        return low + (high - low) * ((state >> 8) / 16777216.0);
    }
    int32_t count(int32_t low, int32_t high) { return static_cast<int32_t>(uniform(low, high + 0.999)); }
    // A uniformly distributed unit vector.
    D3 direction() {
        for (;;) {
            const D3 d{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
            if (lengthD(d) > 0.2 && lengthD(d) <= 1) return unitD(d);
        }
    }
};

}  // namespace solidcheck
