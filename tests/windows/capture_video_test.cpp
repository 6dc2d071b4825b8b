// Capture to a video file on Windows: the real program, with a stand-in ffmpeg.exe (this
// test program under that name) first on the PATH. The frames reach the encoder through
// the binary pipe whole, the mux run gets the audio file, the quoting survives paths with
// spaces, and the sizes agree with a capture of the same beats to PNG frames.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "windows_test_support.h"

namespace {

// Runs the program with `arguments` in the run folder; its exit code, or -1.
int runProgram(const std::string& arguments) {
    std::string program = runDirectory() + "vornikel.exe";
    std::string line = platform::quoteArgument(program) + " " + arguments;
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        runDirectory().c_str(), &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, 300000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

long long countPngFrames(const std::string& folder) {
    long long frames = 0;
    for (;; ++frames) {
        char name[16];
        std::snprintf(name, sizeof name, "%05lld.png", frames);
        if (GetFileAttributesA((folder + name).c_str()) == INVALID_FILE_ATTRIBUTES) return frames;
    }
}

TEST(WindowsCapture, VideoGoesThroughTheEncoderOnThePath) {
    std::string folder = makeTemporaryFolder("vornikel capture ");
    ASSERT_FALSE(folder.empty());
    std::string encoderFolder = folder + "encoder dir\\";
    ASSERT_TRUE(CreateDirectoryA(encoderFolder.c_str(), nullptr));
    char self[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    ASSERT_TRUE(CopyFileA(self, (encoderFolder + "ffmpeg.exe").c_str(), FALSE));

    const int width = 96, height = 64;
    const std::string range = " --size 96x64 --from 20 --to 21.5";
    std::string frames = folder + "png frames\\";
    ASSERT_EQ(runProgram("--capture " + platform::quoteArgument(frames) + range), 0);
    long long pngFrames = countPngFrames(frames);
    ASSERT_GT(pngFrames, 10);
    std::vector<uint8_t> audio = readWholeFile(frames + "audio.wav");
    ASSERT_GT(audio.size(), 44u);

    char oldPath[32767];
    DWORD oldLength = GetEnvironmentVariableA("PATH", oldPath, sizeof oldPath);
    std::string path = encoderFolder + ";" + std::string(oldPath, oldLength);
    ASSERT_TRUE(SetEnvironmentVariableA("PATH", path.c_str()));
    std::string video = folder + "the video.mp4";
    int code = runProgram("--capture " + platform::quoteArgument(video) + range);
    SetEnvironmentVariableA("PATH", std::string(oldPath, oldLength).c_str());
    ASSERT_EQ(code, 0);

    std::vector<uint8_t> written = readWholeFile(video);
    std::string text(written.begin(), written.end());
    long long frameBytes = -1, audioBytes = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "mux\nframes-bytes %lld\naudio-bytes %lld", &frameBytes, &audioBytes), 2)
        << text;
    EXPECT_EQ(frameBytes, pngFrames * width * height * 3);
    EXPECT_EQ(audioBytes, static_cast<long long>(audio.size()));
    // The intermediate files are gone.
    EXPECT_EQ(GetFileAttributesA((video + ".video.mkv").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((video + ".audio.wav").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
