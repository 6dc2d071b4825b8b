// The analyser's findings per second and per scene, the verdict, and their text and CSV.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "flash_analysis.h"
#include "scene_ranges.h"

// Flashes are counted in every run of one second's frames (any one-second period). A row
// of a second holds the most found in a period that starts within it and is named after
// every scene those periods cover; a row of a scene holds the most of the periods whose
// middle lies in it, and the seconds whose middle does.
struct FlashRow {
    std::string name;      // the scene; for a second whose periods cover two, both ("a / b")
    int second = 0;        // seconds since the first frame (rows of seconds only)
    double firstBeat = 0;  // the beat of the row's first frame
    double lastBeat = 0;   // the beat of its last frame
    double generalFlashes = 0;
    double redFlashes = 0;
    double generalArea = 0;  // percent of the field: the most that changed together in one frame
    double redArea = 0;
    int failingSeconds = 0;  // rows of scenes: their seconds that fail
    int seconds = 0;         // rows of scenes: their seconds
    bool fails() const { return generalFlashes > MAX_FLASHES_PER_SECOND || redFlashes > MAX_FLASHES_PER_SECOND; }
};

struct FlashReport {
    FlashField field;
    double fps = 60, fromBeat = 0;
    size_t frames = 0;
    std::vector<FlashRow> seconds, scenes;
    int failingSeconds = 0;
};

// The capture's clock: frame i is at second i / fps and beat fromBeat + i × 2.3 / fps
// (138 beats per minute).
constexpr double BEATS_PER_SECOND = 138.0 / 60.0;

FlashReport summariseFlashes(const std::vector<FrameFlashes>& frames, const FlashField& field, double fps,
                             double fromBeat, const std::vector<SceneRange>& scenes);

// "10-degree field: 107x60 pixels of 320x180 (...); a transition counts over 1605 pixels".
std::string fieldLine(const FlashField& field);
// "verdict: PASS ..." or "verdict: FAIL ...", one line.
std::string verdictLine(const FlashReport& report);
// The table of seconds (every second, or only those with a flash), then that of scenes.
void printReport(std::FILE* out, const FlashReport& report, bool everySecond);
// One line per second: second,first_beat,scene,general_flashes,red_flashes,general_area_percent,
// red_area_percent,fails. False, with a message naming the file, when it cannot be written.
bool writeCsv(const std::string& path, const FlashReport& report, std::string* error);
// One line per frame: frame,beat,general,general_area,red,red_area (directions 1 rise,
// 2 fall, 3 both; areas in pixels). False, with a message naming the file, on failure.
bool writeFrameCsv(const std::string& path, const std::vector<FrameFlashes>& frames, double fps, double fromBeat,
                   std::string* error);
