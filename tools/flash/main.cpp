// flash_check: measures a capture's frames for flashes that can trigger seizures (WCAG
// 2.3.1, three flashes or below threshold) and prints a table per second and per scene,
// a verdict and a CSV file. Exit codes: 0 pass, 1 fail, 2 bad usage or input.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flash_analysis.h"
#include "flash_report.h"
#include "frame_folder.h"
#include "frame_stream.h"
#include "scene_ranges.h"

namespace {

// The defaults quoted here (60 frames per second, beat 0, FOLDER/flashes.csv) are set separately
// in main, so the text and the code must be changed together.
const char* USAGE =
    "usage: flash_check [options] FOLDER\n"
    "Measures the frames of a capture (FOLDER/00000.png, 00001.png, ..., as written by\n"
    "vornikel --capture FOLDER) for flashes, after WCAG 2.3.1: more than three general\n"
    "flashes or red flashes in any one second, over at least a quarter of a 10-degree\n"
    "field of view, fail.\n"
    "\n"
    "  --fps N[/D]     frames per second of the capture (default 60)\n"
    "  --from BEAT     the beat of the first frame (the capture's --from; default 0)\n"
    "  --scenes FILE   the scene list as JSON (the program's --list-scenes); default: the\n"
    "                  show's eight scenes as built into this tool\n"
    "  --csv FILE      where the per-second CSV goes (default FOLDER/flashes.csv)\n"
    "  --all           list every second in the table, not only those with a flash\n"
    "  --frames FILE   also write one CSV line per frame: its transitions (1 rise, 2 fall,\n"
    "                  3 both) and areas in pixels, to find the frames behind a second\n"
    "  --help          show this text\n"
    "\n"
    "Exit codes: 0 no failing second, 1 at least one failing second, 2 bad usage or\n"
    "input (the reason on stderr; no verdict is given).\n";

// For a wrong command line: the usage text follows the reason. Its result is main's exit code, as
// is that of inputError, which leaves the usage text out because the command line itself was
// sound.
int usageError(const std::string& message) {
    std::fprintf(stderr, "flash_check: %s\n\n%s", message.c_str(), USAGE);
    return 2;
}

int inputError(const std::string& message) {
    std::fprintf(stderr, "flash_check: %s\n", message.c_str());
    return 2;
}

// Accepts N or N/D. The %c at the end catches leftover text by raising the field count:
// "30000/1001" gives 2 fields and about 29.97, while "60/1x" gives 3 and is refused. *fps is
// written on success only.
bool parseRate(const char* text, double* fps) {
    int n = 0, d = 1;
    char tail = 0;
    const int fields = std::sscanf(text, "%d/%d%c", &n, &d, &tail);
    // One field means that no denominator was read, which is true of "60" but also of "60x" and
    // "60/"; the second scan finds the extra character in those two and refuses them.
    if (fields == 1 && std::sscanf(text, "%d%c", &n, &tail) != 1) return false;
    if (fields != 1 && fields != 2) return false;
    // Rates above 1000 are refused, and so are zero or negative parts, which also keeps the
    // division away from a zero denominator.
    if (n < 1 || d < 1 || static_cast<double>(n) / d > 1000.0) return false;
    *fps = static_cast<double>(n) / d;
    return true;
}

bool parseBeat(const char* text, double* beat) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The range test is written as a negated "inside" so that NaN, which strtod accepts and which
    // fails every comparison, is refused too.
    if (end == text || *end != '\0' || !(v >= 0.0 && v <= 400.0)) return false;
    *beat = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double fps = 60.0, fromBeat = 0.0;
    std::string folder, csvPath, scenesPath, framesPath;
    bool everySecond = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current option and moves i onto it, so the loop does not
        // read it again as an option or a folder. Returns null when the option is the last
        // argument. The next argument is taken as it stands, even if it begins with a dash.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (arg == "--all") {
            everySecond = true;
        } else if (arg == "--fps") {
            const char* v = value("--fps");
            if (!v || !parseRate(v, &fps)) return usageError(std::string("bad --fps '") + (v ? v : "") + "' (expected N or N/D)");
        } else if (arg == "--from") {
            const char* v = value("--from");
            if (!v || !parseBeat(v, &fromBeat))
                return usageError(std::string("bad --from '") + (v ? v : "") + "' (the show's beats run from 0 to 400)");
        } else if (arg == "--scenes" || arg == "--csv" || arg == "--frames") {
            const char* v = value(arg.c_str());
            // An empty name is refused here because an empty path means "not given" further down.
            if (!v || !*v) return usageError(arg + " needs a file name");
            (arg == "--csv" ? csvPath : arg == "--frames" ? framesPath : scenesPath) = v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and is taken as the folder name.
            return usageError("unknown option '" + arg + "'");
        } else if (!folder.empty()) {
            return usageError("one folder only ('" + folder + "' and '" + arg + "')");
        } else {
            folder = arg;
        }
    }
    if (folder.empty()) return usageError("no folder of frames given");

    std::string error;
    // The built-in list stands unless --scenes replaces it. The scene file is read before any
    // frame is decoded, so a mistake in it shows at once.
    std::vector<SceneRange> scenes = builtInScenes();
    if (!scenesPath.empty() && !loadScenes(scenesPath, &scenes, &error)) return inputError(error);
    FrameFolder frames;
    if (!listFrames(folder, &frames, &error)) return inputError(error);

    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> rgb;
    std::vector<FrameFlashes> found;
    found.reserve(frames.files.size());
    FlashAnalyser* analyser = nullptr;
    int width = 0, height = 0;
    FrameStream* stream = openFrameStream(frames);
    std::string file;
    for (;;) {
        int w = 0, h = 0;
        // Both the end of the frames and an unreadable frame leave the loop here; error is empty
        // in the first case and names the file in the second.
        if (!nextFrame(stream, &rgb, &w, &h, &file, &error)) break;
        if (!analyser) {
            width = w;
            height = h;
            analyser = createFlashAnalyser(w, h);
        } else if (w != width || h != height) {
            // No further nextFrame call follows, which matters because that call clears error; the
            // text survives until the check after the loop.
            error = file + ": " + std::to_string(w) + "x" + std::to_string(h) + ", but " + frames.files.front() +
                    " is " + std::to_string(width) + "x" + std::to_string(height) +
                    " (the frames of one capture have one size)";
            break;
        }
        // One result is added per frame in stream order, so the index in found is the frame number
        // that the report's clock relies on.
        found.push_back(analyseFrame(analyser, rgb.data()));
    }
    // Every way out of the loop passes here, so the decoder thread is joined before main can
    // return.
    closeFrameStream(stream);
    if (!error.empty() || !analyser) {
        destroyFlashAnalyser(analyser);
        return inputError(error.empty() ? folder + ": no frame could be read" : error);
    }
    // The field is copied out before the analyser is destroyed, because the report still needs it.
    const FlashField field = analyserField(analyser);
    destroyFlashAnalyser(analyser);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const FlashReport report = summariseFlashes(found, field, fps, fromBeat, scenes);
    // The default file lies among the frames without disturbing a later run: its name is no frame
    // number, so listFrames skips it.
    if (csvPath.empty()) csvPath = folder + "/flashes.csv";
    // The files are written before the table is printed, so a failed write ends with code 2 and no
    // verdict on stdout.
    if (!writeCsv(csvPath, report, &error)) return inputError(error);
    if (!framesPath.empty() && !writeFrameCsv(framesPath, found, fps, fromBeat, &error)) return inputError(error);
    printReport(stdout, report, everySecond);
    std::fprintf(stderr, "flash_check: %zu frames of %dx%d read and measured in %.1f s; table in %s\n",
                 found.size(), width, height, seconds, csvPath.c_str());
    // The rows of seconds alone decide between 0 and 1; the summary line above goes to stderr and
    // leaves stdout to the report.
    return report.failingSeconds == 0 ? 0 : 1;
}
