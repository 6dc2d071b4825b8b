// The polygonizer. Sections:
//   helpers         - below bits, difference scans, edge and crack-patch tables, SlabWriter
//   construction    - the blocks of a BolbBase
//   sampling        - fieldSlice / fieldNormals defaults, sampleSlice
//   crossings       - findSliceCrossings, findSlabCrossings (normals asked for in batches)
//   polygonizeSlab  - case bytes, cell pass, x / y / z crack patches
//   extractSlab, stepTwoLayers, destroy
//
// Data layout: the sampled values of the two newest slices live in two contiguous float
// arrays shared by both layers, and the searches scan byte arrays of below bits; the
// SlicePoint records are touched only where a crossing is stored. Every output float is
// the same as sampling into the records and scanning them point by point would give.
#include "blob/bolb_base.h"

#include <cstring>
#include <utility>

#include "blob/case_table.h"
#include "shell/aligned.h"

namespace {

// Crossing test: a sample is below the iso level when value - iso has its sign bit set.
inline uint8_t signBit(float difference) {
    uint32_t bits;
    std::memcpy(&bits, &difference, sizeof bits);
    return static_cast<uint8_t>(bits >> 31);
}

// below[k] = 1 where values[k] is below iso, else 0: one vectorisable pass over a slice.
void findBelow(const float* values, int count, float iso, uint8_t* below) {
    for (int k = 0; k < count; ++k) below[k] = signBit(values[k] - iso);
}

// Calls visit(k) for every k < count where a[k] != b[k], in increasing order, skipping
// eight equal bytes at a time (most of a slice lies wholly inside or outside the blob).
template <class Visit>
inline void forEachDifference(const uint8_t* a, const uint8_t* b, int count, Visit visit) {
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, a + k, 8);
        std::memcpy(&wb, b + k, 8);
        if (wa == wb) continue;
        for (int m = 0; m < 8; ++m)
            if (a[k + m] != b[k + m]) visit(k + m);
    }
    for (; k < count; ++k)
        if (a[k] != b[k]) visit(k);
}

// True when the eight bytes at p are all 0x00 or all 0xFF: cells wholly outside or inside.
inline bool uniformRun(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w == 0 || w == ~uint64_t(0);
}

// Where each cube edge's crossing is stored: in the previous (0) or current (1) slice, at
// which corner point of the cell (0: (j, i), 1: (j + 1, i), 2: (j, i + 1), 3: (j + 1, i + 1)),
// and on which of that point's three edges (0: x, 1: y, 2: z).
struct EdgeSource {
    int8_t slice, corner, axis;
};
const EdgeSource EDGE_SOURCES[12] = {
    {0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 2, 0}, {1, 0, 0}, {1, 0, 1},
    {1, 1, 1}, {1, 2, 0}, {0, 0, 2}, {0, 1, 2}, {0, 2, 2}, {0, 3, 2},
};

// Crack patches: the neighbour pairs whose shared face has its below corners on one
// diagonal, one cell holding only those two and the other every corner but the other
// diagonal's. Keys are lower case + 256 * upper case.
const int X_PATCH_KEYS[4] = {0x7D + 256 * 0x14, 0xD7 + 256 * 0x41, 0x28 + 256 * 0xBE,
                             0x82 + 256 * 0xEB};
const int Y_PATCH_KEYS[4] = {0x7B + 256 * 0x12, 0xB7 + 256 * 0x21, 0x48 + 256 * 0xDE,
                             0x84 + 256 * 0xED};
const int Z_PATCH_KEYS[4] = {0x6F + 256 * 0x06, 0x9F + 256 * 0x09, 0x60 + 256 * 0xF6,
                             0x90 + 256 * 0xF9};
// The two triangles covering the shared face, in edges of the lower cell (x and y passes)
// or of the upper cell (z pass).
const int X_PATCH_EDGES[2][3] = {{2, 6, 9}, {2, 11, 6}};
const int Y_PATCH_EDGES[2][3] = {{11, 10, 7}, {11, 3, 10}};
const int Z_PATCH_EDGES[2][3] = {{0, 1, 3}, {0, 3, 2}};

inline bool isPatchKey(const int keys[4], int key) {
    return key == keys[0] || key == keys[1] || key == keys[2] || key == keys[3];
}

// Per case byte: bit 0 if it is the lower case of an x patch key, bit 1 the lower case of
// a y key, bit 2 the later case of a z key. Every such case has corners on both sides of
// the level, so the cell pass, which visits exactly those cells, can collect the few
// candidates of each patch pass.
constexpr uint8_t X_CANDIDATE = 1, Y_CANDIDATE = 2, Z_CANDIDATE = 4;
struct PatchCandidateFlags {
    uint8_t flags[256] = {};
    PatchCandidateFlags() {
        for (int k = 0; k < 4; ++k) {
            flags[X_PATCH_KEYS[k] & 0xFF] |= X_CANDIDATE;
            flags[Y_PATCH_KEYS[k] & 0xFF] |= Y_CANDIDATE;
            flags[Z_PATCH_KEYS[k] >> 8] |= Z_CANDIDATE;
        }
    }
};
const PatchCandidateFlags PATCH_CANDIDATES;

// Writes triangles of one slab into a caller's buffer without ever passing its capacity.
class SlabWriter {
public:
    SlabWriter(const SlicePoint* previous, const SlicePoint* current, int pointsX,
               BlobTriangle* out, int capacity)
        : slices_{previous, current}, out_(out), capacity_(capacity < 0 ? 0 : capacity) {
        cornerOffset_[0] = 0;
        cornerOffset_[1] = 1;
        cornerOffset_[2] = pointsX;
        cornerOffset_[3] = pointsX + 1;
    }

    // Emits the triangle with edges e0, e1, e2 of the cell whose (j, i) point is `point`.
    void triangle(int point, int e0, int e1, int e2) {
        if (written_ >= capacity_) {
            ++dropped_;
            return;
        }
        BlobTriangle& t = out_[written_++];
        vertex(point, e0, t.vertex[0]);
        vertex(point, e1, t.vertex[1]);
        vertex(point, e2, t.vertex[2]);
    }

    int written() const { return written_; }
    int dropped() const { return dropped_; }

private:
    // The crossing on an edge: the storing point's position with the crossing coordinate
    // on the edge's axis, and the normal found there. Member tables instead of a switch:
    // the axis changes from vertex to vertex and would defeat branch prediction.
    void vertex(int point, int edge, BlobVertex& v) const {
        static constexpr Vec3 SlicePoint::*NORMAL[3] = {&SlicePoint::xEdgeNormal, &SlicePoint::yEdgeNormal,
                                                       &SlicePoint::zEdgeNormal};
        static constexpr float SlicePoint::*CROSSING[3] = {&SlicePoint::xEdgeX, &SlicePoint::yEdgeY,
                                                           &SlicePoint::zEdgeZ};
        static constexpr float Vec3::*COMPONENT[3] = {&Vec3::x, &Vec3::y, &Vec3::z};
        const EdgeSource& source = EDGE_SOURCES[edge];
        const SlicePoint& p = slices_[source.slice][point + cornerOffset_[source.corner]];
        v.position = p.position;
        v.position.*COMPONENT[source.axis] = p.*CROSSING[source.axis];
        v.normal = p.*NORMAL[source.axis];
    }

    const SlicePoint* slices_[2];
    int cornerOffset_[4];
    BlobTriangle* out_;
    int capacity_;
    int written_ = 0;
    int dropped_ = 0;
};

}  // namespace

BolbBase::BolbBase(int cellsX_, int cellsY_)
    : sliceIndex(0),
      cellsX(cellsX_),
      cellsY(cellsY_),
      pointsX(cellsX_ + 1),
      pointsY(cellsY_ + 1),
      halfX(static_cast<float>(cellsX_) * 0.5f),
      halfY(static_cast<float>(cellsY_) * 0.5f),
      layers{},
      currentValues(nullptr),
      previousValues(nullptr),
      valueBlock(nullptr),
      belowPrevious(nullptr),
      belowCurrent(nullptr),
      bitBlock(nullptr),
      patchCandidates(nullptr),
      crossingPoints(nullptr),
      crossingNormals(nullptr),
      crossingTargets(nullptr),
      crossingBlock(nullptr),
      droppedTriangles(0) {
    const size_t points = static_cast<size_t>(pointsX) * pointsY;
    const size_t cells = static_cast<size_t>(cellsX) * cellsY;
    for (Layer& layer : layers) {
        layer.currentSlice = static_cast<SlicePoint*>(AllocAligned(256, points * sizeof(SlicePoint)));
        layer.previousSlice = static_cast<SlicePoint*>(AllocAligned(256, points * sizeof(SlicePoint)));
    }
    for (Layer& layer : layers) {
        layer.caseBlock = static_cast<uint8_t*>(AllocAligned(32, 2 * cells));
        layer.currentCases = layer.caseBlock;
        layer.previousCases = layer.caseBlock ? layer.caseBlock + cells : nullptr;
    }
    // Two value arrays, each starting on a 64-byte boundary with 16 spare floats past its
    // end, so batch samplers may run full vectors over a row's tail.
    const size_t valueStride = (points + 16 + 15) & ~size_t(15);
    valueBlock = static_cast<float*>(AllocAligned(64, 2 * valueStride * sizeof(float)));
    if (valueBlock) {
        currentValues = valueBlock;
        previousValues = valueBlock + valueStride;
    }
    patchCandidates = static_cast<int32_t*>(AllocAligned(64, 3 * cells * sizeof(int32_t)));
    // A slice has fewer than 2 * points x and y edges, and points z edges.
    const size_t crossings = 2 * points;
    crossingBlock = AllocAligned(64, crossings * (2 * sizeof(Vec3) + sizeof(Vec3*)));
    if (crossingBlock) {
        crossingTargets = static_cast<Vec3**>(crossingBlock);
        crossingPoints = reinterpret_cast<Vec3*>(crossingTargets + crossings);
        crossingNormals = crossingPoints + crossings;
    }
    const size_t bitStride = (points + 16 + 63) & ~size_t(63);
    bitBlock = static_cast<uint8_t*>(AllocAligned(64, 2 * bitStride));
    if (bitBlock) {
        belowPrevious = bitBlock;
        belowCurrent = bitBlock + bitStride;
    }
}

bool BolbBase::blocksReady() const {
    for (const Layer& layer : layers)
        if (!layer.currentSlice || !layer.previousSlice || !layer.caseBlock) return false;
    return valueBlock && bitBlock && patchCandidates && crossingBlock;
}

void BolbBase::fieldSlice(float z, float* values) {
    for (int i = 0; i < pointsY; ++i) {
        const float y = static_cast<float>(i) - halfY;
        for (int j = 0; j < pointsX; ++j) *values++ = fieldValue(static_cast<float>(j) - halfX, y, z);
    }
}

void BolbBase::fieldNormals(const Vec3* points, int count, Vec3* normals) {
    for (int n = 0; n < count; ++n) fieldNormal(points[n].x, points[n].y, points[n].z, &normals[n]);
}

void BolbBase::sampleSlice(int z) {
    if (!blocksReady()) return;
    for (Layer& layer : layers) std::swap(layer.currentSlice, layer.previousSlice);
    std::swap(currentValues, previousValues);
    fieldSlice(static_cast<float>(z), currentValues);
}

namespace {

// Stores a crossing's point record: its own position and value, as the sample gave them.
inline void fillPoint(SlicePoint& p, float x, float y, float z, float value) {
    p.position = Vec3{x, y, z};
    p.value = value;
}

}  // namespace

void BolbBase::findSliceCrossings(int z, float iso, int layer) {
    if (!blocksReady()) return;
    SlicePoint* slice = layers[layer].currentSlice;
    const float* values = currentValues;
    const float zf = static_cast<float>(z);
    uint8_t* below = belowCurrent;
    findBelow(values, pointsX * pointsY, iso, below);
    int crossings = 0;
    auto addCrossing = [&](Vec3 point, Vec3* target) {
        crossingPoints[crossings] = point;
        crossingTargets[crossings++] = target;
    };
    // x edges: every row, columns 0 ... cellsX - 1; an edge crosses where its two ends'
    // below bits differ.
    for (int i = 0; i < pointsY; ++i) {
        const int rowStart = i * pointsX;
        const float y = static_cast<float>(i) - halfY;
        forEachDifference(below + rowStart, below + rowStart + 1, cellsX, [&](int j) {
            const int k = rowStart + j;
            const float d0 = values[k] - iso;
            const float d1 = values[k + 1] - iso;
            const float t = d0 / (d0 - d1);
            SlicePoint& p = slice[k];
            fillPoint(p, static_cast<float>(j) - halfX, y, zf, values[k]);
            p.xEdgeX = p.position.x + t;
            addCrossing(Vec3{p.xEdgeX, y, zf}, &p.xEdgeNormal);
        });
    }
    // y edges: rows 0 ... cellsY - 1, every column.
    for (int i = 0; i < cellsY; ++i) {
        const int rowStart = i * pointsX;
        const float y = static_cast<float>(i) - halfY;
        forEachDifference(below + rowStart, below + rowStart + pointsX, pointsX, [&](int j) {
            const int k = rowStart + j;
            const float d0 = values[k] - iso;
            const float d1 = values[k + pointsX] - iso;
            const float t = d0 / (d0 - d1);
            SlicePoint& p = slice[k];
            fillPoint(p, static_cast<float>(j) - halfX, y, zf, values[k]);
            p.yEdgeY = y + t;
            addCrossing(Vec3{p.position.x, p.yEdgeY, zf}, &p.yEdgeNormal);
        });
    }
    storeCrossingNormals(crossings);
}

void BolbBase::findSlabCrossings(int z, float iso, int layer) {
    if (!blocksReady()) return;
    SlicePoint* previous = layers[layer].previousSlice;
    const float* lower = previousValues;
    const float* upper = currentValues;
    const float previousZ = static_cast<float>(z - 1);
    const int points = pointsX * pointsY;
    findBelow(lower, points, iso, belowPrevious);
    findBelow(upper, points, iso, belowCurrent);
    int crossings = 0;
    forEachDifference(belowPrevious, belowCurrent, points, [&](int k) {
        const float d0 = lower[k] - iso;
        const float d1 = upper[k] - iso;
        const float t = d0 / (d0 - d1);
        const int i = k / pointsX, j = k - i * pointsX;
        SlicePoint& p = previous[k];
        fillPoint(p, static_cast<float>(j) - halfX, static_cast<float>(i) - halfY, previousZ, lower[k]);
        p.zEdgeZ = previousZ + t;
        crossingPoints[crossings] = Vec3{p.position.x, p.position.y, p.zEdgeZ};
        crossingTargets[crossings++] = &p.zEdgeNormal;
    });
    storeCrossingNormals(crossings);
}

void BolbBase::storeCrossingNormals(int count) {
    fieldNormals(crossingPoints, count, crossingNormals);
    for (int n = 0; n < count; ++n) *crossingTargets[n] = crossingNormals[n];
}

int BolbBase::polygonizeSlab(float iso, int layer, BlobTriangle* out, int capacity) {
    if (!blocksReady()) return 0;
    Layer& l = layers[layer];
    std::swap(l.currentCases, l.previousCases);
    uint8_t* cases = l.currentCases;
    const CaseTableEntry* table = caseTable();
    SlabWriter writer(l.previousSlice, l.currentSlice, pointsX, out, capacity);

    const int points = pointsX * pointsY;
    findBelow(previousValues, points, iso, belowPrevious);
    findBelow(currentValues, points, iso, belowCurrent);
    const uint8_t* __restrict a = belowPrevious;
    const uint8_t* __restrict b = belowCurrent;

    // Cells that may start a crack patch, collected by the cell pass in row-major order.
    const int cells = cellsX * cellsY;
    int32_t* xCandidates = patchCandidates;
    int32_t* yCandidates = patchCandidates + cells;
    int32_t* zCandidates = patchCandidates + 2 * cells;
    int xCount = 0, yCount = 0, zCount = 0;
    const uint8_t zMask = sliceIndex > 1 ? Z_CANDIDATE : 0;  // no slab before the first

    // Cell pass: a row's case bytes in one vectorisable pass, then its triangles.
    for (int i = 0; i < cellsY; ++i) {
        const int r0 = i * pointsX, r1 = r0 + pointsX;
        uint8_t* __restrict rowCases = cases + i * cellsX;
        const int columns = cellsX;  // a local count: byte stores could alias the member
        for (int j = 0; j < columns; ++j) {
            rowCases[j] = static_cast<uint8_t>(a[r0 + j] | a[r0 + j + 1] << 1 | a[r1 + j] << 2 |
                                               a[r1 + j + 1] << 3 | b[r0 + j] << 4 | b[r0 + j + 1] << 5 |
                                               b[r1 + j] << 6 | b[r1 + j + 1] << 7);
        }
        for (int j = 0; j < cellsX; ++j) {
            if ((j & 7) == 0 && j + 8 <= cellsX && uniformRun(rowCases + j)) {
                j += 7;
                continue;
            }
            const int c = rowCases[j];
            if (c == 0 || c == 255) continue;
            const CaseTableEntry& entry = table[c];
            const int point = r0 + j;
            for (int t = 0; t < CASE_TRIANGLE_SLOTS && entry.triangle[t][0] >= 0; ++t)
                writer.triangle(point, entry.triangle[t][0], entry.triangle[t][1], entry.triangle[t][2]);
            const uint8_t flags = PATCH_CANDIDATES.flags[c];
            if (flags) {
                const int cell = i * cellsX + j;
                if ((flags & X_CANDIDATE) && j + 1 < cellsX) xCandidates[xCount++] = cell;
                if ((flags & Y_CANDIDATE) && i + 1 < cellsY) yCandidates[yCount++] = cell;
                if (flags & zMask) zCandidates[zCount++] = cell;
            }
        }
    }

    // Crack patches, x pass: each cell against its neighbour in x.
    for (int n = 0; n < xCount; ++n) {
        const int cell = xCandidates[n];
        if (!isPatchKey(X_PATCH_KEYS, cases[cell] + 256 * cases[cell + 1])) continue;
        const int point = cell + cell / cellsX;  // i * pointsX + j
        for (const int* e : X_PATCH_EDGES) writer.triangle(point, e[0], e[1], e[2]);
    }
    // y pass: against the neighbour in y.
    for (int n = 0; n < yCount; ++n) {
        const int cell = yCandidates[n];
        if (!isPatchKey(Y_PATCH_KEYS, cases[cell] + 256 * cases[cell + cellsX])) continue;
        const int point = cell + cell / cellsX;
        for (const int* e : Y_PATCH_EDGES) writer.triangle(point, e[0], e[1], e[2]);
    }
    // z pass: against the same cell of the slab before.
    const uint8_t* previousCases = l.previousCases;
    for (int n = 0; n < zCount; ++n) {
        const int cell = zCandidates[n];
        if (!isPatchKey(Z_PATCH_KEYS, previousCases[cell] + 256 * cases[cell])) continue;
        const int point = cell + cell / cellsX;
        for (const int* e : Z_PATCH_EDGES) writer.triangle(point, e[0], e[1], e[2]);
    }

    droppedTriangles += writer.dropped();
    return writer.written();
}

int BolbBase::extractSlab(int s, float iso, int layer, BlobTriangle* out, int capacity) {
    findSliceCrossings(s, iso, layer);
    findSlabCrossings(s, iso, layer);
    return polygonizeSlab(iso, layer, out, capacity);
}

int BolbBase::stepTwoLayers(BlobTriangle* out, float secondIso, int capacity) {
    const int s = sliceIndex;
    sampleSlice(s);
    const int n0 = extractSlab(s, 0.4f, 0, out, capacity);
    const int n1 = extractSlab(s, secondIso, 1, out + n0, capacity - n0);
    sliceIndex += 1;
    return n0 + n1;
}

void BolbBase::destroy() {
    for (Layer& layer : layers) {
        FreeAligned(layer.currentSlice);
        FreeAligned(layer.previousSlice);
        FreeAligned(layer.caseBlock);
        layer = Layer{};
    }
    FreeAligned(valueBlock);
    FreeAligned(bitBlock);
    FreeAligned(patchCandidates);
    FreeAligned(crossingBlock);
    patchCandidates = nullptr;
    crossingBlock = nullptr;
    crossingPoints = crossingNormals = nullptr;
    crossingTargets = nullptr;
    valueBlock = currentValues = previousValues = nullptr;
    bitBlock = belowPrevious = belowCurrent = nullptr;
}
