// A capture split over processes: the program started once per range of frames through
// the platform's command shell, all at once, then waited for; their audio joined.
#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "platform/process.h"

// Returns 0 only when each part and the join succeeded. Each process gets the given arguments plus
// --part with its first and last frame, both included.
int runCaptureParts(const std::string& program, const std::vector<std::string>& arguments, const char* folder,
                    uint64_t total, int jobs) {
    std::string command = platform::quoteArgument(program);
    for (const std::string& argument : arguments) command += " " + platform::quoteArgument(argument);
    std::vector<uint64_t> firsts;
    std::vector<std::FILE*> parts;
    for (int k = 0; k < jobs; ++k) {
        // Neighbouring parts share the same rounded bound, so no frame is left out or drawn twice:
        // 10 frames over 3 jobs give 0-2, 3-5 and 6-9.
        const uint64_t first = total * k / jobs, last = total * (k + 1) / jobs - 1;
        firsts.push_back(first);
        const std::string part = command + " --part " + std::to_string(first) + "," + std::to_string(last);
        parts.push_back(platform::openWritePipe(part.c_str()));
    }
    bool ok = true;
    for (int k = 0; k < jobs; ++k) {
        // The loop goes on after a failure, so that the other processes are waited for too; a null
        // pipe counts as a failed part.
        const bool partOk = parts[k] && platform::closePipe(parts[k]);
        if (!partOk)
            std::fprintf(stderr, "vornikel: the capture's part from frame %llu failed\n",
                         static_cast<unsigned long long>(firsts[k]));
        ok = ok && partOk;
    }
    if (!ok) return 1;
    const char* error = nullptr;
    if (!joinCaptureAudio(folder, firsts.data(), jobs, &error)) {
        std::fprintf(stderr, "vornikel: capture failed: %s\n", error);
        return 1;
    }
    return 0;
}
