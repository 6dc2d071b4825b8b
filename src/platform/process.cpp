// programOnPath's answers, kept once per program and process for every backend.
#include <map>
#include <mutex>
#include <string>

#include "platform/backend.h"
#include "platform/process.h"

namespace platform {

bool programOnPath(const char* program) {
    static std::mutex lock;
    static std::map<std::string, bool> known;
    std::lock_guard<std::mutex> hold(lock);
    auto found = known.find(program);
    if (found != known.end()) return found->second;
    const bool installed = findProgram(program);
    known[program] = installed;
    return installed;
}

}  // namespace platform
