// The browser's OpenGL: a fixed-function layer over WebGL 2 for exactly the part of
// OpenGL 1.3 this program draws with. Desktop GL's types and enums come from emscripten's
// <GL/gl.h>; every GL function the program calls is mapped by a macro below to the
// layer's own function, named with the prefix ffgl ("fixed-function GL": glEnable ->
// ffglEnable, ...), so call sites keep the standard names while emscripten's WebGL
// exports of the same names stay free for the layer.
//
// The layer draws into an offscreen framebuffer (RGBA8 with a real 8-bit alpha channel
// and a 24-bit depth buffer) and copies it to the canvas on glWebPresent, so that
// destination-alpha blending and a clear under a colour mask behave as on the desktop,
// and the page never shows through the canvas.
//
// Its files, one per state group, share gl_state.h: gl_layer.cpp (start-up, the offscreen
// framebuffer and presentation, enables and fixed state, clear, read-back, strings),
// gl_context.cpp (the rebuild after a lost context),
// gl_matrices.cpp, gl_programs.cpp (the shaders standing in for the fixed pipeline),
// gl_drawing.cpp (immediate mode and client arrays) and gl_textures.cpp (textures and
// texture environments).
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// ---- Contract with the web platform backend --------------------------------------------
// glWebInit: call once, right after making a WebGL 2 context current (attributes:
// antialias false, preserveDrawingBuffer true; alpha and depth as the backend likes, the
// layer needs neither). Sizes are the canvas's drawing-buffer size in pixels. Builds the
// shaders and the offscreen framebuffer; false (with a message on stderr) if WebGL 2 or
// the shaders are not to be had. Link with -sMAX_WEBGL_VERSION=2: the layer needs WebGL
// 2's 2D array textures (cube maps), 24-bit depth renderbuffers and framebuffer blits.
bool glWebInit(int width, int height);
// The canvas's drawing buffer changed size: the offscreen framebuffer follows (its
// contents are undefined afterwards, as a desktop window's are after a resize).
void glWebResize(int width, int height);
// Copies the offscreen colour buffer to the canvas with alpha 1; the backend's swapBuffers.
// Presents nothing while the context is lost: false then.
bool glWebPresent();
// Call once a frame before drawing: follows the context's loss and return. While the
// browser holds the context lost, false, and the layer draws nothing (its calls are kept
// or dropped, never blocking); once it is back, the layer rebuilds everything it made
// (gl_context.cpp) and true again. A context that came back but could not be rebuilt
// stays false.
bool glWebFollowContext();

// ---- The GL functions the program uses, as the layer implements them --------------------
// - forwarded to WebGL: blending, depth test/function/mask, colour mask, clear, clear
//   colour/depth, viewport, dither, 2D textures on unit 0, their parameters and uploads
//   (LUMINANCE8 becomes WebGL's LUMINANCE), flush, finish;
// - emulated: the three matrix stacks and glFrustum/Rotate/Translate/Scale (single
//   precision, in the same operation order as Mesa's), immediate mode (quads become two
//   triangles each), client arrays (copied into streaming vertex buffers), cube maps
//   (a 2D array of the six faces, the face picked in the shader, without filtering across
//   faces, as Mesa draws them), the texture environments MODULATE, REPLACE, ADD and the
//   one combiner the program sets (colour = texture + primary colour, alpha = the
//   constant's alpha), read-back in GL_RGB, strings;
// - no-ops, because they change nothing the program draws: glHint (WebGL always
//   interpolates perspective-correctly, as Mesa does for both hints), glShadeModel (the
//   program draws flat only with every colour channel masked off), glAlphaFunc (the alpha
//   test is never enabled), glEdgeFlag (no polygon lines), glPrioritizeTextures (no
//   texture residency on the web), glDrawBuffer(GL_BACK) (the offscreen buffer is the
//   only one).
// Anything outside that subset is reported once on stderr (the browser's console).

// Enables and fixed state (gl_layer.cpp).
void ffglEnable(GLenum cap);
void ffglDisable(GLenum cap);
void ffglHint(GLenum target, GLenum mode);
void ffglShadeModel(GLenum mode);
void ffglAlphaFunc(GLenum func, GLclampf ref);
void ffglDrawBuffer(GLenum mode);
void ffglEdgeFlag(GLboolean flag);
void ffglPrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities);

// Immediate mode and client arrays (gl_drawing.cpp).
void ffglBegin(GLenum mode);
void ffglEnd();
void ffglVertex3f(GLfloat x, GLfloat y, GLfloat z);
void ffglTexCoord2f(GLfloat s, GLfloat t);
void ffglTexCoord3f(GLfloat s, GLfloat t, GLfloat r);
void ffglColor3f(GLfloat r, GLfloat g, GLfloat b);
void ffglColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);

void ffglEnableClientState(GLenum array);
void ffglDisableClientState(GLenum array);
void ffglVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void ffglColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void ffglTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void ffglDrawArrays(GLenum mode, GLint first, GLsizei count);

// Matrices (gl_matrices.cpp).
void ffglMatrixMode(GLenum mode);
void ffglLoadIdentity();
void ffglPushMatrix();
void ffglPopMatrix();
void ffglFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                 GLdouble zFar);
void ffglRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void ffglTranslatef(GLfloat x, GLfloat y, GLfloat z);
void ffglScalef(GLfloat x, GLfloat y, GLfloat z);

// Textures and texture environments (gl_textures.cpp).
void ffglGenTextures(GLsizei n, GLuint* textures);
void ffglDeleteTextures(GLsizei n, const GLuint* textures);
void ffglBindTexture(GLenum target, GLuint texture);
void ffglTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                    GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void ffglTexParameteri(GLenum target, GLenum pname, GLint param);
void ffglTexEnvi(GLenum target, GLenum pname, GLint param);
void ffglTexEnvfv(GLenum target, GLenum pname, const GLfloat* params);

// More fixed state, clear, read-back and strings (gl_layer.cpp).
void ffglBlendFunc(GLenum sfactor, GLenum dfactor);
void ffglDepthFunc(GLenum func);
void ffglDepthMask(GLboolean flag);
void ffglColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void ffglClear(GLbitfield mask);
void ffglClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void ffglClearDepth(GLclampd depth);
void ffglViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void ffglPixelStorei(GLenum pname, GLint param);
void ffglReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    GLvoid* pixels);
const GLubyte* ffglGetString(GLenum name);
void ffglFlush();
void ffglFinish();

// The layer's own files define VORNIKEL_GL_WEB_LAYER (gl_state.h does) to reach the real
// WebGL functions.
#ifndef VORNIKEL_GL_WEB_LAYER
#define glEnable ffglEnable
#define glDisable ffglDisable
#define glHint ffglHint
#define glShadeModel ffglShadeModel
#define glAlphaFunc ffglAlphaFunc
#define glDrawBuffer ffglDrawBuffer
#define glEdgeFlag ffglEdgeFlag
#define glPrioritizeTextures ffglPrioritizeTextures
#define glBegin ffglBegin
#define glEnd ffglEnd
#define glVertex3f ffglVertex3f
#define glTexCoord2f ffglTexCoord2f
#define glTexCoord3f ffglTexCoord3f
#define glColor3f ffglColor3f
#define glColor4f ffglColor4f
#define glEnableClientState ffglEnableClientState
#define glDisableClientState ffglDisableClientState
#define glVertexPointer ffglVertexPointer
#define glColorPointer ffglColorPointer
#define glTexCoordPointer ffglTexCoordPointer
#define glDrawArrays ffglDrawArrays
#define glMatrixMode ffglMatrixMode
#define glLoadIdentity ffglLoadIdentity
#define glPushMatrix ffglPushMatrix
#define glPopMatrix ffglPopMatrix
#define glFrustum ffglFrustum
#define glRotatef ffglRotatef
#define glTranslatef ffglTranslatef
#define glScalef ffglScalef
#define glGenTextures ffglGenTextures
#define glDeleteTextures ffglDeleteTextures
#define glBindTexture ffglBindTexture
#define glTexImage2D ffglTexImage2D
#define glTexParameteri ffglTexParameteri
#define glTexEnvi ffglTexEnvi
#define glTexEnvfv ffglTexEnvfv
#define glBlendFunc ffglBlendFunc
#define glDepthFunc ffglDepthFunc
#define glDepthMask ffglDepthMask
#define glColorMask ffglColorMask
#define glClear ffglClear
#define glClearColor ffglClearColor
#define glClearDepth ffglClearDepth
#define glViewport ffglViewport
#define glPixelStorei ffglPixelStorei
#define glReadPixels ffglReadPixels
#define glGetString ffglGetString
#define glFlush ffglFlush
#define glFinish ffglFinish
#endif
