// Solid modelling: the difference of two closed meshes, and the three geometric operations
// it is built from (the edge-face crossing test, the cut-polygon triangulator, the region
// flood fill).
#pragma once
#include <cstdint>

#include "mesh/mesh.h"

// Temporary marks in Face::marks (bits 0-29 keep the face's tag).
constexpr int32_t MARK_CUT = 0x40000000;   // crossed by the intersection curve: replaced
constexpr int32_t MARK_KEEP = INT32_MIN;   // survives whole into the result

// ---- Edge-face crossings -------------------------------------------------------------------

// Does the segment O + t*D (0 < t < 1) pass through the interior of face f of M? On a hit
// writes M.hitOnFace (point, normal and texture interpolated over the face) and M.hitT.
// Near-parallel segments, points on the border and the segment's ends are no hit.
bool intersectSegmentFace(Mesh& M, int32_t f, Vec3 O, Vec3 D);

// The same for edge e of mesh E against face f of mesh M; on a hit also writes
// M.hitOnEdge (the point with normal and texture interpolated along the edge).
bool intersectEdgeFace(int32_t e, Mesh& M, const Mesh& E, int32_t f);

// ---- Cut-polygon triangulation -------------------------------------------------------------

constexpr int CUT_POLYGON_CAPACITY = 64;
constexpr uint32_t CONTOUR_END = 0x40000000u;  // the last element of a contour
constexpr uint32_t CONSUMED = 0x80000000u;     // set by the triangulator on used elements

// One or more planar contours (an outer one, holes inside it, or separate regions).
// Element k's word holds k in bits 0-29 and CONTOUR_END on each contour's last element; it
// also stands for the side from vertex k to the next vertex of its contour. The first
// contour holds the first two vertices, which set the sweep direction.
struct CutPolygon {
    uint32_t elements[CUT_POLYGON_CAPACITY];
    Vec3 positions[CUT_POLYGON_CAPACITY];
    int32_t refs[CUT_POLYGON_CAPACITY];  // copied into the output, never interpreted
};

struct NewTriangle {
    int32_t ref0, ref1, ref2, tag;
};

// An inner edge between two new triangles (or, in the difference, a piece of the curve or
// of a cut input edge): vertex references and triangle ids.
struct CutEdge {
    int32_t from, to, face0, face1;
};

// Where the triangulator writes. Triangles (with one FaceNormal each) and inner edges are
// appended from the given counts on, never past a capacity. `failed` is set, and the output
// is incomplete, when a capacity or CUT_POLYGON_CAPACITY elements in a sub-polygon would be
// exceeded, or when a contour has fewer than three vertices. `sides` receives one triangle
// id per input element: the triangle along that side.
struct TriangulationTarget {
    NewTriangle* triangles;
    FaceNormal* normals;
    int32_t triangleCount;
    int32_t triangleCapacity;
    CutEdge* edges;
    int32_t edgeCount;
    int32_t edgeCapacity;
    int32_t* sides;
    bool failed;
};

// Triangulates the n elements of `polygon` (face normal N) into target, tagging the
// triangles with `tag`; triangle ids are base + their position in this call's output.
// Contours left over by one pass (separate regions) are triangulated in later passes.
// Returns the number of triangles made.
int32_t triangulatePolygon(int32_t n, const CutPolygon& polygon, Vec3 N, int32_t tag, int32_t base,
                           TriangulationTarget& target);

// ---- Region marking ------------------------------------------------------------------------

// Sets MARK_KEEP on every face reachable from face f (across edges, and across seams at
// border edges) without entering a face that already carries MARK_CUT or MARK_KEEP.
void markRegionFromFace(Mesh& mesh, int32_t f);
// The same from both sides of edge e (through its first seam when it borders one face).
void markRegionFromEdge(Mesh& mesh, int32_t e);

// ---- The difference ------------------------------------------------------------------------

// How the two inputs met.
enum class SubtractContact : int32_t {
    Crossing = 0,     // a closed intersection curve: the ordinary case
    NoCrossingCurve,  // no curve at all: B misses A, lies inside it, or only touches it
    CoplanarFaces,    // an edge of one lies in a face of the other (faces in one plane)
};

// What subtractMeshes met. `failed`: it gave up (a working array that would overflow, or
// an input that breaks the operation's preconditions, such as an open intersection chain)
// and the result is empty. Otherwise `contact` says how the inputs met; for anything but
// Crossing the result is still the one the operation defines (empty when there is no
// curve: no face of either input is reached from a cut face), which is rarely the solid
// the caller meant, so callers should check it. `reason` names the case in words.
struct SubtractReport {
    bool failed;
    SubtractContact contact;
    char reason[160];
};

// The solid A with the solid B cut away: A's surface outside B joined along the
// intersection curve to B's surface inside A, turned inside out. Both inputs must be closed
// meshes; they are left as they were apart from their scratch fields. The result (owned by
// the caller) has no frames or materials. When a working capacity would be exceeded the
// result is an empty mesh; *report (if given) says why, and how the inputs met.
Mesh* subtractMeshes(Mesh& A, Mesh& B, SubtractReport* report = nullptr);
