/*
 * Maps keys to controls, controls to printable names, and seeks to a target beat. It keeps no
 * state: the target follows only from the beat, the end and the scene starts passed in.
 */
#include "shell/show_controls.h"

#include "platform/platform.h"

Control controlOfKey(int key) {
    switch (key) {
    case platform::KEY_SPACE:
    case platform::KEY_K: return Control::PauseOrResume;
    case platform::KEY_LEFT: return Control::BackOneBar;
    case platform::KEY_RIGHT: return Control::ForwardOneBar;
    case platform::KEY_PAGE_UP:
    case platform::KEY_BRACKET_LEFT: return Control::PreviousScene;
    case platform::KEY_PAGE_DOWN:
    case platform::KEY_BRACKET_RIGHT: return Control::NextScene;
    case platform::KEY_HOME: return Control::ToStart;
    default: return Control::None;
    }
}

const char* controlName(Control control) {
    switch (control) {
    case Control::None: return "none";
    case Control::PauseOrResume: return "pause or resume";
    case Control::BackOneBar: return "back one bar";
    case Control::ForwardOneBar: return "forward one bar";
    case Control::PreviousScene: return "previous scene";
    case Control::NextScene: return "next scene";
    case Control::ToStart: return "to the start";
    }
    return "none";
}

float controlTarget(Control control, float beat, float lastBeat, const float* sceneStarts, int sceneCount) {
    float target = beat;
    switch (control) {
    case Control::None:
    case Control::PauseOrResume:
        return beat;
    case Control::BackOneBar:
        target = beat - BEATS_PER_BAR;
        break;
    case Control::ForwardOneBar:
        target = beat + BEATS_PER_BAR;
        break;
    case Control::PreviousScene:
        target = 0.0f;
        // The starts ascend, so the last match is the latest start at least one beat back. With
        // starts 0, 128 and 144, beat 144.5 gives 128 and beat 145 gives 144.
        for (int i = 0; i < sceneCount; ++i)
            if (sceneStarts[i] <= beat - PREVIOUS_SCENE_GRACE) target = sceneStarts[i];
        break;
    case Control::NextScene: {
        // Past the last scene: a beat after the last, which ends the show.
        target = lastBeat + 1.0f;
        // Walking backwards leaves the earliest start after the beat as the final write. A start
        // equal to the beat doesn't count, so a seek from a scene's first beat moves on.
        for (int i = sceneCount - 1; i >= 0; --i)
            if (sceneStarts[i] > beat) target = sceneStarts[i];
        break;
    }
    case Control::ToStart:
        target = 0.0f;
        break;
    }
    // The negated test sends NaN to 0 as well as negative targets, such as 2 - 4 = -2.
    if (!(target > 0.0f)) return 0.0f;
    return target;
}
