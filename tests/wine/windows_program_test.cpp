// The Windows program under Wine against the Linux program on the same machine: the same
// help text, the same fatal errors and exit codes for missing files, and captures of every
// scene that match within a stated tolerance. Run by scripts/windows_test.sh, which builds
// both programs, prepares the Wine prefix and sets VORNIKEL_WINDOWS_RUN_DIR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../e2e/png_picture.h"
#include "../e2e/scene_list.h"
#include "app/options.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Wine starts in a few seconds; a short capture takes a few more.
constexpr double TIME_LIMIT_SECONDS = 180.0;

// Fails the test when the script did not say where the Windows build is: these tests
// never pass without running it.
class WindowsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(windowsRunDirectory().empty())
            << "VORNIKEL_WINDOWS_RUN_DIR is not set: run these tests through scripts/windows_test.sh";
        ASSERT_TRUE(fs::exists(windowsRunDirectory() + "/vornikel.exe"))
            << windowsRunDirectory() << "/vornikel.exe is missing: run scripts/build_windows.sh";
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (scripts/windows_test.sh starts Xvfb)";
        scratch = makeScratchFolder("test");
        ASSERT_FALSE(scratch.empty());
    }
    void TearDown() override {
        std::error_code ec;
        if (!scratch.empty()) fs::remove_all(scratch, ec);
    }
    std::string scratch;
};

std::vector<std::string> folderNames(const std::string& dir);

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The lines of stderr that report a failure to the user (the program's own lines and the
// fatal error), with the data folder's separator written the Linux way.
std::vector<std::string> errorReport(const std::string& err, char separator) {
    std::vector<std::string> report;
    for (std::string line : lines(err)) {
        if (!startsWith(line, "Fatal error") && !startsWith(line, "vornikel:")) continue;
        std::replace(line.begin(), line.end(), separator, '/');
        report.push_back(line);
    }
    return report;
}

// Each program's help is its own system's text: the Windows one writes data\, names
// ffmpeg.exe, leaves out Xvfb and gives the Windows meaning of the exit codes. Both print
// the same version.
TEST_F(WindowsProgram, HelpFitsItsSystemAndTheVersionIsTheLinuxPrograms) {
    struct Case {
        const char* option;
        std::string linuxOut, windowsOut;
    };
    const Case cases[] = {
        {"--help", usageText(platform::HostSystem::Posix), usageText(platform::HostSystem::Windows)},
        {"--version", std::string("vornikel ") + VORNIKEL_VERSION + "\n", std::string("vornikel ") + VORNIKEL_VERSION + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ProgramRun onLinux = runProgram(linuxCommand({c.option}), scratch, TIME_LIMIT_SECONDS);
        ProgramRun onWindows = runProgram(windowsCommand({c.option}), scratch, TIME_LIMIT_SECONDS);
        EXPECT_EQ(onLinux.exitCode, 0) << onLinux.err;
        EXPECT_EQ(onWindows.exitCode, 0) << onWindows.err;
        EXPECT_EQ(onLinux.out, c.linuxOut);
        EXPECT_EQ(onWindows.out, c.windowsOut);
    }
}

// A video capture where ffmpeg cannot be found is refused by both programs alike, with
// exit code 2, before anything is written (Wine's PATH holds no ffmpeg.exe; the Linux
// program gets a PATH without ffmpeg).
TEST_F(WindowsProgram, AVideoWithoutFfmpegIsRefusedAsOnLinux) {
    const std::vector<std::string> args = {"--no-dialogs", "--fps", "10", "--size", "160x90", "--to", "1",
                                           "--capture", "show.mp4"};
    std::vector<std::string> linuxArgs = {"env", "PATH=" + scratch + "/no-programs"};
    for (const std::string& word : linuxCommand(args)) linuxArgs.push_back(word);
    ProgramRun onLinux = runProgram(linuxArgs, scratch, TIME_LIMIT_SECONDS);
    ProgramRun onWindows = runProgram(windowsCommand(args), scratch, TIME_LIMIT_SECONDS);
    ASSERT_EQ(onLinux.exitCode, 2) << onLinux.err;
    ASSERT_NE(onLinux.err.find("ffmpeg"), std::string::npos) << onLinux.err;
    EXPECT_EQ(onWindows.exitCode, 2) << onWindows.err;
    EXPECT_EQ(onWindows.err, onLinux.err);
    EXPECT_TRUE(folderNames(scratch).empty()) << "something was written";
}

// Copies a run folder (program, music, data files) into `to`, leaving out `missing`.
void copyRunFolderWithout(const std::string& from, const std::string& to, const std::string& missing) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive);
    fs::remove(fs::path(to) / missing);
    // A capture a developer left in the run folder is not part of it.
    for (const auto& entry : fs::directory_iterator(to))
        if (entry.is_directory() && entry.path().filename() != "data") fs::remove_all(entry.path());
}

TEST_F(WindowsProgram, AMissingFileGivesTheLinuxProgramsFatalErrorAndExitCode) {
    const std::vector<std::string> realTime = {"--no-dialogs", "--nosound", "--windowed=320x200", "--to", "2"};
    // With the dialog asked for: the stand-in prints it instead of waiting for OK.
    const std::vector<std::string> realTimeWithDialog = {"--nosound", "--windowed=320x200", "--to", "2"};
    setenv("VORNIKEL_DIALOG_STANDIN", "1", 1);  // both programs inherit it (Wine passes it on)
    const std::vector<std::string> capture = {"--no-dialogs", "--fps", "10", "--size", "160x90",
                                              "--from", "10", "--to", "10.5", "--capture", "out"};
    struct Case {
        const char* missing;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"zene.ogg", realTime},
        {"data/neon.wav", realTime},
        {"data/precalc.png", realTime},
        {"data/kavics3.png", realTimeWithDialog},
        {"data/ufo.vtx", capture},
        {"data/szoveg.png", capture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        const std::string linuxDir = scratch + "/linux", windowsDir = scratch + "/windows";
        copyRunFolderWithout(linuxRunDirectory(), linuxDir, c.missing);
        copyRunFolderWithout(windowsRunDirectory(), windowsDir, c.missing);

        std::vector<std::string> linuxArgs = {linuxDir + "/vornikel"};
        linuxArgs.insert(linuxArgs.end(), c.args.begin(), c.args.end());
        ProgramRun onLinux = runProgram(linuxArgs, linuxDir, TIME_LIMIT_SECONDS);
        std::vector<std::string> windowsArgs = windowsCommand(c.args);
        windowsArgs[1] = windowsDir + "/vornikel.exe";
        ProgramRun onWindows = runProgram(windowsArgs, windowsDir, TIME_LIMIT_SECONDS);

        std::vector<std::string> expected = errorReport(onLinux.err, '/');
        ASSERT_FALSE(onLinux.timedOut);
        // A run that reported a fatal error ends with 1, in real-time play as in a capture.
        EXPECT_EQ(onLinux.exitCode, 1) << onLinux.err;
        // The Linux program's report is the reference; it must name the missing file.
        ASSERT_FALSE(expected.empty()) << onLinux.err;
        ASSERT_NE(onLinux.err.find(fs::path(c.missing).filename().string()), std::string::npos) << onLinux.err;
        EXPECT_FALSE(onWindows.timedOut);
        EXPECT_EQ(onWindows.exitCode, onLinux.exitCode) << onWindows.err;
        EXPECT_EQ(errorReport(onWindows.err, '\\'), expected) << onWindows.err;
        // The separator on Windows is the backslash in every path the program prints.
        if (startsWith(c.missing, "data/")) {
            EXPECT_EQ(onWindows.err.find(c.missing), std::string::npos) << onWindows.err;
        }
        EXPECT_TRUE(onWindows.out.empty()) << onWindows.out;
        fs::remove_all(linuxDir);
        fs::remove_all(windowsDir);
    }
    unsetenv("VORNIKEL_DIALOG_STANDIN");
}

// ---- Captures of every scene ----

std::vector<std::string> folderNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 16-bit samples of a capture's audio.wav (empty when it is not one).
std::vector<int16_t> wavSamples(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE")
        return {};
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id(bytes.begin() + at, bytes.begin() + at + 4);
        size_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | size_t(bytes[at + 7]) << 24;
        at += 8;
        if (id == "data") {
            size = std::min(size, bytes.size() - at);
            std::vector<int16_t> samples(size / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = int16_t(bytes[at + 2 * i] | bytes[at + 2 * i + 1] << 8);
            return samples;
        }
        at += size + (size & 1);
    }
    return {};
}

// How far the Windows program's captures may stray from the Linux program's. Both draw
// through the same Mesa rasterizer (Wine hands OpenGL to the host's driver), but the
// scenes' geometry goes through each platform's C library: sin, cos, pow and sqrt of the
// MinGW runtime round some results differently from glibc, which moves a vertex or a
// colour by a last bit and now and then flips a rounded channel. Measured over every
// scene's frames at 320x180: at most 1 level in one channel, on under 0.1% of the
// pixels. The limits leave a margin of four times that, and still catch a wrong
// texture, a missing object, a swapped channel or a frame of another beat, each of
// which changes far more pixels by far more.
constexpr int MAX_CHANNEL_DIFFERENCE = 4;
constexpr double MAX_DIFFERING_SHARE = 0.004;
// The music is decoded by stb_vorbis on Windows and libvorbisfile on Linux: their
// samples differ by at most 1 (the Windows unit tests check that), and so does the mix.
// The limit doubles it for the mixer's rounding after the volume scale.
constexpr int MAX_SAMPLE_DIFFERENCE = 2;

struct FrameDifference {
    int maxChannel = 0;          // largest difference of one colour channel, 0-255
    double differingShare = 0;   // share of pixels that differ at all
};

FrameDifference compareFrames(const PngPicture& a, const PngPicture& b) {
    FrameDifference d;
    size_t differing = 0, pixels = size_t(a.width) * a.height;
    for (size_t p = 0; p < pixels; ++p) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.rgb[3 * p + c]) - int(b.rgb[3 * p + c])));
        d.maxChannel = std::max(d.maxChannel, worst);
        if (worst > 0) ++differing;
    }
    d.differingShare = pixels ? double(differing) / double(pixels) : 0.0;
    return d;
}

// The number of distinct colours up to a few: a frame with one colour shows nothing that
// a comparison could catch.
size_t distinctColours(const PngPicture& picture, size_t enough) {
    std::vector<uint32_t> seen;
    for (size_t p = 0; p + 2 < picture.rgb.size() && seen.size() < enough; p += 3) {
        uint32_t colour = picture.rgb[p] << 16 | picture.rgb[p + 1] << 8 | picture.rgb[p + 2];
        if (std::find(seen.begin(), seen.end(), colour) == seen.end()) seen.push_back(colour);
    }
    return seen.size();
}

TEST_F(WindowsProgram, CapturesOfEverySceneMatchTheLinuxCaptures) {
    // Each part of the show, as the Linux program lists them: two frames from its still.
    ProgramRun listing = runProgram(linuxCommand({"--list-scenes"}), scratch, TIME_LIMIT_SECONDS);
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    std::vector<ListedPart> parts;
    std::string listError;
    ASSERT_TRUE(parseSceneList(listing.out, &parts, &listError)) << listError;
    for (const ListedPart& part : parts) {
        char beatText[32];
        std::snprintf(beatText, sizeof beatText, "%g", part.still);
        const char* const beat = beatText;
        SCOPED_TRACE("part '" + part.name + "', beat " + std::string(beatText));
        const std::string to = std::to_string(part.still + 0.25);
        const std::vector<std::string> args = {"--no-dialogs", "--fps", "10", "--size", "320x180",
                                               "--from", beat, "--to", to, "--capture"};
        std::vector<std::string> linuxArgs = linuxCommand(args), windowsArgs = windowsCommand(args);
        linuxArgs.push_back("linux");
        windowsArgs.push_back("windows");
        ProgramRun onLinux = runProgram(linuxArgs, scratch, TIME_LIMIT_SECONDS);
        ASSERT_EQ(onLinux.exitCode, 0) << onLinux.err;
        ProgramRun onWindows = runProgram(windowsArgs, scratch, TIME_LIMIT_SECONDS);
        ASSERT_EQ(onWindows.exitCode, 0) << onWindows.err;
        EXPECT_EQ(errorReport(onWindows.err, '\\'), errorReport(onLinux.err, '/'));

        std::vector<std::string> names = folderNames(scratch + "/linux");
        ASSERT_EQ(names.size(), 3u) << "two frames and audio.wav";
        ASSERT_EQ(folderNames(scratch + "/windows"), names);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::string a = scratch + "/linux/" + name, b = scratch + "/windows/" + name;
            if (name == "audio.wav") {
                std::vector<int16_t> x = wavSamples(a), y = wavSamples(b);
                ASSERT_FALSE(x.empty());
                ASSERT_EQ(y.size(), x.size());
                int worst = 0, loudest = 0;
                size_t differing = 0;
                for (size_t i = 0; i < x.size(); ++i) {
                    int difference = std::abs(int(x[i]) - int(y[i]));
                    worst = std::max(worst, difference);
                    differing += difference != 0;
                    loudest = std::max(loudest, std::abs(int(x[i])));
                }
                std::printf("beat %s audio: %zu samples, %zu differ, by at most %d\n", beat, x.size(), differing,
                            worst);
                EXPECT_GT(loudest, 100) << "the Linux capture is silent";
                EXPECT_LE(worst, MAX_SAMPLE_DIFFERENCE);
                continue;
            }
            PngPicture pa, pb;
            ASSERT_TRUE(readPngPicture(a, &pa));
            ASSERT_TRUE(readPngPicture(b, &pb));
            ASSERT_EQ(pb.width, pa.width);
            ASSERT_EQ(pb.height, pa.height);
            FrameDifference d = compareFrames(pa, pb);
            std::printf("beat %s %s: %.3f%% of the pixels differ, by at most %d\n", beat, name.c_str(),
                        100.0 * d.differingShare, d.maxChannel);
            EXPECT_GE(distinctColours(pa, 16), 16u) << "the Linux frame is nearly uniform";
            EXPECT_LE(d.maxChannel, MAX_CHANNEL_DIFFERENCE);
            EXPECT_LE(d.differingShare, MAX_DIFFERING_SHARE);
        }
        fs::remove_all(scratch + "/linux");
        fs::remove_all(scratch + "/windows");
    }
}

}  // namespace
