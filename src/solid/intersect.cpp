// Where an edge of one mesh passes through the interior of a face of another.
#include "solid/geometry.h"
#include "solid/solid.h"

// Solves for two corner weights and the segment parameter by triple products, leaving at the first
// one out of range. The edge test runs this first and reads the hit back from M, where a miss
// changes nothing and the next hit overwrites it.
bool intersectSegmentFace(Mesh& M, int32_t f, Vec3 O, Vec3 D) {
    const Face& face = M.faces[f];
    const Vertex& A = M.vertices[face.a];
    const Vertex& B = M.vertices[face.b];
    const Vertex& C = M.vertices[face.c];
    const Vec3 e1 = sub(B.position, A.position);
    const Vec3 e2 = sub(C.position, A.position);
    const Vec3 s = sub(O, A.position);
    const Vec3 p = cross(D, e2);
    const float det = dot(e1, p);
    // Either sign passes, so both sides of the face can be hit; det also shrinks with segment and
    // face size.
    if (static_cast<double>(det < 0.0f ? -det : det) < 1e-8) return false;
    // Barycentric weights of corners b and c; the border itself is no hit.
    const float wb = dot(s, p) / det;
    // The negated form also rejects NaN.
    if (!(wb > 0.0f)) return false;
    const Vec3 q = cross(s, e1);
    const float wc = dot(D, q) / det;
    if (!(wc > 0.0f) || !(wb + wc < 1.0f)) return false;
    const float t = dot(e2, q) / det;
    // Compared in double because 0.99999999 rounds to 1.0f, which would let t = 1 through.
    if (!(static_cast<double>(t) >= 1e-8) || !(static_cast<double>(t) <= 0.99999999)) return false;

    const float wa = 1.0f - wb - wc;
    M.hitOnFace.position = Vec3{D.x * t + O.x, D.y * t + O.y, D.z * t + O.z};
    M.hitOnFace.u = wa * A.u + wb * B.u + wc * C.u;
    M.hitOnFace.v = wa * A.v + wb * B.v + wc * C.v;
    Vec3 n{wa * A.normal.x + wb * B.normal.x + wc * C.normal.x,
           wa * A.normal.y + wb * B.normal.y + wc * C.normal.y,
           wa * A.normal.z + wb * B.normal.z + wc * C.normal.z};
    M.hitOnFace.normal = normalize(n);
    M.hitT = t;
    return true;
}

bool intersectEdgeFace(int32_t e, Mesh& M, const Mesh& E, int32_t f) {
    const Vertex& V0 = E.vertices[E.edges[e].from];
    const Vertex& V1 = E.vertices[E.edges[e].to];
    if (!intersectSegmentFace(M, f, V0.position, sub(V1.position, V0.position))) return false;
    const float t = M.hitT;
    // D spans the whole edge, so t = 0.25 weights V0 by 0.75.
    const float s = 1.0f - t;
    // Copied rather than interpolated, so both records hold the identical point.
    M.hitOnEdge.position = M.hitOnFace.position;
    M.hitOnEdge.u = s * V0.u + t * V1.u;
    M.hitOnEdge.v = s * V0.v + t * V1.v;
    Vec3 n{s * V0.normal.x + t * V1.normal.x, s * V0.normal.y + t * V1.normal.y,
           s * V0.normal.z + t * V1.normal.z};
    M.hitOnEdge.normal = normalize(n);
    return true;
}
