// The polygonizer's 256-case lookup table, indexed by the corner bits of a cell (bit set =
// corner below the iso level).
//
// Cell corners: bit b lies at column j + (b & 1), row i + ((b >> 1) & 1), slice
// z - 1 + ((b >> 2) & 1). Edges: 0 (0-1), 1 (0-2), 2 (1-3), 3 (2-3), 4 (4-5), 5 (4-6),
// 6 (5-7), 7 (6-7), 8 (0-4), 9 (1-5), 10 (2-6), 11 (3-7).
//
// Every entry follows one rule: take the minority corners (those below the iso level if
// there are at most four, otherwise those not below), join minority corners that share a
// cube edge into groups, and give each group one polygon through the crossings on the cube
// edges leaving it, in order around the group, split into n - 2 triangles. The table is
// built from that rule the first time it is asked for, not typed in.
#pragma once
#include <cstdint>

constexpr int CASE_TRIANGLE_SLOTS = 4;

// Four triangle slots of four words: three edge numbers and a 0. An entry with fewer than
// four triangles has -1 as the first edge of the next slot.
struct CaseTableEntry {
    int32_t triangle[CASE_TRIANGLE_SLOTS][4];
};

// The corners at both ends of each cube edge.
extern const int8_t CASE_EDGE_CORNERS[12][2];

// The 256 entries, built on first use (thread-safe) and read-only afterwards.
const CaseTableEntry* caseTable();

// Number of triangles in an entry (0 ... 4).
int caseTriangleCount(const CaseTableEntry& entry);
