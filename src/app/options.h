// Command-line options. Without options the demo behaves exactly as the show was made:
// full screen, real-time sound, dialogs for fatal errors.
#pragma once
#include "platform/platform.h"

struct Options {
    bool windowed = false;
    int windowWidth = 1280, windowHeight = 720;
    bool dialogs = true;
    bool help = false;
    bool version = false;     // print the version and exit
    bool listScenes = false;  // print the show's parts and scenes as JSON and exit
    bool noSound = false;     // play silently on a real-time clock
    bool hasStart = false;    // start playback at startBeat (music seeked)
    float startBeat = 0.0f;
    bool showHull = false;    // the UFO scene draws the procedural saucer instead of ufo.vtx
    bool vsync = true;        // real-time play waits for the vertical blank (--no-vsync: not)
    bool timings = false;     // report the start-up steps' times and the peak memory on stderr
    bool reduceFlashes = false;  // the reduced-flash look (SceneParams.ReduceFlashes)
    bool logControls = false; // say on stderr what each control key did, with its beats

    // Capture: render offline into captureOut (a folder of PNGs plus audio.wav, or a
    // .mp4/.mkv video through ffmpeg) at fpsNumerator/fpsDenominator frames per second.
    const char* captureOut = nullptr;
    int fpsNumerator = 30, fpsDenominator = 1;
    int captureWidth = 1280, captureHeight = 720;
    float fromBeat = 0.0f;    // the clock starts here
    float toBeat = 400.0f;    // the last frame is the last one at or before this beat
    int jobs = 1;             // processes that share a capture (--jobs)
    // One process's share of a capture split by --jobs: frames partFirst to partLast.
    bool hasPart = false;
    unsigned long long partFirst = 0, partLast = 0;
};

// Parses argv into *options. Returns false and writes a message to *error on a bad option.
bool parseOptions(int argc, char** argv, Options* options, const char** error);
// The help text (options, recording, exit codes) as the given system writes its paths
// and names its exit codes; without an argument, the running program's system.
const char* usageText(platform::HostSystem system);
const char* usageText();
// "vornikel <the project version>" and a line end.
const char* versionText();
