/*
 * Hands one interleaved vertex array to OpenGL's client state; OpenGL keeps the pointers, not the
 * data, so the array must stay allocated until the draw.
 */
#include "scenes/shaded_arrays.h"

#include "platform/gl.h"

void pointShadedArrays(const ShadedVertex* vertices) {
    if (!vertices) return;
    const char* base = reinterpret_cast<const char*>(vertices);
    glColorPointer(4, GL_FLOAT, SHADED_VERTEX_STRIDE, base + 12);
    glVertexPointer(3, GL_FLOAT, SHADED_VERTEX_STRIDE, base);
    glTexCoordPointer(3, GL_FLOAT, SHADED_VERTEX_STRIDE, base + 28);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}
