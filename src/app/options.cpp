#include "app/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool parseSize(const char* text, int* width, int* height) {
    int w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(text, "%dx%d%c", &w, &h, &tail) != 2) return false;
    if (w < 16 || h < 16 || w > 16384 || h > 16384) return false;
    *width = w;
    *height = h;
    return true;
}

// A beat of the show: from 0 to its last beat, 400. Later beats would only wrap the music.
bool parseBeat(const char* text, float* beat) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 400.0) return false;
    *beat = static_cast<float>(value);
    return true;
}

// N or N/D frames per second, each part a positive integer.
bool parseRate(const char* text, int* numerator, int* denominator) {
    int n = 0, d = 1;
    char tail = 0;
    int fields = std::sscanf(text, "%d/%d%c", &n, &d, &tail);
    if (fields == 1) {
        if (std::sscanf(text, "%d%c", &n, &tail) != 1) return false;
        d = 1;
    } else if (fields != 2) {
        return false;
    }
    if (n < 1 || d < 1 || n > 1000000 || d > 1000000 || static_cast<double>(n) / d > 1000.0) return false;
    *numerator = n;
    *denominator = d;
    return true;
}
}  // namespace

bool parseOptions(int argc, char** argv, Options* options, const char** error) {
    static char message[256];
    auto fail = [&](const char* what, const char* value) {
        std::snprintf(message, sizeof message, "%s '%s'", what, value);
        *error = message;
        return false;
    };
    auto failBeat = [&](const char* what, const char* value) {
        std::snprintf(message, sizeof message, "%s '%s' (the show's beats run from 0 to 400)", what, value);
        *error = message;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Options with a value take it as the next argument or after '='.
        const char* value = nullptr;
        auto takesValue = [&](const char* name) {
            size_t length = std::strlen(name);
            if (std::strcmp(arg, name) == 0) {
                value = i + 1 < argc ? argv[++i] : "";
                return true;
            }
            if (std::strncmp(arg, name, length) == 0 && arg[length] == '=') {
                value = arg + length + 1;
                return true;
            }
            return false;
        };
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options->help = true;
        } else if (std::strcmp(arg, "--windowed") == 0) {
            options->windowed = true;
        } else if (startsWith(arg, "--windowed=")) {
            options->windowed = true;
            if (!parseSize(arg + 11, &options->windowWidth, &options->windowHeight))
                return fail("bad window size (expected WxH)", arg + 11);
        } else if (std::strcmp(arg, "--no-dialogs") == 0) {
            options->dialogs = false;
        } else if (std::strcmp(arg, "--nosound") == 0) {
            options->noSound = true;
        } else if (std::strcmp(arg, "--show-hull") == 0) {
            options->showHull = true;
        } else if (std::strcmp(arg, "--no-vsync") == 0) {
            options->vsync = false;
        } else if (std::strcmp(arg, "--timings") == 0) {
            options->timings = true;
        } else if (takesValue("--start")) {
            if (!parseBeat(value, &options->startBeat)) return failBeat("bad start beat", value);
            options->hasStart = true;
        } else if (takesValue("--capture")) {
            if (value[0] == '\0') return fail("missing capture output", value);
            options->captureOut = value;
        } else if (takesValue("--fps")) {
            if (!parseRate(value, &options->fpsNumerator, &options->fpsDenominator))
                return fail("bad frame rate (expected N or N/D)", value);
        } else if (takesValue("--size")) {
            if (!parseSize(value, &options->captureWidth, &options->captureHeight))
                return fail("bad capture size (expected WxH)", value);
        } else if (takesValue("--from")) {
            if (!parseBeat(value, &options->fromBeat)) return failBeat("bad --from beat", value);
        } else if (takesValue("--to")) {
            if (!parseBeat(value, &options->toBeat)) return failBeat("bad --to beat", value);
        } else {
            return fail("unknown option", arg);
        }
    }
    if (options->captureOut && options->toBeat < options->fromBeat) {
        *error = "--to must not be below --from";
        return false;
    }
    return true;
}

const char* usageText() {
    return "usage: vornikel [options]\n"
           "Plays the demo full screen: 400 beats of music and pictures, then exits.\n"
           "Escape ends it early. zene.ogg and data/ are looked for in the working\n"
           "directory, then in the executable's directory.\n"
           "\n"
           "  --windowed[=WxH]  play in an ordinary window (default 1280x720)\n"
           "  --no-dialogs      report fatal errors on stderr only, never in a dialog\n"
           "  --nosound         play without sound, on a clock that runs in real time\n"
           "                    (for machines without an audio device)\n"
           "  --start BEAT      start playback at BEAT, 0 to 400 (the music is seeked there;\n"
           "                    a capture starts at --from instead)\n"
           "  --show-hull       in the saucer's scene (beats 144-176), show the saucer built\n"
           "                    at start-up from primitives instead of the model file\n"
           "  --no-vsync        draw as fast as possible instead of once per refresh of the\n"
           "                    display (for measuring frame rates)\n"
           "  --to BEAT         end real-time play after BEAT (default 400)\n"
           "  --timings         at exit, print on stderr when each start-up step ended,\n"
           "                    the swap interval asked for, the peak memory used and the\n"
           "                    frames per second of real-time play\n"
           "  --help            show this text\n"
           "\n"
           "Recording (no sound card and no visible window needed; runs under Xvfb):\n"
           "  --capture OUT     render offline and write every frame. OUT is a folder that\n"
           "                    receives 00000.png, 00001.png, ... (frames of an earlier\n"
           "                    capture there are removed) and audio.wav (the music\n"
           "                    mixed with the flicker sound); when OUT ends in .mp4\n"
           "                    or .mkv and ffmpeg is installed, a video file is written\n"
           "                    instead (sizes rounded down to even numbers).\n"
           "                    The music clock advances exactly 44100/fps sample frames\n"
           "                    per frame, so two runs give identical files.\n"
           "  --fps N[/D]       frames per second of the capture (default 30)\n"
           "  --size WxH        picture size of the capture (default 1280x720)\n"
           "  --from BEAT       start the clock at BEAT (default 0). Scenes that build up\n"
           "                    state over time (blob rings, particles) then start from\n"
           "                    scratch, so later scenes look different from a run that\n"
           "                    started at beat 0.\n"
           "  --to BEAT         stop after the last frame at or before BEAT (default 400);\n"
           "                    audio.wav holds exactly the music from --from to --to.\n"
           "Exit codes of a capture: 0 done, 1 failed (the cause on stderr), 3 window\n"
           "closed, 128 + signal when stopped by a signal; a capture stopped early keeps\n"
           "its whole frames and audio.wav cut to them.\n";
}
