/*
 * Turns the command line into an Options structure and builds the help and version texts.
 * parseOptions walks the arguments once, hands sizes, beats and frame rates to small parsers, and
 * stops at the first bad argument. Rules that span several options are checked after the walk,
 * since options may come in any order. Defaults come from the structure itself, so an option not
 * given leaves its field alone. The help is assembled separately for Windows and POSIX, and both
 * texts are kept for the life of the program.
 */
#include "app/options.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool parseSize(const char* text, int* width, int* height) {
    int w = 0, h = 0;
    char tail = 0;
    // The extra %c catches trailing text: "640x480" converts two fields and passes, "640x480p"
    // converts three and "640" only one, so both are refused.
    if (std::sscanf(text, "%dx%d%c", &w, &h, &tail) != 2) return false;
    // Both sides must lie in 16 to 16384. The outputs are written only after this check, so a
    // refused size leaves the caller's defaults in place.
    if (w < 16 || h < 16 || w > 16384 || h > 16384) return false;
    *width = w;
    *height = h;
    return true;
}

// A beat of the show: from 0 to its last beat, 400. Later beats would only wrap the music.
bool parseBeat(const char* text, float* beat) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // An end equal to the start means no number was read, as with an empty value; a character left
    // at the end means trailing text. isfinite is needed for "nan", which would slip through both
    // range comparisons. The range is tested on the double because narrowing first would round
    // 400.00001 to 400 and let it in.
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 400.0) return false;
    *beat = static_cast<float>(value);
    return true;
}

// A video file name as the capture takes it: .mp4 or .mkv, in any case.
bool namesVideo(const char* out) {
    const size_t length = std::strlen(out);
    // Without this check, length - 4 would wrap around for a shorter name, since size_t is
    // unsigned.
    if (length < 4) return false;
    // Zero-filled with one byte more than the four copied, so the suffix is already terminated for
    // strcmp.
    char suffix[5] = {};
    // tolower is undefined for negative values other than EOF, so a plain char from a non-ASCII
    // name has to pass through unsigned char first.
    for (int i = 0; i < 4; ++i) suffix[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[length - 4 + i])));
    return std::strcmp(suffix, ".mp4") == 0 || std::strcmp(suffix, ".mkv") == 0;
}

// N or N/D frames per second, each part a positive integer.
bool parseRate(const char* text, int* numerator, int* denominator) {
    // The denominator starts at 1, so a plain "30" means 30/1.
    int n = 0, d = 1;
    char tail = 0;
    int fields = std::sscanf(text, "%d/%d%c", &n, &d, &tail);
    if (fields == 1) {
        // One field can mean "30" but also "30x" or "30/", because the first scan just stops at
        // the mismatch. This second scan accepts only the bare number: the other two also fill the
        // tail and count as two.
        if (std::sscanf(text, "%d%c", &n, &tail) != 1) return false;
        d = 1;
    } else if (fields != 2) {
        return false;
    }
    // The division is done in double so that the limit of 1000 frames per second applies to the
    // real ratio: 30000/1001 is about 29.97 and passes, 2001/2 is 1000.5 and fails, where integer
    // division would give 1000.
    if (n < 1 || d < 1 || n > 1000000 || d > 1000000 || static_cast<double>(n) / d > 1000.0) return false;
    *numerator = n;
    *denominator = d;
    return true;
}
}  // namespace

// On failure, fields set by earlier arguments keep their new values, so the caller should not use
// *options after a false return. When an option is repeated, the later one overwrites the earlier.
// --help and --version only set flags; a bad argument after them still makes the parse fail.
bool parseOptions(int argc, char** argv, Options* options, const char** error) {
    // Static because *error points into it after the return. The next failing parse overwrites the
    // text, and snprintf cuts it to 255 characters if the quoted value is long.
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
    // Starts at 1 because argv[0] holds the program's name; a caller that builds its own argv must
    // put a placeholder there.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Options with a value take it as the next argument or after '='.
        const char* value = nullptr;
        // Matches one option name and, on success, leaves its text in value. It captures i by
        // reference and moves it past a separate value, so the loop does not read that value as an
        // option.
        auto takesValue = [&](const char* name) {
            size_t length = std::strlen(name);
            if (std::strcmp(arg, name) == 0) {
                // A name that ends the command line yields an empty string rather than null, so
                // the parsers below can read it and refuse it.
                value = i + 1 < argc ? argv[++i] : "";
                return true;
            }
            // The '=' test keeps a longer word with the same beginning from matching. For
            // "--start=8" the name has 7 characters, arg[7] is '=' and the value begins at arg +
            // 8.
            if (std::strncmp(arg, name, length) == 0 && arg[length] == '=') {
                value = arg + length + 1;
                return true;
            }
            return false;
        };
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options->help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options->version = true;
        } else if (std::strcmp(arg, "--list-scenes") == 0) {
            options->listScenes = true;
        } else if (std::strcmp(arg, "--windowed") == 0) {
            options->windowed = true;
        } else if (startsWith(arg, "--windowed=")) {
            options->windowed = true;
            // 11 is the length of "--windowed=", so arg + 11 is the first character of the size.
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
        } else if (std::strcmp(arg, "--reduce-flashes") == 0) {
            options->reduceFlashes = true;
        } else if (std::strcmp(arg, "--log-controls") == 0) {
            options->logControls = true;
        } else if (takesValue("--start")) {
            if (!parseBeat(value, &options->startBeat)) return failBeat("bad start beat", value);
            // Set only once the beat is accepted; it tells "--start 0" apart from no --start at
            // all, as both leave startBeat at 0.
            options->hasStart = true;
        } else if (takesValue("--capture")) {
            if (value[0] == '\0') return fail("missing capture output", value);
            // Keeps a pointer into argv, not a copy, so the argument strings must outlive the
            // Options.
            options->captureOut = value;
        } else if (takesValue("--fps")) {
            if (!parseRate(value, &options->fpsNumerator, &options->fpsDenominator))
                return fail("bad frame rate (expected N or N/D)", value);
        } else if (takesValue("--size")) {
            if (!parseSize(value, &options->captureWidth, &options->captureHeight))
                return fail("bad capture size (expected WxH)", value);
        } else if (takesValue("--from")) {
            if (!parseBeat(value, &options->fromBeat)) return failBeat("bad --from beat", value);
        } else if (takesValue("--jobs")) {
            char tail = 0;
            // Scans straight into options->jobs, so the range is checked on the stored number. "4"
            // gives one conversion; "4x" gives two and is refused.
            if (std::sscanf(value, "%d%c", &options->jobs, &tail) != 1 || options->jobs < 1 || options->jobs > 64)
                return fail("bad number of jobs (1 to 64)", value);
        } else if (takesValue("--part")) {
            char tail = 0;
            // FIRST and LAST may be equal, which is a share of one frame: "0,299" passes, and so
            // does "5,5", but "5,4" does not.
            if (std::sscanf(value, "%llu,%llu%c", &options->partFirst, &options->partLast, &tail) != 2 ||
                options->partLast < options->partFirst)
                return fail("bad part (FIRST,LAST frame numbers)", value);
            options->hasPart = true;
        } else if (takesValue("--to")) {
            if (!parseBeat(value, &options->toBeat)) return failBeat("bad --to beat", value);
        } else {
            return fail("unknown option", arg);
        }
    }
    // Must come before the video check below, which hands captureOut to strlen and so relies on it
    // not being null.
    if ((options->jobs > 1 || options->hasPart) && !options->captureOut) {
        *error = "--jobs needs --capture";
        return false;
    }
    if (options->jobs > 1 && namesVideo(options->captureOut)) {
        *error = "--jobs writes a folder of frames, not a video";
        return false;
    }
    // Equal beats pass. With the defaults of 0 and 400, giving only one of the two can never fail
    // here.
    if (options->captureOut && options->toBeat < options->fromBeat) {
        *error = "--to must not be below --from";
        return false;
    }
    return true;
}

namespace {
// The help of one system: the data folder and the video encoder as its users write them,
// and what its exit codes mean there (a capture stopped by Ctrl+C in a Windows console
// is not a POSIX signal).
std::string makeUsageText(platform::HostSystem system) {
    const bool windows = system == platform::HostSystem::Windows;
    const std::string data = windows ? "data\\" : "data/";
    // Adjacent literals join at compile time, then data is added with +. That works only because
    // data is a std::string; two char pointers cannot be added.
    std::string text =
        "usage: vornikel [options]\n"
        "Plays the demo full screen: 400 beats of music and pictures, then exits.\n"
        "Warning: this show contains flashing lights (--reduce-flashes softens them).\n"
        "zene.ogg and " + data + " are looked for in the working directory, then in the\n"
        "executable's directory.\n"
        "\n"
        "Keys while it plays:\n"
        "  Space, K              pause and resume (the picture holds, the sound stops)\n"
        "  Left, Right           one bar (4 beats) back or on\n"
        "  Page Up, [            the start of this scene, or of the one before within\n"
        "                        a beat of it\n"
        "  Page Down, ]          the start of the next scene (after the last: the end)\n"
        "  Home                  the start of the show\n"
        "  Escape                end the show\n"
        "\n"
        "  --windowed[=WxH]  play in an ordinary window (default 1280x720)\n"
        "  --no-dialogs      report fatal errors on stderr only, never in a dialog\n"
        "  --nosound         play without sound, on a clock that runs in real time\n"
        "                    (for machines without an audio device)\n"
        "  --start BEAT      start playback at BEAT, 0 to 400 (the music is seeked there;\n"
        "                    a capture starts at --from instead)\n"
        "  --to BEAT         the last beat, 0 to 400 (default 400). Real-time play ends\n"
        "                    after it; a capture's last frame is the last one at or\n"
        "                    before it, and its audio.wav holds exactly the music from\n"
        "                    --from to --to.\n"
        "  --reduce-flashes  soften what flashes (the striped tubes' stripes, the finale's\n"
        "                    grain flash), so that no second has more than three flashes\n"
        "  --show-hull       in the saucer's scene (beats 144-176), show the saucer built\n"
        "                    at start-up from primitives instead of the model file\n"
        "  --no-vsync        draw as fast as possible instead of once per refresh of the\n"
        "                    display (for measuring frame rates)\n"
        "  --timings         at exit, print on stderr when each start-up step ended,\n"
        "                    the swap interval asked for, the peak memory used and the\n"
        "                    frames per second of real-time play\n"
        "  --list-scenes     print the show's parts as JSON and exit: for each its name,\n"
        "                    its first beat and the next part's first (\"last\"), the\n"
        "                    beat of its still and the scenes it draws, in drawing order\n"
        "  --log-controls    print on stderr what each key above did, with its beats\n"
        "  --version         print the version and exit\n"
        "  --help            show this text\n"
        "\n";
    text += windows ? "Recording (no sound device and no visible window needed):\n"
                    : "Recording (no sound card and no visible window needed; runs under Xvfb):\n";
    text +=
        "  --capture OUT     render offline and write every frame. OUT is a folder that\n"
        "                    receives 00000.png, 00001.png, ... (frames of an earlier\n"
        "                    capture there are removed) and audio.wav (the music\n"
        "                    mixed with the flicker sound). When OUT ends in .mp4 or\n"
        "                    .mkv, a video file is written instead (sizes rounded down\n"
        "                    to even numbers) through ";
    // Finishes the sentence that the block above leaves open after "through ".
    text += windows ? "ffmpeg.exe, which must be on the PATH.\n" : "ffmpeg, which must be installed.\n";
    text +=
        "                    The music clock advances exactly 44100/fps sample frames\n"
        "                    per frame, so two runs give identical files.\n"
        "  --fps N[/D]       frames per second of the capture (default 30)\n"
        "  --size WxH        picture size of the capture (default 1280x720)\n"
        "  --jobs N          render the capture in N processes at once, each starting\n"
        "                    at its own range of frames (a folder of frames only); the\n"
        "                    frames and audio.wav are those of one process\n"
        "  --from BEAT       start the clock at BEAT (default 0). The frames are those\n"
        "                    a capture from beat 0 at the same --fps draws there.\n"
        "\n"
        "Exit codes:\n"
        "  0    the show ended: at its last beat, by Escape, by closing its window or\n"
        "       by a quit request; a capture wrote every frame\n"
        "  1    a fatal error (the reason in its message box and on stderr), or a\n"
        "       capture that failed\n"
        "  2    a command line that cannot be carried out (this text follows the\n"
        "       reason), or a video capture without ffmpeg\n"
        "  3    a capture whose window was closed\n";
    text += windows ? "  130  a capture stopped by Ctrl+C or Ctrl+Break in its console\n"
                    : "  128 + signal  a capture stopped by a signal: 130 SIGINT, 143 SIGTERM,\n"
                      "       129 SIGHUP\n";
    text += "A capture stopped early keeps its whole frames and audio.wav cut to them.\n";
    return text;
}
}  // namespace

const char* usageText(platform::HostSystem system) {
    // Both texts are built on the first call and never changed, so the returned pointers stay
    // valid while the program runs.
    static const std::string posix = makeUsageText(platform::HostSystem::Posix);
    static const std::string windows = makeUsageText(platform::HostSystem::Windows);
    return system == platform::HostSystem::Windows ? windows.c_str() : posix.c_str();
}

const char* usageText() { return usageText(platform::hostSystem()); }

// The pieces are joined by the compiler, so VORNIKEL_VERSION must be defined as a string literal.
const char* versionText() { return "vornikel " VORNIKEL_VERSION "\n"; }
