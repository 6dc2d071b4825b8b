// The cut-face stage of the difference: for every face the intersection curve crosses, the
// boundary of its surviving part (outside B for a face of A, inside A for a face of B) as a
// cut polygon, triangulated; the input edges the curve crosses are cut into portions that
// the two faces on either side of each edge share.
//
// Sections: the polygon of one face (contours along the curve, walks along the face's
// edges, linking sides to edge portions, the island test); the stage driver.
#include <array>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "solid/geometry.h"
#include "solid/subtract_state.h"

namespace subtract {
namespace {

constexpr int32_t SIDE_FACE1 = 0x40000000;  // side reference: the triangle goes to face1
constexpr int32_t SIDE_WHOLE_EDGE = INT32_MIN;
constexpr int LOCAL_TRIANGLES = 256;       // a 64-element polygon makes at most 128 triangles

inline uint64_t pairKey(int32_t a, int32_t b) {
    const uint32_t low = static_cast<uint32_t>(a < b ? a : b), high = static_cast<uint32_t>(a < b ? b : a);
    return (static_cast<uint64_t>(low) << 32) | high;
}

struct FaceBuilder {
    State& st;
    const int x;  // 0: a face of A, 1: a face of B
    MeshWork& own;
    Mesh& X;
    Mesh& other;
    const std::unordered_map<uint64_t, int32_t>& chainEdges;  // this mesh's stage-3 cut edges
    int32_t f = -1;
    CutPolygon polygon;
    int32_t n = 0;
    int32_t sideRef[CUT_POLYGON_CAPACITY];

    FaceBuilder(State& state, int which, const std::unordered_map<uint64_t, int32_t>& chain)
        : st(state), x(which), own(state.work[which]), X(*state.work[which].mesh),
          other(*state.work[1 - which].mesh), chainEdges(chain) {}

    bool boundary(int32_t ref) const {
        return x == 0 ? (ref & A_EDGE_CROSSING) != 0 : (ref & A_EDGE_CROSSING) == 0;
    }
    const Vec3& point(int32_t ref) const { return st.crossingVertex(ref, true).position; }
    int32_t inputRef(int32_t v) const { return v | INPUT_VERTEX | (x == 1 ? OF_B : 0); }

    void number(int32_t v) {
        if (own.vertexMap[v] == -1) own.vertexMap[v] = st.nextVertexNumber++;
    }

    bool append(int32_t ref, const Vec3& position) {
        if (n >= CUT_POLYGON_CAPACITY)
            return st.fail("face %d of %c needs a cut polygon of more than %d elements", f, "AB"[x],
                           CUT_POLYGON_CAPACITY);
        polygon.elements[n] = static_cast<uint32_t>(n);
        polygon.positions[n] = position;
        polygon.refs[n] = ref;
        ++n;
        return true;
    }

    // The side reference for the side from r1 to r2 along edge e: the whole edge, a new
    // portion (made by the lower-numbered face), or the portion the other face made.
    bool link(int32_t r1, int32_t r2, int32_t e, int32_t& side) {
        const Edge& edge = X.edges[e];
        const int32_t state = own.edgeState[e];
        if (state & EDGE_WHOLE) {
            side = e | SIDE_WHOLE_EDGE | (f != edge.face0 ? SIDE_FACE1 : 0);
            return true;
        }
        const int32_t key = r1 < r2 ? r1 : r2;
        std::array<int32_t, 16>& split = own.edgeSplit[e];
        const bool firstFace = static_cast<uint32_t>(edge.face0) < static_cast<uint32_t>(edge.face1)
                                   ? f == edge.face0
                                   : f == edge.face1;
        if (firstFace) {
            const int32_t k = static_cast<int32_t>(st.cutEdges.size());
            if (!st.push(st.cutEdges, CutEdge{r1, r2, -1, -1}, CUT_EDGE_CAPACITY, "cut edges")) return false;
            if (state == EDGE_EMPTY) {
                own.edgeState[e] = k;
            } else if ((state & EDGE_LIST) == 0) {
                split[0] = 2;
                split[1] = state;
                split[2] = key;
                split[3] = k;
                own.edgeState[e] = EDGE_LIST;
            } else {
                const int32_t count = split[0];
                if (count >= PORTION_CAPACITY)
                    return st.fail("edge %d of %c is cut into more than %d portions", e, "AB"[x],
                                   PORTION_CAPACITY);
                split[2 * count] = key;
                split[2 * count + 1] = k;
                split[0] = count + 1;
            }
            side = k;
            return true;
        }
        int32_t portion;
        if (state & EDGE_LIST) {
            portion = split[1];
            for (int32_t i = 1; i < split[0]; ++i)
                if (split[2 * i] == key) {
                    portion = split[2 * i + 1];
                    break;
                }
        } else if (state == EDGE_EMPTY) {
            return st.fail("edge %d of %c has no portion for its second face", e, "AB"[x]);
        } else {
            portion = state;
        }
        side = portion | SIDE_FACE1;
        return true;
    }

    // Whether edge e of X, which passes through face `crossed` of the other mesh, runs from
    // its inner to its outer side there: its `to` end lies on the side the crossed face's
    // normal points to. The side is taken from the face's own plane, in double, turned to
    // agree with its stored normal: a stored normal may lean away from the plane (a sphere's
    // faces take theirs at fixed angles), and an end just past the plane would then be put
    // on the wrong side, sending the walk the wrong way round the face. The edge direction
    // rather than the rounded crossing point keeps the answer that of the crossing test.
    bool runsOut(int32_t e, int32_t crossed) const {
        auto at = [](const Vec3& v) { return std::array<double, 3>{v.x, v.y, v.z}; };
        const Face& face = other.faces[crossed];
        const std::array<double, 3> a = at(other.vertices[face.a].position), b = at(other.vertices[face.b].position),
                                    c = at(other.vertices[face.c].position);
        const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const FaceNormal& stored = other.faceNormals[crossed];
        if (n[0] * stored.x + n[1] * stored.y + n[2] * stored.z < 0.0) n = {-n[0], -n[1], -n[2]};
        const std::array<double, 3> from = at(X.vertices[X.edges[e].from].position),
                                    to = at(X.vertices[X.edges[e].to].position);
        return (to[0] - from[0]) * n[0] + (to[1] - from[1]) * n[1] + (to[2] - from[2]) * n[2] > 0.0;
    }

    // From boundary crossing h, walks along f's edges on the surviving side (passing
    // corners) to the crossing where the curve comes back into f; returns its walk entry.
    bool followEdge(int32_t h, int32_t& entry) {
        int32_t e = st.crossing(h).edge;
        float O = st.crossingParam(h);
        const bool toOutside = runsOut(e, st.crossing(h).face);
        bool up = x == 0 ? toOutside : !toOutside;
        int corners = 0;
        int32_t last = h, exclude = h;
        const int32_t* entries = own.faceEntryList.data() + own.faceEntryStart[f];
        const int32_t entryCount = own.faceEntryStart[f + 1] - own.faceEntryStart[f];
        for (;;) {
            int32_t best = -1;
            float bound = 2.0f;
            for (int32_t i = 0; i < entryCount; ++i) {
                const int32_t ref = own.walk[entries[i]].crossing & ~USED;
                if (!boundary(ref) || st.crossing(ref).edge != e || ref == exclude) continue;
                const float distance = st.crossingParam(ref) - O;
                if (up ? !(distance >= 0.0f) : !(distance < 0.0f)) continue;
                const float size = std::fabs(distance);
                if (size < bound) {
                    bound = size;
                    best = entries[i];
                }
            }
            if (best >= 0) {
                entry = best;
                return link(last, own.walk[best].crossing & ~USED, e, sideRef[n - 1]);
            }
            // No crossing ahead on this edge: pass its corner and go on along the next edge.
            if (++corners > 3) return st.fail("face %d of %c: the walk along its edges finds no way back", f, "AB"[x]);
            const int32_t corner = up ? X.edges[e].to : X.edges[e].from;
            number(corner);
            if (corners >= 2) own.edgeState[e] |= EDGE_WHOLE;
            if (!link(last, inputRef(corner), e, sideRef[n - 1])) return false;
            int32_t nextEdge = -1;
            for (int32_t k = own.faceEdgeStart[f]; k < own.faceEdgeStart[f + 1]; ++k) {
                const int32_t candidate = own.faceEdgeList[k];
                if (candidate == e) continue;
                if (X.edges[candidate].from == corner) {
                    up = true;
                    O = 0.0f;
                } else if (X.edges[candidate].to == corner) {
                    up = false;
                    O = 1.0f;
                } else {
                    continue;
                }
                nextEdge = candidate;
                break;
            }
            if (nextEdge < 0) return st.fail("face %d of %c: corner %d has no second edge", f, "AB"[x], corner);
            if (!append(inputRef(corner), X.vertices[corner].position)) return false;
            e = nextEdge;
            last = inputRef(corner);
            exclude = -1;
        }
    }

    // The chain (start, end) of walk entry `entry`.
    void chainOf(int32_t entry, int32_t& start, int32_t& end) const {
        int32_t c = 0;
        while (own.chainEnds[c] <= entry) ++c;
        start = c == 0 ? 0 : own.chainEnds[c - 1];
        end = own.chainEnds[c];
    }

    bool traceContours() {
        const int32_t* entries = own.faceEntryList.data() + own.faceEntryStart[f];
        const int32_t entryCount = own.faceEntryStart[f + 1] - own.faceEntryStart[f];
        for (int32_t i = 0; i < entryCount; ++i) own.walk[entries[i]].crossing &= ~USED;
        for (;;) {
            int32_t current = -1;
            for (int32_t i = 0; i < entryCount && current < 0; ++i)
                if ((own.walk[entries[i]].crossing & USED) == 0) current = entries[i];
            if (current < 0) return true;
            int32_t start, end;
            chainOf(current, start, end);
            int32_t direction = 1;
            auto wrap = [&](int32_t k) { return k < start ? end - 1 : k >= end ? start : k; };
            while ((own.walk[current].crossing & USED) == 0) {
                const int32_t ref = own.walk[current].crossing;
                if (!append(ref, point(ref))) return false;
                own.walk[current].crossing |= USED;
                const int32_t following = wrap(current + direction);
                if (own.walk[following].face == f) {
                    current = following;
                } else if (boundary(ref)) {
                    // The curve leaves f across one of its edges: walk along the edges.
                    if (!followEdge(ref, current)) return false;
                    chainOf(current, start, end);
                    direction = own.walk[wrap(current + 1)].face == f ? 1 : -1;
                } else {
                    // Leaving at an inner crossing: scan on for f's next unused entry.
                    int32_t k = following, found = -1;
                    while (k != current) {
                        if (own.walk[k].face == f && (own.walk[k].crossing & USED) == 0) {
                            found = k;
                            break;
                        }
                        k = wrap(k + direction);
                    }
                    if (found < 0) break;
                    current = found;
                }
            }
            polygon.elements[n - 1] |= CONTOUR_END;
        }
    }

    // A polygon without boundary crossings is one or more loops strictly inside f. The
    // turning sum of the first loop says whether f's corners enclose it as a hole; if so
    // the corners are added as a further contour.
    bool islandCorners() {
        int32_t L = 0;
        while (L < n && (polygon.elements[L] & CONTOUR_END) == 0) ++L;
        ++L;
        double sum = 0.0;
        for (int32_t i = 0; i < L; ++i) {
            const Vec3& here = polygon.positions[i];
            const Vec3 d0 = unit(sub(here, polygon.positions[(i + L - 1) % L]));
            const Vec3 d1 = unit(sub(polygon.positions[(i + 1) % L], here));
            const double c = dot(d0, d1);
            const double theta = std::atan(-c / std::sqrt(1.00001 - c * c)) + M_PI / 2.0;
            const Edge& crossingEdge = other.edges[st.crossing(polygon.refs[i]).edge];
            const FaceNormal& fn = other.faceNormals[crossingEdge.face0];
            const Vec3 normal{fn.x, fn.y, fn.z};
            if (dot(cross(d0, d1), cross(normal, add(d0, d1))) > 0.0f)
                sum += theta;
            else
                sum -= theta;
        }
        const bool enclose = x == 0 ? !(sum < 0.0) : sum < 0.0;
        if (!enclose) return true;
        const Face& face = X.faces[f];
        const int32_t corners[3] = {face.a, face.b, face.c};
        for (int32_t v : corners) {
            number(v);
            if (!append(inputRef(v), X.vertices[v].position)) return false;
        }
        polygon.elements[n - 1] |= CONTOUR_END;
        // The face's own edges are sides of its surviving part and survive whole: they
        // take the triangles along them and seed the region of whole faces beyond them.
        for (int k = 0; k < 3; ++k) {
            const int32_t from = corners[k], to = corners[(k + 1) % 3];
            for (int32_t i = own.faceEdgeStart[f]; i < own.faceEdgeStart[f + 1]; ++i) {
                const int32_t e = own.faceEdgeList[i];
                const Edge& edge = X.edges[e];
                if (!((edge.from == from && edge.to == to) || (edge.from == to && edge.to == from))) continue;
                own.edgeState[e] |= EDGE_WHOLE;
                if (!link(inputRef(from), inputRef(to), e, sideRef[n - 3 + k])) return false;
                break;
            }
        }
        return true;
    }

    bool build(int32_t face) {
        f = face;
        n = 0;
        for (int32_t& ref : sideRef) ref = -1;
        if (!traceContours()) return false;
        if (n == 0) return true;

        bool touchesEdges = false;
        for (int32_t i = 0; i < n; ++i)
            touchesEdges = touchesEdges || ((polygon.refs[i] & INPUT_VERTEX) == 0 && boundary(polygon.refs[i]));
        if (!touchesEdges && !islandCorners()) return false;

        // Sides along the curve are the stage-3 cut edges of this mesh.
        int32_t contourFirst = 0;
        for (int32_t j = 0; j < n; ++j) {
            const bool last = (polygon.elements[j] & CONTOUR_END) != 0;
            const int32_t next = last ? contourFirst : j + 1;
            if (sideRef[j] == -1) {
                auto found = chainEdges.find(pairKey(polygon.refs[j], polygon.refs[next]));
                if (found != chainEdges.end()) sideRef[j] = found->second;
            }
            if (last) contourFirst = j + 1;
        }

        const FaceNormal& fn = X.faceNormals[f];
        const Vec3 N = x == 0 ? Vec3{fn.x, fn.y, fn.z} : Vec3{-fn.x, -fn.y, -fn.z};
        NewTriangle triangles[LOCAL_TRIANGLES];
        FaceNormal normals[LOCAL_TRIANGLES];
        CutEdge edges[LOCAL_TRIANGLES * 2];
        int32_t sides[CUT_POLYGON_CAPACITY];
        const int32_t base = static_cast<int32_t>(st.triangles.size());
        TriangulationTarget target{triangles, normals, 0, LOCAL_TRIANGLES, edges, 0, LOCAL_TRIANGLES * 2, sides, false};
        triangulatePolygon(n, polygon, N, X.faces[f].marks & INDEX_MASK, base, target);
        if (target.failed) return st.fail("the cut polygon of face %d of %c cannot be triangulated", f, "AB"[x]);
        // A triangle with one corner twice never belongs to a sound cover: the polygon passes
        // one point twice, or the triangulator bridged to the wrong contour. Either way the
        // result would not be the difference, so the operation says so instead.
        for (int32_t t = 0; t < target.triangleCount; ++t) {
            const NewTriangle& tri = triangles[t];
            if (tri.ref0 == tri.ref1 || tri.ref1 == tri.ref2 || tri.ref2 == tri.ref0)
                return st.fail("the cut polygon of face %d of %c gives a triangle with one corner twice", f,
                               "AB"[x]);
        }
        for (int32_t t = 0; t < target.triangleCount; ++t) {
            if (!st.push(st.triangles, triangles[t], TRIANGLE_CAPACITY, "new triangles")) return false;
            st.triangleNormals.push_back(normals[t]);
        }
        for (int32_t k = 0; k < target.edgeCount; ++k)
            if (!st.push(st.cutEdges, edges[k], CUT_EDGE_CAPACITY, "cut edges")) return false;

        for (int32_t j = 0; j < n; ++j) {
            const int32_t ref = sideRef[j];
            if (ref == -1) continue;
            const int32_t index = ref & INDEX_MASK;
            if (ref & SIDE_WHOLE_EDGE) {
                own.edgeSplit[index][(ref & SIDE_FACE1) ? 1 : 0] = sides[j];
            } else {
                if (index >= static_cast<int32_t>(st.cutEdges.size()))
                    return st.fail("face %d of %c refers to a missing cut edge", f, "AB"[x]);
                CutEdge& edge = st.cutEdges[index];
                ((ref & SIDE_FACE1) ? edge.face1 : edge.face0) = sides[j];
            }
        }
        return true;
    }
};

}  // namespace

bool buildCutFaces(State& st) {
    std::unordered_map<uint64_t, int32_t> chainEdges[2];
    for (int32_t k = 0; k < st.chainEdgeCount; ++k)
        chainEdges[k & 1].emplace(pairKey(st.cutEdges[k].from, st.cutEdges[k].to), k);
    for (int x = 0; x < 2; ++x) {
        FaceBuilder builder(st, x, chainEdges[x]);
        const Mesh& X = *st.work[x].mesh;
        for (int32_t f = 0; f < X.faceCount; ++f)
            if ((X.faces[f].marks & MARK_CUT) && !builder.build(f)) return false;
        if (x == 0) {
            st.trianglesAfterA = static_cast<int32_t>(st.triangles.size());
            st.cutEdgesAfterA = static_cast<int32_t>(st.cutEdges.size());
        }
    }
    return true;
}

}  // namespace subtract
