/*
 * Reads the arguments from left to right into an Options record. Each must equal a known switch or
 * begin with --windowed=; the first that does neither, or gives a bad size, ends the parse with a
 * formatted message, and fields set before it keep their new values.
 */
#include "shell/options.h"

#include <cstdio>
#include <cstring>

namespace {
bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool parseSize(const char* text, int* width, int* height) {
    int w = 0, h = 0;
    char tail = 0;
    // The %c detects trailing text: "640x480" converts two items and passes, "640x480p" converts
    // three and "640" one, so both are refused.
    if (std::sscanf(text, "%dx%d%c", &w, &h, &tail) != 2) return false;
    if (w < 16 || h < 16 || w > 16384 || h > 16384) return false;
    *width = w;
    *height = h;
    return true;
}
}  // namespace

bool parseOptions(int argc, char** argv, Options* options, const char** error) {
    // Static because *error still points into it after the return; the next failing parse
    // overwrites the text.
    static char message[256];
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options->help = true;
        } else if (std::strcmp(arg, "--windowed") == 0) {
            options->windowed = true;
        } else if (startsWith(arg, "--windowed=")) {
            options->windowed = true;
            // 11 is the length of "--windowed=". The size fields change only when parseSize
            // accepts the whole text.
            if (!parseSize(arg + 11, &options->windowWidth, &options->windowHeight)) {
                std::snprintf(message, sizeof message, "bad window size '%s' (expected WxH)", arg + 11);
                *error = message;
                return false;
            }
        } else if (std::strcmp(arg, "--no-dialogs") == 0) {
            options->dialogs = false;
        } else {
            std::snprintf(message, sizeof message, "unknown option '%s'", arg);
            *error = message;
            return false;
        }
    }
    return true;
}

const char* usageText() {
    return "usage: vornikel [options]\n"
           "Plays the demo full screen: 400 beats of music and pictures, then exits.\n"
           "Escape ends it early.\n"
           "\n"
           "  --windowed[=WxH]  play in an ordinary window (default 1280x720)\n"
           "  --no-dialogs      report fatal errors on stderr only, never in a dialog\n"
           "  --help            show this text\n";
}
