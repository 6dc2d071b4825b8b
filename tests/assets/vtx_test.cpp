/*
 * Checks how a model made of back-to-back groups, each a header followed by its vertices, is
 * validated, counted, walked and loaded. The tests build such models in memory, then either pass
 * the bytes straight to the group functions or write them to a data file for the loader. Counting
 * changes the buffer, since it stores the total in the first header, so the markers placed in the
 * headers show which of them were touched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "assets/vtx.h"
#include "data_dir_fixture.h"
#include "shell/aligned.h"

namespace {

// A model of groups with the given triangle counts; header bytes 28-31 of every group
// hold `marker` + the group's index so overwrites are visible, vertices hold their index.
std::vector<unsigned char> makeModel(const std::vector<int32_t>& triangleCounts, int32_t marker = 1000) {
    std::vector<unsigned char> bytes;
    for (size_t g = 0; g < triangleCounts.size(); ++g) {
        VtxGroupHeader header{};
        // A negative count would go into the header as it is but add no vertices, because the loop
        // below would not run.
        header.triangleCount = triangleCounts[g];
        header.groupCount = marker + int32_t(g);
        const unsigned char* raw = reinterpret_cast<const unsigned char*>(&header);
        bytes.insert(bytes.end(), raw, raw + sizeof header);
        for (int32_t v = 0; v < 3 * triangleCounts[g]; ++v) {
            VtxVertex vertex{float(v), 0, 0, 0, 0, 1, 0.5f, 0.25f};
            raw = reinterpret_cast<const unsigned char*>(&vertex);
            bytes.insert(bytes.end(), raw, raw + sizeof vertex);
        }
    }
    return bytes;
}

int32_t storedGroupCount(const unsigned char* bytes, size_t groupOffset) {
    int32_t value;
    // Copying the bytes avoids reading an int32_t through a pointer that may not be aligned for
    // it.
    std::memcpy(&value, bytes + groupOffset + 28, sizeof value);
    return value;
}

TEST(VtxGroups, OneGroupOfTwoTrianglesIs224BytesAndCountsOne) {
    std::vector<unsigned char> model = makeModel({2});
    // 32 header bytes plus 2 triangles of 3 vertices at 32 bytes each: 32 + 192 = 224.
    ASSERT_EQ(model.size(), 224u);
    EXPECT_TRUE(vtxGroupsFit(model.data(), model.size()));
    EXPECT_EQ(countVtxGroups(model.data(), model.size()), 1);
    EXPECT_EQ(storedGroupCount(model.data(), 0), 1);
}

TEST(VtxGroups, ThreeGroupsStoreTheCountInTheFirstGroupOnly) {
    // The empty group in the middle checks that a header without vertices still counts and that
    // the walk steps over it. The groups start at 0, 32 + 96 = 128 and 128 + 32 = 160.
    std::vector<unsigned char> model = makeModel({1, 0, 4});
    ASSERT_EQ(model.size(), 32u * 3 + 96u * 5);
    EXPECT_EQ(countVtxGroups(model.data(), model.size()), 3);
    EXPECT_EQ(storedGroupCount(model.data(), 0), 3);
    EXPECT_EQ(storedGroupCount(model.data(), 128), 1001);  // second group kept as read
    EXPECT_EQ(storedGroupCount(model.data(), 160), 1002);  // third group kept as read

    size_t offset = vtxNextGroup(model.data(), 0);
    offset = vtxNextGroup(model.data(), offset);
    EXPECT_EQ(offset, 160u);
    EXPECT_EQ(vtxGroupAt(model.data(), offset)->triangleCount, 4);
    // Four triangles have 12 vertices, so index 11 is the last one, and makeModel stored that
    // index in x.
    EXPECT_EQ(vtxGroupVertices(model.data(), offset)[11].x, 11.0f);
}

TEST(VtxGroups, DamagedLayoutsDoNotFitAndAreNeverReadPastTheirEnd) {
    struct Case {
        const char* what;
        std::vector<int32_t> counts;  // groups of the file; huge counts get no vertices
        size_t fileSize;              // the file is cut or padded to this size
    };
    // The undamaged {2, 3} model has 32 + 192 + 32 + 288 = 544 bytes, so the first two cases keep
    // 534 and 256 of them. The absurd count has room for one triangle only, and its true size in
    // bytes would not fit in 32 bits.
    const Case cases[] = {
        {"last group cut short", {2, 3}, 32 + 192 + 32 + 288 - 10},
        {"last group cut off after its header", {2, 3}, 32 + 192 + 32},
        {"stray bytes after the last group", {2}, 224 + 5},
        {"header cut short", {2}, 20},
        {"negative triangle count", {-1}, 32},
        {"absurd triangle count", {0x7fffffff}, 32 + 96},
        {"empty file", {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> written;
        // Negative and huge counts are built as empty groups, so that no vertices are allocated
        // for them; the loop below then puts the real count into the header.
        for (int32_t count : c.counts) written.push_back(count >= 0 && count < 100 ? count : 0);
        std::vector<unsigned char> model = makeModel(written);
        for (size_t g = 0, offset = 0; g < c.counts.size(); ++g) {
            std::memcpy(model.data() + offset, &c.counts[g], sizeof(int32_t));
            // The step uses the count that was built, not the damaged one, because that is where
            // the next header really lies.
            offset += 32 + 96 * size_t(written[g]);
        }
        // The buffer is exactly the file: ASan would catch any read past it.
        model.resize(c.fileSize);
        EXPECT_FALSE(vtxGroupsFit(model.data(), model.size())) << c.what;
        // Only an upper bound is checked: the count for a damaged model may be lower, but must not
        // exceed the groups that were put in.
        EXPECT_LE(countVtxGroups(model.data(), model.size()), int32_t(c.counts.size())) << c.what;
    }
}

class VtxLoad : public DataDirTest {};

TEST_F(VtxLoad, ReadsTheWholeFileIntoAnAlignedBlock) {
    std::vector<unsigned char> model = makeModel({2, 1});
    writeDataFile("ufo.vtx", model);
    VtxModel loaded = loadVtxModel();
    // Stops the test here on a failed load, before memcmp would read through a null pointer.
    ASSERT_NE(loaded.bytes, nullptr);
    EXPECT_EQ(loaded.size, int32_t(model.size()));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded.bytes) % 128, 0u);
    EXPECT_EQ(std::memcmp(loaded.bytes, model.data(), model.size()), 0);
    // The caller owns the loaded block and releases it with FreeAligned.
    FreeAligned(loaded.bytes);
}

TEST_F(VtxLoad, MissingAndDamagedFilesAreRefusedWithAFatalError) {
    testing::internal::CaptureStderr();
    // No model has been written yet, so this load meets a missing file.
    VtxModel missing = loadVtxModel();
    std::string missingText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(missing.bytes, nullptr);
    EXPECT_EQ(missing.size, 0);
    EXPECT_NE(missingText.find("Fatal error: file not found: \"data/ufo.vtx\""), std::string::npos)
        << missingText;

    std::vector<unsigned char> model = makeModel({2, 3});
    // The header still promises 3 triangles, but 544 - 96 = 448 bytes leave room for only 2.
    model.resize(model.size() - 96);  // the last group runs past the end
    writeDataFile("ufo.vtx", model);
    // The first capture has to be ended before this one starts, as GoogleTest allows only one
    // stderr capture at a time.
    testing::internal::CaptureStderr();
    VtxModel damaged = loadVtxModel();
    std::string damagedText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(damaged.bytes, nullptr);
    EXPECT_NE(damagedText.find("Fatal error: damaged model file: \"data/ufo.vtx\""),
              std::string::npos)
        << damagedText;
}

}  // namespace
