#include "blob/case_table.h"

#include <cassert>

const int8_t CASE_EDGE_CORNERS[12][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {4, 5}, {4, 6},
                                         {5, 7}, {6, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

namespace {

// The six cube faces, each as its four corners in cyclic order.
const int FACE_CORNERS[6][4] = {
    {0, 1, 3, 2},  // slice z - 1
    {4, 5, 7, 6},  // slice z
    {0, 1, 5, 4},  // row i
    {2, 3, 7, 6},  // row i + 1
    {0, 2, 6, 4},  // column j
    {1, 3, 7, 5},  // column j + 1
};

int edgeBetween(int a, int b) {
    for (int e = 0; e < 12; ++e) {
        if ((CASE_EDGE_CORNERS[e][0] == a && CASE_EDGE_CORNERS[e][1] == b) ||
            (CASE_EDGE_CORNERS[e][0] == b && CASE_EDGE_CORNERS[e][1] == a))
            return e;
    }
    return -1;
}

// Minority corners that can be reached from `start` along cube edges inside `minority`.
int groupOf(int start, int minority) {
    int group = 1 << start;
    for (bool grown = true; grown;) {
        grown = false;
        for (int e = 0; e < 12; ++e) {
            int a = CASE_EDGE_CORNERS[e][0], b = CASE_EDGE_CORNERS[e][1];
            bool inA = group >> a & 1, inB = group >> b & 1;
            if (inA != inB && (minority >> (inA ? b : a) & 1)) {
                group |= 1 << (inA ? b : a);
                grown = true;
            }
        }
    }
    return group;
}

// The crossings around one group, in order: on every face the group's corners form one
// run, so the face holds exactly two of the group's leaving edges, and those two are
// neighbours in the polygon. Walking the neighbour links gives the cycle.
int groupPolygon(int group, int polygon[12]) {
    int neighbour[12][2];
    int links[12] = {};
    for (const int* face : FACE_CORNERS) {
        int leaving[4];
        int count = 0;
        for (int k = 0; k < 4; ++k) {
            int a = face[k], b = face[(k + 1) & 3];
            if ((group >> a & 1) != (group >> b & 1)) leaving[count++] = edgeBetween(a, b);
        }
        assert(count == 0 || count == 2);
        if (count == 2) {
            neighbour[leaving[0]][links[leaving[0]]++] = leaving[1];
            neighbour[leaving[1]][links[leaving[1]]++] = leaving[0];
        }
    }
    int first = -1;
    for (int e = 0; e < 12 && first < 0; ++e)
        if (links[e]) first = e;
    int n = 0;
    int previous = -1, current = first;
    do {
        assert(links[current] == 2);
        polygon[n++] = current;
        int next = neighbour[current][0] == previous ? neighbour[current][1] : neighbour[current][0];
        previous = current;
        current = next;
    } while (current != first);
    return n;
}

struct BuiltCaseTable {
    CaseTableEntry entries[256];

    BuiltCaseTable() {
        for (int c = 0; c < 256; ++c) {
            CaseTableEntry& entry = entries[c];
            for (auto& slot : entry.triangle) slot[0] = slot[1] = slot[2] = -1, slot[3] = 0;
            int below = __builtin_popcount(c);
            int minority = below <= 4 ? c : ~c & 0xFF;
            int triangles = 0;
            for (int corner = 0; corner < 8; ++corner) {
                if (!(minority >> corner & 1)) continue;
                int group = groupOf(corner, minority);
                minority &= ~group;  // each group once
                int polygon[12];
                int n = groupPolygon(group, polygon);
                for (int k = 1; k + 1 < n; ++k) {
                    assert(triangles < CASE_TRIANGLE_SLOTS);
                    int32_t* slot = entry.triangle[triangles++];
                    slot[0] = polygon[0];
                    slot[1] = polygon[k];
                    slot[2] = polygon[k + 1];
                }
            }
        }
    }
};

}  // namespace

const CaseTableEntry* caseTable() {
    static const BuiltCaseTable table;
    return table.entries;
}

int caseTriangleCount(const CaseTableEntry& entry) {
    int n = 0;
    while (n < CASE_TRIANGLE_SLOTS && entry.triangle[n][0] >= 0) ++n;
    return n;
}
