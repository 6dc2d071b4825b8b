// A capture that stops before its last beat: stopped from outside (a signal), or unable
// to write. It keeps only whole frames, its audio.wav matches the frames kept, it says
// on stderr what happened, and its exit code is not 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../audio/audio_fixture.h"
#include "x_windows.h"
#include "png_picture.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// A run directory with the build's data files and a generated music of `seconds`.
std::string makeRunDir(const char* tag, int seconds) {
    std::string dir = fixture::makeTempDir(tag);
    linkBuildData(dir);
    EXPECT_TRUE(fixture::writeOgg(dir + "/zene.ogg", fixture::sineSamples(44100 * seconds, 2, 44100, 440.0), 2, 44100));
    return dir;
}

RunOptions captureOptions(const std::string& dir, const std::string& out, const char* toBeat, const char* size,
                          const char* fps = "10") {
    RunOptions options;
    options.args = {"--no-dialogs", "--fps", fps, "--size", size, "--to", toBeat, "--capture", out};
    options.workingDirectory = dir;
    options.timeLimitSeconds = 600;
    return options;
}

std::string frameName(size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%05zu.png", index);
    return name;
}

// Waits until `path` exists or the process has ended (a start-up failure).
bool waitForFile(const std::string& path, int pid, double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        if (fs::exists(path)) return true;
        if (kill(pid, 0) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The frame files in `folder`, which must be 00000.png up to some number without a gap.
size_t countFramesWithoutGap(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png") ++count;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = frameName(i);
        EXPECT_TRUE(fs::exists(folder + "/" + name)) << name << " is missing among " << count << " frames";
    }
    return count;
}

// Every frame file decodes to a whole picture of the size asked for.
void expectWholeFrames(const std::string& folder, size_t count, int width, int height) {
    for (size_t i = 0; i < count; ++i) {
        const std::string name = frameName(i);
        PngPicture picture;
        EXPECT_TRUE(readPngPicture(folder + "/" + name, &picture)) << name << " is not a whole PNG";
        EXPECT_EQ(picture.width, width) << name;
        EXPECT_EQ(picture.height, height) << name;
    }
}

#define SKIP_WITHOUT_DATA_FILES(run)                                                       \
    if ((run).output.find("Fatal error: file not found") != std::string::npos)            \
    GTEST_SKIP() << "the build's data files are missing:\n" << (run).output

// SIGTERM, SIGINT and closing the window while frames are written: the frames so far
// stay, the audio is cut to exactly their 4,410 sample frames each (10 frames a second),
// the header says so, stderr says what stopped it after how many frames, and the exit
// code is 128 + the signal (3 for the window).
TEST(CaptureStop, StoppedFromOutsideItKeepsTheFramesAndCutsTheAudioToThem) {
    struct Case {
        const char* name;
        bool (*stop)(int pid);
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"SIGTERM", [](int pid) { return kill(pid, SIGTERM) == 0; }, 143, "capture interrupted by SIGTERM after "},
        {"SIGINT", [](int pid) { return kill(pid, SIGINT) == 0; }, 130, "capture interrupted by SIGINT after "},
        {"window closed", [](int pid) { return askWindowsOfProcessToClose(pid) > 0; }, 3,
         "capture stopped by closing its window after "},
    };
    const std::string dir = makeRunDir("stop_outside", 30);  // 69 beats of music
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exitCode == 3 && (!haveDisplay() || askWindowsOfProcessToClose(0) < 0)) {
            std::printf("skipped closing the window: needs an X display (run under scripts/with_display.sh) and X11\n");
            continue;
        }
        const std::string out = dir + "/out";
        int pid = startBinary(captureOptions(dir, out, "60", "160x90"));
        // Stop it once a few frames are written, long before beat 60 (260 frames).
        bool started = waitForFile(out + "/00003.png", pid, 300);
        bool stopped = started && c.stop(pid);
        if (!stopped) kill(pid, SIGKILL);
        RunResult run = waitBinary(pid, 300);
        SKIP_WITHOUT_DATA_FILES(run);
        ASSERT_TRUE(started) << run.output;
        ASSERT_TRUE(stopped) << "could not ask it to stop";
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;

        size_t frames = countFramesWithoutGap(out);
        EXPECT_GE(frames, 4u);
        EXPECT_LT(frames, 260u) << "the capture ran to its end";
        expectWholeFrames(out, frames, 160, 90);
        EXPECT_TRUE(contains(run.output, c.message + std::to_string(frames) + " frames (last at beat "))
            << run.output;

        std::vector<uint8_t> wav = fixture::readBytes(out + "/audio.wav");
        ASSERT_GE(wav.size(), 44u);
        const uint32_t dataBytes = static_cast<uint32_t>(frames * 4410 * 4);
        EXPECT_EQ(wav.size(), 44u + dataBytes);
        EXPECT_EQ(le32(wav.data() + 4), 36u + dataBytes);
        EXPECT_EQ(le32(wav.data() + 40), dataBytes);
        std::error_code ec;
        fs::remove_all(out, ec);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A small file system of its own for the capture folder, so that it fills up; null
// (the test skips) where mounting needs rights the run does not have.
struct SmallDisk {
    std::string path;
    bool mounted = false;
    explicit SmallDisk(const std::string& at, const char* size) : path(at) {
        fs::create_directories(path);
        std::string options = std::string("size=") + size;
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) umount(path.c_str());
    }
};

// The frame file named in "capture failed: <folder>/NNNNN.png: <reason>", or "".
std::string failedFrame(const std::string& output, const std::string& folder) {
    size_t at = output.find("capture failed: " + folder + "/");
    if (at == std::string::npos) return "";
    at += std::strlen("capture failed: ") + folder.size() + 1;
    return output.substr(at, 9);
}

// Write errors name the file and the system's reason, leave no partial frame behind and
// exit with 1.
TEST(CaptureStop, WriteErrorsNameTheFileAndTheReasonAndLeaveNoPartialFrame) {
    const std::string dir = makeRunDir("stop_write", 3);  // 6.9 beats of music

    {
        SCOPED_TRACE("disk full while writing a frame");
        SmallDisk disk(dir + "/disk", "64k");
        if (!disk.mounted) {
            std::printf("skipped the full-disk case: mounting a small tmpfs needs root\n");
        } else {
            const std::string out = disk.path + "/out";
            fs::create_directories(out);
            // The audio goes elsewhere, so only the frames fill the disk.
            fs::create_symlink(dir + "/audio-elsewhere.wav", out + "/audio.wav");
            RunResult run = runBinary(captureOptions(dir, out, "6", "320x180"));
            SKIP_WITHOUT_DATA_FILES(run);
            EXPECT_EQ(run.exitCode, 1) << run.output;
            std::string frame = failedFrame(run.output, out);
            ASSERT_EQ(frame.size(), 9u) << run.output;
            EXPECT_TRUE(contains(run.output, out + "/" + frame + ": No space left on device")) << run.output;
            EXPECT_FALSE(fs::exists(out + "/" + frame)) << "the partial frame was left behind";
            size_t frames = countFramesWithoutGap(out);
            EXPECT_EQ(frame, frameName(frames)) << "no frame is kept after the failed one";
            expectWholeFrames(out, frames, 320, 180);
        }
    }
    {
        SCOPED_TRACE("disk full while writing the audio");
        const std::string out = dir + "/full-audio";
        fs::create_directories(out);
        fs::create_symlink("/dev/full", out + "/audio.wav");
        RunResult run = runBinary(captureOptions(dir, out, "6", "160x90"));
        SKIP_WITHOUT_DATA_FILES(run);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "capture failed: " + out + "/audio.wav: No space left on device"))
            << run.output;
        expectWholeFrames(out, countFramesWithoutGap(out), 160, 90);
    }
    {
        SCOPED_TRACE("folder removed during the capture");
        // The folder goes while the program is stopped (SIGSTOP, all its threads), so that
        // no frame is being written meanwhile, and long before its last frame: 1,000
        // frames a second make 2,609 frames of the 6 beats, and it is stopped once the
        // second is written.
        const std::string out = dir + "/removed";
        const std::string lastFrame = out + "/" + frameName(2608);
        int pid = startBinary(captureOptions(dir, out, "6", "160x90", "1000"));
        bool started = waitForFile(out + "/00001.png", pid, 300);
        bool frozen = started && pauseRun(pid);
        bool endReached = fs::exists(lastFrame);
        std::error_code ec;
        fs::remove_all(out, ec);
        const bool removed = !fs::exists(out);
        if (frozen) resumeRun(pid);
        RunResult run = waitBinary(pid, 300);
        SKIP_WITHOUT_DATA_FILES(run);
        ASSERT_TRUE(started) << run.output;
        ASSERT_TRUE(frozen) << "could not stop it";
        ASSERT_FALSE(endReached) << "it wrote its last frame before it could be stopped";
        ASSERT_TRUE(removed) << ec.message();
        EXPECT_EQ(run.exitCode, 1) << run.output;
        std::string frame = failedFrame(run.output, out);
        EXPECT_EQ(frame.size(), 9u) << run.output;
        EXPECT_TRUE(contains(run.output, out + "/" + frame + ": No such file or directory")) << run.output;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
