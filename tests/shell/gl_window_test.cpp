/*
 * Checks extension-name matching, the report of missing OpenGL features, and the view bounds
 * computed from a window size. Each group runs a table of cases through one function and compares
 * results. The extension checks fill a fresh GlWindow by hand, while the view checks read the
 * globals that ResizeView leaves behind, so each size must be set before its bounds are read.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/gl_window.h"

namespace {

TEST(HasExtension, CountsOnlyWholeNamesBetweenSpaces) {
    struct Case {
        const char* extensions;
        const char* name;
        bool expected;
    };
    // A plain substring search is not enough: in "GL_AB XGL_A GL_A" the text GL_A turns up at
    // offsets 0, 7 and 12, and only the last has a boundary on both sides.
    const Case cases[] = {
        {"GL_A GL_B GL_C", "GL_A", true},               // at the start
        {"GL_A GL_B GL_C", "GL_C", true},               // at the end
        {"GL_A GL_B GL_C", "GL_B", true},               // in the middle
        {"GL_AB GL_C", "GL_A", false},                  // prefix of a longer name
        {"XGL_A GL_C", "GL_A", false},                  // tail of a longer name
        {"GL_AB XGL_A GL_A", "GL_A", true},             // found after two false hits
        {"GL_A GL_B", "", false},                       // empty name
        {"GL_A GL_B", "GL_A GL_B", false},              // a name with a space
        {"", "GL_A", false},                            // empty extension string
        {"GL_ARB_multitexture", "GL_ARB_multitexture", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasExtension(c.extensions, c.name), c.expected)
            << "'" << c.name << "' in '" << c.extensions << "'";
}

std::string checkMessage(const char* extensions, int* status) {
    GlWindow glWindow{};
    glWindow.extensions = extensions;
    testing::internal::CaptureStderr();
    *status = CheckExtensions(&glWindow);
    // Ends the capture and drops its text; googletest allows one stderr capture at a time, so the
    // next case could not start its own otherwise.
    testing::internal::GetCapturedStderr();
    return glWindow.message;
}

TEST(CheckExtensions, ListsEveryMissingFeatureInOrder) {
    const std::string header = "The following OpenGL extensions are required but not supported:\n\n";
    struct Case {
        const char* extensions;
        std::string message;
        int status;
    };
    // The third case lacks the ADD and DOT3 names too, yet expects one line: without the base
    // combiner the two that build on it are not listed.
    const Case cases[] = {
        {"GL_ARB_multitexture GL_ARB_texture_cube_map GL_ARB_texture_env_combine "
         "GL_ARB_texture_env_add GL_ARB_texture_env_dot3 GL_EXT_secondary_color",
         "", 1},
        {"GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_texture_env_add "
         "GL_ARB_texture_env_dot3",
         header + " - cube map\n - secondary color\n", 0},
        {"GL_ARB_multitexture GL_ARB_texture_cube_map GL_EXT_secondary_color",
         header + " - texture combiners\n", 0},
        {"GL_ARB_multitexture GL_ARB_texture_cube_map GL_ARB_texture_env_combine "
         "GL_EXT_secondary_color",
         header + " - ADD texture combiner\n - DOT3 texture combiner\n", 0},
    };
    for (const Case& c : cases) {
        int status = -1;
        // This call also fills status, so it has to come before the status comparison.
        EXPECT_EQ(checkMessage(c.extensions, &status), c.message) << c.extensions;
        EXPECT_EQ(status, c.status) << c.extensions;
    }
}

TEST(CheckExtensions, NoExtensionStringFailsWithoutAMessage) {
    GlWindow glWindow{};
    glWindow.extensions = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckExtensions(&glWindow), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ResizeView, TheShorterSideSpansMinusOneToOne) {
    struct Case {
        int width, height;
        float aspect;
        double left, right, bottom, top;
    };
    const Case cases[] = {
        {1920, 1080, 1920.0f / 1080.0f, -1.0, 1.0, -0.5625, 0.5625},
        {600, 800, 0.75f, -0.75, 0.75, -1.0, 1.0},
        {500, 500, 1.0f, -1.0, 1.0, -1.0, 1.0},
    };
    for (const Case& c : cases) {
        ResizeView(c.width, c.height);
        EXPECT_FLOAT_EQ(AspectRatio, c.aspect) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(ViewLeft, c.left) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(ViewRight, c.right) << c.width << "x" << c.height;
        // 1920/1080 has no exact binary value, so a bound derived from the rounded ratio may miss
        // 0.5625 slightly; hence a tolerance here.
        EXPECT_NEAR(ViewBottom, c.bottom, 1e-7) << c.width << "x" << c.height;
        EXPECT_NEAR(ViewTop, c.top, 1e-7) << c.width << "x" << c.height;
    }
}

}  // namespace
