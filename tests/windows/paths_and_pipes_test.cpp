// The Win32 side of paths and other programs: the data folder's backslash, the
// executable's folder, command-line quoting as Windows programs parse it, and binary
// pipes through the command shell with their exit status.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/data_file.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "windows_test_support.h"

namespace {

std::wstring widen(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n) - 1);
    return wide;
}

TEST(WindowsPaths, DataFilesAreNamedWithTheBackslash) {
    EXPECT_STREQ(platform::dataDirectory(), "data\\");
    char path[DATA_PATH_CAPACITY];
    DataFilePath("neon.wav", path);
    EXPECT_STREQ(path, "data\\neon.wav");
}

TEST(WindowsPaths, ExecutableDirectoryHoldsTheRunningProgram) {
    const char* directory = platform::executableDirectory();
    ASSERT_NE(directory, nullptr);
    std::string folder = directory;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    char self[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    EXPECT_EQ(std::string(self).rfind(folder, 0), 0u) << self << " is not in " << folder;
    EXPECT_EQ(std::string(self).find('\\', folder.size()), std::string::npos);
}

// The demo reads its files relative to the working folder through "data\"; a file put
// there is read back whole, and a missing one gives an empty result.
TEST(WindowsPaths, DataFilesAreReadFromTheWorkingFoldersDataFolder) {
    std::string folder = makeTemporaryFolder("vornikel_paths");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(CreateDirectoryA((folder + "data").c_str(), nullptr));
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + (i >> 8)));
    bytes[10] = '\n';  // binary reads: no CR LF translation
    bytes[11] = 0x1a;  // nor an end at Ctrl-Z
    ASSERT_TRUE(writeWholeFile(folder + "data\\probe.bin", bytes));

    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    platform::setDialogsEnabled(false);
    DataFile file = ReadDataFile("probe.bin");
    DataFile missing = ReadDataFile("no_such_file.bin");
    SetCurrentDirectoryA(previous);

    ASSERT_NE(file.bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(file.bytes, file.bytes + file.size), bytes);
    EXPECT_EQ(missing.bytes, nullptr);
    FreeDataFile(file);
    // The missing file's message posted a quit request; take it back out.
    platform::Event event;
    while (platform::peekEvent(&event)) {}
}

// Every argument comes back unchanged from the parser all Windows programs use.
TEST(WindowsPipes, QuotedArgumentsParseBackUnchanged) {
    const std::vector<std::string> arguments = {
        "plain",
        "",
        "with space",
        "tab\there",
        "quote\"inside",
        "trailing backslash\\",
        "two trailing\\\\",
        "backslash before \\\"quote",
        "C:\\Program Files\\ffmpeg\\bin\\capture out.mp4",
        "shell & | < > ^ ( ) characters",
        "\\\\server\\share\\file name",
    };
    for (const std::string& argument : arguments) {
        std::string line = "program.exe " + platform::quoteArgument(argument) + " next";
        int count = 0;
        LPWSTR* parsed = CommandLineToArgvW(widen(line).c_str(), &count);
        ASSERT_NE(parsed, nullptr) << line;
        ASSERT_EQ(count, 3) << line;
        EXPECT_EQ(std::wstring(parsed[1]), widen(argument)) << line;
        EXPECT_EQ(std::wstring(parsed[2]), L"next") << line;
        LocalFree(parsed);
    }
}

TEST(WindowsPipes, ProgramsAreFoundOnThePath) {
    EXPECT_TRUE(platform::programOnPath("cmd"));
    EXPECT_FALSE(platform::programOnPath("vornikel-no-such-program"));
}

// Bytes go through the pipe unchanged (binary mode: no LF to CR LF, no end at Ctrl-Z),
// to a child whose path has a space, and the child's exit status decides closePipe.
TEST(WindowsPipes, BinaryPipeDeliversEveryByteAndReportsTheExitStatus) {
    std::string folder = makeTemporaryFolder("vornikel pipe ");
    ASSERT_FALSE(folder.empty());
    char self[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    std::string child = folder + "copy child.exe";
    ASSERT_TRUE(CopyFileA(self, child.c_str(), FALSE));

    std::vector<uint8_t> bytes;
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<uint8_t>((i * 131) ^ (i >> 9)));
    const char* special = "\n\r\n\x1a\r";
    bytes.insert(bytes.begin(), special, special + 5);

    struct Case { int exitCode; bool closeResult; };
    for (const Case& c : {Case{0, true}, Case{3, false}}) {
        std::string output = folder + "out " + std::to_string(c.exitCode) + ".bin";
        std::string command = platform::quoteArgument(child) + " --copy-stdin-to " +
                              platform::quoteArgument(output) + " " + std::to_string(c.exitCode);
        std::FILE* pipe = platform::openWritePipe(command.c_str());
        ASSERT_NE(pipe, nullptr) << command;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), pipe), bytes.size());
        EXPECT_EQ(platform::closePipe(pipe), c.closeResult) << command;
        EXPECT_EQ(readWholeFile(output), bytes) << command;
    }
}

}  // namespace
