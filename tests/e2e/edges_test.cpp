// The edges of a run of the real binary: beats past the show's end on the command line,
// music shorter than the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../audio/audio_fixture.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> QUIET_AUDIO = {"SDL_AUDIODRIVER=dummy"};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The show is 400 beats long: a start or a capture range past it is a usage error.
TEST(Options, BeatsPastTheShowsEndAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--start", "1000"}, "bad start beat '1000'"},
        {{"--start=400.5"}, "bad start beat '400.5'"},
        {{"--capture", "out", "--from", "1000", "--to", "1001"}, "bad --from beat '1000'"},
        {{"--capture", "out", "--to", "401"}, "bad --to beat '401'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult r = runBinary({c.args, QUIET_AUDIO, {}, VORNIKEL_RUN_DIR, 20});
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << r.output;
        EXPECT_TRUE(contains(r.output, "from 0 to 400")) << r.output;
    }
    EXPECT_FALSE(fs::exists(std::string(VORNIKEL_RUN_DIR) + "/out"));
}

// A run directory whose music lasts 3 s (6.9 beats); the other files are the build's.
class ShortMusic : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixture::makeTempDir("short");
        ASSERT_FALSE(dir.empty());
        linkBuildData(dir);
        ASSERT_TRUE(fixture::writeOgg(dir + "/zene.ogg", fixture::sineSamples(44100 * 3, 2, 44100, 440.0), 2, 44100));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string dir;
};

const char* const SHORT_MUSIC_LINE = "vornikel: zene.ogg: the music lasts 6.90 beats, this run needs ";

// Looping music would wrap the beat and the show would play on for ever: it is refused
// at start-up, and the show ends as on any input error: with exit code 1.
TEST_F(ShortMusic, TheShowRefusesItAtStartUp) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
    RunResult r = runBinary({{"--no-dialogs", "--windowed=320x200", "--start", "395"}, QUIET_AUDIO, {}, dir, 60});
    EXPECT_FALSE(r.timedOut) << "the show did not end\n" << r.output;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, std::string(SHORT_MUSIC_LINE) + "401.00\n")) << r.output;
    EXPECT_TRUE(contains(r.output, "Fatal error: Some error occured - probably with the input file :)")) << r.output;
}

TEST_F(ShortMusic, ACapturePastItsEndIsRefusedAndACaptureWithinItRuns) {
    RunResult past = runBinary({{"--no-dialogs", "--fps", "10", "--size", "160x90", "--from", "100", "--to", "101",
                                 "--capture", "past"},
                                {}, {}, dir, 120});
    EXPECT_FALSE(past.timedOut) << past.output;
    EXPECT_TRUE(contains(past.output, std::string(SHORT_MUSIC_LINE) + "101.00\n")) << past.output;
    EXPECT_FALSE(fs::exists(dir + "/past/00000.png"));

    RunResult within = runBinary({{"--no-dialogs", "--fps", "10", "--size", "160x90", "--from", "5", "--to", "6.8",
                                   "--capture", "within"},
                                  {}, {}, dir, 120});
    EXPECT_EQ(within.exitCode, 0) << within.output;
    EXPECT_FALSE(contains(within.output, "Fatal error")) << within.output;
    EXPECT_TRUE(fs::exists(dir + "/within/00000.png")) << within.output;
}

}  // namespace
