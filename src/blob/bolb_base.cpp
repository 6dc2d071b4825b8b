#include "blob/bolb_base.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "blob/case_table.h"
#include "shell/aligned.h"

namespace {

// Crossing test: a sample is below the iso level when value - iso has its sign bit set.
inline bool isBelow(float difference) { return std::signbit(difference); }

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
    void vertex(int point, int edge, BlobVertex& v) const {
        const EdgeSource& source = EDGE_SOURCES[edge];
        const SlicePoint& p = slices_[source.slice][point + cornerOffset_[source.corner]];
        v.position = p.position;
        switch (source.axis) {
            case 0:
                v.position.x = p.xEdgeX;
                v.normal = p.xEdgeNormal;
                break;
            case 1:
                v.position.y = p.yEdgeY;
                v.normal = p.yEdgeNormal;
                break;
            default:
                v.position.z = p.zEdgeZ;
                v.normal = p.zEdgeNormal;
                break;
        }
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
      sliceValues(nullptr),
      cornerBits(nullptr),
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
    // Room for a whole number of 16-float rows past the end, so batch samplers may run
    // full vectors over a row's tail.
    sliceValues = static_cast<float*>(AllocAligned(64, (points + 16) * sizeof(float)));
    cornerBits = static_cast<uint8_t*>(AllocAligned(64, points + 64));
}

bool BolbBase::blocksReady() const {
    for (const Layer& layer : layers)
        if (!layer.currentSlice || !layer.previousSlice || !layer.caseBlock) return false;
    return sliceValues && cornerBits;
}

void BolbBase::fieldSlice(float z, float* values) {
    for (int i = 0; i < pointsY; ++i) {
        const float y = static_cast<float>(i) - halfY;
        for (int j = 0; j < pointsX; ++j) *values++ = fieldValue(static_cast<float>(j) - halfX, y, z);
    }
}

void BolbBase::sampleSlice(int z) {
    if (!blocksReady()) return;
    Layer& first = layers[0];
    Layer& second = layers[1];
    std::swap(first.currentSlice, first.previousSlice);
    std::swap(second.currentSlice, second.previousSlice);
    const float zf = static_cast<float>(z);
    fieldSlice(zf, sliceValues);
    // Layer 1 sees the same samples as layer 0. Only position and value are copied: a
    // layer's crossing fields are read only where that layer's own crossing search wrote them.
    SlicePoint* a = first.currentSlice;
    SlicePoint* b = second.currentSlice;
    const float* value = sliceValues;
    for (int i = 0; i < pointsY; ++i) {
        const float y = static_cast<float>(i) - halfY;
        for (int j = 0; j < pointsX; ++j, ++a, ++b, ++value) {
            a->position = Vec3{static_cast<float>(j) - halfX, y, zf};
            a->value = *value;
            b->position = a->position;
            b->value = *value;
        }
    }
}

void BolbBase::findSliceCrossings(int z, float iso, int layer) {
    if (!blocksReady()) return;
    SlicePoint* slice = layers[layer].currentSlice;
    const float zf = static_cast<float>(z);
    // x edges: every row, columns 0 ... cellsX - 1.
    for (int i = 0; i < pointsY; ++i) {
        SlicePoint* row = slice + i * pointsX;
        for (int j = 0; j < cellsX; ++j) {
            SlicePoint& p0 = row[j];
            const float d0 = p0.value - iso;
            const float d1 = row[j + 1].value - iso;
            if (isBelow(d0) == isBelow(d1)) continue;
            const float t = d0 / (d0 - d1);
            p0.xEdgeX = p0.position.x + t;
            fieldNormal(p0.xEdgeX, p0.position.y, zf, &p0.xEdgeNormal);
        }
    }
    // y edges: rows 0 ... cellsY - 1, every column.
    for (int i = 0; i < cellsY; ++i) {
        SlicePoint* row = slice + i * pointsX;
        SlicePoint* next = row + pointsX;
        for (int j = 0; j < pointsX; ++j) {
            SlicePoint& p0 = row[j];
            const float d0 = p0.value - iso;
            const float d1 = next[j].value - iso;
            if (isBelow(d0) == isBelow(d1)) continue;
            const float t = d0 / (d0 - d1);
            p0.yEdgeY = p0.position.y + t;
            fieldNormal(p0.position.x, p0.yEdgeY, zf, &p0.yEdgeNormal);
        }
    }
}

void BolbBase::findSlabCrossings(int z, float iso, int layer) {
    if (!blocksReady()) return;
    SlicePoint* previous = layers[layer].previousSlice;
    const SlicePoint* current = layers[layer].currentSlice;
    const float below = static_cast<float>(z - 1);
    const int points = pointsX * pointsY;
    for (int k = 0; k < points; ++k) {
        SlicePoint& p0 = previous[k];
        const float d0 = p0.value - iso;
        const float d1 = current[k].value - iso;
        if (isBelow(d0) == isBelow(d1)) continue;
        const float t = d0 / (d0 - d1);
        p0.zEdgeZ = below + t;
        fieldNormal(p0.position.x, p0.position.y, p0.zEdgeZ, &p0.zEdgeNormal);
    }
}

int BolbBase::polygonizeSlab(float iso, int layer, BlobTriangle* out, int capacity) {
    if (!blocksReady()) return 0;
    Layer& l = layers[layer];
    std::swap(l.currentCases, l.previousCases);
    const SlicePoint* previous = l.previousSlice;
    const SlicePoint* current = l.currentSlice;
    uint8_t* cases = l.currentCases;
    const CaseTableEntry* table = caseTable();
    SlabWriter writer(previous, current, pointsX, out, capacity);

    // Per point: bit 0 = below in the previous slice, bit 4 = below in the current one, so
    // a cell's case byte is its four points' bits shifted by their corner numbers.
    const int points = pointsX * pointsY;
    for (int k = 0; k < points; ++k) {
        cornerBits[k] = static_cast<uint8_t>((isBelow(previous[k].value - iso) ? 1 : 0) |
                                             (isBelow(current[k].value - iso) ? 16 : 0));
    }

    // Cell pass.
    for (int i = 0; i < cellsY; ++i) {
        const uint8_t* bits = cornerBits + i * pointsX;
        const uint8_t* bitsAbove = bits + pointsX;
        uint8_t* rowCases = cases + i * cellsX;
        for (int j = 0; j < cellsX; ++j) {
            const int c = bits[j] | bits[j + 1] << 1 | bitsAbove[j] << 2 | bitsAbove[j + 1] << 3;
            rowCases[j] = static_cast<uint8_t>(c);
            if (c == 0 || c == 255) continue;
            const CaseTableEntry& entry = table[c];
            const int point = i * pointsX + j;
            for (int t = 0; t < CASE_TRIANGLE_SLOTS && entry.triangle[t][0] >= 0; ++t)
                writer.triangle(point, entry.triangle[t][0], entry.triangle[t][1], entry.triangle[t][2]);
        }
    }

    // Crack patches, x pass: each cell against its neighbour in x.
    for (int i = 0; i < cellsY; ++i) {
        const uint8_t* rowCases = cases + i * cellsX;
        for (int j = 0; j + 1 < cellsX; ++j) {
            if (!isPatchKey(X_PATCH_KEYS, rowCases[j] + 256 * rowCases[j + 1])) continue;
            const int point = i * pointsX + j;
            for (const int* e : X_PATCH_EDGES) writer.triangle(point, e[0], e[1], e[2]);
        }
    }
    // y pass: against the neighbour in y.
    for (int i = 0; i + 1 < cellsY; ++i) {
        const uint8_t* rowCases = cases + i * cellsX;
        for (int j = 0; j < cellsX; ++j) {
            if (!isPatchKey(Y_PATCH_KEYS, rowCases[j] + 256 * rowCases[j + cellsX])) continue;
            const int point = i * pointsX + j;
            for (const int* e : Y_PATCH_EDGES) writer.triangle(point, e[0], e[1], e[2]);
        }
    }
    // z pass: against the same cell of the slab before; there is none for the first slab.
    if (sliceIndex > 1) {
        const uint8_t* previousCases = l.previousCases;
        for (int i = 0; i < cellsY; ++i) {
            for (int j = 0; j < cellsX; ++j) {
                const int c = i * cellsX + j;
                if (!isPatchKey(Z_PATCH_KEYS, previousCases[c] + 256 * cases[c])) continue;
                const int point = i * pointsX + j;
                for (const int* e : Z_PATCH_EDGES) writer.triangle(point, e[0], e[1], e[2]);
            }
        }
    }

    droppedTriangles += writer.dropped();
    return writer.written();
}

int BolbBase::stepTwoLayers(BlobTriangle* out, float secondIso, int capacity) {
    const int s = sliceIndex;
    sampleSlice(s);
    findSliceCrossings(s, 0.4f, 0);
    findSlabCrossings(s, 0.4f, 0);
    const int n0 = polygonizeSlab(0.4f, 0, out, capacity);
    findSliceCrossings(s, secondIso, 1);
    findSlabCrossings(s, secondIso, 1);
    const int n1 = polygonizeSlab(secondIso, 1, out + n0, capacity - n0);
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
    FreeAligned(sliceValues);
    FreeAligned(cornerBits);
    sliceValues = nullptr;
    cornerBits = nullptr;
}
