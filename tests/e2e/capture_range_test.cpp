// The range of a capture: --from B --to B asks for the one frame at beat B. The music
// frame nearest to B can lie a hair past B as a float beat (it does at 140 and 200, not at
// 100), and such a range once wrote no frame at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "png_picture.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

TEST(CaptureRange, FromAndToTheSameBeatWriteTheFrameAtThatBeat) {
    const fs::path base = fs::temp_directory_path() / ("vornikel_range_" + std::to_string(::getpid()));
    for (const char* beat : {"100", "140", "200"}) {
        SCOPED_TRACE(std::string("beat ") + beat);
        const fs::path dir = base / beat;
        std::error_code ec;
        fs::remove_all(dir, ec);
        RunOptions options;
        options.args = {"--no-dialogs", "--capture", dir.string(), "--fps", "30", "--size", "96x54",
                        "--from", beat, "--to", beat};
        options.timeLimitSeconds = 300;
        RunResult run = runBinary(options);
        ASSERT_FALSE(run.timedOut) << run.output;
        ASSERT_EQ(run.exitCode, 0) << run.output;
        size_t frames = 0;
        for (const auto& entry : fs::directory_iterator(dir))
            frames += entry.path().extension() == ".png" ? 1 : 0;
        EXPECT_EQ(frames, 1u) << run.output;
        PngPicture picture;
        EXPECT_TRUE(readPngPicture((dir / "00000.png").string(), &picture)) << run.output;
        EXPECT_EQ(picture.width, 96);
        EXPECT_EQ(picture.height, 54);
        EXPECT_NE(run.output.find(std::string("beat ") + beat), std::string::npos)
            << "progress names the frame's beat\n" << run.output;
    }
    std::error_code ec;
    fs::remove_all(base, ec);
}

}  // namespace
