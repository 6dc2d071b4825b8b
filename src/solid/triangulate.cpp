// The cut-polygon triangulator: recursive splitting along diagonals from the vertex with
// the least projection on a fixed sweep direction, with bridges into holes and per-side
// slots that record which triangle lies along each side.
//
// A work list holds element words (index into the polygon's positions and refs, with
// CONTOUR_END and CONSUMED), one slot per element (0, or a triangle id with bit 30 set), and
// for sub-polygons the parent element each side came from (-1 for a new diagonal).
//
// Sections: the work list; the splitter (contour walks, copy-back of a finished
// sub-polygon, emitting a triangle, the recursive split); triangulatePolygon.
#include <cmath>

#include "solid/geometry.h"
#include "solid/solid.h"

namespace {

constexpr int32_t SLOT_TAKEN = 0x40000000;
constexpr int MAX_DEPTH = 512;
// Sine of the angle between an ear's two sides below which its corners count as collinear:
// points of the curve in one line, rounded to single precision, turn by less.
constexpr double FLAT_EAR = 1e-5;

struct WorkList {
    int n = 0;
    uint32_t word[CUT_POLYGON_CAPACITY];
    int32_t slot[CUT_POLYGON_CAPACITY];
    int origin[CUT_POLYGON_CAPACITY];
};

struct Splitter {
    const CutPolygon& polygon;
    Vec3 N;
    Vec3 dir;
    int32_t tag;
    TriangulationTarget& target;

    const Vec3& P(const WorkList& L, int k) const { return polygon.positions[L.word[k] & INDEX_MASK]; }
    int32_t ref(const WorkList& L, int k) const { return polygon.refs[L.word[k] & INDEX_MASK]; }
    float projection(const WorkList& L, int k) const { return dot(P(L, k), dir); }

    static int contourStart(const WorkList& L, int k) {
        while (k > 0 && (L.word[k - 1] & CONTOUR_END) == 0) --k;
        return k;
    }
    static int contourLast(const WorkList& L, int k) {
        while (k < L.n - 1 && (L.word[k] & CONTOUR_END) == 0) ++k;
        return k;
    }
    static int next(const WorkList& L, int k) {
        return (L.word[k] & CONTOUR_END) ? contourStart(L, k) : k + 1;
    }
    static int prev(const WorkList& L, int k) {
        const int start = contourStart(L, k);
        return k == start ? contourLast(L, k) : k - 1;
    }

    bool push(WorkList& S, uint32_t word, int32_t slot, int origin) {
        if (S.n >= CUT_POLYGON_CAPACITY) {
            target.failed = true;
            return false;
        }
        S.word[S.n] = word & INDEX_MASK;
        S.slot[S.n] = slot;
        S.origin[S.n] = origin;
        ++S.n;
        return true;
    }

    // Copies the contours of a finished sub-polygon back into its parent: consumption of
    // each consumed contour (through its last element) and the slots of its sides.
    static void copyBack(const WorkList& S, WorkList& L) {
        int start = 0;
        while (start < S.n) {
            const int last = contourLast(S, start);
            if (S.word[last] & CONSUMED) {
                if (S.origin[last] >= 0) L.word[S.origin[last]] |= CONSUMED;
                for (int i = start; i <= last; ++i)
                    if (S.origin[i] >= 0) L.slot[S.origin[i]] = S.slot[i];
            }
            start = last + 1;
        }
    }

    // Emits the triangle of elements 0, 1, 2 as id `base`.
    int emitTriangle(WorkList& L, int32_t base, int32_t& edgesMade) {
        if (target.triangleCount >= target.triangleCapacity) {
            target.failed = true;
            return 0;
        }
        const int32_t id = base;
        target.triangles[target.triangleCount] = NewTriangle{ref(L, 0), ref(L, 1), ref(L, 2), tag};
        target.normals[target.triangleCount] = FaceNormal{N.x, N.y, N.z, 0.0f};
        ++target.triangleCount;
        for (int k = 0; k < 3; ++k) L.word[k] |= CONSUMED;
        for (int k = 0; k < 3; ++k) {
            if (L.slot[k] & SLOT_TAKEN) {
                // A triangle already lies on the other side: the side is an inner edge.
                if (target.edgeCount >= target.edgeCapacity) {
                    target.failed = true;
                    return 1;
                }
                target.edges[target.edgeCount++] =
                    CutEdge{ref(L, k), ref(L, (k + 1) % 3), id, L.slot[k] & INDEX_MASK};
                ++edgesMade;
            } else {
                L.slot[k] = id | SLOT_TAKEN;
            }
        }
        return 1;
    }

    // Whether the segment from element m to element k crosses no side of the work list.
    // Sides that touch either end (or a copy of it) do not count; only proper crossings do.
    bool visible(const WorkList& L, int m, int k) const {
        const Vec3 &a = P(L, m), &b = P(L, k);
        const uint32_t wm = L.word[m] & INDEX_MASK, wk = L.word[k] & INDEX_MASK;
        auto orient = [&](const Vec3& p, const Vec3& q, const Vec3& r) {
            const double ux = double(q.x) - p.x, uy = double(q.y) - p.y, uz = double(q.z) - p.z;
            const double vx = double(r.x) - p.x, vy = double(r.y) - p.y, vz = double(r.z) - p.z;
            return (uy * vz - uz * vy) * N.x + (uz * vx - ux * vz) * N.y + (ux * vy - uy * vx) * N.z;
        };
        for (int s = 0; s < L.n; ++s) {
            const int t = next(L, s);
            const uint32_t ws = L.word[s] & INDEX_MASK, wt = L.word[t] & INDEX_MASK;
            if (ws == wm || ws == wk || wt == wm || wt == wk) continue;
            const Vec3 &c = P(L, s), &e = P(L, t);
            const double o1 = orient(a, b, c), o2 = orient(a, b, e);
            const double o3 = orient(c, e, a), o4 = orient(c, e, b);
            if (((o1 < 0 && o2 > 0) || (o1 > 0 && o2 < 0)) && ((o3 < 0 && o4 > 0) || (o3 > 0 && o4 < 0)))
                return false;
        }
        return true;
    }

    // One step of the recursion: returns the triangles made, adds the inner edges made.
    int split(WorkList& L, int depth, int32_t base, int32_t& edgesMade) {
        if (depth > MAX_DEPTH || L.n < 3) {
            target.failed = true;
            return 0;
        }
        const int firstLast = contourLast(L, 0);
        if (L.n == 3 || (depth > 0 && firstLast == 2)) return emitTriangle(L, base, edgesMade);

        // The extreme vertex: least projection, the first of equals.
        int m = -1;
        float least = 1000000.0f;
        const int scanEnd = depth == 0 ? L.n - 1 : firstLast;
        for (int k = 0; k <= scanEnd; ++k) {
            const float p = projection(L, k);
            if (p < least) {
                least = p;
                m = k;
            }
        }
        if (m < 0 || contourLast(L, m) - contourStart(L, m) < 2) {
            target.failed = true;
            return 0;
        }

        // Ear test: the element inside the triangle (pv, m, nx) with the least projection,
        // among those that m can see. The least projection alone does not make a diagonal:
        // when nx or pv comes before it on the sweep, a side leaving that corner (of a hole,
        // say) can pass between m and it, and a split along such a crossing diagonal gives
        // overlapping sub-polygons (a hole filled, an area covered twice).
        const int nx = next(L, m), pv = prev(L, m);
        const Vec3 e1 = unit(sub(P(L, pv), P(L, m)));
        const Vec3 e2 = unit(sub(P(L, nx), P(L, m)));
        const Vec3 e3 = unit(sub(P(L, pv), P(L, nx)));
        const Vec3 h1 = cross(e1, N), h2 = cross(e2, N), h3 = cross(e3, N);
        const uint32_t wordM = L.word[m] & INDEX_MASK, wordNx = L.word[nx] & INDEX_MASK;
        const uint32_t wordPv = L.word[pv] & INDEX_MASK;
        int d = -1;
        float dProjection = 0.0f;
        // An ear whose corners lie in one line (m amid a straight run of the curve) has no
        // inside: the tolerant test below would take every element for inside it and join m
        // to another contour. Such an ear is cut off as it is, a triangle without area.
        const Vec3 turn = cross(e1, e2);
        const bool straight = static_cast<double>(dot(turn, turn)) < FLAT_EAR * FLAT_EAR;
        for (int k = 0; k < (straight ? 0 : L.n); ++k) {
            if (k == nx || k == m || k == pv) continue;
            const uint32_t w = L.word[k] & INDEX_MASK;
            if (w == wordNx || w == wordM || w == wordPv) continue;
            const Vec3 fromPv = unit(sub(P(L, k), P(L, pv)));
            const Vec3 fromNx = unit(sub(P(L, k), P(L, nx)));
            const bool inside = static_cast<double>(dot(h3, e1) * dot(h3, fromPv)) < 1e-6 &&
                                static_cast<double>(dot(h1, fromPv) * dot(h1, e3)) < 1e-6 &&
                                static_cast<double>(dot(fromNx, h2) * dot(e3, h2)) > -1e-6;
            if (!inside) continue;
            const float p = projection(L, k);
            if (d < 0 || p < dProjection) {
                if (!visible(L, m, k)) continue;
                d = k;
                dProjection = p;
            }
        }

        // The diagonal (A, D) and the direction of the walk from D.
        int A, D;
        bool back = false, single = false, earWhole = false;
        if (d < 0) {
            A = nx;
            D = pv;
            single = earWhole = next(L, nx) == pv;
        } else {
            A = m;
            D = d;
            const Vec3 a = unit(sub(P(L, d), P(L, m)));
            const Vec3 b = unit(sub(P(L, m), P(L, pv)));
            const Vec3 c = unit(sub(P(L, prev(L, d)), P(L, d)));
            const Vec3 g = unit(sub(P(L, next(L, d)), P(L, d)));
            float alphaC = dot(c, a);
            if (dot(cross(a, c), N) < 0.0f) alphaC = 2.0f - alphaC;
            float alphaG = dot(g, a);
            if (dot(cross(a, g), N) < 0.0f) alphaG = 2.0f - alphaG;
            if (dot(cross(a, b), N) < 0.0f) {
                alphaC = -alphaC;
                alphaG = -alphaG;
            }
            back = alphaG <= alphaC;
        }
        auto step = [&](int k) { return back ? prev(L, k) : next(L, k); };
        // The parent side an element stands for when the walk passes it.
        auto sideOrigin = [&](int k) { return back ? prev(L, k) : k; };

        // First sub-polygon: A, D, then on from D until the walk returns to A (or, for a
        // hole, to D: then a bridge back to A and once around A's contour).
        WorkList S1;
        if (earWhole) {
            if (!push(S1, L.word[A], L.slot[A], A)) return 0;
        } else if (!push(S1, L.word[A], 0, -1)) {
            return 0;
        }
        int cur = D;
        int bridgeBack = -1;  // in a bridge: the element of S1 whose side runs back from D to A
        for (int guard = 0;; ++guard) {
            if (guard > L.n) {
                target.failed = true;
                return 0;
            }
            if (!push(S1, L.word[cur], L.slot[sideOrigin(cur)], sideOrigin(cur))) return 0;
            const int following = step(cur);
            if (following == A) break;
            if (following == D) {
                bridgeBack = S1.n;
                if (!push(S1, L.word[D], 0, -1) || !push(S1, L.word[A], L.slot[A], A)) return 0;
                back = false;
                single = true;
                for (int k = next(L, A); k != A; k = next(L, k))
                    if (!push(S1, L.word[k], L.slot[k], k)) return 0;
                break;
            }
            cur = following;
        }
        S1.word[S1.n - 1] |= CONTOUR_END;
        for (int start = 0; start < L.n;) {
            const int last = contourLast(L, start);
            bool walked = false;
            for (int k = start; k <= last; ++k) walked = walked || k == A || k == D;
            if (walked) {
                L.word[last] |= CONSUMED;
            } else {
                for (int k = start; k <= last; ++k)
                    if (!push(S1, L.word[k], L.slot[k], k)) return 0;
                S1.word[S1.n - 1] |= CONTOUR_END;
            }
            start = last + 1;
        }

        int32_t made = split(S1, depth + 1, base, edgesMade);
        if (target.failed) return made;
        copyBack(S1, L);
        if (bridgeBack >= 0 && (S1.slot[0] & SLOT_TAKEN) && (S1.slot[bridgeBack] & SLOT_TAKEN)) {
            // The bridge into a hole is one segment with a triangle on either side, made as
            // two sides that both start empty: join them here, so that it is an inner edge
            // like every other diagonal.
            if (target.edgeCount >= target.edgeCapacity) {
                target.failed = true;
                return made;
            }
            target.edges[target.edgeCount++] =
                CutEdge{ref(L, A), ref(L, D), S1.slot[0] & INDEX_MASK, S1.slot[bridgeBack] & INDEX_MASK};
            ++edgesMade;
        }
        if (single) return made;

        // Second sub-polygon: D, A, then on from A until D, with S1's leftover contours.
        WorkList S2;
        if (!push(S2, L.word[D], S1.slot[0], -1)) return made;
        cur = A;
        for (int guard = 0;; ++guard) {
            if (guard > L.n) {
                target.failed = true;
                return made;
            }
            if (!push(S2, L.word[cur], L.slot[sideOrigin(cur)], sideOrigin(cur))) return made;
            cur = step(cur);
            if (cur == D) break;
        }
        S2.word[S2.n - 1] |= CONTOUR_END;
        for (int start = 0; start < S1.n;) {
            const int last = contourLast(S1, start);
            if ((S1.word[last] & CONSUMED) == 0) {
                for (int k = start; k <= last; ++k)
                    if (!push(S2, S1.word[k], S1.slot[k], S1.origin[k])) return made;
                S2.word[S2.n - 1] |= CONTOUR_END;
            }
            start = last + 1;
        }
        made += split(S2, depth + 1, base + made, edgesMade);
        if (target.failed) return made;
        copyBack(S2, L);
        return made;
    }
};

}  // namespace

int32_t triangulatePolygon(int32_t n, const CutPolygon& polygon, Vec3 N, int32_t tag, int32_t base,
                           TriangulationTarget& target) {
    for (int32_t k = 0; k < n; ++k) target.sides[k] = 0;
    if (n < 3 || n > CUT_POLYGON_CAPACITY) {
        target.failed = true;
        return 0;
    }
    // Sweep direction: from vertex 1 to vertex 0, turned slightly about z so that it runs
    // along none of the polygon's own sides.
    const Vec3 delta = sub(polygon.positions[polygon.elements[0] & INDEX_MASK],
                           polygon.positions[polygon.elements[1] & INDEX_MASK]);
    const float ct = static_cast<float>(std::cos(-0.12345));
    const float st = static_cast<float>(std::sin(-0.12345));
    Splitter splitter{polygon, N,
                      Vec3{delta.x * ct + delta.y * st, delta.y * ct - delta.x * st, delta.z}, tag,
                      target};

    WorkList work;
    int idx[CUT_POLYGON_CAPACITY];
    work.n = n;
    for (int32_t k = 0; k < n; ++k) {
        work.word[k] = polygon.elements[k] & (INDEX_MASK | CONTOUR_END);
        work.origin[k] = -1;
        idx[k] = k;
    }
    work.word[n - 1] |= CONTOUR_END;

    int32_t made = 0;
    while (work.n > 0) {
        for (int k = 0; k < work.n; ++k) work.slot[k] = 0;
        int32_t edgesMade = 0;
        const int32_t pass = splitter.split(work, 0, base + made, edgesMade);
        made += pass;
        if (target.failed) return made;
        // Finished contours hand their slots to the sides; the others go round again.
        WorkList rest;
        int restIdx[CUT_POLYGON_CAPACITY];
        bool progress = pass > 0;
        for (int start = 0; start < work.n;) {
            const int last = Splitter::contourLast(work, start);
            if (work.word[last] & CONSUMED) {
                progress = true;
                for (int k = start; k <= last; ++k) target.sides[idx[k]] = work.slot[k] & INDEX_MASK;
            } else {
                for (int k = start; k <= last; ++k) {
                    restIdx[rest.n] = idx[k];
                    rest.word[rest.n] = work.word[k] & INDEX_MASK;
                    rest.origin[rest.n] = -1;
                    ++rest.n;
                }
                rest.word[rest.n - 1] |= CONTOUR_END;
            }
            start = last + 1;
        }
        if (!progress) {
            target.failed = true;
            return made;
        }
        work = rest;
        for (int k = 0; k < rest.n; ++k) idx[k] = restIdx[k];
    }
    return made;
}
