// The drawing patterns of the GL subset the show uses, drawn the same way on the desktop
// (SDL2 + OpenGL, Mesa under Xvfb) and in the browser (the fixed-function layer over
// WebGL 2), each read back as RGBA so that gl_patterns_compare.py can hold the two to
// each other pixel by pixel. Sections: textures; helpers; the patterns; the table and
// the dump; the two mains.
//
// Output: one JSON text {"width", "height", "allocationsDrawingAgain", "patterns":
// [{"name", "x", "y", "width", "height", "channels", "data" (base64 of the rows, bottom-up as glReadPixels gives them,
// each padded as GL_PACK_ALIGNMENT asked)}]}.
// Natively it is written to the file named by the first argument; in the browser it is
// handed to the page as window.glPatterns (or window.glPatternsError on a failure).
//
// In the browser the table is then drawn through a lost context: the context is lost
// (WEBGL_lose_context), the textures are made anew and the table drawn while it is lost
// (nothing may reach WebGL or fail), and once the browser gives the context back the
// layer rebuilds it and the table is drawn once more, with the textures made while it was
// lost: that dump is window.glPatternsRestored, held to the desktop's like the first.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>
#else
#include <SDL.h>
#endif

// Every operator new of the program (the layer's included) counts here; the GL drivers
// of the desktop are C and allocate with malloc, which is not counted.
size_t AllocationCount = 0;

void* operator new(size_t size) {
    ++AllocationCount;
    if (void* p = std::malloc(size ? size : 1)) return p;
    std::fprintf(stderr, "gl_patterns: out of memory\n");
    std::abort();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int SIZE = 64;  // the framebuffer is SIZE x SIZE pixels

// ---- Textures -------------------------------------------------------------------------------

GLuint TexRgba = 0;       // 16x16 RGBA: gradients, a checker in blue, alpha rising diagonally
GLuint TexLuminance = 0;  // 16x16 LUMINANCE8: a tilted ramp
GLuint TexCube = 0;       // 8x8 per face RGBA: a colour per face, gradients, varying alpha

void makeTextures() {
    uint8_t rgba[16 * 16 * 4];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* t = rgba + (y * 16 + x) * 4;
            t[0] = uint8_t(x * 17);
            t[1] = uint8_t(y * 17);
            t[2] = ((x / 4 + y / 4) & 1) ? 230 : 20;
            t[3] = uint8_t((x + y) * 8 + 10);
        }
    glGenTextures(1, &TexRgba);
    glBindTexture(GL_TEXTURE_2D, TexRgba);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

    uint8_t luminance[16 * 16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) luminance[y * 16 + x] = uint8_t((x * 13 + y * 3) & 255);
    glGenTextures(1, &TexLuminance);
    glBindTexture(GL_TEXTURE_2D, TexLuminance);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 16, 16, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, luminance);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    static const uint8_t faceColour[6][3] = {{250, 40, 40}, {40, 220, 40}, {40, 40, 250},
                                             {230, 230, 30}, {30, 220, 220}, {220, 30, 220}};
    glGenTextures(1, &TexCube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, TexCube);
    for (int face = 0; face < 6; ++face) {
        uint8_t texels[8 * 8 * 4];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t* t = texels + (y * 8 + x) * 4;
                t[0] = uint8_t(faceColour[face][0] * (x + 4) / 12);
                t[1] = uint8_t(faceColour[face][1] * (y + 4) / 12);
                t[2] = uint8_t(faceColour[face][2] * (15 - x) / 15);
                t[3] = uint8_t(60 + 24 * y);
            }
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA8, 8, 8, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, texels);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// ---- Helpers ----------------------------------------------------------------------------------

// The state every pattern starts from, the show's per-frame reset: a frustum as the
// show's (near 0.02, far 35, square), identity modelview and texture matrices, depth
// LEQUAL on, no blending, no texture, MODULATE, everything writable, a cleared buffer
// whose alpha is not 1 so that alpha writes show.
void resetState() {
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.02, 0.02, -0.02, 0.02, 0.02, 35.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, SIZE, SIZE);
    glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// A quad in the plane z at distance, texture coordinates (s0,t0)-(s1,t1) across it.
void texturedQuad(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1) {
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex3f(x0, y0, z);
    glTexCoord2f(s1, t0);
    glVertex3f(x1, y0, z);
    glTexCoord2f(s1, t1);
    glVertex3f(x1, y1, z);
    glTexCoord2f(s0, t1);
    glVertex3f(x0, y1, z);
    glEnd();
}

// A screen-filling plane tilted away about x, so that texturing shows perspective.
void tiltedTexturedPlane(float s1, float t1) {
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -2.5f);
    glRotatef(-55.0f, 1.0f, 0.0f, 0.0f);
    texturedQuad(-1.6f, -2.0f, 1.6f, 2.0f, 0.0f, -0.3f, -0.2f, s1, t1);
    glPopMatrix();
}

void bind2D(GLuint texture, GLint mode) {
    glDisable(GL_TEXTURE_CUBE_MAP);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
}

void bindCube(GLint mode) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_CUBE_MAP);
    glBindTexture(GL_TEXTURE_CUBE_MAP, TexCube);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
}

// The show's one combiner: colour = texture + primary colour, alpha = the constant's.
void setCombiner(float alpha) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_CONSTANT_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    const GLfloat constant[4] = {1.0f, 1.0f, 1.0f, alpha};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
}

// A sphere-like fan of cube-map directions over a quad grid: every face is hit.
void cubeDirectionGrid() {
    const int n = 6;
    glBegin(GL_QUADS);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int corner[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
            for (const auto& c : corner) {
                const float u = float(c[0]) / n * 2.0f - 1.0f, v = float(c[1]) / n * 2.0f - 1.0f;
                const float a = u * 2.6f, b = v * 1.4f;
                glTexCoord3f(std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b));
                glVertex3f(u * 1.7f, v * 1.7f, -2.0f);
            }
        }
    glEnd();
}

// Interleaved vertex layouts the show hands to glDrawArrays.
struct FlyerVertex {  // position, colour 3f, texture coordinate 3f: stride 36
    float position[3], colour[3], texCoord[3];
};
struct ShadedVertex {  // position, colour 4f, texture coordinate 3f: stride 40
    float position[3], colour[4], texCoord[3];
};
struct HullVertex {  // position, 3 floats, texture coordinate 2f: stride 32; the colour's
                     // 4 floats start at 12 and end inside the texture coordinate
    float position[3], normal[3], texCoord[2];
};

// A ring of triangles around the middle, with depth varying around it.
template <typename V, typename Fill>
void ring(V* out, int triangles, float z0, float zSwing, Fill fill) {
    for (int k = 0; k < triangles; ++k) {
        const float a0 = 6.2831853f * float(k) / float(triangles);
        const float a1 = 6.2831853f * float(k + 1) / float(triangles);
        const float pts[3][3] = {{0.0f, 0.0f, z0},
                                 {1.5f * std::cos(a0), 1.5f * std::sin(a0), z0 + zSwing * std::sin(2.0f * a0)},
                                 {1.5f * std::cos(a1), 1.5f * std::sin(a1), z0 + zSwing * std::sin(2.0f * a1)}};
        for (int v = 0; v < 3; ++v) {
            V& vertex = out[k * 3 + v];
            std::memcpy(vertex.position, pts[v], sizeof pts[v]);
            fill(vertex, k, v, pts[v]);
        }
    }
}

// ---- The patterns ------------------------------------------------------------------------------

void colourQuads() {
    // One quad whose corner colours are not bilinear, so its diagonal shows.
    glBegin(GL_QUADS);
    glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    glVertex3f(-1.5f, -1.5f, -2.0f);
    glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
    glVertex3f(0.5f, -1.5f, -2.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
    glVertex3f(0.5f, 0.5f, -2.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(-1.5f, 0.5f, -2.0f);
    // A flat one in front, its colour given once; values outside 0..1 are clamped.
    glColor4f(1.4f, 0.6f, -0.3f, 0.8f);
    glVertex3f(-0.2f, -0.2f, -1.5f);
    glVertex3f(1.0f, -0.2f, -1.5f);
    glVertex3f(1.0f, 1.0f, -1.5f);
    glVertex3f(-0.2f, 1.0f, -1.5f);
    glEnd();
}

void matrices() {
    // Nested transforms: rotations about each axis and an oblique one, scales, a
    // non-uniform frustum, and the stack restoring what was pushed.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.025, 0.015, -0.018, 0.022, 0.02, 35.0);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.0f, 0.0f, -3.0f);
    glPushMatrix();
    glRotatef(30.0f, 0.0f, 0.0f, 1.0f);
    glScalef(1.2f, 0.6f, 1.0f);
    glColor3f(0.9f, 0.3f, 0.2f);
    texturedQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0, 0, 1, 1);
    glPushMatrix();
    glRotatef(65.0f, 0.0f, 1.0f, 0.0f);
    glColor3f(0.2f, 0.8f, 0.3f);
    texturedQuad(-0.8f, -0.8f, 0.8f, 0.8f, 0.0f, 0, 0, 1, 1);
    glPopMatrix();
    glRotatef(-40.0f, 1.0f, 0.0f, 0.0f);
    glColor3f(0.3f, 0.4f, 0.95f);
    texturedQuad(-0.5f, -1.4f, 0.5f, 1.4f, 0.2f, 0, 0, 1, 1);
    glPopMatrix();
    glRotatef(-120.0f, 1.0f, 2.0f, 0.5f);
    glTranslatef(0.4f, 0.2f, 0.0f);
    glColor3f(0.95f, 0.9f, 0.2f);
    texturedQuad(-0.4f, -0.4f, 0.4f, 0.4f, 0.0f, 0, 0, 1, 1);
}

void envModulate2D() {
    bind2D(TexRgba, GL_MODULATE);
    glColor4f(0.8f, 0.6f, 1.0f, 0.7f);
    tiltedTexturedPlane(2.3f, 2.1f);
}

void envReplace2D() {
    bind2D(TexRgba, GL_REPLACE);
    glColor4f(0.2f, 0.9f, 0.4f, 0.3f);
    tiltedTexturedPlane(1.7f, 1.9f);
}

void envAdd2D() {
    bind2D(TexRgba, GL_ADD);
    glColor4f(0.3f, 0.5f, 0.1f, 0.6f);
    tiltedTexturedPlane(2.0f, 1.5f);
}

void envModulateLuminance() {
    bind2D(TexLuminance, GL_MODULATE);
    glColor4f(0.5f, 0.8f, 0.3f, 0.6f);
    tiltedTexturedPlane(1.3f, 1.1f);
}

void envReplaceLuminance() {
    bind2D(TexLuminance, GL_REPLACE);
    glColor4f(0.5f, 0.8f, 0.3f, 0.6f);  // alpha stays the fragment's: luminance has none
    tiltedTexturedPlane(1.3f, 1.1f);
}

void envAddLuminance() {
    bind2D(TexLuminance, GL_ADD);
    glColor4f(0.4f, 0.1f, 0.3f, 0.75f);
    tiltedTexturedPlane(1.2f, 1.4f);
}

void envCombine2D() {
    bind2D(TexRgba, GL_MODULATE);
    setCombiner(0.37f);
    glColor4f(0.25f, 0.1f, 0.4f, 0.9f);
    tiltedTexturedPlane(1.5f, 1.5f);
}

void cubeModulate() {
    bindCube(GL_MODULATE);
    glColor4f(0.9f, 0.8f, 1.0f, 0.85f);
    cubeDirectionGrid();
}

void cubeAddTextureMatrix() {
    // Directions turned and stretched by the texture matrix before the face lookup.
    bindCube(GL_ADD);
    glMatrixMode(GL_TEXTURE);
    glScalef(0.15f, 0.15f, 0.15f);
    glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
    glRotatef(35.0f, 1.0f, 0.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glColor4f(0.1f, 0.2f, 0.15f, 0.5f);
    cubeDirectionGrid();
}

void textureMatrix2D() {
    // The sprite's way: translate and spin texture coordinates; r = 1 on a 2D texture.
    bind2D(TexRgba, GL_MODULATE);
    glMatrixMode(GL_TEXTURE);
    glTranslatef(0.5f, 0.45f, 0.0f);
    glRotatef(37.0f, 0.0f, 0.0f, 1.0f);
    glScalef(1.3f, 0.8f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glBegin(GL_QUADS);
    glTexCoord3f(-0.6f, -0.6f, 1.0f);
    glVertex3f(-1.6f, -1.6f, -2.0f);
    glTexCoord3f(0.6f, -0.6f, 1.0f);
    glVertex3f(1.6f, -1.6f, -2.0f);
    glTexCoord3f(0.6f, 0.6f, 1.0f);
    glVertex3f(1.6f, 1.6f, -2.0f);
    glTexCoord3f(-0.6f, 0.6f, 1.0f);
    glVertex3f(-1.6f, 1.6f, -2.0f);
    glEnd();
}

// Three overlapping translucent quads under one blend function.
void overlappingQuads() {
    glDisable(GL_DEPTH_TEST);
    const float colours[3][4] = {{0.9f, 0.2f, 0.1f, 0.6f}, {0.1f, 0.8f, 0.3f, 0.45f}, {0.2f, 0.3f, 0.9f, 0.7f}};
    for (int i = 0; i < 3; ++i) {
        glColor4f(colours[i][0], colours[i][1], colours[i][2], colours[i][3]);
        const float x = -1.4f + 0.6f * float(i), y = -1.2f + 0.5f * float(i);
        texturedQuad(x, y, x + 1.6f, y + 1.5f, -2.0f, 0, 0, 1, 1);
    }
}

void blendSrcAlpha() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    overlappingQuads();
}

void blendAdditiveAlpha() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    overlappingQuads();
}

void blendOneOne() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    bind2D(TexRgba, GL_REPLACE);
    overlappingQuads();
}

void blendDestinationAlpha() {
    // Alpha written first (colours left alone), then a texture blended in proportion to it.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.0f);
    glVertex3f(-1.6f, -1.6f, -2.0f);
    glColor4f(0, 0, 0, 1.0f);
    glVertex3f(1.6f, -1.6f, -2.0f);
    glColor4f(0, 0, 0, 0.3f);
    glVertex3f(1.6f, 1.6f, -2.0f);
    glColor4f(0, 0, 0, 0.8f);
    glVertex3f(-1.6f, 1.6f, -2.0f);
    glEnd();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    bind2D(TexLuminance, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA);
    glColor3f(0.9f, 0.7f, 0.5f);
    texturedQuad(-1.2f, -1.2f, 1.2f, 1.2f, -2.0f, 0, 0, 1, 1);
}

void depthPrepassEqual() {
    // The flyers' way: depth only with every colour masked (flat), then colour where the
    // depth is EQUAL, cube-mapped and blended with the combiner; the alpha kept.
    static FlyerVertex flyer[3 * 12];
    ring(flyer, 12, -2.2f, 0.6f, [](FlyerVertex& v, int k, int corner, const float* p) {
        v.colour[0] = 0.1f * float(k % 4);
        v.colour[1] = 0.3f + 0.2f * float(corner);
        v.colour[2] = 0.5f;
        v.texCoord[0] = p[0];
        v.texCoord[1] = p[1];
        v.texCoord[2] = 1.0f - p[2] * 0.3f;
    });
    // A plane cutting through the ring, so depth decides which covers which.
    glColor3f(0.6f, 0.2f, 0.2f);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -2.2f);
    glRotatef(20.0f, 0.0f, 1.0f, 0.0f);
    texturedQuad(-1.8f, -0.5f, 1.8f, 0.5f, 0.0f, 0, 0, 1, 1);
    glPopMatrix();

    const GLsizei stride = sizeof(FlyerVertex);
    glVertexPointer(3, GL_FLOAT, stride, flyer[0].position);
    glColorPointer(3, GL_FLOAT, stride, flyer[0].colour);
    glTexCoordPointer(3, GL_FLOAT, stride, flyer[0].texCoord);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_FLAT);
    glDrawArrays(GL_TRIANGLES, 0, 3 * 12);
    bindCube(GL_MODULATE);
    setCombiner(0.55f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glDepthFunc(GL_EQUAL);
    glShadeModel(GL_SMOOTH);
    glDrawArrays(GL_TRIANGLES, 0, 3 * 12);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void depthMask() {
    // A near quad drawn without writing depth does not hide a farther one drawn after it;
    // one that writes depth does; with the test off, order alone decides.
    glDepthMask(GL_FALSE);
    glColor3f(0.9f, 0.1f, 0.1f);
    texturedQuad(-1.5f, -1.5f, 0.0f, 0.0f, -1.8f, 0, 0, 1, 1);
    glDepthMask(GL_TRUE);
    glColor3f(0.1f, 0.9f, 0.1f);
    texturedQuad(0.0f, 0.0f, 1.5f, 1.5f, -1.8f, 0, 0, 1, 1);
    glColor3f(0.2f, 0.3f, 0.9f);
    texturedQuad(-1.0f, -1.0f, 1.0f, 1.0f, -2.5f, 0, 0, 1, 1);
    glDisable(GL_DEPTH_TEST);
    glColor3f(0.9f, 0.9f, 0.2f);
    texturedQuad(0.6f, -1.6f, 1.6f, -0.6f, -3.0f, 0, 0, 1, 1);
}

void colourMasks() {
    // Each channel masked in turn over a white quad, and a frame cleared while the
    // previous frame's mask (alpha off) is still set: the old alpha survives the clear.
    glColor4f(0.8f, 0.6f, 0.4f, 0.25f);
    texturedQuad(-1.6f, -1.6f, 1.6f, 1.6f, -2.0f, 0, 0, 1, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glClearColor(0.9f, 0.1f, 0.5f, 0.9f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const GLboolean masks[4][4] = {{GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE},
                                   {GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE},
                                   {GL_TRUE, GL_TRUE, GL_FALSE, GL_TRUE},
                                   {GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE}};
    glColor4f(1.0f, 1.0f, 1.0f, 0.6f);
    for (int i = 0; i < 4; ++i) {
        glColorMask(masks[i][0], masks[i][1], masks[i][2], masks[i][3]);
        const float x = -1.6f + 0.8f * float(i);
        texturedQuad(x, -0.8f, x + 0.7f, 0.8f, -2.0f, 0, 0, 1, 1);
    }
}

void arraysColour3() {
    // Flyer layout (stride 36, 3f colour, 3f texture coordinate) on a 2D texture, drawn
    // from a first vertex past the start.
    static FlyerVertex v[3 * 10];
    ring(v, 10, -2.0f, 0.3f, [](FlyerVertex& x, int k, int corner, const float* p) {
        x.colour[0] = 0.3f + 0.07f * float(k);
        x.colour[1] = corner == 0 ? 1.0f : 0.4f;
        x.colour[2] = 0.2f * float(corner);
        x.texCoord[0] = p[0] * 0.7f;
        x.texCoord[1] = p[1] * 0.7f;
        x.texCoord[2] = 1.0f;
    });
    bind2D(TexRgba, GL_MODULATE);
    glVertexPointer(3, GL_FLOAT, sizeof(FlyerVertex), v[0].position);
    glColorPointer(3, GL_FLOAT, sizeof(FlyerVertex), v[0].colour);
    glTexCoordPointer(3, GL_FLOAT, sizeof(FlyerVertex), v[0].texCoord);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(GL_TRIANGLES, 3, 3 * 8);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void arraysColour4Cube() {
    // Blob layout (stride 40, 4f colour, 3f texture coordinate): cube map ADD, additive.
    static ShadedVertex v[3 * 14];
    ring(v, 14, -2.0f, 0.5f, [](ShadedVertex& x, int k, int corner, const float* p) {
        x.colour[0] = 0.05f * float(k);
        x.colour[1] = 0.1f + 0.1f * float(corner);
        x.colour[2] = 0.2f;
        x.colour[3] = 0.3f + 0.05f * float(k);
        x.texCoord[0] = p[0];
        x.texCoord[1] = -p[1];
        x.texCoord[2] = 0.8f;
    });
    bindCube(GL_ADD);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_TEXTURE);
    glRotatef(50.0f, 0.0f, 0.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    const char* base = reinterpret_cast<const char*>(v);
    glColorPointer(4, GL_FLOAT, sizeof(ShadedVertex), base + 12);
    glVertexPointer(3, GL_FLOAT, sizeof(ShadedVertex), base);
    glTexCoordPointer(3, GL_FLOAT, sizeof(ShadedVertex), base + 28);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, 3 * 14);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void arraysOverlappingColour() {
    // The hull's layout: 4f colour at 12 whose alpha is the texture coordinate's s.
    static HullVertex v[3 * 9];
    ring(v, 9, -2.0f, 0.4f, [](HullVertex& x, int k, int corner, const float* p) {
        x.normal[0] = 0.5f + 0.5f * p[0] / 1.5f;
        x.normal[1] = 0.5f + 0.5f * p[1] / 1.5f;
        x.normal[2] = 0.1f * float(k) + 0.2f * float(corner);
        x.texCoord[0] = 0.2f + 0.08f * float(k);
        x.texCoord[1] = 0.3f * float(corner);
    });
    bind2D(TexRgba, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const char* bytes = reinterpret_cast<const char*>(v);
    glTexCoordPointer(2, GL_FLOAT, 32, bytes + 24);
    glColorPointer(4, GL_FLOAT, 32, bytes + 12);
    glVertexPointer(3, GL_FLOAT, 32, bytes);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, 3 * 9);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void arraysSeparate() {
    // Positions and texture coordinates in separate blocks, the colour array off: the
    // current colour applies to every vertex.
    static float positions[3 * 3 * 8];
    static float texCoords[2 * 3 * 8];
    struct P {
        float position[3];
    };
    static P tmp[3 * 8];
    ring(tmp, 8, -2.0f, 0.5f, [](P&, int, int, const float*) {});
    for (int i = 0; i < 3 * 8; ++i) {
        std::memcpy(positions + 3 * i, tmp[i].position, sizeof tmp[i].position);
        texCoords[2 * i] = tmp[i].position[0] * 0.5f + 0.5f;
        texCoords[2 * i + 1] = tmp[i].position[1] * 0.5f + 0.5f;
    }
    bind2D(TexLuminance, GL_MODULATE);
    glColor4f(0.9f, 0.5f, 0.7f, 0.6f);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, 3 * 8);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// ---- The table and the dump ------------------------------------------------------------------------

struct Pattern {
    const char* name;
    void (*draw)();
};

const Pattern PATTERNS[] = {
    {"colour_quads", colourQuads},
    {"matrices_frustum", matrices},
    {"env_modulate_rgba", envModulate2D},
    {"env_replace_rgba", envReplace2D},
    {"env_add_rgba", envAdd2D},
    {"env_modulate_luminance", envModulateLuminance},
    {"env_replace_luminance", envReplaceLuminance},
    {"env_add_luminance", envAddLuminance},
    {"env_combine_add_constant_alpha", envCombine2D},
    {"cube_modulate", cubeModulate},
    {"cube_add_texture_matrix", cubeAddTextureMatrix},
    {"texture_matrix_2d", textureMatrix2D},
    {"blend_src_alpha_one_minus_src_alpha", blendSrcAlpha},
    {"blend_src_alpha_one", blendAdditiveAlpha},
    {"blend_one_one", blendOneOne},
    {"blend_dst_alpha", blendDestinationAlpha},
    {"depth_prepass_then_equal", depthPrepassEqual},
    {"depth_mask", depthMask},
    {"colour_masks_and_masked_clear", colourMasks},
    {"arrays_colour3_first_offset", arraysColour3},
    {"arrays_colour4_cube_add", arraysColour4Cube},
    {"arrays_overlapping_colour", arraysOverlappingColour},
    {"arrays_separate_current_colour", arraysSeparate},
};

std::string base64(const uint8_t* data, size_t size) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t b0 = data[i], b1 = i + 1 < size ? data[i + 1] : 0, b2 = i + 2 < size ? data[i + 2] : 0;
        const uint32_t n = (b0 << 16) | (b1 << 8) | b2;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < size ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < size ? digits[n & 63] : '=';
    }
    return out;
}

// One entry: the read-back of the rectangle at (x, y) of width x height pixels.
void addEntry(std::string* json, bool* first, const char* name, int x, int y, int width, int height,
              int channels, const std::vector<uint8_t>& bytes) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "%s\n{\"name\": \"%s\", \"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d, "
                  "\"channels\": %d, \"data\": \"",
                  *first ? "" : ",", name, x, y, width, height, channels);
    *json += head;
    *json += base64(bytes.data(), bytes.size());
    *json += "\"}";
    *first = false;
}

// Draws every pattern and returns the dump; the last entries are read-backs in GL_RGB of
// a part of the last pattern, with rows packed to 1 and to 4 bytes.
// The GL_RGB read-backs: a rectangle of the last pattern, rows packed to 1 and 4 bytes.
constexpr int RGB_X = 5, RGB_Y = 9, RGB_W = 13, RGB_H = 7;
constexpr int rgbRowBytes(int align) { return (RGB_W * 3 + align - 1) / align * align; }

// Draws every pattern, reading each back into `pixels` (SIZE x SIZE RGBA) and handing it
// to `take`, then reads the GL_RGB rectangles into rgb1 and rgb4.
template <typename Take>
void drawTable(std::vector<uint8_t>* pixels, std::vector<uint8_t>* rgb1, std::vector<uint8_t>* rgb4, Take take) {
    for (const Pattern& p : PATTERNS) {
        resetState();
        p.draw();
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
        take(p.name);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(RGB_X, RGB_Y, RGB_W, RGB_H, GL_RGB, GL_UNSIGNED_BYTE, rgb1->data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(RGB_X, RGB_Y, RGB_W, RGB_H, GL_RGB, GL_UNSIGNED_BYTE, rgb4->data());
}

// Draws the table and returns its dump's start: the size and the patterns, without the
// closing of their list.
std::string drawPatterns() {
    std::string json = "{\"width\": " + std::to_string(SIZE) + ", \"height\": " + std::to_string(SIZE) +
                       ", \"patterns\": [";
    bool first = true;
    std::vector<uint8_t> pixels(SIZE * SIZE * 4);
    std::vector<uint8_t> rgb1(size_t(rgbRowBytes(1)) * RGB_H, 0xAB);  // padding bytes stay 0xAB
    std::vector<uint8_t> rgb4(size_t(rgbRowBytes(4)) * RGB_H, 0xAB);
    drawTable(&pixels, &rgb1, &rgb4,
              [&](const char* name) { addEntry(&json, &first, name, 0, 0, SIZE, SIZE, 4, pixels); });
    addEntry(&json, &first, "readback_rgb_packed_1", RGB_X, RGB_Y, RGB_W, RGB_H, 3, rgb1);
    addEntry(&json, &first, "readback_rgb_packed_4", RGB_X, RGB_Y, RGB_W, RGB_H, 3, rgb4);
    return json;
}

// Draws the table and returns the dump. The table is then drawn a second time with
// every allocation counted: "allocationsDrawingAgain" must be 0, since the layer sizes
// its buffers once and allocates nothing per frame.
std::string drawAll() {
    makeTextures();
    std::string json = drawPatterns();
    std::vector<uint8_t> pixels(SIZE * SIZE * 4);
    std::vector<uint8_t> rgb1(size_t(rgbRowBytes(1)) * RGB_H), rgb4(size_t(rgbRowBytes(4)) * RGB_H);
    const size_t before = AllocationCount;
    drawTable(&pixels, &rgb1, &rgb4, [](const char*) {});
    const size_t allocations = AllocationCount - before;
    json += "\n], \"allocationsDrawingAgain\": " + std::to_string(allocations) + "}\n";
    return json;
}

}  // namespace

// ---- The two mains ----------------------------------------------------------------------------------

#ifdef __EMSCRIPTEN__

EM_JS(void, publishPatterns, (const char* json), { window.glPatterns = UTF8ToString(json); });
EM_JS(void, publishRestored, (const char* json), { window.glPatternsRestored = UTF8ToString(json); });
EM_JS(void, publishError, (const char* message), { window.glPatternsError = UTF8ToString(message); });

// Loses the context now; the browser is asked to give it back once the loss has been
// announced, and drawTableAfterRestore runs when it has.
EM_JS(void, loseContextAndAskBack, (), {
    var canvas = Module["canvas"];
    var lose = GLctx.getExtension("WEBGL_lose_context");
    if (!lose) {
        window.glPatternsError = "no WEBGL_lose_context";
        return;
    }
    canvas.addEventListener("webglcontextlost", function (e) {
        e.preventDefault();  // without it the browser never gives the context back
        setTimeout(function () { lose.restoreContext(); }, 0);
    }, {once: true});
    canvas.addEventListener("webglcontextrestored", function () { Module["_drawTableAfterRestore"](); }, {once: true});
    lose.loseContext();
});

// The table drawn in the rebuilt context, with the textures made while it was lost.
extern "C" EMSCRIPTEN_KEEPALIVE void drawTableAfterRestore() {
    if (!glWebFollowContext()) {
        publishError("the layer did not take the context back");
        return;
    }
    const std::string json = drawPatterns() + "\n]}\n";
    glWebPresent();  // the canvas shows the last pattern again
    publishRestored(json.c_str());
}

int main() {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = true;  // so that the presented alpha of 1 is checked, not implied
    attributes.depth = false;
    attributes.antialias = false;
    attributes.preserveDrawingBuffer = true;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0 || emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        publishError("no WebGL 2 context");
        return 1;
    }
    emscripten_set_canvas_element_size("#canvas", SIZE, SIZE);
    if (!glWebInit(SIZE, SIZE)) {
        publishError("glWebInit failed");
        return 1;
    }
    const std::string json = drawAll();
    glWebPresent();  // the last pattern stays on the canvas for the page to check
    publishPatterns(json.c_str());

    loseContextAndAskBack();
    if (glWebFollowContext()) {
        publishError("the layer did not notice the lost context");
        return 1;
    }
    // Textures made and the table drawn while the context is lost: kept, nothing sent.
    makeTextures();
    std::vector<uint8_t> pixels(SIZE * SIZE * 4), rgb1(size_t(rgbRowBytes(1)) * RGB_H), rgb4(size_t(rgbRowBytes(4)) * RGB_H);
    drawTable(&pixels, &rgb1, &rgb4, [](const char*) {});
    glWebPresent();
    return 0;
}

#else

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.json\n", argv[0]);
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gl_patterns: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* window = SDL_CreateWindow("gl_patterns", 0, 0, SIZE, SIZE, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "gl_patterns: no GL context: %s\n", SDL_GetError());
        return 1;
    }
    int alphaBits = 0, depthBits = 0;
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alphaBits);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depthBits);
    if (alphaBits < 8 || depthBits < 24) {
        // The patterns read alpha back and rely on 24 depth bits, as the show does.
        std::fprintf(stderr, "gl_patterns: the desktop framebuffer has %d alpha and %d depth bits; 8 and 24 needed\n",
                     alphaBits, depthBits);
        return 1;
    }
    std::fprintf(stderr, "gl_patterns: %s / %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                 reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    const std::string json = drawAll();
    int status = 0;
    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(json.data(), 1, json.size(), out) != json.size()) {
        std::fprintf(stderr, "gl_patterns: cannot write %s\n", argv[1]);
        status = 1;
    }
    if (out && std::fclose(out) != 0) status = 1;
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}

#endif
