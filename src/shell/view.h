// The view geometry of the last resize and the projection built from it. Drawing code
// reads it; the window's resize handling writes it.
#pragma once

extern float AspectRatio;  // client width / height of the last resize
// The visible rectangle at distance 1 in front of the eye; the shorter side spans -1..1.
extern double ViewLeft, ViewRight, ViewBottom, ViewTop;

// A new client size in pixels: the geometry above, and the viewport when a context is
// current. A zero height (a minimised window) counts as 1.
void ResizeView(int width, int height);
// The frustum of the view geometry (near plane 0.02, far 35) and an identity model view.
void SetProjection();
