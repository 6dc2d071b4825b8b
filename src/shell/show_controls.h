// The viewer's controls of real-time play: which key asks for what, and where a seek
// lands. Pure arithmetic on beats; the entry point carries them out (the music, the
// scenes' state, the picture).
#pragma once

enum class Control {
    None,
    PauseOrResume,  // Space, K
    BackOneBar,     // Left: 4 beats back
    ForwardOneBar,  // Right: 4 beats on
    PreviousScene,  // Page Up, [
    NextScene,      // Page Down, ]
    ToStart,        // Home
};

constexpr float BEATS_PER_BAR = 4.0f;
// Within this many beats of a scene's start, Page Up goes to the scene before it, as a
// player's "previous" does near the start of a track.
constexpr float PREVIOUS_SCENE_GRACE = 1.0f;

// What a key (platform::Key) asks for.
Control controlOfKey(int key);
// A readable name of the control ("next scene"), for reports.
const char* controlName(Control control);

// Where the seek `control` from `beat` lands: 0 at the least; past `lastBeat` when it
// goes beyond the show's end (the next scene after the last, a bar past the end), which
// ends the show as its last beat does. A control that is not a seek returns `beat`.
// `sceneStarts` holds the beats at which the show's parts begin (the scene table's, which
// the entry point hands in), `sceneCount` of them, ascending.
float controlTarget(Control control, float beat, float lastBeat, const float* sceneStarts, int sceneCount);
