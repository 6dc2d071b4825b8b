// The show's list of scenes, written once in scene_table.cpp and read by everything that
// walks the show: the program prints it (--list-scenes), and the tests, the scripts and
// the docs ask the program for it instead of keeping beats of their own.
#pragma once
#include <string>

// The most scenes one part of the show draws in a frame.
constexpr int MAX_SCENES_PER_PART = 4;

// One part of the show as the viewer sees it: from firstBeat up to lastBeat (the next
// part's firstBeat; the last part ends at beat 400, which it still draws), the scenes the
// Timeline draws throughout it, and the beat of its still (the README's picture of it,
// and the beat the tests look at it).
struct ShowPart {
    const char* name;                          // lower case, words split by spaces
    float firstBeat, lastBeat, stillBeat;      // beats; firstBeat <= stillBeat < lastBeat
    const char* scenes[MAX_SCENES_PER_PART];   // scene names, in drawing order; null-ended
};

// The show's parts in the order of the show, from beat 0 to beat 400 without a gap.
const ShowPart* showParts(int* count);
// The scenes' names in drawing order (the order in which a frame draws them).
const char* const* sceneNames(int* count);
// The names of the scenes whose SceneParams flag is set, in drawing order, split by '+'
// ("opening+ufo"); empty when none is.
std::string enabledSceneNames();
// The parts and the drawing order as a JSON object, one part per line:
//   {"drawing_order": ["opening", ...],
//    "scenes": [
//     {"name": "opening", "first": 0, "last": 128, "still": 72, "draws": ["opening"]},
//     ...]}
std::string sceneListJson();
