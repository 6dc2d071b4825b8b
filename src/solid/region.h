// The region flood fill with its lookups built once per mesh: the first three edges of
// every face in index order, and for every edge the face reached through its first seam.
// The difference marks regions from many edges of the same mesh, so it keeps one of these.
#pragma once
#include <vector>

#include "mesh/mesh.h"

class RegionMarker {
public:
    explicit RegionMarker(Mesh& mesh);
    void markFromFace(int32_t f);
    void markFromEdge(int32_t e);

private:
    // Pushes `f` when it carries neither mark.
    void visit(int32_t f);
    // The face across a border edge: face0 of the other edge of the first seam of `e`
    // whose other edge has a face, or -1.
    int32_t acrossSeam(int32_t e);

    Mesh& mesh;
    std::vector<int32_t> faceEdges;   // 3 per face, -1 where a face has fewer
    std::vector<int32_t> seamFace;    // per edge: -2 = not looked up yet
    std::vector<int32_t> stack;       // faces waiting to be marked
};
