// The checks every mesh difference must pass, shared by the difference's test programs.
#include "difference_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

namespace solidcheck {

// Builds primitive meshes, places them, subtracts one from another and compares the result with an
// answer worked out separately in double from convex pieces. The meshes go through subtractMeshes,
// while convexOf turns a mesh into the faces and planes that a Region combines to answer
// containment, volume and nearness. examineDifference brings both paths together in one verdict,
// which checkDifference turns into gtest failures and faults() into words. A Region holds only
// pointers, so its pieces must outlive it. A piece copies positions, so it has to be taken after
// its mesh is placed.
Mat3 rotationAbout(D3 u, double angle) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    return Mat3{{{t * u.x * u.x + c, t * u.x * u.y - s * u.z, t * u.x * u.z + s * u.y},
                 {t * u.x * u.y + s * u.z, t * u.y * u.y + c, t * u.y * u.z - s * u.x},
                 {t * u.x * u.z - s * u.y, t * u.y * u.z + s * u.x, t * u.z * u.z + c}}};
}

// Row i of the product is row i of a dotted with the columns of b, so applying the result to a
// point applies b first and a second.
Mat3 times(const Mat3& a, const Mat3& b) {
    Mat3 m{};
    for (int i = 0; i < 3; ++i) {
        const D3 col0{b.r[0].x, b.r[1].x, b.r[2].x}, col1{b.r[0].y, b.r[1].y, b.r[2].y},
            col2{b.r[0].z, b.r[1].z, b.r[2].z};
        m.r[i] = D3{dotD(a.r[i], col0), dotD(a.r[i], col1), dotD(a.r[i], col2)};
    }
    return m;
}

Mat3 turning(D3 a, D3 b, double spin) {
    const D3 axis = crossD(a, b);
    const double s = lengthD(axis), c = dotD(a, b);
    const Mat3 onto = s < 1e-12 ? rotationAbout(D3{1, 0, 0}, c > 0 ? 0.0 : M_PI)
                                : rotationAbout(unitD(axis), std::atan2(s, c));
    // The right-hand factor acts first: a reaches b, and the spin about b then leaves that
    // direction where it is. Swapping the factors would spin a away before it is turned.
    return times(rotationAbout(b, spin), onto);
}

// Takes ownership, edits the mesh in place and hands the same mesh back, so calls can be nested
// around a freshly built primitive. Edges, faces and seams refer to vertices by index and need no
// change.
MeshPtr placed(MeshPtr m, const Mat3& R, D3 t) {
    for (int32_t i = 0; i < m->vertexCount; ++i) {
        Vertex& v = m->vertices[i];
        v.position = f3(R.apply(d3(v.position)) + t);
        // Normals are directions, so they take the rotation but not the translation.
        v.normal = f3(R.apply(d3(v.normal)));
    }
    // The face normals must turn too: oriented() reads them to decide which way each triangle
    // faces, and stale ones would reverse triangles in every later check.
    for (int32_t f = 0; f < m->faceCount; ++f) {
        FaceNormal& n = m->faceNormals[f];
        const Vec3 turned = f3(R.apply(D3{n.x, n.y, n.z}));
        n = FaceNormal{turned.x, turned.y, turned.z, 0.0f};
    }
    return m;
}

MeshPtr box(D3 half, int32_t divisions) {
    PrimitiveParams p{};
    p.box = BoxParams{Vec3{0, 0, 0}, f3(half), {divisions, divisions, divisions}};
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

// Ignores the stored normals and takes the outward side from the geometry alone, so the expected
// answer doesn't depend on the data being tested. The mesh must be convex and have at least one
// vertex.
Convex convexOf(const Mesh& m) {
    Convex c;
    D3 centre{0, 0, 0};
    for (int32_t i = 0; i < m.vertexCount; ++i) centre = centre + d3(m.vertices[i].position);
    // The mean of the vertices of a convex solid lies inside it, which makes it a reference point
    // for telling outward from inward.
    centre = (1.0 / m.vertexCount) * centre;
    for (int32_t f = 0; f < m.faceCount; ++f) {
        D3 a = d3(m.vertices[m.faces[f].a].position), b = d3(m.vertices[m.faces[f].b].position),
           cc = d3(m.vertices[m.faces[f].c].position);
        D3 n = crossD(b - a, cc - a);
        // A triangle without area has no usable normal, and unitD would divide by a length near
        // zero.
        if (lengthD(n) < 1e-14) continue;
        // A normal pointing towards the centre is reversed, and two corners are swapped with it so
        // that the winding and the plane still agree. intersectionVolume needs the winding, depth
        // and clip need the plane.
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

double depth(const Convex& c, D3 p) {
    // The largest plane distance decides, because a point is inside only if it is behind every
    // plane. For a box of half size 1, (0.5, 0, 0) gives -0.5; (2, 2, 0) gives 1, although the
    // nearest edge is about 1.41 away.
    double worst = -1e300;
    for (const Plane& pl : c.planes) worst = std::max(worst, dotD(pl.n, p) - pl.d);
    return worst;
}

// Walks the polygon's sides, keeping corners behind or on the plane and adding a point where a
// side passes through it. The order of corners is kept, so the winding survives. An empty polygon
// gives an empty result.
std::vector<D3> clip(const std::vector<D3>& polygon, const Plane& pl) {
    std::vector<D3> out;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const D3 p = polygon[i], q = polygon[(i + 1) % polygon.size()];
        const double dp = dotD(pl.n, p) - pl.d, dq = dotD(pl.n, q) - pl.d;
        if (dp <= 0) out.push_back(p);
        // Both comparisons are strict, so a corner lying on the plane is added once by the line
        // above and not again as a crossing. With dp = -1 and dq = 3 the fraction is -1 / -4 =
        // 0.25 of the way from p to q.
        if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) out.push_back(p + (dp / (dp - dq)) * (q - p));
    }
    return out;
}

double intersectionVolume(const std::vector<const Convex*>& pieces) {
    double volume = 0;
    for (size_t i = 0; i < pieces.size(); ++i)
        for (const auto& face : pieces[i]->faces) {
            std::vector<D3> polygon(face.begin(), face.end());
            // Clipping by the other pieces stops once fewer than three corners are left, as
            // nothing with area remains.
            for (size_t j = 0; j < pieces.size() && polygon.size() >= 3; ++j)
                if (j != i)
                    for (const Plane& pl : pieces[j]->planes) polygon = clip(polygon, pl);
            // Fans the polygon from its first corner, each triangle forming a signed tetrahedron
            // with the origin. Writing k + 1 < size() rather than subtracting from the unsigned
            // size keeps the loop from running on an empty polygon.
            for (size_t k = 1; k + 1 < polygon.size(); ++k)
                volume += dotD(polygon[0], crossD(polygon[k], polygon[k + 1])) / 6.0;
        }
    return volume;
}

double extentOf(const Mesh& m) {
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (int32_t i = 0; i < m.vertexCount; ++i) {
        const Vec3& p = m.vertices[i].position;
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], c[k]), high[k] = std::max(high[k], c[k]);
    }
    return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
}

// Union-find over a hash grid: each vertex is joined to the earlier ones within the tolerance,
// then the groups are numbered. With tolerance 1, points at x = 0, 0.9 and 1.8 get one id, though
// the ends are 1.8 apart. The tolerance must be positive, since it is the cell size.
std::vector<int32_t> weld(const Mesh& m, double tolerance) {
    std::vector<int32_t> parent(m.vertexCount);
    for (int32_t v = 0; v < m.vertexCount; ++v) parent[v] = v;
    auto root = [&](int32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    };
    std::unordered_map<long long, std::vector<int32_t>> cells;
    auto cellOf = [&](double v) { return static_cast<long long>(std::floor(v / tolerance)); };
    // Different cells may share a key. That only adds candidates, because the distance is measured
    // before two vertices are joined.
    auto key = [](long long i, long long j, long long k) { return (i * 73856093LL) ^ (j * 19349663LL) ^ (k * 83492791LL); };
    for (int32_t v = 0; v < m.vertexCount; ++v) {
        const D3 p = d3(m.vertices[v].position);
        const long long ci = cellOf(p.x), cj = cellOf(p.y), ck = cellOf(p.z);
        // A cell is one tolerance wide, so two points within the tolerance differ by at most one
        // cell on each axis and these 27 cells are enough.
        for (long long i = ci - 1; i <= ci + 1; ++i)
            for (long long j = cj - 1; j <= cj + 1; ++j)
                for (long long k = ck - 1; k <= ck + 1; ++k) {
                    auto it = cells.find(key(i, j, k));
                    if (it == cells.end()) continue;
                    for (int32_t w : it->second)
                        if (lengthD(d3(m.vertices[w].position) - p) <= tolerance) parent[root(v)] = root(w);
                }
        // Filed after the search, so a vertex meets only those before it and each pair is
        // considered from one side.
        cells[key(ci, cj, ck)].push_back(v);
    }
    // Roots are arbitrary vertex indices; they are renumbered from 0 in order of first appearance.
    std::vector<int32_t> id(m.vertexCount), number(m.vertexCount, -1);
    int32_t next = 0;
    for (int32_t v = 0; v < m.vertexCount; ++v) {
        const int32_t r = root(v);
        if (number[r] < 0) number[r] = next++;
        id[v] = number[r];
    }
    return id;
}

std::array<D3, 3> oriented(const Mesh& m, int32_t f, std::array<int32_t, 3>* ids) {
    const Face& face = m.faces[f];
    std::array<int32_t, 3> v{face.a, face.b, face.c};
    std::array<D3, 3> p{d3(m.vertices[v[0]].position), d3(m.vertices[v[1]].position), d3(m.vertices[v[2]].position)};
    const FaceNormal& n = m.faceNormals[f];
    // A product of exactly zero, as with collinear corners, leaves the stored order. closureFaults
    // therefore picks the direction of flat faces itself.
    if (dotD(crossD(p[1] - p[0], p[2] - p[0]), D3{n.x, n.y, n.z}) < 0) {
        std::swap(v[1], v[2]);
        std::swap(p[1], p[2]);
    }
    // The ids carry the same swap as the points, so both describe one winding.
    if (ids) *ids = v;
    return p;
}

bool flat(const Mesh& m, int32_t f, double tolerance) {
    const Face& face = m.faces[f];
    const D3 a = d3(m.vertices[face.a].position), b = d3(m.vertices[face.b].position),
             c = d3(m.vertices[face.c].position);
    // This is the squared length of the longest side. Twice the area equals that side times the
    // height over it, so the first test below bounds the height relative to the side and the
    // second bounds the height itself. Three coinciding corners give 0 <= 0 and count as flat.
    const double longest = std::max({dotD(b - a, b - a), dotD(c - b, c - b), dotD(a - c, a - c)});
    const double twiceArea = lengthD(crossD(b - a, c - a));
    return twiceArea <= 1e-6 * longest || twiceArea <= tolerance * std::sqrt(longest);
}

// Works in two passes: faces with a reliable direction enter their directed edges first, then flat
// ones are fitted into what is there. Entering flat faces first would leave them nothing to be
// fitted against.
int32_t closureFaults(const Mesh& m, double tolerance, std::string& example) {
    const std::vector<int32_t> id = weld(m, tolerance);
    std::map<std::pair<int32_t, int32_t>, int> used;
    std::vector<std::array<int32_t, 3>> flats;
    for (int32_t f = 0; f < m.faceCount; ++f) {
        std::array<int32_t, 3> v;
        oriented(m, f, &v);
        const std::array<int32_t, 3> w{id[v[0]], id[v[1]], id[v[2]]};
        // Two corners at one point: a sliver narrower than the tolerance, its other two
        // sides one edge run both ways.
        if (w[0] == w[1] || w[1] == w[2] || w[2] == w[0]) continue;
        if (flat(m, f, tolerance)) {
            flats.push_back(w);
            continue;
        }
        for (int k = 0; k < 3; ++k) ++used[{w[k], w[(k + 1) % 3]}];
    }
    for (std::array<int32_t, 3> w : flats) {
        auto misfits = [&](const std::array<int32_t, 3>& t) {
            int count = 0;
            // The count() test comes first because used[] would insert a zero entry for a missing
            // edge, and the final loop would report that entry as a fault.
            for (int k = 0; k < 3; ++k) count += used.count({t[k], t[(k + 1) % 3]}) ? used[{t[k], t[(k + 1) % 3]}] : 0;
            return count;
        };
        const std::array<int32_t, 3> turned{w[0], w[2], w[1]};
        // Fewer directed edges already taken means a better fit; a tie keeps the order from
        // oriented(). Each face is entered before the next is tried, so neighbouring flat faces
        // see each other's choice.
        if (misfits(turned) < misfits(w)) w = turned;
        for (int k = 0; k < 3; ++k) ++used[{w[k], w[(k + 1) % 3]}];
    }
    int32_t faults = 0;
    // Counts directed edges. An open side is one fault, while a side used twice forwards and once
    // back is two, since both of its entries fail.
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

// Sums signed tetrahedra from the origin to each oriented triangle. On a closed surface the
// origin's position cancels out, and normals facing outwards make the sum positive.
double signedVolume(const Mesh& m) {
    double volume = 0;
    for (int32_t f = 0; f < m.faceCount; ++f) {
        const std::array<D3, 3> p = oriented(m, f);
        volume += dotD(p[0], crossD(p[1], p[2])) / 6.0;
    }
    return volume;
}

int32_t connectivityFaults(const Mesh& m, std::string& example) {
    int32_t faults = 0;
    // Every fault is counted but only the first is described; example is left alone when there is
    // none.
    auto fault = [&](const std::string& what) {
        if (faults++ == 0) example = what;
    };
    auto holds = [&](int32_t f, int32_t v) { return m.faces[f].a == v || m.faces[f].b == v || m.faces[f].c == v; };
    std::vector<int> named(m.faceCount, 0);
    // Filled from the seams before the edges are walked, because an edge with one face is
    // acceptable only if its seam partner has a face.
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
            // The range test comes first, so holds() never reads beyond the last face.
            if (f >= m.faceCount || !holds(f, edge.from) || !holds(f, edge.to)) {
                fault("edge " + std::to_string(e) + " names face " + std::to_string(f) + " that does not hold it");
                continue;
            }
            // Only valid references count, so a face named by an edge that does not hold it also
            // falls short of three below.
            ++named[f];
        }
        if (edge.face0 < 0) fault("edge " + std::to_string(e) + " has no face");
        else if (edge.face1 < 0 && !tiedToFace[e]) fault("edge " + std::to_string(e) + " is open");
    }
    for (int32_t f = 0; f < m.faceCount; ++f)
        if (named[f] != 3) fault("face " + std::to_string(f) + " is named by " + std::to_string(named[f]) + " edges");
    return faults;
}

int32_t placementFaults(const Mesh& m, const Region& expected, double offset, std::string& example) {
    int32_t faults = 0;
    for (int32_t f = 0; f < m.faceCount; ++f) {
        const std::array<D3, 3> p = oriented(m, f);
        const D3 n = crossD(p[1] - p[0], p[2] - p[0]);
        if (lengthD(n) < 1e-12) continue;
        const D3 u = unitD(n), c = (1.0 / 3.0) * (p[0] + p[1] + p[2]);
        // The probes sit one offset either side of the centre. With the offset at 1e-4 of the
        // size, a solid of size 2 is probed 2e-4 away, and a surface within 1e-4 of a probe leaves
        // the face unjudged.
        const D3 behind = c - offset * u, ahead = c + offset * u;
        if (expected.surfacesNear(behind, 0.5 * offset) > 0 || expected.surfacesNear(ahead, 0.5 * offset) > 0 ||
            expected.surfacesNear(c, offset) > 1)
            continue;
        const bool solidBehind = expected.contains(behind), emptyAhead = !expected.contains(ahead);
        if (solidBehind && emptyAhead) continue;
        // When solid lies behind, the fault must be in front; otherwise the missing solid behind
        // is named, whatever is in front.
        if (faults++ == 0)
            example = "face " + std::to_string(f) + (solidBehind ? " has solid in front" : " has no solid behind");
    }
    return faults;
}

DifferenceVerdict examineDifference(Mesh& A, Mesh& B, const Region& expected) {
    DifferenceVerdict v{};
    // The copies must be taken before the subtraction, or a change to an input could not be seen.
    const Snapshot beforeA(A), beforeB(B);
    SubtractReport report{};
    std::unique_ptr<Mesh> r(subtractMeshes(A, B, &report));
    v.reported = report.failed;
    v.contact = report.contact;
    v.reason = report.reason;
    v.inputsChanged = !beforeA.same(A) || !beforeB.same(B);
    v.faceCount = r->faceCount;
    // For inputs of size 2, points weld within 2e-6, volumes may differ by 8e-6 and placement is
    // probed 2e-4 from the face, a hundred times the weld distance.
    const double size = std::max(extentOf(A), extentOf(B));
    v.closure = closureFaults(*r, size * 1e-6, v.closureExample);
    v.connectivity = connectivityFaults(*r, v.connectivityExample);
    v.volume = signedVolume(*r);
    v.expectedVolume = expected.volume();
    v.volumeTolerance = size * size * size * 1e-6;
    v.placement = placementFaults(*r, expected, size * 1e-4, v.placementExample);
    return v;
}

bool DifferenceVerdict::holds() const {
    return !inputsChanged && faceCount > 0 && closure == 0 && connectivity == 0 &&
           std::fabs(volume - expectedVolume) <= volumeTolerance && placement == 0;
}

std::string DifferenceVerdict::faults() const {
    std::string text;
    auto add = [&](const std::string& what) { text += (text.empty() ? "" : "; ") + what; };
    if (inputsChanged) add("an input changed");
    if (faceCount == 0) add("no faces");
    if (closure) add(std::to_string(closure) + " unmatched edges (" + closureExample + ")");
    if (connectivity) add(std::to_string(connectivity) + " connectivity faults (" + connectivityExample + ")");
    // Written as a negated <= so that a NaN volume is reported here, just as it makes holds()
    // false.
    if (!(std::fabs(volume - expectedVolume) <= volumeTolerance))
        add("volume " + std::to_string(volume) + " instead of " + std::to_string(expectedVolume));
    if (placement) add(std::to_string(placement) + " faces on the wrong side (" + placementExample + ")");
    return text;
}

void checkDifference(Mesh& A, Mesh& B, const Region& expected, const Region& inputA) {
    const DifferenceVerdict v = examineDifference(A, B, expected);
    // A fatal failure returns from this function only; the calling test carries on unless it
    // checks for that itself.
    ASSERT_FALSE(v.reported) << v.reason;
    EXPECT_EQ(v.contact, SubtractContact::Crossing) << v.reason;
    EXPECT_FALSE(v.inputsChanged) << "an input changed";
    ASSERT_GT(v.faceCount, 0);
    EXPECT_EQ(v.closure, 0) << v.closureExample;
    EXPECT_EQ(v.connectivity, 0) << v.connectivityExample;
    // Used only in the failure message, where the volume of A and B together follows as vol(A)
    // minus the expected volume.
    const double volumeA = inputA.volume();
    EXPECT_NEAR(v.volume, v.expectedVolume, v.volumeTolerance)
        << "vol(A) " << volumeA << ", vol(A and B) " << volumeA - v.expectedVolume;
    EXPECT_EQ(v.placement, 0) << v.placementExample;
}

bool Region::contains(D3 p) const {
    bool in = false;
    // The strict comparison leaves a point on a keep surface outside, while one on a cut surface
    // stays in. The keep pieces must be gone through first, since the cuts only remove.
    for (const Convex* c : keep) in = in || depth(*c, p) < 0;
    for (const Convex* c : cut) in = in && !(depth(*c, p) < 0);
    return in;
}

double Region::volume() const {
    // Adds up each keep piece over all subsets of the cuts. With cuts c and d, that is vol(k) -
    // vol(k,c) - vol(k,d) + vol(k,c,d), so space shared by both cuts is removed once. The work
    // doubles with each cut, and the unsigned mask needs fewer than 32 of them.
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

int Region::surfacesNear(D3 p, double band) const {
    int near = 0;
    for (const auto* list : {&keep, &cut})
        for (const Convex* c : *list) near += std::fabs(depth(*c, p)) < band ? 1 : 0;
    return near;
}

}  // namespace solidcheck
