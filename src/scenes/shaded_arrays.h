// Handing ShadedVertex arrays (blob/blob_render.h) to OpenGL, shared by the blob scenes.
#pragma once
#include "blob/blob_render.h"

// Points the vertex, colour and texture-coordinate client arrays at `vertices` (stride
// 40: position at 0, colour at 12, texture coordinate at 28 bytes) and enables the three.
// Does nothing for a null array.
void pointShadedArrays(const ShadedVertex* vertices);
