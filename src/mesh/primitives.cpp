// The primitive generators behind the Mesh constructor: sphere, cylinder, box, tube and
// capsule, built from five surface blocks (wall, hemisphere, disc, grid, annulus).
//
// Sections: shared conventions; the blocks; sphere and cylinder; box, tube and capsule;
// the dispatcher with its description check.
//
// Every generator sizes each array once from its count formulas and writes every element
// exactly once, in a fixed order; the index formulas below are that order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "mesh/mesh.h"

namespace {

// ---- Shared conventions ----------------------------------------------------------------

constexpr float TWO_PI = 6.2831855f;
constexpr float HALF_PI = 1.5707964f;

// Sines and cosines in extended precision, stored as floats.
inline float cosine(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle))); }
inline float sine(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }

// Slice column j of W sits at theta_j = (j + 0.5)*2pi/W; faces between columns j and j+1
// take their normal at lambda_j = (j + 1)*2pi/W.
inline float columnAngle(int32_t j, int32_t W) {
    // The half-column shift puts a face angle midway between its two columns. With W = 4 the
    // columns sit at 45, 135, 225 and 315 degrees, and faceAngle(0, 4) is 90, the middle of
    // columns 0 and 1.
    return (static_cast<float>(j) + 0.5f) * TWO_PI / static_cast<float>(W);
}
inline float faceAngle(int32_t j, int32_t W) {
    return static_cast<float>(j + 1) * TWO_PI / static_cast<float>(W);
}

// The index and the corners are positions in the whole mesh's arrays, so the blocks add their own
// vb and fb first. The normal is stored as given and not derived from the winding, which is how a
// block can run clockwise and still carry an outward normal.
inline void setFace(Mesh& m, int32_t index, int32_t a, int32_t b, int32_t c, Vec3 normal) {
    m.faces[index] = Face{a, b, c, 0};
    m.faceNormals[index] = FaceNormal{normal.x, normal.y, normal.z, 0.0f};
}

// A quad (p00, p10, p11, p01) as T1 = (p00, p10, p11) at face `first`, T2 = (p00, p11, p01)
// right after it.
inline void setQuad(Mesh& m, int32_t first, int32_t p00, int32_t p10, int32_t p11, int32_t p01,
                    Vec3 normal) {
    // The triangles share the diagonal p00-p11. The first holds the sides p00-p10 and p10-p11, the
    // second p11-p01 and p01-p00. The edge tables of the wall and the hemisphere count on this
    // split, so another diagonal or face order here means new face numbers there.
    setFace(m, first, p00, p10, p11, normal);
    setFace(m, first + 1, p00, p11, p01, normal);
}

inline void setEdge(Mesh& m, int32_t index, int32_t from, int32_t to, int32_t face0, int32_t face1) {
    // A face1 of -1 marks a border edge, which has a face on one side only within its block.
    // Blocks that meet in space do not share vertices; a Seam pairs their border edges instead.
    m.edges[index] = Edge{from, to, face0, face1};
}

// What every generator ends with: materials tagged with their index, their end indices,
// and the one frame spanning the primitive's extents.
void setMaterialsAndFrame(Mesh& m, Vec3 center, Vec3 extents, const int32_t* faceEnds,
                          const int32_t* vertexEnds, const int32_t* edgeEnds) {
    // Runs after allocate, because materialCount and faceCount are read from the mesh. The ends
    // are running totals, one past the last element of a part: a cylinder with W = 4, H = 1 passes
    // face ends 8, 12 and 16, so part 1 owns faces 8 to 11.
    for (int32_t k = 0; k < m.materialCount; ++k) {
        m.materials[k] = new Material();
        m.materials[k]->addTag(TAG_PART, k);
        m.materialFaceEnds[k] = faceEnds[k];
        m.materialEdgeEnds[k] = edgeEnds[k];
        m.materialVertexEnds[k] = vertexEnds[k];
    }
    // The extents are half sizes, written as three axis vectors after the center. One frame covers
    // the whole primitive, hence its face end is the total face count.
    m.frames[0] = new Frame{{center.x, center.y, center.z, 0.0f},
                            {extents.x, 0.0f, 0.0f, 0.0f},
                            {0.0f, extents.y, 0.0f, 0.0f},
                            {0.0f, 0.0f, extents.z, 0.0f}};
    m.frameFaceEnds[0] = m.faceCount;
}

// ---- Block 1: the wall -------------------------------------------------------------------
// A surface of revolution with W slices and H stacks between z = cz - h/2 and cz + h/2,
// radius running from rb (bottom) to rt (top), normal (cos*nr, sin*nr, nz).

struct WallShape {
    // nr and nz are the radial and axial parts of one unit normal for the whole wall, since a
    // straight slope tilts the same at any height. A negative nr, as on the tube's inner wall,
    // turns the normals towards the axis and leaves the index order alone.
    int32_t W, H;
    float rb, rt, h, nr, nz;
};

// There is one column more than slices: column W lies on column 0 again but carries u = 1 instead
// of 0, so the texture closes without running backwards. W = 4, H = 1 gives 10 vertices and 5 + 8
// + 4 = 17 edges.
inline int32_t wallVertexCount(int32_t W, int32_t H) { return (W + 1) * (H + 1); }
inline int32_t wallEdgeCount(int32_t W, int32_t H) { return H * (W + 1) + (H + 1) * W + H * W; }
// The two lookups repeat the order in which buildWall emits its edges: uprights, then the edges
// around, then the diagonals. Seams find wall edges through them, so the loops and these formulas
// must change together.
inline int32_t wallUpright(int32_t eb, int32_t W, int32_t i, int32_t j) { return eb + (W + 1) * i + j; }
inline int32_t wallAround(int32_t eb, int32_t W, int32_t H, int32_t i, int32_t j) {
    return eb + H * (W + 1) + W * i + j;
}

// vb, fb and eb are the first vertex, face and edge this wall owns; from there it fills
// wallVertexCount, 2*W*H and wallEdgeCount elements. W and H must be at least 1, as both are
// divisors.
void buildWall(Mesh& m, Vec3 c, const WallShape& s, int32_t vb, int32_t fb, int32_t eb) {
    const int32_t W = s.W, H = s.H;
    auto P = [&](int32_t i, int32_t j) { return vb + (W + 1) * i + j; };
    for (int32_t i = 0; i <= H; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(H);
        const float r = (1.0f - t) * s.rb + t * s.rt;
        for (int32_t j = 0; j <= W; ++j) {
            const float theta = columnAngle(j, W);
            const float ct = cosine(theta), st = sine(theta);
            Vertex& v = m.vertices[P(i, j)];
            v.position = Vec3{c.x + r * ct, c.y + r * st, c.z - s.h / 2.0f + s.h * t};
            v.normal = Vec3{ct * s.nr, st * s.nr, s.nz};
            v.u = static_cast<float>(j) / static_cast<float>(W);
            // v is inset to 0.01 at the bottom and 0.99 at the top, while u uses the full range
            // from 0 to 1 around the wall.
            v.v = 0.98f * static_cast<float>(i) / static_cast<float>(H) + 0.01f;
        }
    }
    for (int32_t i = 0; i < H; ++i)
        for (int32_t j = 0; j < W; ++j) {
            const float lambda = faceAngle(j, W);
            const Vec3 n{cosine(lambda) * s.nr, sine(lambda) * s.nr, s.nz};
            setQuad(m, fb + 2 * (W * i + j), P(i, j), P(i, j + 1), P(i + 1, j + 1), P(i + 1, j), n);
        }
    int32_t e = eb;
    for (int32_t i = 0; i < H; ++i)
        for (int32_t j = 0; j <= W; ++j) {
            // An inner upright lies between the second triangle of quad j and the first triangle
            // of quad j - 1: with W = 4, fb = 0, i = 0 and j = 1 these are faces 3 and 0. Columns
            // 0 and W have a quad on one side only, although they coincide in space.
            int32_t face0, face1;
            if (j == 0) {
                face0 = fb + 2 * W * i + 1;
                face1 = -1;
            } else if (j == W) {
                face0 = fb + 2 * (W * i + W) - 2;
                face1 = -1;
            } else {
                face0 = fb + 2 * (W * i + j) + 1;
                face1 = fb + 2 * (W * i + j) - 2;
            }
            setEdge(m, e++, P(i, j), P(i + 1, j), face0, face1);
        }
    for (int32_t i = 0; i <= H; ++i)
        for (int32_t j = 0; j < W; ++j) {
            // The lower side of a quad belongs to its first triangle and the upper side to its
            // second. Ring i therefore joins a first triangle above with a second one below: W =
            // 4, fb = 0, i = 1, j = 2 gives faces 12 and 5. Rings 0 and H stay open for the caps
            // to be seamed on.
            int32_t face0, face1;
            if (i == 0) {
                face0 = fb + 2 * j;
                face1 = -1;
            } else if (i == H) {
                face0 = fb + 2 * (W * (H - 1) + j) + 1;
                face1 = -1;
            } else {
                face0 = fb + 2 * (W * i + j);
                face1 = fb + 2 * (W * (i - 1) + j) + 1;
            }
            setEdge(m, e++, P(i, j), P(i, j + 1), face0, face1);
        }
    for (int32_t i = 0; i < H; ++i)
        for (int32_t j = 0; j < W; ++j) {
            const int32_t face0 = fb + 2 * (W * i + j);
            setEdge(m, e++, P(i, j), P(i + 1, j + 1), face0, face0 + 1);
        }
}

// The wall's texture seam: upright edge (i, 0) tied smoothly to upright edge (i, W).
int32_t addWallTextureSeam(Mesh& m, int32_t seam, int32_t eb, int32_t W, int32_t H) {
    // Adds one seam per stack, H in all. The returned value is the next free slot, which lets the
    // tube chain the calls for its two walls.
    for (int32_t i = 0; i < H; ++i)
        m.seams[seam++] = Seam{wallUpright(eb, W, i, 0) | SEAM_SMOOTH, wallUpright(eb, W, i, W)};
    return seam;
}

// ---- Block 2: the hemisphere -------------------------------------------------------------
// Radius r, W slices, R rings from the equator (ring 0) towards the pole, sign s (+1 toward
// +z, -1 toward -z), z shift d. The same index pattern for both signs, so the -z half runs
// clockwise seen from outside; the stored normals point outwards on both.

inline int32_t hemisphereVertexCount(int32_t W, int32_t R) { return W * R + 1; }
// Of the R bands, R - 1 are quads and the last is a fan of W triangles around the pole. W = 4, R =
// 2 gives 9 vertices, 12 faces and 20 edges: 8 along the rings, 8 in the quad band and 4 spokes.
inline int32_t hemisphereFaceCount(int32_t W, int32_t R) { return W * (2 * R - 1); }
inline int32_t hemisphereEdgeCount(int32_t W, int32_t R) { return W * (3 * R - 1); }

void buildHemisphere(Mesh& m, Vec3 c, float r, int32_t W, int32_t R, float s, float d, int32_t vb,
                     int32_t fb, int32_t eb) {
    // Columns wrap with j % W instead of doubling column 0 as the wall does. The texture is laid
    // on as a flat disc around (0.5, 0.5), so it closes on its own.
    auto Q = [&](int32_t i, int32_t j) { return vb + W * i + (j % W); };
    const int32_t pole = vb + W * R;
    for (int32_t i = 0; i < R; ++i) {
        const float phi = HALF_PI * static_cast<float>(i) / static_cast<float>(R);
        const float cp = cosine(phi), sp = sine(phi);
        // rho falls evenly with the ring number and not with cp, so the rings are equally spaced
        // in the texture: with R = 2 the equator lies 0.49 from the texture's center and ring 1
        // lies 0.245 from it.
        const float rho = 1.0f - static_cast<float>(i) / static_cast<float>(R);
        for (int32_t j = 0; j < W; ++j) {
            const float theta = columnAngle(j, W);
            const float ct = cosine(theta), st = sine(theta);
            Vertex& v = m.vertices[Q(i, j)];
            v.normal = Vec3{cp * ct, cp * st, s * sp};
            // d is applied along the pole's direction, so one positive value moves either half
            // away from the center. The capsule passes h/2 to make room for its wall, the sphere
            // 0.
            v.position = Vec3{c.x + r * cp * ct, c.y + r * cp * st, c.z + s * (r * sp + d)};
            v.u = 0.5f + 0.49f * rho * ct;
            v.v = 0.5f + 0.49f * rho * st;
        }
    }
    m.vertices[pole] = Vertex{Vec3{c.x, c.y, c.z + s * (r + d)}, Vec3{0.0f, 0.0f, s}, 0.5f, 0.5f};

    auto ringNormal = [&](float mu, int32_t j) {
        // mu is the latitude halfway between two rings, so the normal belongs to the middle of the
        // band. R = 2 gives 22.5 degrees for the quads and 67.5 for the fan.
        const float lambda = faceAngle(j, W);
        const float cm = cosine(mu);
        return Vec3{cm * cosine(lambda), cm * sine(lambda), s * sine(mu)};
    };
    for (int32_t i = 0; i + 1 < R; ++i) {
        const float mu = (static_cast<float>(i) + 0.5f) * HALF_PI / static_cast<float>(R);
        for (int32_t j = 0; j < W; ++j)
            setQuad(m, fb + 2 * (W * i + j), Q(i, j), Q(i, j + 1), Q(i + 1, j + 1), Q(i + 1, j),
                    ringNormal(mu, j));
    }
    // The fan's faces follow those of the quad bands. With R = 1 there are no quads: the fan
    // starts at fb and stands directly on the equator.
    const int32_t fan = fb + 2 * W * (R - 1);
    const float fanMu = (static_cast<float>(R) - 0.5f) * HALF_PI / static_cast<float>(R);
    for (int32_t j = 0; j < W; ++j)
        setFace(m, fan + j, pole, Q(R - 1, j), Q(R - 1, j + 1), ringNormal(fanMu, j));

    int32_t e = eb;
    for (int32_t i = 0; i < R; ++i)
        for (int32_t j = 0; j < W; ++j) {
            // Ring edges come first, which makes equator edge j the edge eb + j; the seams of
            // sphere and capsule depend on that. The last ring has the fan above it, the others a
            // quad's first triangle, and the equator has no face below, hence -1.
            const int32_t face0 = i < R - 1 ? fb + 2 * W * i + 2 * j : fan + j;
            const int32_t face1 = i == 0 ? -1 : fb + 2 * (W * (i - 1) + j) + 1;
            setEdge(m, e++, Q(i, j), Q(i, j + 1), face0, face1);
        }
    for (int32_t i = 0; i + 1 < R; ++i)
        for (int32_t j = 0; j < W; ++j) {
            // Each quad adds its diagonal and then its side at column j + 1, which it shares with
            // the second triangle of the next quad. The wrap makes quad 0 the neighbor of quad W -
            // 1, so the band has no open side.
            const int32_t quad = fb + 2 * (W * i + j);
            setEdge(m, e++, Q(i, j), Q(i + 1, j + 1), quad, quad + 1);
            setEdge(m, e++, Q(i, j + 1), Q(i + 1, j + 1), quad, fb + 2 * (W * i + (j + 1) % W) + 1);
        }
    // Spoke j ends at column j + 1, the rim vertex that fan triangles j and j + 1 have in common;
    // for j = W - 1 both wrap to 0.
    for (int32_t j = 0; j < W; ++j) setEdge(m, e++, pole, Q(R - 1, j + 1), fan + j, fan + (j + 1) % W);
}

// ---- Block 3: the disc -------------------------------------------------------------------
// W rim vertices at radius r and height z, then the center; normal (0, 0, s); the fan runs
// counter-clockwise seen from +z whatever s is. Edges are the cylinder's own.

void buildDisc(Mesh& m, Vec3 c, float r, float z, float s, int32_t W, int32_t vb, int32_t fb) {
    // The disc owns W + 1 vertices and W faces. It has a rim of its own because the wall's
    // vertices at the same places carry the wall's normals and texture coordinates.
    const int32_t center = vb + W;
    for (int32_t j = 0; j < W; ++j) {
        const float theta = columnAngle(j, W);
        const float ct = cosine(theta), st = sine(theta);
        m.vertices[vb + j] = Vertex{Vec3{c.x + r * ct, c.y + r * st, z}, Vec3{0.0f, 0.0f, s},
                                    0.5f + 0.49f * ct, 0.5f + 0.49f * st};
    }
    m.vertices[center] = Vertex{Vec3{c.x, c.y, z}, Vec3{0.0f, 0.0f, s}, 0.5f, 0.5f};
    // k % W closes the fan: with W = 4 the last triangle is (center, vb + 3, vb).
    for (int32_t k = 1; k <= W; ++k)
        setFace(m, fb + k - 1, center, vb + k - 1, vb + k % W, Vec3{0.0f, 0.0f, s});
}

// ---- Block 4: the grid -------------------------------------------------------------------
// n cells along the first running direction, m along the second. `place` gives G(k, r)'s
// position from the fractions k/n and r/m; `secondKind` flips the triangles' winding.

struct GridSide {
    // One flat side of the box, so a single normal serves its vertices and its faces alike. n and
    // m count cells; there is one more vertex than that in each direction.
    int32_t n, m;
    Vec3 normal;
    bool secondKind;
};

inline int32_t gridVertexCount(int32_t n, int32_t m) { return (n + 1) * (m + 1); }
inline int32_t gridEdgeCount(int32_t n, int32_t m) { return n * (m + 1) + (n + 1) * m + n * m; }
// Grid edges are ordered rows, columns, diagonals, whereas the wall starts with its uprights, so
// the lookups are not interchangeable. With n = 3, m = 2 there are 9 rows, 8 columns and 6
// diagonals, and with eb = 0 the column edge r = 1, k = 0 is 9 + 4 = 13.
inline int32_t gridRow(int32_t eb, const GridSide& g, int32_t r, int32_t k) { return eb + g.n * r + k; }
inline int32_t gridColumn(int32_t eb, const GridSide& g, int32_t r, int32_t k) {
    return eb + g.n * (g.m + 1) + (g.n + 1) * r + k;
}

template <typename Place>
void buildGrid(Mesh& mesh, const GridSide& g, Place place, int32_t vb, int32_t fb, int32_t eb) {
    const int32_t n = g.n, m = g.m;
    auto G = [&](int32_t k, int32_t r) { return vb + (n + 1) * r + k; };
    for (int32_t r = 0; r <= m; ++r)
        for (int32_t k = 0; k <= n; ++k) {
            const float fk = static_cast<float>(k) / static_cast<float>(n);
            const float fr = static_cast<float>(r) / static_cast<float>(m);
            Vertex& v = mesh.vertices[G(k, r)];
            v.position = place(fk, fr);
            v.normal = g.normal;
            // Each side shows the whole texture once, inset by 0.01 at its borders.
            v.u = 0.98f * static_cast<float>(k) / static_cast<float>(n) + 0.01f;
            v.v = 0.98f * static_cast<float>(r) / static_cast<float>(m) + 0.01f;
        }
    for (int32_t r = 0; r < m; ++r)
        for (int32_t k = 0; k < n; ++k) {
            const int32_t q = fb + 2 * (n * r + k);
            const int32_t p00 = G(k, r), p10 = G(k + 1, r), p11 = G(k + 1, r + 1), p01 = G(k, r + 1);
            // Both windings keep p10 in the first triangle and p01 in the second. The edge tables
            // below therefore hold for either kind.
            if (g.secondKind) {
                setFace(mesh, q, p00, p11, p10, g.normal);
                setFace(mesh, q + 1, p00, p01, p11, g.normal);
            } else {
                setFace(mesh, q, p00, p10, p11, g.normal);
                setFace(mesh, q + 1, p00, p11, p01, g.normal);
            }
        }
    int32_t e = eb;
    for (int32_t r = 0; r <= m; ++r)
        for (int32_t k = 0; k < n; ++k) {
            int32_t face0, face1 = -1;
            if (r == 0) {
                face0 = fb + 2 * k;
            } else if (r == m) {
                face0 = fb + 2 * (n * (m - 1) + k) + 1;
            } else {
                face0 = fb + 2 * (n * r + k);
                face1 = fb + 2 * (n * (r - 1) + k) + 1;
            }
            setEdge(mesh, e++, G(k, r), G(k + 1, r), face0, face1);
        }
    for (int32_t r = 0; r < m; ++r)
        for (int32_t k = 0; k <= n; ++k) {
            // Column edge k lies between the first triangle of cell k - 1 and the second triangle
            // of cell k: n = 3, fb = 0, r = 0, k = 1 gives faces 0 and 3. The lower cell is named
            // first here, the reverse of the wall's uprights.
            int32_t face0, face1 = -1;
            if (k == 0) {
                face0 = fb + 2 * n * r + 1;
            } else if (k == n) {
                face0 = fb + 2 * (n * r + n) - 2;
            } else {
                face0 = fb + 2 * (n * r + k) - 2;
                face1 = fb + 2 * (n * r + k) + 1;
            }
            setEdge(mesh, e++, G(k, r), G(k, r + 1), face0, face1);
        }
    for (int32_t r = 0; r < m; ++r)
        for (int32_t k = 0; k < n; ++k) {
            const int32_t face0 = fb + 2 * (n * r + k);
            setEdge(mesh, e++, G(k, r), G(k + 1, r + 1), face0, face0 + 1);
        }
}

// ---- Block 5: the annulus ----------------------------------------------------------------
// W inner rim vertices at vb followed by W outer ones; normal (0, 0, s); clockwise seen
// from +z whatever s is. Rim edge j of the inner rim is edge eb + 4j, of the outer eb + 4j + 1.

void buildAnnulus(Mesh& m, int32_t W, float s, int32_t vb, int32_t M, int32_t eb) {
    // M is the annulus's first face; from there it owns 2*W faces, and from eb 4*W edges. The
    // outer rim must follow the inner one directly in the vertex array, since out() is just in()
    // plus W.
    auto in = [&](int32_t j) { return vb + j; };
    auto out = [&](int32_t j) { return vb + W + j; };
    const Vec3 n{0.0f, 0.0f, s};
    for (int32_t k = 1; k <= W; ++k) {
        setFace(m, M + 2 * (k - 1), in(k - 1), in(k % W), out(k % W), n);
        setFace(m, M + 2 * (k - 1) + 1, in(k - 1), out(k % W), out(k - 1), n);
    }
    int32_t e = eb;
    for (int32_t k = 1; k <= W; ++k) {
        // Each step adds an inner rim edge, an outer rim edge, a spoke and a diagonal, which gives
        // the stride of 4 the tube's seams rely on. The spoke also borders the second triangle of
        // the next pair, and k % W leads the last step back to the first pair.
        const int32_t t1 = M + 2 * (k - 1);
        setEdge(m, e++, in(k - 1), in(k % W), t1, -1);
        setEdge(m, e++, out(k - 1), out(k % W), t1 + 1, -1);
        setEdge(m, e++, in(k % W), out(k % W), t1, M + 2 * (k % W) + 1);
        setEdge(m, e++, in(k - 1), out(k % W), t1, t1 + 1);
    }
}

// Writes a rim of W vertices at radius r and height z with normal (0, 0, s) and the disc
// texture mapping scaled by q.
void buildRim(Mesh& m, Vec3 c, float r, float z, float s, float q, int32_t W, int32_t vb) {
    // With q as the ratio of inner to outer radius, the texture keeps its proportions across the
    // ring: inner radius 3 and thickness 1 give q = 0.75, a texture radius of 0.3675 against 0.49
    // outside.
    for (int32_t j = 0; j < W; ++j) {
        const float theta = columnAngle(j, W);
        const float ct = cosine(theta), st = sine(theta);
        m.vertices[vb + j] = Vertex{Vec3{c.x + r * ct, c.y + r * st, z}, Vec3{0.0f, 0.0f, s},
                                    0.5f + 0.49f * q * ct, 0.5f + 0.49f * q * st};
    }
}

// The unit length of (h, dr): its square root in extended precision.
inline float slantLength(float h, float dr) {
    // Dividing h and the radius difference by this length gives the wall's unit normal. Radii 4
    // and 1 with h = 4 give length 5 and normal parts 0.8 and 0.6, perpendicular to a slope that
    // goes 3 inwards while it rises 4.
    return static_cast<float>(std::sqrt(static_cast<double>(h * h + dr * dr)));
}

// ---- Sphere and cylinder -----------------------------------------------------------------

void generateSphere(const SphereParams& p, Mesh& m) {
    // H counts the rings of one half, so the totals are twice a hemisphere's: W = 8, H = 4 gives
    // 66 vertices, 112 faces and 176 edges. The +z half fills the first half of each array as part
    // 0, the -z half the rest as part 1.
    const int32_t W = p.slices, H = p.rings;
    const int32_t V = 2 * (W * H + 1), F = 2 * W * (2 * H - 1), E = 2 * W * (3 * H - 1);
    m.allocate(V, F, E, W, 1, 2);
    const int32_t faceEnds[2] = {F / 2, F}, vertexEnds[2] = {V / 2, V}, edgeEnds[2] = {E / 2, E};
    setMaterialsAndFrame(m, p.center, Vec3{p.radius, p.radius, p.radius}, faceEnds, vertexEnds, edgeEnds);
    buildHemisphere(m, p.center, p.radius, W, H, 1.0f, 0.0f, 0, 0, 0);
    buildHemisphere(m, p.center, p.radius, W, H, -1.0f, 0.0f, W * H + 1, W * (2 * H - 1), W * (3 * H - 1));
    // The halves have separate equator vertices at the same places. Both build their columns from
    // the same angles, so equator edge j of one matches edge j of the other without any reversal.
    for (int32_t j = 0; j < W; ++j) m.seams[j] = Seam{j | SEAM_SMOOTH, W * (3 * H - 1) + j};
}

void generateCylinder(const AxialParams& p, Mesh& m) {
    const int32_t W = p.slices, H = p.stacks;
    const float r0 = p.radiusBottom, r1 = p.radiusTop, h = p.height;
    const int32_t wallEdges = wallEdgeCount(W, H);
    // The seams are W for each rim and H for the wall's texture seam. W = 4, H = 1 needs 20
    // vertices, 16 faces, 33 edges (17 of them the wall's) and 9 seams.
    m.allocate((W + 1) * (H + 3), 2 * W * (H + 1), (2 * H + 5) * W + (W + 1) * H, H + 2 * W, 1, 3);
    const int32_t wallVertices = wallVertexCount(W, H);
    const int32_t faceEnds[3] = {2 * W * H, (2 * H + 1) * W, 2 * W * (H + 1)};
    const int32_t vertexEnds[3] = {wallVertices, wallVertices + W + 1, (W + 1) * (H + 3)};
    const int32_t edgeEnds[3] = {wallEdges, wallEdges + 2 * W, wallEdges + 4 * W};
    // A cone is wider at one end, so the frame takes the larger radius.
    const float extent = std::max(r0, r1);
    setMaterialsAndFrame(m, p.center, Vec3{extent, extent, h / 2.0f}, faceEnds, vertexEnds, edgeEnds);

    const float L = slantLength(h, r0 - r1);
    buildWall(m, p.center, WallShape{W, H, r0, r1, h, h / L, (r0 - r1) / L}, 0, 0, 0);
    const int32_t bottomRim = wallVertices, topRim = wallVertices + W + 1;
    const int32_t bottomFan = 2 * W * H, topFan = 2 * W * H + W;
    buildDisc(m, p.center, r0, p.center.z - h / 2.0f, -1.0f, W, bottomRim, bottomFan);
    buildDisc(m, p.center, r1, p.center.z + h / 2.0f, 1.0f, W, topRim, topFan);

    int32_t e = wallEdges;
    // Rim edges alternate between bottom and top: bottom edge j is wallEdges + 2*j and top edge j
    // comes right after it. The seams below use this stride.
    for (int32_t j = 0; j < W; ++j) {
        setEdge(m, e++, bottomRim + j, bottomRim + (j + 1) % W, bottomFan + j, -1);
        setEdge(m, e++, topRim + j, topRim + (j + 1) % W, topFan + j, -1);
    }
    for (int32_t k = 1; k <= W; ++k) {
        // Each spoke runs from a rim vertex to the center at offset W and separates the fan
        // triangles before and after that vertex.
        setEdge(m, e++, bottomRim + k % W, bottomRim + W, bottomFan + k - 1, bottomFan + k % W);
        setEdge(m, e++, topRim + k % W, topRim + W, topFan + k - 1, topFan + k % W);
    }
    int32_t s = 0;
    for (int32_t j = 0; j < W; ++j) {
        // Wall and disc meet at an angle, and these seams carry no SEAM_SMOOTH, unlike the wall's
        // texture seam. buildDisc and buildWall share the column angles, so rim edge j lies on the
        // wall's edge j of ring 0 or ring H.
        m.seams[s++] = Seam{wallEdges + 2 * j, wallAround(0, W, H, 0, j)};
        m.seams[s++] = Seam{wallEdges + 2 * j + 1, wallAround(0, W, H, H, j)};
    }
    addWallTextureSeam(m, s, 0, W, H);
}

// ---- Box, tube and capsule ---------------------------------------------------------------

void generateBox(const BoxParams& p, Mesh& mesh) {
    const int32_t A = p.divisions[0], B = p.divisions[1], C = p.divisions[2];
    const Vec3 c = p.center, half = p.halfSize;
    // The sides come in pairs across z, y and x, the negative one first. The last field flips with
    // the pair's direction, so all six sides run clockwise seen from outside; a new side or a
    // swapped running direction has to keep that in step.
    const GridSide sides[6] = {
        {A, B, Vec3{0.0f, 0.0f, -1.0f}, false}, {A, B, Vec3{0.0f, 0.0f, 1.0f}, true},
        {A, C, Vec3{0.0f, -1.0f, 0.0f}, true},  {A, C, Vec3{0.0f, 1.0f, 0.0f}, false},
        {B, C, Vec3{-1.0f, 0.0f, 0.0f}, false}, {B, C, Vec3{1.0f, 0.0f, 0.0f}, true},
    };
    // Running coordinate: the center's component plus (fraction - 0.5)*2 times the half size.
    auto run = [](float center, float fraction, float halfSize) {
        // Fractions 0 and 1 give exactly the center minus and plus the half size, the same values
        // the sides use for their fixed coordinate. Neighboring sides thus meet without a gap at
        // the box's edges.
        return center + (fraction - 0.5f) * 2.0f * halfSize;
    };
    int32_t vb[6], fb[6], eb[6], vertexEnds[6], faceEnds[6], edgeEnds[6];
    int32_t V = 0, F = 0, E = 0;
    for (int g = 0; g < 6; ++g) {
        // Starts are taken before a side's counts are added and ends after, so one side's end is
        // the next side's start. With one division each way the box has 24 vertices, 12 faces, 30
        // edges and 12 seams.
        vb[g] = V;
        fb[g] = F;
        eb[g] = E;
        V += gridVertexCount(sides[g].n, sides[g].m);
        F += 2 * sides[g].n * sides[g].m;
        E += gridEdgeCount(sides[g].n, sides[g].m);
        vertexEnds[g] = V;
        faceEnds[g] = F;
        edgeEnds[g] = E;
    }
    mesh.allocate(V, F, E, 4 * (A + B + C), 1, 6);
    setMaterialsAndFrame(mesh, c, half, faceEnds, vertexEnds, edgeEnds);

    // The running directions follow the order x, y, z with the fixed axis left out, matching the
    // cell counts in sides. Two sides that meet therefore run the same way along their common
    // edge.
    buildGrid(mesh, sides[0], [&](float k, float r) { return Vec3{run(c.x, k, half.x), run(c.y, r, half.y), c.z - half.z}; }, vb[0], fb[0], eb[0]);
    buildGrid(mesh, sides[1], [&](float k, float r) { return Vec3{run(c.x, k, half.x), run(c.y, r, half.y), c.z + half.z}; }, vb[1], fb[1], eb[1]);
    buildGrid(mesh, sides[2], [&](float k, float r) { return Vec3{run(c.x, k, half.x), c.y - half.y, run(c.z, r, half.z)}; }, vb[2], fb[2], eb[2]);
    buildGrid(mesh, sides[3], [&](float k, float r) { return Vec3{run(c.x, k, half.x), c.y + half.y, run(c.z, r, half.z)}; }, vb[3], fb[3], eb[3]);
    buildGrid(mesh, sides[4], [&](float k, float r) { return Vec3{c.x - half.x, run(c.y, k, half.y), run(c.z, r, half.z)}; }, vb[4], fb[4], eb[4]);
    buildGrid(mesh, sides[5], [&](float k, float r) { return Vec3{c.x + half.x, run(c.y, k, half.y), run(c.z, r, half.z)}; }, vb[5], fb[5], eb[5]);

    auto row = [&](int g, int32_t r, int32_t k) { return gridRow(eb[g], sides[g], r, k); };
    auto column = [&](int g, int32_t r, int32_t k) { return gridColumn(eb[g], sides[g], r, k); };
    int32_t s = 0;
    auto seam = [&](int32_t edge, int32_t partner) { mesh.seams[s++] = Seam{edge, partner}; };
    // Each loop joins one of the box's twelve edges, segment t to segment t. The first eight go
    // around the two z sides, the last four are the uprights; four loops each of A, B and C steps
    // fill the 4*(A + B + C) slots allocated above.
    for (int32_t t = 0; t < A; ++t) seam(row(0, 0, t), row(2, 0, t));
    for (int32_t t = 0; t < A; ++t) seam(row(0, B, t), row(3, 0, t));
    for (int32_t t = 0; t < B; ++t) seam(column(0, t, 0), row(4, 0, t));
    for (int32_t t = 0; t < B; ++t) seam(column(0, t, A), row(5, 0, t));
    for (int32_t t = 0; t < A; ++t) seam(row(1, 0, t), row(2, C, t));
    for (int32_t t = 0; t < A; ++t) seam(row(1, B, t), row(3, C, t));
    for (int32_t t = 0; t < B; ++t) seam(column(1, t, 0), row(4, C, t));
    for (int32_t t = 0; t < B; ++t) seam(column(1, t, A), row(5, C, t));
    for (int32_t t = 0; t < C; ++t) seam(column(2, t, 0), column(4, t, 0));
    for (int32_t t = 0; t < C; ++t) seam(column(2, t, A), column(5, t, 0));
    for (int32_t t = 0; t < C; ++t) seam(column(3, t, 0), column(4, t, B));
    for (int32_t t = 0; t < C; ++t) seam(column(3, t, A), column(5, t, B));
}

void generateTube(const AxialParams& p, Mesh& m) {
    const int32_t W = p.slices, H = p.stacks;
    const float r0 = p.radiusBottom, r1 = p.radiusTop, h = p.height;
    const float t0 = p.thicknessBottom, t1 = p.thicknessTop;
    const Vec3 c = p.center;
    const int32_t wallVertices = wallVertexCount(W, H), wallEdges = wallEdgeCount(W, H);
    // Two walls plus four rims of W vertices; each annulus adds 2*W faces and 4*W edges. Parts are
    // ordered inner wall, outer wall, bottom ring, top ring, and the offsets below follow that
    // order.
    const int32_t V = 2 * wallVertices + 4 * W, F = 4 * W * (H + 1);
    const int32_t E = 2 * ((W + 1) * H + (2 * H + 1) * W) + 8 * W;
    m.allocate(V, F, E, 2 * H + 4 * W, 1, 4);
    const int32_t faceEnds[4] = {2 * W * H, 4 * W * H, 4 * W * H + 2 * W, F};
    const int32_t vertexEnds[4] = {wallVertices, 2 * wallVertices, 2 * wallVertices + 2 * W, V};
    const int32_t edgeEnds[4] = {wallEdges, 2 * wallEdges, 2 * wallEdges + 4 * W, 2 * wallEdges + 8 * W};
    const float ro = std::max(r1 + t1, r0 + t0);
    setMaterialsAndFrame(m, c, Vec3{ro, ro, h / 2.0f}, faceEnds, vertexEnds, edgeEnds);

    const float L1 = slantLength(h, r0 - r1);
    // The radii given are the inner ones, with the thickness added outwards. Both normal parts are
    // negated so that the inner wall faces the axis.
    buildWall(m, c, WallShape{W, H, r0, r1, h, -(h / L1), -((r0 - r1) / L1)}, 0, 0, 0);
    const float outerBottom = r0 + t0, outerTop = r1 + t1;
    const float L2 = slantLength(h, outerBottom - outerTop);
    // The outer wall has its own slant length, because unequal thicknesses tilt it differently
    // from the inner one.
    buildWall(m, c, WallShape{W, H, outerBottom, outerTop, h, h / L2, (outerBottom - outerTop) / L2},
              wallVertices, 2 * W * H, wallEdges);

    const int32_t rims = 2 * wallVertices;
    const float bottom = c.z - h / 2.0f, top = c.z + h / 2.0f;
    // The rims are written as inner then outer, first for the bottom and then for the top, which
    // is the layout buildAnnulus expects at its vb.
    buildRim(m, c, r0, bottom, -1.0f, r0 / (t0 + r0), W, rims);
    buildRim(m, c, outerBottom, bottom, -1.0f, 1.0f, W, rims + W);
    buildRim(m, c, r1, top, 1.0f, r1 / (t1 + r1), W, rims + 2 * W);
    buildRim(m, c, outerTop, top, 1.0f, 1.0f, W, rims + 3 * W);
    const int32_t bottomEdges = 2 * wallEdges, topEdges = 2 * wallEdges + 4 * W;
    buildAnnulus(m, W, -1.0f, rims, 4 * W * H, bottomEdges);
    buildAnnulus(m, W, 1.0f, rims + 2 * W, 4 * W * H + 2 * W, topEdges);

    int32_t s = addWallTextureSeam(m, 0, 0, W, H);
    s = addWallTextureSeam(m, s, wallEdges, W, H);
    for (int32_t j = 0; j < W; ++j) {
        // Stride 4 picks the inner rim edge, and one more the outer. With W = 4, H = 1 a wall has
        // 17 edges, so bottomEdges is 34 and topEdges 50, and j = 0 yields the pairs (34, 5), (35,
        // 22), (50, 9) and (51, 26).
        m.seams[s++] = Seam{bottomEdges + 4 * j, wallAround(0, W, H, 0, j)};
        m.seams[s++] = Seam{bottomEdges + 4 * j + 1, wallAround(wallEdges, W, H, 0, j)};
        m.seams[s++] = Seam{topEdges + 4 * j, wallAround(0, W, H, H, j)};
        m.seams[s++] = Seam{topEdges + 4 * j + 1, wallAround(wallEdges, W, H, H, j)};
    }
}

void generateCapsule(const AxialParams& p, Mesh& m) {
    const int32_t W = p.slices, H = p.stacks, R = p.capRings;
    // One radius serves the wall and both caps; radiusTop is not read here. The height is that of
    // the wall alone, so the capsule measures h + 2r from pole to pole, half of which is the
    // frame's z extent.
    const float r = p.radiusBottom, h = p.height;
    const int32_t wallVertices = wallVertexCount(W, H), wallEdges = wallEdgeCount(W, H);
    const int32_t capVertices = hemisphereVertexCount(W, R), capFaces = hemisphereFaceCount(W, R);
    const int32_t capEdges = hemisphereEdgeCount(W, R);
    const int32_t V = wallVertices + 2 * capVertices, F = W * (2 * H + 4 * R - 2);
    const int32_t E = (W + 1) * H + W * (2 * H + 6 * R - 1);
    m.allocate(V, F, E, H + 2 * W, 1, 3);
    const int32_t faceEnds[3] = {2 * W * H, W * (2 * H + 2 * R - 1), F};
    const int32_t edgeEnds[3] = {wallEdges, wallEdges + capEdges, E};
    const int32_t vertexEnds[3] = {wallVertices, wallVertices + capVertices, V};
    setMaterialsAndFrame(m, p.center, Vec3{r, r, h / 2.0f + r}, faceEnds, vertexEnds, edgeEnds);

    buildWall(m, p.center, WallShape{W, H, r, r, h, 1.0f, 0.0f}, 0, 0, 0);
    const int32_t bottomEdges = wallEdges, topEdges = wallEdges + capEdges;
    // The bottom cap comes before the top one, the opposite of the sphere's order, and the part
    // ends above are laid out accordingly.
    buildHemisphere(m, p.center, r, W, R, -1.0f, h / 2.0f, wallVertices, 2 * W * H, bottomEdges);
    buildHemisphere(m, p.center, r, W, R, 1.0f, h / 2.0f, wallVertices + capVertices,
                    2 * W * H + capFaces, topEdges);
    int32_t s = 0;
    for (int32_t j = 0; j < W; ++j) {
        // At the equator a cap's normals are horizontal like the wall's, so these joints are
        // flagged smooth, where the cylinder's rims are not.
        m.seams[s++] = Seam{(bottomEdges + j) | SEAM_SMOOTH, wallAround(0, W, H, 0, j)};
        m.seams[s++] = Seam{(topEdges + j) | SEAM_SMOOTH, wallAround(0, W, H, H, j)};
    }
    addWallTextureSeam(m, s, 0, W, H);
}

// ---- Description check -------------------------------------------------------------------
// Every count must be at least 1 (a 0 divides by zero in the angle and texture formulas),
// and the element counts must stay indexable in 30 bits, which the flagged index words need.

// Totals are generous upper bounds of the largest element count, formed in double so that
// they cannot overflow.
bool countsUsable(std::initializer_list<int32_t> counts, std::initializer_list<double> totals) {
    // The counts are checked before the totals, so the totals are only compared once the counts
    // are known to be positive.
    for (int32_t count : counts)
        if (count < 1) return false;
    for (double total : totals)
        if (total > static_cast<double>(INDEX_MASK)) return false;
    return true;
}

bool descriptionUsable(const PrimitiveParams& p, PrimitiveType type) {
    switch (type) {
        case Box: {
            // Widened to double before multiplying, so the bound itself cannot wrap. A side has
            // 3nm + n + m edges, no more than 3(n + 1)(m + 1), and each kind of side occurs twice,
            // which gives the factor 6.
            const double A = p.box.divisions[0], B = p.box.divisions[1], C = p.box.divisions[2];
            return countsUsable({p.box.divisions[0], p.box.divisions[1], p.box.divisions[2]},
                                {6 * ((A + 1) * (B + 1) + (A + 1) * (C + 1) + (B + 1) * (C + 1))});
        }
        case Sphere: {
            const double W = p.sphere.slices, H = p.sphere.rings;
            // The sphere has 2W(3H - 1) edges, its largest count, so this bound lies slightly
            // above it.
            return countsUsable({p.sphere.slices, p.sphere.rings}, {2 * W * (3 * H + 1)});
        }
        case Cylinder:
        case Tube:
        case Capsule: {
            const double W = p.axial.slices, H = p.axial.stacks;
            // Only the capsule reads capRings. For the cylinder and the tube 1 takes its place, so
            // whatever value they carry there cannot reject them.
            const double R = type == Capsule ? p.axial.capRings : 1;
            const int32_t rings = type == Capsule ? p.axial.capRings : 1;
            return countsUsable({p.axial.slices, p.axial.stacks, rings},
                                {2 * (W + 1) * (4 * H + 6 * R + 8)});
        }
        // A type without a generator is refused here, before the constructor's switch is reached.
        default:
            return false;
    }
}

}  // namespace

// Mesh() runs first, so a null pointer or a refused description leaves the mesh just as the
// default constructor makes it. As the delegated constructor has then finished, the destructor
// also runs if a generator throws.
Mesh::Mesh(const PrimitiveParams* params, PrimitiveType type) : Mesh() {
    if (params == nullptr || !descriptionUsable(*params, type)) return;
    // The type alone decides which member of params is read; the caller must have filled in the
    // matching one.
    switch (type) {
        case Box: generateBox(params->box, *this); break;
        case Sphere: generateSphere(params->sphere, *this); break;
        case Cylinder: generateCylinder(params->axial, *this); break;
        case Tube: generateTube(params->axial, *this); break;
        case Capsule: generateCapsule(params->axial, *this); break;
        default: break;
    }
}
