// The working records of subtractMeshes, shared by its stages (subtract.cpp) and by the
// cut-face stage (cut_faces.cpp). Every growing array has the fixed capacity below and is
// only appended to through a checked push: a full array fails the operation instead of
// being written past.
#pragma once
#include <array>
#include <cstdarg>
#include <cstdint>
#include <vector>

#include "solid/solid.h"

namespace subtract {

// Capacities of the working arrays.
constexpr int32_t CROSSING_CAPACITY = 65536;   // per crossing list
constexpr int32_t SEGMENT_CAPACITY = 65536;
constexpr int32_t WALK_CAPACITY = 65536;       // per walk list
constexpr int32_t CHAIN_CAPACITY = 256;
constexpr int32_t CUT_EDGE_CAPACITY = 65536;
constexpr int32_t NEW_SEAM_CAPACITY = 131072;
constexpr int32_t TRIANGLE_CAPACITY = 65536;
constexpr int32_t PORTION_CAPACITY = 8;        // surviving portions per input edge

// Crossing reference: bits 0-29 index into its list, bit 30 for the A-edge list.
// VertexRef: bit 31 set names an input vertex (bit 30: of B), else a crossing reference.
constexpr int32_t A_EDGE_CROSSING = 0x40000000;
constexpr int32_t INPUT_VERTEX = INT32_MIN;
constexpr int32_t OF_B = 0x40000000;
constexpr int32_t USED = INT32_MIN;            // WalkEntry::crossing: visited by the walk

// Edge state of an input edge.
constexpr int32_t EDGE_EMPTY = 0x3FFFFFFF;     // no portion yet
constexpr int32_t EDGE_LIST = 0x40000000;      // several portions, listed in its EdgeSplit
constexpr int32_t EDGE_WHOLE = INT32_MIN;      // survives whole

struct Crossing {
    int32_t face, edge, segment0, segment1;
};

// The crossings of one kind: B-edge crossings (an edge of B through a face of A) or A-edge
// crossings (an edge of A through a face of B), in parallel arrays.
struct CrossingList {
    std::vector<Crossing> records;
    std::vector<float> params;     // hitT along the crossing edge
    std::vector<Vertex> sideA;     // the point with A's normal and texture
    std::vector<Vertex> sideB;     // the point with B's texture and negated normal
    int32_t size() const { return static_cast<int32_t>(records.size()); }
};

struct CutSegment {
    int32_t end0, end1, faceA, faceB;
};

struct WalkEntry {
    int32_t face, crossing;
};

// Per input mesh (index 0 = A, 1 = B).
struct MeshWork {
    Mesh* mesh = nullptr;
    std::vector<WalkEntry> walk;
    std::vector<int32_t> chainEnds;            // walk length when each chain closed
    std::vector<int32_t> edgeState;
    std::vector<std::array<int32_t, 16>> edgeSplit;
    std::vector<int32_t> vertexMap;            // result number, -1 = not used
    std::vector<int32_t> faceMap;
    std::vector<int32_t> edgeMap;
    std::vector<int32_t> faceEdgeStart;        // edges of each face, in index order
    std::vector<int32_t> faceEdgeList;
    std::vector<int32_t> faceEntryStart;       // walk entries of each face, in list order
    std::vector<int32_t> faceEntryList;
};

struct State {
    MeshWork work[2];
    CrossingList bEdge;                        // crossed faces of A
    CrossingList aEdge;                        // crossed faces of B
    std::vector<CutSegment> segments;
    std::vector<CutEdge> cutEdges;
    std::vector<Seam> newSeams;
    int32_t chainEdgeCount = 0;                // C = 2 * segments visited
    int32_t cutEdgesAfterA = 0;
    std::vector<NewTriangle> triangles;
    std::vector<FaceNormal> triangleNormals;
    int32_t trianglesAfterA = 0;
    int32_t nextVertexNumber = 0;              // the counter P
    float pointTolerance = 0.0f;               // points closer than this are the same place
    bool coplanar = false;                     // an edge found lying in a face of the other mesh
    char coplanarCase[96] = {0};               // which edge and face, for the report
    bool failed = false;
    SubtractReport* report = nullptr;

    // Marks the operation failed and records why (the first reason only).
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    template <typename T>
    bool push(std::vector<T>& array, const T& value, int32_t capacity, const char* name) {
        if (static_cast<int32_t>(array.size()) >= capacity)
            return fail("%s exceed their capacity of %d", name, capacity);
        array.push_back(value);
        return true;
    }

    const Vertex& crossingVertex(int32_t ref, bool ofA) const {
        const CrossingList& list = (ref & A_EDGE_CROSSING) ? aEdge : bEdge;
        const int32_t index = ref & INDEX_MASK;
        return ofA ? list.sideA[index] : list.sideB[index];
    }
    const Crossing& crossing(int32_t ref) const {
        return ((ref & A_EDGE_CROSSING) ? aEdge : bEdge).records[ref & INDEX_MASK];
    }
    float crossingParam(int32_t ref) const {
        return ((ref & A_EDGE_CROSSING) ? aEdge : bEdge).params[ref & INDEX_MASK];
    }
};

// Stage 4: replaces every cut face of A, then of B, by the triangles of its surviving part.
bool buildCutFaces(State& state);

}  // namespace subtract
