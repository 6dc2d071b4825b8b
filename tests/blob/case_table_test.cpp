#include "blob/case_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

bool cornerBelow(int caseIndex, int corner) { return caseIndex >> corner & 1; }

bool crosses(int caseIndex, int edge) {
    return cornerBelow(caseIndex, CASE_EDGE_CORNERS[edge][0]) !=
           cornerBelow(caseIndex, CASE_EDGE_CORNERS[edge][1]);
}

int popcount(int bits) { return __builtin_popcount(bits); }

// The minority corners of a case and their groups joined along cube edges, found here by
// a plain flood fill independent of the table's builder.
std::vector<int> minorityGroups(int caseIndex) {
    int minority = popcount(caseIndex) <= 4 ? caseIndex : ~caseIndex & 0xFF;
    std::vector<int> groups;
    while (minority) {
        int group = minority & -minority;
        for (int pass = 0; pass < 8; ++pass)
            for (const auto& e : CASE_EDGE_CORNERS)
                if (((group >> e[0] | group >> e[1]) & 1) && (minority >> e[0] & 1) && (minority >> e[1] & 1))
                    group |= 1 << e[0] | 1 << e[1];
        groups.push_back(group);
        minority &= ~group;
    }
    return groups;
}

// Corners of a cell as (column, row, slice) bits.
int cornerAxisBit(int corner, int axis) { return corner >> axis & 1; }

TEST(CaseTable, HistogramOfTriangleCounts) {
    const CaseTableEntry* table = caseTable();
    int histogram[5] = {};
    for (int c = 0; c < 256; ++c) {
        int n = caseTriangleCount(table[c]);
        ASSERT_LE(n, 4);
        ++histogram[n];
    }
    EXPECT_EQ(histogram[0], 2);
    EXPECT_EQ(histogram[1], 16);
    EXPECT_EQ(histogram[2], 62);
    EXPECT_EQ(histogram[3], 112);
    EXPECT_EQ(histogram[4], 64);
}

TEST(CaseTable, UnusedSlotsStartWithMinusOneAndFourthWordIsZero) {
    const CaseTableEntry* table = caseTable();
    for (int c = 0; c < 256; ++c) {
        int n = caseTriangleCount(table[c]);
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(table[c].triangle[t][3], 0) << "case " << c;
            if (t >= n) {
                EXPECT_EQ(table[c].triangle[t][0], -1) << "case " << c;
            }
            if (t < n) {
                for (int k = 0; k < 3; ++k) {
                    EXPECT_GE(table[c].triangle[t][k], 0);
                    EXPECT_LT(table[c].triangle[t][k], 12);
                }
            }
        }
    }
}

// Every entry follows the minority-corner rule: each triangle's vertices are crossing edges,
// each crossing edge is used, the triangles of one group form a fan over one polygon whose
// consecutive vertices share a cube face, and the group count and sizes decide the count.
TEST(CaseTable, EveryEntryFollowsTheMinorityCornerRule) {
    const CaseTableEntry* table = caseTable();
    for (int c = 0; c < 256; ++c) {
        std::vector<int> groups = minorityGroups(c);
        // The polygon of a group has one vertex per edge leaving it.
        int expectedTriangles = 0;
        std::map<int, int> groupOfEdge;
        for (size_t g = 0; g < groups.size(); ++g) {
            int leaving = 0;
            for (int e = 0; e < 12; ++e) {
                bool in0 = groups[g] >> CASE_EDGE_CORNERS[e][0] & 1;
                bool in1 = groups[g] >> CASE_EDGE_CORNERS[e][1] & 1;
                if (in0 != in1) {
                    ++leaving;
                    groupOfEdge[e] = static_cast<int>(g);
                }
            }
            expectedTriangles += leaving - 2;
        }
        const int n = caseTriangleCount(table[c]);
        EXPECT_EQ(n, expectedTriangles) << "case " << c;

        // Each crossing edge belongs to exactly one group and appears in the entry; no other
        // edge appears. Each triangle uses edges of one group only.
        std::set<int> used;
        for (int t = 0; t < n; ++t) {
            const int32_t* tri = table[c].triangle[t];
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(crosses(c, tri[k])) << "case " << c << " edge " << tri[k];
                used.insert(tri[k]);
            }
            EXPECT_EQ(groupOfEdge[tri[0]], groupOfEdge[tri[1]]) << "case " << c;
            EXPECT_EQ(groupOfEdge[tri[0]], groupOfEdge[tri[2]]) << "case " << c;
        }
        for (int e = 0; e < 12; ++e) EXPECT_EQ(used.count(e) == 1, crosses(c, e)) << "case " << c;

        // The triangles of one group tile a polygon: every polygon side (an edge pair used by
        // one triangle only) joins two crossings on a common cube face, and each crossing
        // has exactly two such sides (a single closed cycle per group).
        std::map<std::pair<int, int>, int> sideUse;
        for (int t = 0; t < n; ++t) {
            const int32_t* tri = table[c].triangle[t];
            for (int k = 0; k < 3; ++k) {
                int a = tri[k], b = tri[(k + 1) % 3];
                ++sideUse[{std::min(a, b), std::max(a, b)}];
            }
        }
        std::map<int, int> sidesAt;
        for (const auto& [side, count] : sideUse) {
            ASSERT_LE(count, 2) << "case " << c;
            if (count != 1) continue;
            ++sidesAt[side.first];
            ++sidesAt[side.second];
            // Two edges on a common face: their four corners share one axis value.
            bool commonFace = false;
            for (int axis = 0; axis < 3; ++axis) {
                int v = cornerAxisBit(CASE_EDGE_CORNERS[side.first][0], axis);
                commonFace |= cornerAxisBit(CASE_EDGE_CORNERS[side.first][1], axis) == v &&
                              cornerAxisBit(CASE_EDGE_CORNERS[side.second][0], axis) == v &&
                              cornerAxisBit(CASE_EDGE_CORNERS[side.second][1], axis) == v;
            }
            EXPECT_TRUE(commonFace) << "case " << c << " side " << side.first << "-" << side.second;
        }
        for (int e : used) EXPECT_EQ(sidesAt[e], 2) << "case " << c << " edge " << e;
    }
}

// On a face with its two below corners on one diagonal: kept apart when at most four
// corners are below, joined through the face when five or more are.
TEST(CaseTable, DiagonalFacesSeparateUpToFourBelowAndJoinFromFive) {
    const CaseTableEntry* table = caseTable();
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    int checked = 0;
    for (int c = 0; c < 256; ++c) {
        for (const auto& face : faces) {
            for (int d = 0; d < 2; ++d) {
                int a = face[d], b = face[d + 2];        // one diagonal
                int o1 = face[d + 1], o2 = face[(d + 3) % 4];  // the other
                if (!cornerBelow(c, a) || !cornerBelow(c, b) || cornerBelow(c, o1) || cornerBelow(c, o2))
                    continue;
                // The four edges of the face in cyclic order around it; the polygon side
                // that cuts off corner a joins its two face edges.
                auto edge = [](int p, int q) {
                    for (int e = 0; e < 12; ++e)
                        if ((CASE_EDGE_CORNERS[e][0] == p && CASE_EDGE_CORNERS[e][1] == q) ||
                            (CASE_EDGE_CORNERS[e][0] == q && CASE_EDGE_CORNERS[e][1] == p))
                            return e;
                    return -1;
                };
                int aSide[2] = {edge(a, o1), edge(a, o2)};
                int o1Side[2] = {edge(o1, a), edge(o1, b)};
                auto hasSide = [&](int e0, int e1) {
                    std::map<std::pair<int, int>, int> use;
                    for (int t = 0; t < caseTriangleCount(table[c]); ++t)
                        for (int k = 0; k < 3; ++k) {
                            int p = table[c].triangle[t][k], q = table[c].triangle[t][(k + 1) % 3];
                            ++use[{std::min(p, q), std::max(p, q)}];
                        }
                    return use[{std::min(e0, e1), std::max(e0, e1)}] == 1;
                };
                if (popcount(c) <= 4) {
                    EXPECT_TRUE(hasSide(aSide[0], aSide[1])) << "case " << c << " separates corner " << a;
                } else {
                    EXPECT_TRUE(hasSide(o1Side[0], o1Side[1])) << "case " << c << " joins below corners";
                    EXPECT_FALSE(hasSide(aSide[0], aSide[1])) << "case " << c;
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
