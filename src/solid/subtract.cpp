// The boolean difference of two closed meshes, in six stages: crossings, segments, chains,
// cut faces (cut_faces.cpp), surviving regions (flooded by subtractMeshes with the fill of
// region.cpp), assembly.
//
// Sections: the face grid that prunes the edge-face tests; stages 1-3; the seams between
// the portions of cut border edges; stage 6; subtractMeshes (which runs stages 4 and 5).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "solid/geometry.h"
#include "solid/region.h"
#include "solid/solid_internal.h"
#include "solid/subtract_state.h"

namespace subtract {

bool State::fail(const char* format, ...) {
    if (!failed && report) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(report->reason, sizeof report->reason, format, args);
        va_end(args);
    }
    failed = true;
    return false;
}

namespace {

// ---- The face grid -----------------------------------------------------------------------
// Faces are filed by their padded bounding boxes in a uniform grid. An edge is tested only
// against the faces whose boxes meet its own, taken in ascending index order, so the
// crossings come out exactly as from a test of every edge against every face. The padding
// (a thousandth of the scene's size) keeps faces the test could still report a hit for.

struct Box {
    Vec3 low, high;
};

Box boxOf(const Vec3& a, const Vec3& b) {
    return Box{Vec3{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
               Vec3{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
}

void grow(Box& box, const Vec3& p) {
    box.low = Vec3{std::min(box.low.x, p.x), std::min(box.low.y, p.y), std::min(box.low.z, p.z)};
    box.high = Vec3{std::max(box.high.x, p.x), std::max(box.high.y, p.y), std::max(box.high.z, p.z)};
}

bool overlap(const Box& a, const Box& b) {
    return a.low.x <= b.high.x && b.low.x <= a.high.x && a.low.y <= b.high.y && b.low.y <= a.high.y &&
           a.low.z <= b.high.z && b.low.z <= a.high.z;
}

class FaceGrid {
public:
    FaceGrid(const Mesh& mesh, float pad) : stamp_(mesh.faceCount, -1) {
        boxes_.resize(mesh.faceCount);
        for (int32_t f = 0; f < mesh.faceCount; ++f) {
            const Face& face = mesh.faces[f];
            Box box = boxOf(mesh.vertices[face.a].position, mesh.vertices[face.b].position);
            grow(box, mesh.vertices[face.c].position);
            box.low = Vec3{box.low.x - pad, box.low.y - pad, box.low.z - pad};
            box.high = Vec3{box.high.x + pad, box.high.y + pad, box.high.z + pad};
            boxes_[f] = box;
            bounds_ = f == 0 ? box : Box{Vec3{std::min(bounds_.low.x, box.low.x), std::min(bounds_.low.y, box.low.y),
                                               std::min(bounds_.low.z, box.low.z)},
                                          Vec3{std::max(bounds_.high.x, box.high.x), std::max(bounds_.high.y, box.high.y),
                                               std::max(bounds_.high.z, box.high.z)}};
        }
        const int cells = std::max(1, static_cast<int>(std::cbrt(static_cast<double>(mesh.faceCount)) * 1.5));
        for (int axis = 0; axis < 3; ++axis) {
            const float extent = component(bounds_.high, axis) - component(bounds_.low, axis);
            resolution_[axis] = extent > 0.0f ? cells : 1;
            cellSize_[axis] = extent > 0.0f ? extent / static_cast<float>(cells) : 1.0f;
        }
        cellStart_.assign(static_cast<std::size_t>(resolution_[0]) * resolution_[1] * resolution_[2] + 1, 0);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int32_t> fill;
            if (pass == 1) {
                for (std::size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
                cellFaces_.resize(cellStart_.back());
                fill.assign(cellStart_.begin(), cellStart_.end() - 1);
            }
            for (int32_t f = 0; f < mesh.faceCount; ++f) {
                int lo[3], hi[3];
                cellRange(boxes_[f], lo, hi);
                for (int i = lo[0]; i <= hi[0]; ++i)
                    for (int j = lo[1]; j <= hi[1]; ++j)
                        for (int k = lo[2]; k <= hi[2]; ++k) {
                            const std::size_t cell = index(i, j, k);
                            if (pass == 0)
                                ++cellStart_[cell + 1];
                            else
                                cellFaces_[fill[cell]++] = f;
                        }
            }
        }
    }

    // The faces whose boxes meet the segment's box, in ascending order.
    const std::vector<int32_t>& candidates(const Vec3& p0, const Vec3& p1, int32_t query) {
        found_.clear();
        Box box = boxOf(p0, p1);
        if (!overlap(box, bounds_)) return found_;
        int lo[3], hi[3];
        cellRange(box, lo, hi);
        for (int i = lo[0]; i <= hi[0]; ++i)
            for (int j = lo[1]; j <= hi[1]; ++j)
                for (int k = lo[2]; k <= hi[2]; ++k) {
                    const std::size_t cell = index(i, j, k);
                    for (int32_t c = cellStart_[cell]; c < cellStart_[cell + 1]; ++c) {
                        const int32_t f = cellFaces_[c];
                        if (stamp_[f] == query) continue;
                        stamp_[f] = query;
                        if (overlap(box, boxes_[f])) found_.push_back(f);
                    }
                }
        std::sort(found_.begin(), found_.end());
        return found_;
    }

private:
    static float component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
    std::size_t index(int i, int j, int k) const {
        return (static_cast<std::size_t>(i) * resolution_[1] + j) * resolution_[2] + k;
    }
    void cellRange(const Box& box, int* lo, int* hi) const {
        for (int axis = 0; axis < 3; ++axis) {
            const float origin = component(bounds_.low, axis);
            const int last = resolution_[axis] - 1;
            lo[axis] = std::clamp(static_cast<int>((component(box.low, axis) - origin) / cellSize_[axis]), 0, last);
            hi[axis] = std::clamp(static_cast<int>((component(box.high, axis) - origin) / cellSize_[axis]), 0, last);
        }
    }

    std::vector<Box> boxes_;
    Box bounds_{};
    int resolution_[3] = {1, 1, 1};
    float cellSize_[3] = {1, 1, 1};
    std::vector<int32_t> cellStart_, cellFaces_, stamp_, found_;
};

// ---- Stage 1: crossings --------------------------------------------------------------------

void appendCrossing(CrossingList& list, int32_t face, int32_t edge, float param, const Vertex& a,
                    const Vertex& b) {
    list.records.push_back(Crossing{face, edge, -1, -1});
    list.params.push_back(param);
    list.sideA.push_back(a);
    list.sideB.push_back(b);
}

Vertex negated(Vertex v) {
    v.normal = Vec3{-v.normal.x, -v.normal.y, -v.normal.z};
    return v;
}

// Whether edge e of E lies in face f of M: both ends within `tolerance` of the face's plane
// and a stretch longer than `tolerance` inside the face (its border widened by the
// tolerance). The crossing test sees no hit there, so such contact leaves no curve.
bool liesInFace(const Mesh& M, int32_t f, const Mesh& E, int32_t e, double tolerance) {
    auto at = [](const Vec3& v) { return std::array<double, 3>{v.x, v.y, v.z}; };
    auto minus = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    auto crossD = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dotD = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const Face& face = M.faces[f];
    const std::array<double, 3> corner[3] = {at(M.vertices[face.a].position), at(M.vertices[face.b].position),
                                             at(M.vertices[face.c].position)};
    const std::array<double, 3> n = crossD(minus(corner[1], corner[0]), minus(corner[2], corner[0]));
    const double area2 = std::sqrt(dotD(n, n));
    if (!(area2 > 0.0)) return false;
    const std::array<double, 3> p0 = at(E.vertices[E.edges[e].from].position), p1 = at(E.vertices[E.edges[e].to].position);
    if (std::fabs(dotD(n, minus(p0, corner[0]))) > tolerance * area2 ||
        std::fabs(dotD(n, minus(p1, corner[0]))) > tolerance * area2)
        return false;
    // Clip the segment by the face's three sides (inward normals n x side, the face running
    // counter-clockwise about n).
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 3; ++k) {
        const std::array<double, 3> side = minus(corner[(k + 1) % 3], corner[k]);
        const std::array<double, 3> inward = crossD(n, side);
        const double length = std::sqrt(dotD(inward, inward));
        if (!(length > 0.0)) return false;
        const double s0 = dotD(inward, minus(p0, corner[k])) / length + tolerance;
        const double s1 = dotD(inward, minus(p1, corner[k])) / length + tolerance;
        if (s0 < 0.0 && s1 < 0.0) return false;
        if (s0 < 0.0) t0 = std::max(t0, s0 / (s0 - s1));
        if (s1 < 0.0) t1 = std::min(t1, s0 / (s0 - s1));
    }
    const std::array<double, 3> d = minus(p1, p0);
    return (t1 - t0) * std::sqrt(dotD(d, d)) > tolerance;
}

// Every edge of `edges` against every face of `faces`, in (edge, face) index order.
// `bEdges` says which list it fills: B-edge crossings (faces of A) or A-edge crossings.
bool findCrossings(State& st, Mesh& faces, const Mesh& edges, bool bEdges, bool exhaustive, float pad) {
    CrossingList& list = bEdges ? st.bEdge : st.aEdge;
    std::unique_ptr<FaceGrid> grid;
    if (!exhaustive && faces.faceCount > 0) grid = std::make_unique<FaceGrid>(faces, pad);
    std::vector<int32_t> all;
    if (exhaustive) {
        all.resize(faces.faceCount);
        for (int32_t j = 0; j < faces.faceCount; ++j) all[j] = j;
    }
    for (int32_t i = 0; i < edges.edgeCount; ++i) {
        const std::vector<int32_t>& candidates =
            exhaustive ? all
                       : grid ? grid->candidates(edges.vertices[edges.edges[i].from].position,
                                                 edges.vertices[edges.edges[i].to].position, i)
                              : all;
        for (int32_t j : candidates) {
            if (!intersectEdgeFace(i, faces, edges, j)) {
                if (!st.coplanar && liesInFace(faces, j, edges, i, st.pointTolerance)) {
                    st.coplanar = true;
                    std::snprintf(st.coplanarCase, sizeof st.coplanarCase, "edge %d of %c lies in face %d of %c", i,
                                  bEdges ? 'B' : 'A', j, bEdges ? 'A' : 'B');
                }
                continue;
            }
            if (list.size() >= CROSSING_CAPACITY)
                return st.fail("crossings exceed their capacity of %d", CROSSING_CAPACITY);
            if (bEdges)
                appendCrossing(list, j, i, faces.hitT, faces.hitOnFace, negated(faces.hitOnEdge));
            else
                appendCrossing(list, j, i, faces.hitT, faces.hitOnEdge, negated(faces.hitOnFace));
        }
    }
    return true;
}

// ---- Stage 2: segments ---------------------------------------------------------------------

bool addSegment(State& st, int32_t end0, int32_t end1, int32_t faceA, int32_t faceB) {
    const int32_t index = static_cast<int32_t>(st.segments.size());
    if (!st.push(st.segments, CutSegment{end0, end1, faceA, faceB}, SEGMENT_CAPACITY, "segments")) return false;
    for (int32_t ref : {end0, end1}) {
        Crossing& c = ((ref & A_EDGE_CROSSING) ? st.aEdge : st.bEdge).records[ref & INDEX_MASK];
        (c.segment0 == -1 ? c.segment0 : c.segment1) = index;
    }
    return true;
}

// Crossing indices of a list grouped by crossed face, ascending within each face.
void groupByFace(const CrossingList& list, int32_t faceCount, std::vector<int32_t>& start,
                 std::vector<int32_t>& members) {
    start.assign(static_cast<std::size_t>(faceCount) + 1, 0);
    for (const Crossing& c : list.records) ++start[c.face + 1];
    for (int32_t f = 0; f < faceCount; ++f) start[f + 1] += start[f];
    members.resize(list.records.size());
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (int32_t i = 0; i < list.size(); ++i) members[fill[list.records[i].face]++] = i;
}

bool hasFace(const Edge& e, int32_t f) { return e.face0 == f || e.face1 == f; }

// Pairs of crossings on a common pair of faces, in the order of a scan over all pairs.
bool findSegments(State& st, const Mesh& A, const Mesh& B) {
    std::vector<int32_t> aByFaceStart, aByFace, bByFaceStart, bByFace;
    groupByFace(st.aEdge, B.faceCount, aByFaceStart, aByFace);  // A-edge crossings by face of B
    groupByFace(st.bEdge, A.faceCount, bByFaceStart, bByFace);  // B-edge crossings by face of A

    // A B-edge crossing i (face fA, edge eB) and an A-edge crossing j (face fB, edge eA)
    // with fB a face of eB and fA a face of eA.
    std::vector<int32_t> partners;
    for (int32_t i = 0; i < st.bEdge.size(); ++i) {
        const Crossing& ci = st.bEdge.records[i];
        const Edge& eB = B.edges[ci.edge];
        partners.clear();
        for (int32_t fB : {eB.face0, eB.face1}) {
            if (fB < 0 || (fB == eB.face1 && fB == eB.face0)) continue;
            for (int32_t k = aByFaceStart[fB]; k < aByFaceStart[fB + 1]; ++k) partners.push_back(aByFace[k]);
        }
        std::sort(partners.begin(), partners.end());
        for (int32_t j : partners) {
            const Crossing& cj = st.aEdge.records[j];
            if (hasFace(A.edges[cj.edge], ci.face) && !addSegment(st, i, j | A_EDGE_CROSSING, ci.face, cj.face))
                return false;
        }
    }
    // Two crossings of the same list in the same face whose edges share a face.
    auto sameList = [&](const CrossingList& list, const Mesh& edgeMesh, const std::vector<int32_t>& start,
                        const std::vector<int32_t>& members, bool aEdges) {
        for (int32_t i = 0; i < list.size(); ++i) {
            const Crossing& ci = list.records[i];
            const Edge& ei = edgeMesh.edges[ci.edge];
            for (int32_t k = start[ci.face]; k < start[ci.face + 1]; ++k) {
                const int32_t j = members[k];
                if (j <= i) continue;
                const Edge& ej = edgeMesh.edges[list.records[j].edge];
                int32_t shared = -1;
                if (ej.face0 >= 0 && hasFace(ei, ej.face0))
                    shared = ej.face0;
                else if (ej.face1 >= 0 && hasFace(ei, ej.face1))
                    shared = ej.face1;
                if (shared < 0) continue;
                const bool ok = aEdges ? addSegment(st, i | A_EDGE_CROSSING, j | A_EDGE_CROSSING, shared, ci.face)
                                       : addSegment(st, i, j, ci.face, shared);
                if (!ok) return false;
            }
        }
        return true;
    };
    return sameList(st.bEdge, B, bByFaceStart, bByFace, false) &&
           sameList(st.aEdge, A, aByFaceStart, aByFace, true);
}

// ---- Stage 3: chains -------------------------------------------------------------------------

// The crossing on the other side of a border edge: through the edge's first seam, the
// crossing of the same list on the seam's other edge with the same crossed face.
int32_t acrossSeam(const State& st, int32_t ref) {
    const bool aEdge = (ref & A_EDGE_CROSSING) != 0;
    const Mesh& mesh = *st.work[aEdge ? 0 : 1].mesh;
    const CrossingList& list = aEdge ? st.aEdge : st.bEdge;
    const Crossing& c = list.records[ref & INDEX_MASK];
    int32_t otherEdge = -1;
    for (int32_t s = 0; s < mesh.seamCount && otherEdge < 0; ++s) {
        if ((mesh.seams[s].edge & INDEX_MASK) == c.edge)
            otherEdge = mesh.seams[s].partner;
        else if (mesh.seams[s].partner == c.edge)
            otherEdge = mesh.seams[s].edge & INDEX_MASK;
    }
    if (otherEdge < 0) return -1;
    for (int32_t i = 0; i < list.size(); ++i)
        if (list.records[i].edge == otherEdge && list.records[i].face == c.face)
            return i | (ref & A_EDGE_CROSSING);
    return -1;
}

bool followChains(State& st, Mesh& A, Mesh& B) {
    const int32_t S = static_cast<int32_t>(st.segments.size());
    std::vector<char> visited(S, 0);
    MeshWork& wa = st.work[0];
    MeshWork& wb = st.work[1];
    int32_t cursor = 0;
    int32_t visits = 0;
    // Where the curve passes a seam of B inside one face of A, the walk of that face names
    // the crossing on the edge the curve arrives by, never the one on the seam's other edge
    // that it leaves by; likewise for a seam of A inside one face of B. The cut edges seen
    // from that side are renamed after the walk (leaving crossing -> arriving crossing):
    // both are the same point with the same data on that side, so the face's polygon sides
    // find their curve edges and every curve edge gets its face.
    std::unordered_map<int32_t, int32_t> arrivedAs[2];
    while (cursor < S) {
        const int32_t s0 = cursor;
        int32_t previousA = st.segments[s0].faceA, previousB = st.segments[s0].faceB;
        int32_t s = s0;
        int32_t x = st.segments[s0].end0;
        for (;;) {
            const CutSegment seg = st.segments[s];
            const int32_t y = seg.end0 == x ? seg.end1 : seg.end0;
            A.faces[seg.faceA].marks |= MARK_CUT;
            B.faces[seg.faceB].marks |= MARK_CUT;
            if (seg.faceA != previousA && !st.push(wa.walk, WalkEntry{seg.faceA, x}, WALK_CAPACITY, "walk entries"))
                return false;
            if (seg.faceB != previousB && !st.push(wb.walk, WalkEntry{seg.faceB, x}, WALK_CAPACITY, "walk entries"))
                return false;
            if (visited[s]) {
                if (s != s0) return st.fail("the intersection curve does not close (segment %d met twice)", s);
                if (!st.push(wa.chainEnds, static_cast<int32_t>(wa.walk.size()), CHAIN_CAPACITY, "chains") ||
                    !st.push(wb.chainEnds, static_cast<int32_t>(wb.walk.size()), CHAIN_CAPACITY, "chains"))
                    return false;
                while (cursor < S && visited[cursor]) ++cursor;
                break;
            }
            visited[s] = 1;
            if (!st.push(wa.walk, WalkEntry{seg.faceA, y}, WALK_CAPACITY, "walk entries") ||
                !st.push(wb.walk, WalkEntry{seg.faceB, y}, WALK_CAPACITY, "walk entries"))
                return false;
            const int32_t k = visits++;
            if (!st.push(st.cutEdges, CutEdge{x, y, -1, -1}, CUT_EDGE_CAPACITY, "cut edges") ||
                !st.push(st.cutEdges, CutEdge{x, y, -1, -1}, CUT_EDGE_CAPACITY, "cut edges") ||
                !st.push(st.newSeams, Seam{2 * k, 2 * k + 1}, NEW_SEAM_CAPACITY, "new seams"))
                return false;
            previousA = seg.faceA;
            previousB = seg.faceB;

            // On to the segment at the other end of y (across a seam at a border edge).
            int32_t yNext = y;
            const Crossing* at = &st.crossing(y);
            int32_t next = at->segment0 == s ? at->segment1 : at->segment0;
            if (at->segment1 == -1) {
                yNext = acrossSeam(st, y);
                if (yNext < 0) return st.fail("the intersection curve ends at a border edge without a seam");
                next = st.crossing(yNext).segment0;
                // A B-edge crossing keeps its face of A (the A side sees one point), an
                // A-edge crossing its face of B.
                arrivedAs[(y & A_EDGE_CROSSING) ? 1 : 0].emplace(yNext, y);
                // The two edges of a seam lie on one line, but their crossings with the face
                // are computed from different end points (a seam's copies of a vertex are
                // placed apart by rounding) and, where the edge meets the face at a grazing
                // angle, land up to a few millionths apart. The face's side names only the
                // arriving crossing and the faces beyond the seam only the leaving one, so
                // both must be one point, or the surface opens along the curve there.
                CrossingList& list = (y & A_EDGE_CROSSING) ? st.aEdge : st.bEdge;
                const Vec3 arrived = list.sideA[y & INDEX_MASK].position;
                list.sideA[yNext & INDEX_MASK].position = arrived;
                list.sideB[yNext & INDEX_MASK].position = arrived;
            }
            if (next < 0 || next >= S) return st.fail("the intersection curve does not close");
            s = next;
            x = st.segments[s].end0 == yNext ? st.segments[s].end0 : st.segments[s].end1;
        }
    }
    st.chainEdgeCount = 2 * visits;
    for (int32_t k = 0; k < st.chainEdgeCount; ++k) {
        const std::unordered_map<int32_t, int32_t>& alias = arrivedAs[k & 1];
        if (alias.empty()) continue;
        for (int32_t* end : {&st.cutEdges[k].from, &st.cutEdges[k].to}) {
            const auto found = alias.find(*end);
            if (found != alias.end()) *end = found->second;
        }
    }
    return true;
}

// Per-face lookups: the edges of each face and the walk entries of each face, in order.
void indexFaces(MeshWork& w) {
    const Mesh& m = *w.mesh;
    auto build = [&](std::vector<int32_t>& start, std::vector<int32_t>& list, int32_t count, auto&& facesOf) {
        start.assign(static_cast<std::size_t>(m.faceCount) + 1, 0);
        for (int32_t i = 0; i < count; ++i) facesOf(i, [&](int32_t f) { ++start[f + 1]; });
        for (int32_t f = 0; f < m.faceCount; ++f) start[f + 1] += start[f];
        list.resize(start.back());
        std::vector<int32_t> fill(start.begin(), start.end() - 1);
        for (int32_t i = 0; i < count; ++i) facesOf(i, [&](int32_t f) { list[fill[f]++] = i; });
    };
    build(w.faceEdgeStart, w.faceEdgeList, m.edgeCount, [&](int32_t e, auto&& add) {
        const Edge& edge = m.edges[e];
        if (edge.face0 >= 0 && edge.face0 < m.faceCount) add(edge.face0);
        if (edge.face1 >= 0 && edge.face1 < m.faceCount && edge.face1 != edge.face0) add(edge.face1);
    });
    build(w.faceEntryStart, w.faceEntryList, static_cast<int32_t>(w.walk.size()),
          [&](int32_t k, auto&& add) { add(w.walk[k].face); });
}

// ---- Seams between the portions of cut border edges -------------------------------------
// An input seam whose two edges are both cut into portions does not survive, and the
// portions, each with a face on one side only, would be left untied. Each portion of the
// seam's edge is tied to the first portion of its partner over the same two points; the
// tie keeps the input's smooth flag only where both run the same way.

struct Portions {
    int32_t count = 0;
    int32_t cutEdge[PORTION_CAPACITY];
};

Portions portionsOf(const MeshWork& w, int32_t e) {
    Portions p;
    const int32_t state = w.edgeState[e];
    if (state & EDGE_WHOLE) return p;
    if (state & EDGE_LIST) {
        const std::array<int32_t, 16>& split = w.edgeSplit[e];
        p.count = std::min(split[0], PORTION_CAPACITY);
        p.cutEdge[0] = split[1];
        for (int32_t i = 1; i < p.count; ++i) p.cutEdge[i] = split[2 * i + 1];
    } else if (state != EDGE_EMPTY) {
        p.count = 1;
        p.cutEdge[0] = state;
    }
    return p;
}

std::vector<Seam> portionSeams(const State& st, int32_t firstCutEdge, float tolerance) {
    std::vector<Seam> seams;
    auto position = [&](int x, int32_t ref) -> const Vec3& {
        if (ref & INPUT_VERTEX) return st.work[x].mesh->vertices[ref & INDEX_MASK].position;
        return st.crossingVertex(ref, true).position;
    };
    auto near = [&](const Vec3& a, const Vec3& b) {
        return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
               std::fabs(a.z - b.z) <= tolerance;
    };
    for (int x = 0; x < 2; ++x) {
        const MeshWork& w = st.work[x];
        const Mesh& m = *w.mesh;
        for (int32_t i = 0; i < m.seamCount; ++i) {
            const int32_t e1 = m.seams[i].edge & INDEX_MASK, e2 = m.seams[i].partner;
            if (w.edgeMap[e1] >= 0 || w.edgeMap[e2] >= 0) continue;
            const Portions p1 = portionsOf(w, e1), p2 = portionsOf(w, e2);
            for (int32_t a = 0; a < p1.count; ++a) {
                const CutEdge& c1 = st.cutEdges[p1.cutEdge[a]];
                for (int32_t b = 0; b < p2.count; ++b) {
                    const CutEdge& c2 = st.cutEdges[p2.cutEdge[b]];
                    const bool same = near(position(x, c1.from), position(x, c2.from)) &&
                                      near(position(x, c1.to), position(x, c2.to));
                    const bool reversed = near(position(x, c1.from), position(x, c2.to)) &&
                                          near(position(x, c1.to), position(x, c2.from));
                    if (!same && !reversed) continue;
                    const int32_t flag = same ? (m.seams[i].edge & SEAM_SMOOTH) : 0;
                    seams.push_back(Seam{(firstCutEdge + p1.cutEdge[a]) | flag, firstCutEdge + p2.cutEdge[b]});
                    break;
                }
            }
        }
    }
    return seams;
}

// ---- Stage 6: assembly -----------------------------------------------------------------------

Mesh* assemble(State& st) {
    // Vertex numbers: corners of kept faces, then corners of new triangles.
    for (int x = 0; x < 2; ++x) {
        MeshWork& w = st.work[x];
        for (int32_t f = 0; f < w.mesh->faceCount; ++f) {
            const Face& face = w.mesh->faces[f];
            if ((face.marks & MARK_KEEP) == 0) continue;
            for (int32_t v : {face.a, face.b, face.c})
                if (w.vertexMap[v] == -1) w.vertexMap[v] = st.nextVertexNumber++;
        }
    }
    for (const NewTriangle& t : st.triangles)
        for (int32_t ref : {t.ref0, t.ref1, t.ref2}) {
            if ((ref & INPUT_VERTEX) == 0) continue;
            std::vector<int32_t>& map = st.work[(ref & OF_B) ? 1 : 0].vertexMap;
            if (map[ref & INDEX_MASK] == -1) map[ref & INDEX_MASK] = st.nextVertexNumber++;
        }
    const int32_t P = st.nextVertexNumber, Nb = st.bEdge.size(), Na = st.aEdge.size();

    // Edge maps: an edge survives beside a kept face, or whole along a cut face.
    int32_t K = 0;
    for (int x = 0; x < 2; ++x) {
        MeshWork& w = st.work[x];
        const Mesh& m = *w.mesh;
        w.edgeMap.assign(m.edgeCount, -1);
        for (int32_t e = 0; e < m.edgeCount; ++e) {
            const Edge& edge = m.edges[e];
            const bool kept0 = edge.face0 >= 0 && (m.faces[edge.face0].marks & MARK_KEEP);
            const bool kept1 = edge.face1 >= 0 && (m.faces[edge.face1].marks & MARK_KEEP);
            if (kept0 || kept1 || (w.edgeState[e] & EDGE_WHOLE)) w.edgeMap[e] = K++;
        }
    }
    int32_t keptFaces = 0, keptSeams = 0;
    for (int x = 0; x < 2; ++x) {
        const Mesh& m = *st.work[x].mesh;
        for (int32_t f = 0; f < m.faceCount; ++f) keptFaces += (m.faces[f].marks & MARK_KEEP) ? 1 : 0;
        for (int32_t s = 0; s < m.seamCount; ++s)
            keptSeams += st.work[x].edgeMap[m.seams[s].edge & INDEX_MASK] >= 0 &&
                         st.work[x].edgeMap[m.seams[s].partner] >= 0;
    }
    const int32_t triangleCount = static_cast<int32_t>(st.triangles.size());
    const int32_t S = static_cast<int32_t>(st.newSeams.size());
    const std::vector<Seam> extraSeams = portionSeams(st, K, st.pointTolerance);

    Mesh* result = new Mesh();
    result->allocate(P + 2 * Nb + 2 * Na, keptFaces + triangleCount, K + static_cast<int32_t>(st.cutEdges.size()),
                     keptSeams + S + static_cast<int32_t>(extraSeams.size()), 0, 0);

    // Vertices: the numbered input vertices (B's turned inside out), then the four blocks
    // of crossing vertices.
    const int32_t VA1 = P, VB1 = P + Nb, VB2 = P + 2 * Nb, VA2 = P + 2 * Nb + Na;
    for (int x = 0; x < 2; ++x) {
        const Mesh& m = *st.work[x].mesh;
        for (int32_t v = 0; v < m.vertexCount; ++v) {
            const int32_t number = st.work[x].vertexMap[v];
            if (number < 0) continue;
            result->vertices[number] = x == 0 ? m.vertices[v] : negated(m.vertices[v]);
        }
    }
    std::copy(st.bEdge.sideA.begin(), st.bEdge.sideA.end(), result->vertices + VA1);
    std::copy(st.bEdge.sideB.begin(), st.bEdge.sideB.end(), result->vertices + VB1);
    std::copy(st.aEdge.sideB.begin(), st.aEdge.sideB.end(), result->vertices + VB2);
    std::copy(st.aEdge.sideA.begin(), st.aEdge.sideA.end(), result->vertices + VA2);
    auto decode = [&](int32_t ref, bool forA) -> int32_t {
        if (ref & INPUT_VERTEX) return st.work[(ref & OF_B) ? 1 : 0].vertexMap[ref & INDEX_MASK];
        const int32_t index = ref & INDEX_MASK;
        if (forA) return index + ((ref & A_EDGE_CROSSING) ? VA2 : VA1);
        return index + ((ref & A_EDGE_CROSSING) ? VB2 : VB1);
    };

    // Faces: kept faces of A, kept faces of B (normals negated), then the new triangles.
    int32_t F = 0;
    for (int x = 0; x < 2; ++x) {
        MeshWork& w = st.work[x];
        const Mesh& m = *w.mesh;
        w.faceMap.assign(m.faceCount, -1);
        for (int32_t f = 0; f < m.faceCount; ++f) {
            const Face& face = m.faces[f];
            if ((face.marks & MARK_KEEP) == 0) continue;
            result->faces[F] = Face{w.vertexMap[face.a], w.vertexMap[face.b], w.vertexMap[face.c], face.marks & INDEX_MASK};
            const FaceNormal& n = m.faceNormals[f];
            result->faceNormals[F] = x == 0 ? n : FaceNormal{-n.x, -n.y, -n.z, n.w};
            w.faceMap[f] = F++;
        }
    }
    for (int32_t t = 0; t < triangleCount; ++t) {
        const NewTriangle& tri = st.triangles[t];
        const bool forA = t < st.trianglesAfterA;
        result->faces[F + t] = Face{decode(tri.ref0, forA), decode(tri.ref1, forA), decode(tri.ref2, forA), tri.tag};
        result->faceNormals[F + t] = st.triangleNormals[t];
    }

    // Edges: surviving input edges (a cut face replaced by the new triangle along the
    // edge), then the cut edges: the curve's, A's portions and inner edges, B's.
    int32_t E = 0;
    for (int x = 0; x < 2; ++x) {
        const MeshWork& w = st.work[x];
        const Mesh& m = *w.mesh;
        for (int32_t e = 0; e < m.edgeCount; ++e) {
            if (w.edgeMap[e] < 0) continue;
            const Edge& edge = m.edges[e];
            auto face = [&](int32_t f, int slot) {
                if (f < 0) return -1;
                const int32_t mapped = w.faceMap[f];
                return mapped >= 0 ? mapped : w.edgeSplit[e][slot] + F;
            };
            result->edges[E++] = Edge{w.vertexMap[edge.from], w.vertexMap[edge.to], face(edge.face0, 0),
                                      edge.face1 == -1 ? -1 : face(edge.face1, 1)};
        }
    }
    const int32_t C = st.chainEdgeCount;
    for (int32_t k = 0; k < static_cast<int32_t>(st.cutEdges.size()); ++k) {
        const CutEdge& c = st.cutEdges[k];
        const bool forA = k < C ? (k & 1) == 0 : k < st.cutEdgesAfterA;
        Edge edge{decode(c.from, forA), decode(c.to, forA), -1, -1};
        if (k < C) {
            // A curve edge whose side no polygon claimed keeps -1 rather than a bogus face.
            edge.face0 = c.face0 == -1 ? -1 : F + (c.face0 & INDEX_MASK);
        } else {
            edge.face0 = c.face0 == -1 ? -1 : c.face0 + F;
            edge.face1 = c.face1 == -1 ? -1 : c.face1 + F;
        }
        result->edges[E++] = edge;
    }

    // Seams: surviving input seams (smooth flag carried over), one hard seam per segment
    // tying its two curve edges, then the ties between portions of cut border edges.
    int32_t s = 0;
    for (int x = 0; x < 2; ++x) {
        const MeshWork& w = st.work[x];
        const Mesh& m = *w.mesh;
        for (int32_t i = 0; i < m.seamCount; ++i) {
            const int32_t edge = w.edgeMap[m.seams[i].edge & INDEX_MASK], partner = w.edgeMap[m.seams[i].partner];
            if (edge < 0 || partner < 0) continue;
            result->seams[s++] = Seam{edge | (m.seams[i].edge & SEAM_SMOOTH), partner};
        }
    }
    for (const Seam& seam : st.newSeams) result->seams[s++] = Seam{K + seam.edge, K + seam.partner};
    for (const Seam& seam : extraSeams) result->seams[s++] = seam;
    return result;
}

void clearMarks(Mesh& m) {
    for (int32_t f = 0; f < m.faceCount; ++f) m.faces[f].marks &= INDEX_MASK;
}

}  // namespace

Mesh* subtractMeshes(Mesh& A, Mesh& B, SubtractReport* report, bool exhaustiveCrossings) {
    if (report) *report = SubtractReport{false, SubtractContact::Crossing, {0}};
    State st;
    st.report = report;
    st.work[0].mesh = &A;
    st.work[1].mesh = &B;

    // Bounding-box padding for the pruned crossing search: a thousandth of the scene.
    Box scene{};
    bool any = false;
    for (const Mesh* m : {&A, &B})
        for (int32_t v = 0; v < m->vertexCount; ++v) {
            if (!any) scene = boxOf(m->vertices[v].position, m->vertices[v].position);
            grow(scene, m->vertices[v].position);
            any = true;
        }
    const float size = std::max({scene.high.x - scene.low.x, scene.high.y - scene.low.y, scene.high.z - scene.low.z});
    const float pad = size * 0.001f + 1e-6f;
    st.pointTolerance = size * 1e-5f;

    bool ok = findCrossings(st, A, B, true, exhaustiveCrossings, pad) &&
              findCrossings(st, B, A, false, exhaustiveCrossings, pad) && findSegments(st, A, B) &&
              followChains(st, A, B);
    if (ok) {
        for (int x = 0; x < 2; ++x) {
            MeshWork& w = st.work[x];
            const Mesh& m = *w.mesh;
            w.edgeState.assign(m.edgeCount, EDGE_EMPTY);
            std::array<int32_t, 16> empty{};
            empty[0] = empty[1] = -1;
            w.edgeSplit.assign(m.edgeCount, empty);
            w.vertexMap.assign(m.vertexCount, -1);
            indexFaces(w);
        }
        ok = buildCutFaces(st);
    }
    if (ok) {
        // Stage 5: flood the surviving regions from the edges that survive whole.
        for (int x = 0; x < 2; ++x) {
            MeshWork& w = st.work[x];
            RegionMarker marker(*w.mesh);
            for (int32_t e = 0; e < w.mesh->edgeCount; ++e)
                if (w.edgeState[e] & EDGE_WHOLE) marker.markFromEdge(e);
        }
    }
    Mesh* result = ok ? assemble(st) : new Mesh();
    clearMarks(A);
    clearMarks(B);
    if (report) {
        report->failed = !ok;
        if (st.coplanar) {
            report->contact = SubtractContact::CoplanarFaces;
            // A failure beside faces in one plane is most likely caused by them: say both.
            const size_t used = ok ? 0 : std::strlen(report->reason);
            std::snprintf(report->reason + used, sizeof report->reason - used,
                          ok ? "coplanar faces: %s" : " (coplanar faces: %s)", st.coplanarCase);
        } else if (ok && st.segments.empty()) {
            report->contact = SubtractContact::NoCrossingCurve;
            std::snprintf(report->reason, sizeof report->reason,
                          "no crossing curve: B misses A, lies inside it or only touches it");
        }
    }
    return result;
}

}  // namespace subtract

Mesh* subtractMeshes(Mesh& A, Mesh& B, SubtractReport* report) {
    return subtract::subtractMeshes(A, B, report, false);
}
