// A capture split over processes (--jobs) writes the files of a capture in one process,
// byte for byte: every frame under its own number and audio.wav whole. The first parts'
// boundary (near beat 64) lies where the neon flickers (its sound's loop position and its
// switches), and the range goes on past the flicker's end (beat 80) and the opening's
// hand-over to the picture tiles (beat 128), at a frame rate whose frames fall between
// music frames (24/s: 1,837.5 music frames apart).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> sortedNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

RunResult capture(const std::string& dir, const std::vector<std::string>& more) {
    RunOptions options;
    options.args = {"--no-dialogs", "--capture", dir, "--fps", "24", "--size", "64x36", "--from", "30.3", "--to", "131"};
    options.args.insert(options.args.end(), more.begin(), more.end());
    options.timeLimitSeconds = 900;
    return runBinary(options);
}

TEST(ParallelCapture, ThreeProcessesWriteTheFilesOfOne) {
    const std::string base = makeScratchDir("parallel");
    ASSERT_FALSE(base.empty());
    const RunResult serial = capture(base + "/serial", {});
    ASSERT_EQ(serial.exitCode, 0) << serial.output;
    // A frame of an earlier capture in the folder goes, as it does for one process.
    fs::create_directories(base + "/parallel");
    std::ofstream(base + "/parallel/09999.png") << "stale";
    const RunResult parallel = capture(base + "/parallel", {"--jobs", "3"});
    ASSERT_EQ(parallel.exitCode, 0) << parallel.output;

    const std::vector<std::string> names = sortedNames(base + "/serial");
    ASSERT_GT(names.size(), 100u);
    EXPECT_EQ(sortedNames(base + "/parallel"), names) << "the same files, and no parts left";
    for (const std::string& name : names)
        EXPECT_TRUE(fileBytes(fs::path(base) / "serial" / name) == fileBytes(fs::path(base) / "parallel" / name))
            << name << " differs";
    std::error_code ec;
    fs::remove_all(base, ec);
}

TEST(ParallelCapture, JobsNeedAFolderCapture) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--jobs", "2"}, {"--capture", "x.mp4", "--jobs", "2"}, {"--jobs", "0"},
          {"--capture", "x", "--jobs", "65"}}) {
        RunOptions options;
        options.args = args;
        const RunResult run = runBinary(options);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find("jobs"), std::string::npos) << run.output;
    }
}

}  // namespace
