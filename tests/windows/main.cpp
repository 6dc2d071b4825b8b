// The Windows tests' entry point. Besides running the tests, the program doubles as the
// child of the pipe tests: "--copy-stdin-to FILE EXITCODE" copies its standard input to
// FILE byte for byte and exits with EXITCODE; and, copied as ffmpeg.exe, as a stand-in
// video encoder for the capture test (see fakeEncoder).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
long long fileSize(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return -1;
    std::fseek(file, 0, SEEK_END);
    long long size = std::ftell(file);
    std::fclose(file);
    return size;
}

// Named ffmpeg.exe: what the capture's two encoder runs hand over, written to the output
// file (the last argument). The first run ("-i -") gets raw frames on its standard input
// and writes "frames-bytes N"; the second (two "-i" files) writes "mux", the first input's
// text and the size of the second input.
int fakeEncoder(int argc, char** argv) {
    const char* output = argv[argc - 1];
    std::FILE* out = std::fopen(output, "wb");
    if (!out) return 101;
    std::vector<const char*> inputs;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-i") == 0) inputs.push_back(argv[i + 1]);
    if (inputs.size() == 1 && std::strcmp(inputs[0], "-") == 0) {
        _setmode(_fileno(stdin), _O_BINARY);
        char buffer[65536];
        long long total = 0;
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) total += static_cast<long long>(n);
        std::fprintf(out, "frames-bytes %lld\n", total);
    } else if (inputs.size() == 2) {
        std::vector<uint8_t> first = readWholeFile(inputs[0]);
        std::fprintf(out, "mux\n");
        std::fwrite(first.data(), 1, first.size(), out);
        std::fprintf(out, "audio-bytes %lld\n", fileSize(inputs[1]));
    } else {
        std::fclose(out);
        return 102;
    }
    return std::fclose(out) == 0 ? 0 : 103;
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
    const char* base = std::max(std::strrchr(argv[0], '\\'), std::strrchr(argv[0], '/'));
    base = base ? base + 1 : argv[0];
    if (_strnicmp(base, "ffmpeg", 6) == 0) return fakeEncoder(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--copy-stdin-to") == 0)
        return copyStandardInput(argv[2], std::atoi(argv[3]));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
