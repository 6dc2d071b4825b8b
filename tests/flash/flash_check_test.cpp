// The flash_check program on folders of frames: its exit code says pass, fail or error,
// and bad input gets a message naming the file and no verdict.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "png_frames.h"

namespace {

// Runs the flash_check executable through a shell and judges it by exit status, printed text and
// the CSV it writes. The tests put numbered PNG frames in the fixture's folder, pass that folder
// to runFlashCheck and compare the result: 0 for a pass, 1 for a fail, 2 for refused input or
// options. Files stay in the folder between runs of one test, so a case that needs a clean folder
// has to empty it first.
struct RunResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// The arguments reach the shell unquoted, so spaces split them: "a b" arrives as two. Output is
// read to its end before pclose, since a child facing a full pipe would never exit. A failed popen
// or a death by signal gives -1, which no test takes for a verdict.
RunResult runFlashCheck(const std::string& arguments) {
    RunResult result;
    const std::string command = std::string(FLASH_CHECK) + " " + arguments + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

using FlashCheck = PngFolderTest;

// Whole-frame black/white flips at 60 frames per second over two seconds.
TEST_F(FlashCheck, ExitCodeSaysPassOrFail) {
    struct Case {
        int halfPeriodFrames;
        int exitCode;
        const char* verdict;
    };
    for (const Case& c : {Case{10, 0, "verdict: PASS"}, Case{6, 1, "verdict: FAIL"}}) {  // 3 Hz, 5 Hz
        // With a half period of 10, frames 0 to 9 are black and 10 to 19 white: 20 frames a cycle,
        // 3 Hz. With 6 it is 12 frames, 5 Hz. Both cases use the same 120 names, so the second
        // overwrites the first.
        for (int i = 0; i < 120; ++i) writePng(frameName(i), 48, 36, (i / c.halfPeriodFrames) % 2 ? 255 : 0);
        const RunResult r = runFlashCheck("--fps 60 --csv " + (dir / "out.csv").string() + " " + dir.string());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.verdict), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("16x12 pixels of a 48x36 frame"), std::string::npos) << r.output;
        std::ifstream csv(dir / "out.csv");
        std::string header, first;
        std::getline(csv, header);
        std::getline(csv, first);
        EXPECT_EQ(header.rfind("second,first_beat,scene,general_flashes", 0), 0u) << header;
        EXPECT_EQ(first.rfind("0,0.000,\"opening\",", 0), 0u) << first;
    }
}

TEST_F(FlashCheck, BadInputIsAnErrorNamingTheFileWithoutAVerdict) {
    struct Case {
        const char* name;
        void (*make)(FlashCheck&);
        const char* named;  // what the message must name
    };
    const Case cases[] = {
        {"empty folder", [](FlashCheck&) {}, "no frames"},
        {"mixed sizes",
         [](FlashCheck& t) {
             t.writePng("00000.png", 48, 36);
             t.writePng("00001.png", 48, 36);
             t.writePng("00002.png", 40, 36);
         },
         "00002.png: 40x36"},
        {"unreadable PNG",
         [](FlashCheck& t) {
             t.writePng("00000.png", 48, 36);
             t.writeText("00001.png", "garbage");
         },
         "00001.png: not a readable PNG"},
        {"gap in the numbering",
         [](FlashCheck& t) {
             t.writePng("00000.png", 48, 36);
             t.writePng("00001.png", 48, 36);
             t.writePng("00003.png", 48, 36);
         },
         "00002.png: missing"},
    };
    for (const Case& c : cases) {
        // Frames left by the previous case would hide this one's fault, for instance by filling
        // the gap in the numbering.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        c.make(*this);
        const RunResult r = runFlashCheck(dir.string());
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.output;
        EXPECT_NE(r.output.find(c.named), std::string::npos) << c.name << ": " << r.output;
        // Good frames ahead of the bad one must not yield a partial verdict.
        EXPECT_EQ(r.output.find("verdict"), std::string::npos) << c.name << ": " << r.output;
    }
}

TEST(FlashCheckUsage, BadOptionsExitWithTwo) {
    for (const char* arguments : {"", "--fps 0 /tmp", "--from 500 /tmp", "--bogus /tmp", "a b"}) {
        const RunResult r = runFlashCheck(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments << ": " << r.output;
        EXPECT_NE(r.output.find("usage: flash_check"), std::string::npos) << arguments;
    }
}

}  // namespace
