/*
 * Checks the rectangle that ViewQuadRect writes for wide, square and tall views, both full and
 * inset. The cases reach the function through the global aspect ratio and view edges, so these
 * must be set before the calls, and the last case's values stay set after the test.
 */
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "shell/gl_window.h"

namespace {

TEST(ViewQuadRect, CoversTheViewOrMovesEveryEdgeInwards) {
    struct Case {
        const char* what;
        float aspect;
        double left, right, bottom, top;
        float inset;  // how far each edge moves in when inset
    };
    // The insets equal 0.1 times the square root of the shorter side over the longer: 16:9 gives
    // 0.1 * 0.75 = 0.075.
    const Case cases[] = {
        {"16:9", 16.0f / 9.0f, -1.0, 1.0, -0.5625, 0.5625, 0.075f},
        {"square", 1.0f, -1.0, 1.0, -1.0, 1.0, 0.1f},
        {"portrait 1:4", 0.25f, -0.25, 0.25, -1.0, 1.0, 0.05f},
    };
    for (const Case& c : cases) {
        AspectRatio = c.aspect;
        ViewLeft = c.left;
        ViewRight = c.right;
        ViewBottom = c.bottom;
        ViewTop = c.top;
        // The results come as left, bottom, right, top, not in the order of the case's fields.
        float full[4], inner[4];
        ViewQuadRect(false, full);
        ViewQuadRect(true, inner);
        EXPECT_FLOAT_EQ(full[0], float(c.left)) << c.what;
        EXPECT_FLOAT_EQ(full[1], float(c.bottom)) << c.what;
        EXPECT_FLOAT_EQ(full[2], float(c.right)) << c.what;
        EXPECT_FLOAT_EQ(full[3], float(c.top)) << c.what;
        EXPECT_FLOAT_EQ(inner[0], float(c.left) + c.inset) << c.what;
        EXPECT_FLOAT_EQ(inner[1], float(c.bottom) + c.inset) << c.what;
        EXPECT_FLOAT_EQ(inner[2], float(c.right) - c.inset) << c.what;
        EXPECT_FLOAT_EQ(inner[3], float(c.top) - c.inset) << c.what;
    }
}

}  // namespace
