/*
 * Condenses the flash results of single frames into a table by second and a table by scene, and
 * writes them out as text or CSV. summariseFlashes starts a one-second window at each frame,
 * counts the flashes in it and keeps the maxima per row; the printing functions only read the
 * finished report. The per-frame CSV bypasses the report and takes the frames directly. Beats are
 * derived from the frame index, the frame rate and the starting beat throughout.
 */
#include "flash_report.h"

#include <algorithm>
#include <cmath>

namespace {
double percentOfField(int pixels, const FlashField& field) {
    return 100.0 * pixels / (static_cast<double>(field.width) * field.height);
}

// Each maximum is kept on its own, so a row's flash counts and areas may come from different
// frames.
void addFrame(FlashRow& row, const FrameFlashes& f, double general, double red, const FlashField& field) {
    row.generalFlashes = std::max(row.generalFlashes, general);
    row.redFlashes = std::max(row.redFlashes, red);
    row.generalArea = std::max(row.generalArea, percentOfField(f.generalArea, field));
    row.redArea = std::max(row.redArea, percentOfField(f.redArea, field));
}
}  // namespace

// Needs fps above zero, since frame indices are divided by it. With no frames the scene rows are
// still made, but no second rows.
FlashReport summariseFlashes(const std::vector<FrameFlashes>& frames, const FlashField& field, double fps,
                             double fromBeat, const std::vector<SceneRange>& scenes) {
    FlashReport report;
    report.field = field;
    report.fps = fps;
    report.fromBeat = fromBeat;
    report.frames = frames.size();
    // Whole frames in one second, at least one: 59.94 fps gives 59. The small addend keeps a rate
    // such as 29.9999999999, a rounding error below 30, from losing a frame.
    const size_t window = std::max<size_t>(1, static_cast<size_t>(std::floor(fps + 1e-9)));
    auto beatOf = [&](size_t i) { return fromBeat + static_cast<double>(i) * BEATS_PER_SECOND / fps; };

    // One row per scene in the order of `scenes`, so that an index from sceneIndex fits both
    // vectors.
    for (const SceneRange& s : scenes) {
        FlashRow row;
        row.name = s.name;
        row.firstBeat = s.first;
        row.lastBeat = s.last;
        report.scenes.push_back(row);
    }
    // Looks the scene up by name, so scenes sharing a name all add to the first one's row. Gives
    // -1 when the name at that beat isn't in the list.
    auto sceneIndex = [&](size_t i) {
        const std::string name = sceneAt(scenes, beatOf(i));
        for (size_t k = 0; k < scenes.size(); ++k)
            if (scenes[k].name == name) return static_cast<int>(k);
        return -1;
    };

    // A one-second window belongs to the row of the second it starts in, and to the scene
    // at its middle; a row is named after every scene its windows cover.
    std::string firstScene;
    for (size_t i = 0; i < frames.size(); ++i) {
        // At 30 fps frames 60 to 89 fall in second 2. The addend keeps a quotient just under a
        // whole number from landing in the second before.
        const int second = static_cast<int>(std::floor(static_cast<double>(i) / fps + 1e-9));
        if (report.seconds.empty() || report.seconds.back().second != second) {
            FlashRow row;
            row.second = second;
            row.firstBeat = beatOf(i);
            row.name = firstScene = sceneAt(scenes, row.firstBeat);
            report.seconds.push_back(row);
        }
        FlashRow& row = report.seconds.back();
        row.lastBeat = beatOf(i);
        // The window's last frame, held to the end of the sequence. At 30 fps the row of second 2
        // has windows starting at frames 60 to 89, so the last one reaches frame 118, well into
        // the next second.
        const std::string covered = sceneAt(scenes, beatOf(std::min(frames.size() - 1, i + window - 1)));
        // Built anew from firstScene each time, so that further windows reaching the same scene
        // don't append its name again.
        if (covered != firstScene) row.name = firstScene + " / " + covered;
        // Windows near the end of the sequence hold fewer frames, as the count stops at the last
        // one. Six alternating transitions in a window give 3.0 flashes, a seventh 3.5.
        const double general = generalFlashesIn(frames, i, window);
        const double red = redFlashesIn(frames, i, window);
        addFrame(row, frames[i], general, red, field);
        const int k = sceneIndex(std::min(frames.size() - 1, i + window / 2));
        if (k >= 0) addFrame(report.scenes[static_cast<size_t>(k)], frames[i], general, red, field);
    }
    // A separate pass, because a row's maxima are final only once all its windows are in. The
    // whole second is credited to the scene at its own middle (second 2 at 30 fps: frame 75),
    // while the maxima above went by each window's middle.
    for (const FlashRow& row : report.seconds) {
        report.failingSeconds += row.fails();
        const size_t middle = static_cast<size_t>(std::floor((row.second + 0.5) * fps));
        const int k = sceneIndex(std::min(frames.size() - 1, middle));
        // A second outside the listed scenes still counts in the report's total of failing
        // seconds.
        if (k < 0) continue;
        report.scenes[static_cast<size_t>(k)].seconds += 1;
        report.scenes[static_cast<size_t>(k)].failingSeconds += row.fails();
    }
    return report;
}

std::string fieldLine(const FlashField& field) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "10-degree field: %dx%d pixels of a %dx%d frame (WCAG: 341x256 of a 1024x768 screen "
                  "viewed at 11-14 inches); a transition counts when at least %d pixels (25 %%) of one "
                  "such window make it together",
                  field.width, field.height, field.frameWidth, field.frameHeight, field.areaThreshold);
    return line;
}

std::string verdictLine(const FlashReport& report) {
    const FlashRow* worst = nullptr;
    // Ranks seconds by the larger of the two counts; on a tie the earliest stays.
    for (const FlashRow& row : report.seconds)
        if (!worst || std::max(row.generalFlashes, row.redFlashes) > std::max(worst->generalFlashes, worst->redFlashes))
            worst = &row;
    char line[400];
    // Also taken for a report without seconds, where `worst` is null and zeros are printed.
    if (report.failingSeconds == 0) {
        std::snprintf(line, sizeof line,
                      "verdict: PASS - no second of %zu frames has more than 3 general or red flashes "
                      "(most: %.1f, in second %d)",
                      report.frames, worst ? std::max(worst->generalFlashes, worst->redFlashes) : 0.0,
                      worst ? worst->second : 0);
    } else {
        // A failing second was counted from a row, so `worst` is set here.
        std::snprintf(line, sizeof line,
                      "verdict: FAIL - %d of %zu seconds have more than 3 general or red flashes "
                      "(most: %.1f general, %.1f red, in second %d at beat %.1f, %s)",
                      report.failingSeconds, report.seconds.size(), worst->generalFlashes, worst->redFlashes,
                      worst->second, worst->firstBeat, worst->name.c_str());
    }
    return line;
}

void printReport(std::FILE* out, const FlashReport& report, bool everySecond) {
    std::fprintf(out, "%s\n", fieldLine(report.field).c_str());
    std::fprintf(out, "flashes: the most in any one second that starts within the row (more than 3 fails); "
                      "area: the most of the field that changed together, in percent\n\n");
    std::fprintf(out, "second   beat  scene                           general  red  area %%\n");
    int shown = 0;
    for (const FlashRow& row : report.seconds) {
        // Goes by flashes alone: a second whose changes stayed below the area threshold is left
        // out, though its area isn't zero.
        if (!everySecond && row.generalFlashes == 0 && row.redFlashes == 0) continue;
        ++shown;
        std::fprintf(out, "%6d %6.1f  %-30s %8.1f %4.1f %6.0f%s\n", row.second, row.firstBeat, row.name.c_str(),
                     row.generalFlashes, row.redFlashes, std::max(row.generalArea, row.redArea),
                     row.fails() ? "  FAIL" : "");
    }
    if (shown == 0) std::fprintf(out, "     (no second has a flash)\n");
    std::fprintf(out, "\nscene            beats    seconds  failing  most general  most red  area %%\n");
    for (const FlashRow& row : report.scenes) {
        // A scene too short to hold the middle of a second gets no line, even if windows added
        // maxima to its row.
        if (row.seconds == 0) continue;
        std::fprintf(out, "%-16s %3.0f-%-3.0f  %7d  %7d  %12.1f  %8.1f  %6.0f\n", row.name.c_str(), row.firstBeat,
                     row.lastBeat, row.seconds, row.failingSeconds, row.generalFlashes, row.redFlashes,
                     std::max(row.generalArea, row.redArea));
    }
    std::fprintf(out, "\n%s\n", verdictLine(report).c_str());
}

// Writes the quiet seconds too, and keeps the two areas apart where the printed table shows the
// larger. `error` is set only on failure.
bool writeCsv(const std::string& path, const FlashReport& report, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        *error = path + ": cannot be written";
        return false;
    }
    std::fprintf(f, "second,first_beat,scene,general_flashes,red_flashes,general_area_percent,red_area_percent,fails\n");
    for (const FlashRow& row : report.seconds)
        std::fprintf(f, "%d,%.3f,\"%s\",%.1f,%.1f,%.1f,%.1f,%d\n", row.second, row.firstBeat, row.name.c_str(),
                     row.generalFlashes, row.redFlashes, row.generalArea, row.redArea, row.fails() ? 1 : 0);
    // Flushing brings out errors of buffered writes, and ferror remembers any earlier one. The
    // file is closed below whatever the result.
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (std::fclose(f) != 0 || !ok) {
        *error = path + ": cannot be written";
        return false;
    }
    return true;
}

// One line per frame with the raw direction bits (1 a rise, 2 a fall, 3 both) and areas in pixels,
// not percent. Pass the same fps and fromBeat as to summariseFlashes, or the beats won't match the
// report's.
bool writeFrameCsv(const std::string& path, const std::vector<FrameFlashes>& frames, double fps, double fromBeat,
                   std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        *error = path + ": cannot be written";
        return false;
    }
    std::fprintf(f, "frame,beat,general,general_area,red,red_area\n");
    for (size_t i = 0; i < frames.size(); ++i)
        std::fprintf(f, "%zu,%.3f,%d,%d,%d,%d\n", i, fromBeat + static_cast<double>(i) * BEATS_PER_SECOND / fps,
                     frames[i].general, frames[i].generalArea, frames[i].red, frames[i].redArea);
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (std::fclose(f) != 0 || !ok) {
        *error = path + ": cannot be written";
        return false;
    }
    return true;
}
