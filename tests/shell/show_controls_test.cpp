// The viewer's controls as arithmetic: which keys ask for what, and where each seek lands
// from a beat, at the show's edges and its scenes' starts.
#include "shell/show_controls.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(ShowControls, KeysAskForTheirControls) {
    const struct {
        int key;
        Control control;
    } cases[] = {
        {platform::KEY_SPACE, Control::PauseOrResume},
        {platform::KEY_K, Control::PauseOrResume},
        {platform::KEY_LEFT, Control::BackOneBar},
        {platform::KEY_RIGHT, Control::ForwardOneBar},
        {platform::KEY_PAGE_UP, Control::PreviousScene},
        {platform::KEY_BRACKET_LEFT, Control::PreviousScene},
        {platform::KEY_PAGE_DOWN, Control::NextScene},
        {platform::KEY_BRACKET_RIGHT, Control::NextScene},
        {platform::KEY_HOME, Control::ToStart},
        {platform::KEY_ESCAPE, Control::None},  // ends the show, as it always did
        {platform::KEY_OTHER, Control::None},
    };
    for (const auto& c : cases) EXPECT_EQ(controlOfKey(c.key), c.control) << "key " << c.key;
}

TEST(ShowControls, SeeksLandOnBarsAndSceneStartsWithinTheShow) {
    constexpr float END = 400.0f;
    // The show's parts as the scene table has them.
    const float starts[] = {0.0f, 128.0f, 144.0f, 176.0f, 240.0f, 272.0f, 304.0f, 368.0f};
    const int startCount = static_cast<int>(sizeof starts / sizeof starts[0]);
    const struct {
        Control control;
        float beat;
        float lastBeat;
        float target;  // > lastBeat: the show ends
    } cases[] = {
        {Control::ForwardOneBar, 100.5f, END, 104.5f},
        {Control::BackOneBar, 100.5f, END, 96.5f},
        {Control::BackOneBar, 2.5f, END, 0.0f},        // before 0 lands on 0
        {Control::ForwardOneBar, 397.0f, END, 401.0f}, // past the end: the show ends
        {Control::ForwardOneBar, 395.0f, END, 399.0f},
        {Control::NextScene, 0.0f, END, 128.0f},
        {Control::NextScene, 130.0f, END, 144.0f},
        {Control::NextScene, 176.0f, END, 240.0f},     // on a start: the one after it
        {Control::NextScene, 300.0f, END, 304.0f},
        {Control::NextScene, 370.0f, END, 401.0f},     // after the last scene: the end
        {Control::NextScene, 250.0f, 260.0f, 272.0f},  // --to 260: the next start ends it
        {Control::PreviousScene, 250.0f, END, 240.0f}, // this scene's start
        {Control::PreviousScene, 240.5f, END, 176.0f}, // within a beat of it: the one before
        {Control::PreviousScene, 241.0f, END, 240.0f},
        {Control::PreviousScene, 60.0f, END, 0.0f},
        {Control::PreviousScene, 0.5f, END, 0.0f},
        {Control::PreviousScene, 399.0f, END, 368.0f},
        {Control::ToStart, 333.3f, END, 0.0f},
        {Control::PauseOrResume, 12.25f, END, 12.25f}, // not a seek
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(controlTarget(c.control, c.beat, c.lastBeat, starts, startCount), c.target)
            << controlName(c.control) << " from " << c.beat << " (last beat " << c.lastBeat << ")";
}

}  // namespace
