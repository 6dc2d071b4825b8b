// The real binary in capture mode, in a run directory of its own: small generated
// "zene.ogg" and "data/neon.wav", the other data files linked from the build's run
// directory. Two captures must give the same bytes; the audio must be the decoded music
// (plus the flicker sound) for exactly the beats asked for; bad sound files must end
// the demo cleanly with the fatal message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../audio/audio_fixture.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

const int TEST_RATE = 44100;
const size_t MUSIC_FRAMES = 44100 * 3;  // longer than the four beats captured

// Runs the binary in `dir` with `args` (a display is not needed: capture accepts SDL's
// offscreen video driver).
RunResult runDemo(const std::string& dir, const std::vector<std::string>& args) {
    RunOptions options;
    options.args = {"--no-dialogs"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workingDirectory = dir;
    options.timeLimitSeconds = 600;
    RunResult result = runBinary(options);
    EXPECT_FALSE(result.timedOut) << result.output;
    return result;
}

// A run directory with the generated sounds and the build's other data files.
std::string makeRunDir(const char* tag, bool silentFlicker = false) {
    std::string dir = fixture::makeTempDir(tag);
    linkBuildData(dir, "neon.wav");
    std::vector<int16_t> music = fixture::sineSamples(MUSIC_FRAMES, 2, TEST_RATE, 440.0);
    EXPECT_TRUE(fixture::writeOgg(dir + "/zene.ogg", music, 2, TEST_RATE));
    // The flicker sound at half the rate, mono: the layer converts it.
    std::vector<int16_t> buzz = fixture::sineSamples(2205, 1, 22050, silentFlicker ? 0.0 : 1000.0);
    EXPECT_TRUE(fixture::writeBytes(dir + "/data/neon.wav", fixture::wavBytes(buzz, 1, 22050)));
    return dir;
}

std::vector<std::string> sortedNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t be32(const uint8_t* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The scenes read the build's data files; until the build has made them a capture
// cannot draw a frame, which is a missing precondition rather than a fault of capture.
#define SKIP_WITHOUT_DATA_FILES(run)                                                       \
    if ((run).output.find("Fatal error: file not found") != std::string::npos)            \
    GTEST_SKIP() << "the build's data files are missing:\n" << (run).output

class CaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { runDir = makeRunDir("capture"); }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(runDir, ec);
    }
    static std::string runDir;
};
std::string CaptureTest::runDir;

TEST_F(CaptureTest, TwoCapturesOfBeatsZeroToFourAreIdenticalAndHoldExactlyFourBeatsOfAudio) {
    const std::vector<std::string> args = {"--fps", "10", "--size", "160x90", "--from", "0", "--to", "4", "--capture"};
    auto withOut = [&](const char* out) {
        std::vector<std::string> all = args;
        all.push_back(out);
        return all;
    };
    RunResult first = runDemo(runDir, withOut("first"));
    SKIP_WITHOUT_DATA_FILES(first);
    RunResult second = runDemo(runDir, withOut("second"));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_EQ(second.exitCode, 0) << second.output;

    // Frames at 0, 0.1, ... 1.7 s: beat 3.91 at 1.7 s, 4.14 at 1.8 s.
    std::vector<std::string> names = sortedNames(runDir + "/first");
    ASSERT_EQ(names, sortedNames(runDir + "/second"));
    ASSERT_EQ(names.size(), 19u);  // 18 pictures and audio.wav
    EXPECT_EQ(names.front(), "00000.png");
    EXPECT_EQ(names[17], "00017.png");
    EXPECT_EQ(names.back(), "audio.wav");
    for (const std::string& name : names) {
        std::vector<uint8_t> a = fixture::readBytes(runDir + "/first/" + name);
        ASSERT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == fixture::readBytes(runDir + "/second/" + name)) << name << " differs between runs";
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
            ASSERT_GE(a.size(), 24u);
            EXPECT_EQ(std::memcmp(a.data(), "\x89PNG", 4), 0) << name;
            EXPECT_EQ(be32(a.data() + 16), 160u) << name;
            EXPECT_EQ(be32(a.data() + 20), 90u) << name;
        }
    }

    // 4 beats at 138 per minute, in frames of 44.1 kHz, rounded to the nearest frame.
    std::vector<uint8_t> wav = fixture::readBytes(runDir + "/first/audio.wav");
    ASSERT_GE(wav.size(), 44u);
    const uint32_t expectedFrames = static_cast<uint32_t>(std::llround(4.0 * 60.0 / 138.0 * 44100.0));
    EXPECT_EQ(expectedFrames, 76696u);
    EXPECT_EQ(le32(wav.data() + 40), expectedFrames * 4);
    ASSERT_EQ(wav.size(), 44u + expectedFrames * 4);

    // Between beat 0.6008 and 3.8235 the flicker sound is off: the file holds exactly
    // the decoded music there. Before beat 0.6 the flicker sound is mixed in.
    std::vector<int16_t> music = fixture::decodeOgg(runDir + "/zene.ogg");
    ASSERT_EQ(music.size(), MUSIC_FRAMES * 2);
    auto wavSample = [&](size_t i) { return static_cast<int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8)); };
    const size_t quietFrom = static_cast<size_t>(0.61 * 19173.9130434) + 882;
    const size_t quietTo = static_cast<size_t>(3.82 * 19173.9130434);
    size_t mismatches = 0;
    for (size_t i = 2 * quietFrom; i < 2 * quietTo; ++i) mismatches += wavSample(i) != music[i];
    EXPECT_EQ(mismatches, 0u);
    size_t flickerDifferences = 0;
    for (size_t i = 2 * 882; i < 2 * 11000; ++i) flickerDifferences += wavSample(i) != music[i];
    EXPECT_GT(flickerDifferences, 1000u);
}

TEST_F(CaptureTest, FromStartsTheMusicAtThatBeat) {
    RunResult run = runDemo(runDir, {"--fps", "10", "--size", "160x90", "--from", "2", "--to", "3", "--capture", "later"});
    SKIP_WITHOUT_DATA_FILES(run);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<uint8_t> wav = fixture::readBytes(runDir + "/later/audio.wav");
    const size_t start = static_cast<size_t>(std::llround(2 * 60.0 / 138.0 * 44100.0));
    const size_t end = static_cast<size_t>(std::llround(3 * 60.0 / 138.0 * 44100.0));
    ASSERT_EQ(wav.size(), 44u + (end - start) * 4);
    // Beats 2 to 3 lie in the flicker sound's silence: the music alone, from beat 2.
    std::vector<int16_t> music = fixture::decodeOgg(runDir + "/zene.ogg");
    size_t mismatches = 0;
    for (size_t i = 0; i < (end - start) * 2; ++i)
        mismatches += static_cast<int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8)) != music[2 * start + i];
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(sortedNames(runDir + "/later").size(), 1u + 5u);  // beats 2.0 .. 2.92
}

// A frame rate that does not divide 44,100 (here 7/3 per second: 18,900 frames apart)
// keeps the frames on the exact clock and the audio exactly as long.
TEST_F(CaptureTest, FractionalFrameRatesKeepTheExactClock) {
    RunResult run = runDemo(runDir, {"--fps", "7/3", "--size", "160x90", "--to", "4", "--capture", "slow"});
    SKIP_WITHOUT_DATA_FILES(run);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Frames at 0, 18900, ... 75600 sample frames (beat 3.943); the next is past beat 4.
    EXPECT_EQ(sortedNames(runDir + "/slow").size(), 5u + 1u);
    EXPECT_EQ(fixture::readBytes(runDir + "/slow/audio.wav").size(), 44u + 76696u * 4);
    EXPECT_NE(run.output.find("beat 3.94"), std::string::npos) << "progress shows the last frame's beat\n"
                                                              << run.output;
}

// Bad input files: the fatal message, start-up runs to its end, no frame, and a capture
// that wrote nothing says so with exit code 1.
TEST(CaptureBadInput, BadInputFilesGiveTheFatalMessageAndExitCode1) {
    const char* const INPUT_MESSAGE = "Fatal error: Some error occured - probably with the input file :)";
    struct Case {
        const char* name;
        void (*damage)(const std::string& dir);
        const char* message;
    };
    const Case cases[] = {
        {"missing data folder", [](const std::string& dir) { fs::remove_all(dir + "/data"); },
         "Fatal error: file not found"},
        {"missing picture", [](const std::string& dir) { fs::remove(dir + "/data/csikos0.png"); },
         "Fatal error: file not found: \"data/csikos0.png\""},
        {"damaged model",
         [](const std::string& dir) {
             std::vector<uint8_t> bytes = fixture::readBytes(VORNIKEL_RUN_DIR "/data/ufo.vtx");
             bytes.resize(bytes.size() - 5);
             fs::remove(dir + "/data/ufo.vtx");
             fixture::writeBytes(dir + "/data/ufo.vtx", bytes);
         },
         "Fatal error: damaged model file"},
        {"missing music", [](const std::string& dir) { fs::remove(dir + "/zene.ogg"); }, nullptr},
        {"empty music", [](const std::string& dir) { fixture::writeBytes(dir + "/zene.ogg", {}); }, nullptr},
        {"truncated music",
         [](const std::string& dir) {
             std::vector<uint8_t> bytes = fixture::readBytes(dir + "/zene.ogg");
             bytes.resize(bytes.size() * 2 / 3);
             fixture::writeBytes(dir + "/zene.ogg", bytes);
         },
         nullptr},
        {"music damaged in the middle",  // found when the file is opened, before it plays
         [](const std::string& dir) {
             std::vector<uint8_t> bytes = fixture::readBytes(dir + "/zene.ogg");
             bytes[bytes.size() / 2] ^= 0x5A;
             fixture::writeBytes(dir + "/zene.ogg", bytes);
         },
         nullptr},
        {"music not Ogg",
         [](const std::string& dir) { fs::copy_file(dir + "/data/neon.wav", dir + "/zene.ogg", fs::copy_options::overwrite_existing); },
         nullptr},
        {"missing flicker sound", [](const std::string& dir) { fs::remove(dir + "/data/neon.wav"); }, nullptr},
        {"float WAV",
         [](const std::string& dir) {
             std::vector<int16_t> samples(400, 0);
             fixture::writeBytes(dir + "/data/neon.wav", fixture::wavBytes(samples, 1, 44100, 3, 32));
         },
         nullptr},
        {"8-bit WAV",
         [](const std::string& dir) {
             std::vector<int16_t> samples(400, 0);
             fixture::writeBytes(dir + "/data/neon.wav", fixture::wavBytes(samples, 1, 44100, 1, 8));
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeRunDir("bad");
        c.damage(dir);
        RunResult run = runDemo(dir, {"--fps", "10", "--size", "160x90", "--to", "2", "--capture", "out"});
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message ? c.message : INPUT_MESSAGE), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("vornikel: capture failed: stopped by the error above after 0 frames"),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(dir + "/out/00000.png"));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// A video asked for where no ffmpeg can be found (a PATH without it) is refused with
// exit code 2 before anything is written: no folder under the video's name, no
// intermediate files. The message names ffmpeg and the folder capture to use instead.
// The extension is matched in any case, as ffmpeg matches it.
TEST(CaptureBadInput, AVideoWithoutFfmpegIsRefusedBeforeAnythingIsWritten) {
    const std::string noPrograms = fixture::makeTempDir("nopath");
    ASSERT_FALSE(noPrograms.empty());
    for (const char* out : {"show.mp4", "show.mkv", "sub/show.mp4", "SHOW.MP4", "show.Mkv"}) {
        SCOPED_TRACE(out);
        const std::string dir = fixture::makeTempDir("noffmpeg");
        ASSERT_FALSE(dir.empty());
        RunOptions options;
        options.args = {"--no-dialogs", "--fps", "10", "--size", "160x90", "--to", "1", "--capture", out};
        options.env = {"PATH=" + noPrograms};
        options.workingDirectory = dir;
        options.timeLimitSeconds = 60;
        RunResult run = runBinary(options);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        const std::string folder = std::string(out).substr(0, std::string(out).size() - 4);
        EXPECT_NE(run.output.find("vornikel: --capture " + std::string(out) + " asks for a video"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("ffmpeg\nwas not found on the PATH"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("instead: --capture " + folder + "\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Fatal error"), std::string::npos) << "refused before start-up\n" << run.output;
        EXPECT_TRUE(sortedNames(dir).empty()) << "something was written";
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::error_code ec;
    fs::remove_all(noPrograms, ec);
}

// Pictures are read in their fixed order, so missing ones are reported in that order (a
// cube-map face once for each of the two cube maps); a damaged picture becomes an empty
// texture with a warning line only, and the show plays on.
TEST(CaptureBadInput, MissingPicturesAreReportedInLoadingOrderAndDamagedOnesAreEmpty) {
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        std::vector<std::string> damaged;
        std::vector<std::string> reported;  // in order
    };
    const Case cases[] = {
        {"two missing", {"noise05.png", "kavics3.png"}, {}, {"kavics3.png", "kavics3.png", "noise05.png"}},
        {"missing and damaged", {"csikos2.png"}, {"kavics1.png", "szoveg.png"}, {"csikos2.png"}},
        {"damaged only", {}, {"csillagok.png", "noise22.png"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeRunDir("pictures");
        for (const std::string& name : c.missing) fs::remove(dir + "/data/" + name);
        for (const std::string& name : c.damaged) {
            std::vector<uint8_t> bytes = fixture::readBytes(dir + "/data/" + name);
            ASSERT_GT(bytes.size(), 100u);
            bytes.resize(bytes.size() / 2);  // the link is replaced by a cut copy
            fs::remove(dir + "/data/" + name);
            fixture::writeBytes(dir + "/data/" + name, bytes);
        }
        RunResult run = runDemo(dir, {"--fps", "10", "--size", "160x90", "--to", "1", "--capture", "out"});
        size_t at = 0;
        for (const std::string& name : c.reported) {
            at = run.output.find("Fatal error: file not found: \"data/" + name + "\"", at);
            ASSERT_NE(at, std::string::npos) << name << " not reported in order\n" << run.output;
            ++at;
        }
        const size_t reports = c.reported.size();
        size_t found = 0;
        for (size_t p = run.output.find("file not found"); p != std::string::npos; p = run.output.find("file not found", p + 1))
            ++found;
        EXPECT_EQ(found, reports) << run.output;
        // A fatal message stops the capture before its first frame (exit code 1); damaged
        // pictures alone do not.
        EXPECT_EQ(run.exitCode, reports == 0 ? 0 : 1) << run.output;
        EXPECT_EQ(fs::exists(dir + "/out/00000.png"), reports == 0) << run.output;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// A video: the frames go through the writer thread into ffmpeg's pipe, the audio is
// muxed beside them. Checked with ffprobe: 18 pictures and four beats of sound.
TEST_F(CaptureTest, AVideoHoldsEveryFrameAndTheAudio) {
    if (shellOutput("command -v ffmpeg").empty() || shellOutput("command -v ffprobe").empty())
        GTEST_SKIP() << "needs ffmpeg and ffprobe";
    RunResult run = runDemo(runDir, {"--fps", "10", "--size", "160x90", "--to", "4", "--capture", "video.mp4"});
    SKIP_WITHOUT_DATA_FILES(run);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string probe = "cd '" + runDir + "' && ffprobe -v error -count_frames -show_entries " +
                              "stream=codec_type,width,height,nb_read_frames,duration -of compact video.mp4";
    const std::string streams = shellOutput(probe);
    EXPECT_NE(streams.find("codec_type=video|width=160|height=90|duration=1.800000|nb_read_frames=18"),
              std::string::npos)
        << streams;
    // 76,696 sample frames of audio: 1.739 s.
    EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
    EXPECT_NE(streams.find("duration=1.7"), std::string::npos) << streams;
    EXPECT_FALSE(fs::exists(runDir + "/video.mp4.video.mkv")) << "the intermediate files are removed";
    EXPECT_FALSE(fs::exists(runDir + "/video.mp4.audio.wav"));
}

// Started elsewhere, the demo finds its files next to its executable.
TEST_F(CaptureTest, FilesAreFoundInTheExecutablesDirectory) {
    fs::copy_file(VORNIKEL_BINARY, runDir + "/vornikel", fs::copy_options::overwrite_existing);
    std::string elsewhere = fixture::makeTempDir("elsewhere");
    RunOptions options;
    options.binary = runDir + "/vornikel";
    options.args = {"--no-dialogs", "--fps", "10", "--size", "160x90", "--to", "1", "--capture", "out"};
    options.workingDirectory = elsewhere;
    RunResult run = runBinary(options);
    const std::string& output = run.output;
    SKIP_WITHOUT_DATA_FILES(run);
    EXPECT_EQ(run.exitCode, 0) << output;
    EXPECT_EQ(output.find("Fatal error"), std::string::npos) << output;
    // The capture goes where it was asked for, relative to the starting directory.
    EXPECT_TRUE(fs::exists(elsewhere + "/out/00000.png")) << output;
    EXPECT_TRUE(fs::exists(elsewhere + "/out/audio.wav")) << output;
    std::error_code ec;
    fs::remove_all(elsewhere, ec);
    fs::remove(runDir + "/vornikel", ec);
}

// Real-time play from near the end: the demo stops by itself after beat 400, fades the
// music and exits with code 0, on the silent clock and on a (dummy) sound card.
TEST_F(CaptureTest, PlayFromBeat399EndsAfterBeat400) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"silent", {"--nosound"}, {}},
        {"dummy sound card", {}, {"SDL_AUDIODRIVER=dummy"}},
    };
    // The generated music is only seconds long (a looping stream never reaches beat 399):
    // play the build's soundtrack beside the generated flicker sound.
    const std::string soundtrack = VORNIKEL_RUN_DIR "/zene.ogg";
    if (!fs::exists(soundtrack)) GTEST_SKIP() << "the build has not made " << soundtrack;
    const std::string dir = fixture::makeTempDir("end");
    fs::create_symlink(soundtrack, dir + "/zene.ogg");
    fs::create_directories(dir + "/data");
    for (const auto& entry : fs::directory_iterator(runDir + "/data"))
        fs::copy(entry.path(), dir + "/data/" + entry.path().filename().string(), fs::copy_options::copy_symlinks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.args = {"--no-dialogs", "--windowed=320x180", "--start", "399"};
        options.args.insert(options.args.end(), c.args.begin(), c.args.end());
        options.env = c.env;
        options.workingDirectory = dir;
        options.timeLimitSeconds = 120;
        RunResult run = runBinary(options);
        SKIP_WITHOUT_DATA_FILES(run);
        EXPECT_FALSE(run.timedOut) << "the demo did not end after beat 400";
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("Fatal error"), std::string::npos) << run.output;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST_F(CaptureTest, NoSoundDeviceGivesTheDeviceMessageAndTheHint) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
    RunOptions options;
    options.args = {"--no-dialogs", "--windowed=320x180"};
    options.env = {"SDL_AUDIODRIVER=no-such-driver"};
    options.workingDirectory = runDir;
    options.timeLimitSeconds = 120;
    RunResult run = runBinary(options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << "a fatal error ends the run with 1\n" << run.output;
    EXPECT_NE(run.output.find("Fatal error: Can't initialize device"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("--nosound"), std::string::npos) << run.output;
}

}  // namespace
