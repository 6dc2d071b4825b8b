// The browser's OpenGL: a fixed-function layer over WebGL 2 for exactly the part of
// OpenGL 1.3 this program draws with. Desktop GL's types and enums come from emscripten's
// <GL/gl.h>; every GL function the program calls is mapped by a macro below to the
// layer's own function (glEnable -> vkGlEnable, ...), so call sites keep the standard
// names while emscripten's WebGL exports of the same names stay free for the layer.
//
// The layer draws into an offscreen framebuffer (RGBA8 with a real 8-bit alpha channel
// and a 24-bit depth buffer) and copies it to the canvas on glWebPresent, so that
// destination-alpha blending and a clear under a colour mask behave as on the desktop,
// and the page never shows through the canvas.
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
void glWebPresent();

// ---- The GL functions the program uses, as the layer implements them --------------------
void vkGlEnable(GLenum cap);
void vkGlDisable(GLenum cap);
void vkGlHint(GLenum target, GLenum mode);
void vkGlShadeModel(GLenum mode);
void vkGlAlphaFunc(GLenum func, GLclampf ref);
void vkGlDrawBuffer(GLenum mode);
void vkGlEdgeFlag(GLboolean flag);
void vkGlPrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities);

void vkGlBegin(GLenum mode);
void vkGlEnd();
void vkGlVertex3f(GLfloat x, GLfloat y, GLfloat z);
void vkGlTexCoord2f(GLfloat s, GLfloat t);
void vkGlTexCoord3f(GLfloat s, GLfloat t, GLfloat r);
void vkGlColor3f(GLfloat r, GLfloat g, GLfloat b);
void vkGlColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);

void vkGlEnableClientState(GLenum array);
void vkGlDisableClientState(GLenum array);
void vkGlVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void vkGlColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void vkGlTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void vkGlDrawArrays(GLenum mode, GLint first, GLsizei count);

void vkGlMatrixMode(GLenum mode);
void vkGlLoadIdentity();
void vkGlPushMatrix();
void vkGlPopMatrix();
void vkGlFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                 GLdouble zFar);
void vkGlRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void vkGlTranslatef(GLfloat x, GLfloat y, GLfloat z);
void vkGlScalef(GLfloat x, GLfloat y, GLfloat z);

void vkGlGenTextures(GLsizei n, GLuint* textures);
void vkGlDeleteTextures(GLsizei n, const GLuint* textures);
void vkGlBindTexture(GLenum target, GLuint texture);
void vkGlTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                    GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void vkGlTexParameteri(GLenum target, GLenum pname, GLint param);
void vkGlTexEnvi(GLenum target, GLenum pname, GLint param);
void vkGlTexEnvfv(GLenum target, GLenum pname, const GLfloat* params);

void vkGlBlendFunc(GLenum sfactor, GLenum dfactor);
void vkGlDepthFunc(GLenum func);
void vkGlDepthMask(GLboolean flag);
void vkGlColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void vkGlClear(GLbitfield mask);
void vkGlClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void vkGlClearDepth(GLclampd depth);
void vkGlViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void vkGlPixelStorei(GLenum pname, GLint param);
void vkGlReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    GLvoid* pixels);
const GLubyte* vkGlGetString(GLenum name);
void vkGlFlush();
void vkGlFinish();

// The layer's own files define VORNIKEL_GL_WEB_LAYER to reach the real WebGL functions.
#ifndef VORNIKEL_GL_WEB_LAYER
#define glEnable vkGlEnable
#define glDisable vkGlDisable
#define glHint vkGlHint
#define glShadeModel vkGlShadeModel
#define glAlphaFunc vkGlAlphaFunc
#define glDrawBuffer vkGlDrawBuffer
#define glEdgeFlag vkGlEdgeFlag
#define glPrioritizeTextures vkGlPrioritizeTextures
#define glBegin vkGlBegin
#define glEnd vkGlEnd
#define glVertex3f vkGlVertex3f
#define glTexCoord2f vkGlTexCoord2f
#define glTexCoord3f vkGlTexCoord3f
#define glColor3f vkGlColor3f
#define glColor4f vkGlColor4f
#define glEnableClientState vkGlEnableClientState
#define glDisableClientState vkGlDisableClientState
#define glVertexPointer vkGlVertexPointer
#define glColorPointer vkGlColorPointer
#define glTexCoordPointer vkGlTexCoordPointer
#define glDrawArrays vkGlDrawArrays
#define glMatrixMode vkGlMatrixMode
#define glLoadIdentity vkGlLoadIdentity
#define glPushMatrix vkGlPushMatrix
#define glPopMatrix vkGlPopMatrix
#define glFrustum vkGlFrustum
#define glRotatef vkGlRotatef
#define glTranslatef vkGlTranslatef
#define glScalef vkGlScalef
#define glGenTextures vkGlGenTextures
#define glDeleteTextures vkGlDeleteTextures
#define glBindTexture vkGlBindTexture
#define glTexImage2D vkGlTexImage2D
#define glTexParameteri vkGlTexParameteri
#define glTexEnvi vkGlTexEnvi
#define glTexEnvfv vkGlTexEnvfv
#define glBlendFunc vkGlBlendFunc
#define glDepthFunc vkGlDepthFunc
#define glDepthMask vkGlDepthMask
#define glColorMask vkGlColorMask
#define glClear vkGlClear
#define glClearColor vkGlClearColor
#define glClearDepth vkGlClearDepth
#define glViewport vkGlViewport
#define glPixelStorei vkGlPixelStorei
#define glReadPixels vkGlReadPixels
#define glGetString vkGlGetString
#define glFlush vkGlFlush
#define glFinish vkGlFinish
#endif
