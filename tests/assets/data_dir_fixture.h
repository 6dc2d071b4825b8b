// A fresh working directory with an empty "data" folder for each test, so the loaders
// read the files the test writes; the previous working directory is restored afterwards.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class DataDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vornikel_assets_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        ASSERT_EQ(chdir(root_.c_str()), 0);
        ASSERT_EQ(system(("mkdir -p " + root_ + "/data").c_str()), 0);
    }
    void TearDown() override {
        if (!previous_.empty()) {
            EXPECT_EQ(chdir(previous_.c_str()), 0);
        }
        if (!root_.empty()) {
            EXPECT_EQ(system(("rm -rf " + root_).c_str()), 0);
        }
    }
    void writeDataFile(const std::string& name, const std::vector<unsigned char>& bytes) {
        std::FILE* file = std::fopen(("data/" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        }
        std::fclose(file);
    }

    std::string root_;
    std::string previous_;
};
