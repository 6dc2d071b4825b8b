// Region marking: a flood fill over faces that stops at faces already cut or kept. The
// fill keeps its own stack, since a region may be thousands of faces deep.
#include "solid/region.h"

#include <cstddef>

#include "solid/solid.h"

namespace {
bool unmarked(const Face& face) { return (face.marks & (MARK_CUT | MARK_KEEP)) == 0; }
}  // namespace

RegionMarker::RegionMarker(Mesh& target)
    : mesh(target),
      faceEdges(static_cast<std::size_t>(target.faceCount) * 3, -1),
      seamFace(static_cast<std::size_t>(target.edgeCount), -2) {
    std::vector<int> found(static_cast<std::size_t>(mesh.faceCount), 0);
    for (int32_t e = 0; e < mesh.edgeCount; ++e) {
        for (int32_t f : {mesh.edges[e].face0, mesh.edges[e].face1}) {
            if (f < 0 || f >= mesh.faceCount || found[f] >= 3) continue;
            // An edge naming f on both sides counts once, as in a scan of the edge list.
            if (f == mesh.edges[e].face1 && f == mesh.edges[e].face0) continue;
            faceEdges[static_cast<std::size_t>(f) * 3 + found[f]++] = e;
        }
    }
}

int32_t RegionMarker::acrossSeam(int32_t e) {
    if (seamFace[e] != -2) return seamFace[e];
    int32_t result = -1;
    for (int32_t s = 0; s < mesh.seamCount; ++s) {
        const int32_t a = mesh.seams[s].edge & INDEX_MASK, b = mesh.seams[s].partner;
        int32_t other = -1;
        if (a == e) other = b;
        else if (b == e) other = a;
        if (other < 0 || other >= mesh.edgeCount || mesh.edges[other].face0 < 0) continue;
        result = mesh.edges[other].face0;
        break;
    }
    seamFace[e] = result;
    return result;
}

void RegionMarker::visit(int32_t f) {
    if (f >= 0 && f < mesh.faceCount && unmarked(mesh.faces[f])) stack.push_back(f);
}

void RegionMarker::markFromFace(int32_t start) {
    visit(start);
    while (!stack.empty()) {
        const int32_t f = stack.back();
        stack.pop_back();
        if (!unmarked(mesh.faces[f])) continue;
        mesh.faces[f].marks |= MARK_KEEP;
        for (int k = 0; k < 3; ++k) {
            const int32_t e = faceEdges[static_cast<std::size_t>(f) * 3 + k];
            if (e < 0) break;
            const Edge& edge = mesh.edges[e];
            const int32_t other = edge.face0 == f ? edge.face1 : edge.face0;
            visit(other >= 0 ? other : acrossSeam(e));
        }
    }
}

void RegionMarker::markFromEdge(int32_t e) {
    const Edge& edge = mesh.edges[e];
    markFromFace(edge.face0);
    markFromFace(edge.face1 >= 0 ? edge.face1 : acrossSeam(e));
}

void markRegionFromFace(Mesh& mesh, int32_t f) { RegionMarker(mesh).markFromFace(f); }
void markRegionFromEdge(Mesh& mesh, int32_t e) { RegionMarker(mesh).markFromEdge(e); }
