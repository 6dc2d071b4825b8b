/*
 * Derives the aspect ratio and view rectangle from a window size and builds the projection from
 * them. SetProjection uses what the last ResizeView stored, so a new size reaches the projection
 * only when SetProjection next runs.
 */
#include "shell/view.h"

#include "platform/gl.h"
#include "platform/platform.h"

float AspectRatio = 1.0f;
double ViewLeft = -1.0, ViewRight = 1.0, ViewBottom = -1.0, ViewTop = 1.0;

void ResizeView(int width, int height) {
    float w = static_cast<float>(width), h = static_cast<float>(height);
    if (h <= 0.0f) h = 1.0f;  // a minimised window reports a zero height
    AspectRatio = w / h;
    if (w >= h) {
        ViewLeft = -1.0;
        ViewRight = 1.0;
        ViewBottom = -h / w;
        ViewTop = h / w;
    } else {
        ViewLeft = -AspectRatio;
        ViewRight = AspectRatio;
        ViewBottom = -1.0;
        ViewTop = 1.0;
    }
    if (platform::glContextCurrent()) glViewport(0, 0, width, height);
}

void SetProjection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The rectangle is measured at distance 1, so its sides are scaled by the near distance; the
    // 0.02 factors and the near plane must change together.
    glFrustum(ViewLeft * 0.02, ViewRight * 0.02, ViewBottom * 0.02, ViewTop * 0.02, 0.02, 35.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
