// Face and vertex normals recomputed from a mesh's geometry.
#include <cstddef>
#include <vector>

#include "mesh/mesh.h"

void Mesh::computeFaceNormals() {
    for (int32_t i = 0; i < faceCount; ++i) {
        const Vec3& A = vertices[faces[i].a].position;
        const Vec3& B = vertices[faces[i].b].position;
        const Vec3& C = vertices[faces[i].c].position;
        const Vec3 e1{B.x - A.x, B.y - A.y, B.z - A.z};
        const Vec3 e2{C.x - A.x, C.y - A.y, C.z - A.z};
        Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        normalize(n);
        faceNormals[i].x = n.x;
        faceNormals[i].y = n.y;
        faceNormals[i].z = n.z;
    }
}

// The sums are those of a scan over all faces per vertex, in face index order, followed by
// one such scan per smooth seam (in seam order) for the partner vertex. Lists built once
// give the same faces in the same order, so the results are identical, only faster.
void Mesh::computeVertexNormals() {
    if (vertexCount <= 0) return;
    // Vertex -> faces (a face counts once per vertex even if it names it twice).
    std::vector<int32_t> faceStart(static_cast<std::size_t>(vertexCount) + 1, 0);
    auto forEachCorner = [&](auto&& visit) {
        for (int32_t f = 0; f < faceCount; ++f) {
            const Face& face = faces[f];
            visit(face.a, f);
            if (face.b != face.a) visit(face.b, f);
            if (face.c != face.a && face.c != face.b) visit(face.c, f);
        }
    };
    forEachCorner([&](int32_t v, int32_t) { ++faceStart[static_cast<std::size_t>(v) + 1]; });
    for (int32_t v = 0; v < vertexCount; ++v) faceStart[v + 1] += faceStart[v];
    std::vector<int32_t> faceList(static_cast<std::size_t>(faceStart[vertexCount]));
    std::vector<int32_t> fill(faceStart.begin(), faceStart.end() - 1);
    forEachCorner([&](int32_t v, int32_t f) { faceList[fill[v]++] = f; });

    // Vertex -> (smooth seam order, partner vertex), in seam order per vertex.
    std::vector<std::vector<int32_t>> partners(static_cast<std::size_t>(vertexCount));
    for (int32_t s = 0; s < seamCount; ++s) {
        if ((seams[s].edge & SEAM_SMOOTH) == 0) continue;
        const Edge& A = edges[seams[s].edge & INDEX_MASK];
        const Edge& B = edges[seams[s].partner];
        const int32_t touched[4] = {A.from, A.to, B.from, B.to};
        for (int k = 0; k < 4; ++k) {
            const int32_t v = touched[k];
            bool seen = false;
            for (int j = 0; j < k; ++j) seen = seen || touched[j] == v;
            if (seen) continue;
            // Later matches override earlier ones.
            int32_t p = -1;
            if (A.from == v) p = B.from;
            if (A.to == v) p = B.to;
            if (B.from == v) p = A.from;
            if (B.to == v) p = A.to;
            if (p >= 0) partners[v].push_back(p);
        }
    }

    auto addFacesOf = [&](int32_t v, Vec3& sum) {
        for (int32_t k = faceStart[v]; k < faceStart[v + 1]; ++k) {
            const FaceNormal& n = faceNormals[faceList[k]];
            sum.x = sum.x + n.x;
            sum.y = sum.y + n.y;
            sum.z = sum.z + n.z;
        }
    };
    for (int32_t v = 0; v < vertexCount; ++v) {
        Vec3 sum{0.0f, 0.0f, 0.0f};
        addFacesOf(v, sum);
        for (int32_t p : partners[v]) addFacesOf(p, sum);
        vertices[v].normal = normalize(sum);
    }
}
