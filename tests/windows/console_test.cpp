// The demo is a windowed (GUI-subsystem) program, so that a double-click opens no console
// window, while the test programs stay console programs. Started with its output sent to
// files, as a script or a shell redirection does, it still writes its help and its usage
// errors there and exits with the same codes.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/options.h"
#include "platform/process.h"
#include "windows_test_support.h"

namespace {

// The subsystem field of a 64-bit PE image's optional header, or -1 when the file is no
// such image.
int peSubsystem(const std::string& path) {
    std::vector<uint8_t> bytes = readWholeFile(path);
    IMAGE_DOS_HEADER dos;
    if (bytes.size() < sizeof dos) return -1;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return -1;
    IMAGE_NT_HEADERS64 nt;
    if (bytes.size() < static_cast<size_t>(dos.e_lfanew) + sizeof nt) return -1;
    std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return -1;
    return nt.OptionalHeader.Subsystem;
}

std::string ownProgram() {
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    return std::string(self, length);
}

TEST(WindowsConsole, DemoIsAWindowedProgramAndTheTestsAreConsolePrograms) {
    struct Case {
        std::string path;
        int subsystem;
    };
    const Case cases[] = {
        {runDirectory() + "vornikel.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI},
        {ownProgram(), IMAGE_SUBSYSTEM_WINDOWS_CUI},
    };
    for (const Case& c : cases) EXPECT_EQ(peSubsystem(c.path), c.subsystem) << c.path;
}

HANDLE inheritableFile(const std::string& path) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the demo with its standard output and error sent to files of a fresh folder.
ProgramRun runWithOutputInFiles(const std::string& arguments) {
    ProgramRun run;
    std::string folder = makeTemporaryFolder("vornikel console ");
    if (folder.empty()) return run;
    std::string outPath = folder + "out.txt", errPath = folder + "err.txt";
    HANDLE out = inheritableFile(outPath), err = inheritableFile(errPath);
    std::string program = runDirectory() + "vornikel.exe";
    std::string line = platform::quoteArgument(program) + " " + arguments;
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
        CreateProcessA(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       runDirectory().c_str(), &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            run.exitCode = static_cast<int>(code);
        } else {
            TerminateProcess(process.hProcess, 99);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    std::vector<uint8_t> outBytes = readWholeFile(outPath), errBytes = readWholeFile(errPath);
    run.out.assign(outBytes.begin(), outBytes.end());
    run.err.assign(errBytes.begin(), errBytes.end());
    DeleteFileA(outPath.c_str());
    DeleteFileA(errPath.c_str());
    RemoveDirectoryA(folder.c_str());
    return run;
}

// The C runtime writes text streams with CR LF line ends.
std::string withoutCarriageReturns(const std::string& text) {
    std::string plain;
    for (char c : text)
        if (c != '\r') plain += c;
    return plain;
}

TEST(WindowsConsole, RedirectedOutputReachesItsFilesWhole) {
    struct Case {
        const char* arguments;
        int exitCode;
        std::string out, err;
    };
    const Case cases[] = {
        {"--help", 0, usageText(), ""},
        {"--bogus", 2, "", std::string("vornikel: unknown option '--bogus'\n\n") + usageText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ProgramRun run = runWithOutputInFiles(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(withoutCarriageReturns(run.out), c.out);
        EXPECT_EQ(withoutCarriageReturns(run.err), c.err);
    }
}

}  // namespace
