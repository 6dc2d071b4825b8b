// The Windows tests' entry point. Besides running the tests, the program doubles as the
// child of the pipe tests: "--copy-stdin-to FILE EXITCODE" copies its standard input to
// FILE byte for byte and exits with EXITCODE.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "windows_test_support.h"

namespace {
int copyStandardInput(const char* path, int exitCode) {
    _setmode(_fileno(stdin), _O_BINARY);
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return 100;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, out);
    std::fclose(out);
    return exitCode;
}
}  // namespace

std::string testProgramDirectory() {
    const char* directory = platform::executableDirectory();
    return directory ? directory : "";
}
std::string runDirectory() { return testProgramDirectory() + "run\\"; }
std::string referenceDirectory() { return testProgramDirectory() + "reference\\"; }

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::string makeTemporaryFolder(const char* prefix) {
    char base[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, base)) return "";
    for (unsigned i = GetCurrentProcessId();; ++i) {
        std::string folder = std::string(base) + prefix + std::to_string(i) + "\\";
        if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
    }
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--copy-stdin-to") == 0)
        return copyStandardInput(argv[2], std::atoi(argv[3]));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
