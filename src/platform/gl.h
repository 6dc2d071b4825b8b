// The OpenGL 1.1 API with the extension enums the demo uses (multitexture, cube maps,
// texture combiners, secondary colour). Every subsystem includes GL through this header.
// In the browser the same names reach the fixed-function layer over WebGL instead.
#pragma once
#ifdef __EMSCRIPTEN__
#include "platform/web/gl_web.h"
#else
#if defined(_WIN32) && !defined(APIENTRY)
// Windows' GL header wants these two from <windows.h>; defining them here keeps the
// whole of <windows.h> (and its macros) out of every file that draws.
#define APIENTRY __stdcall
#define WINGDIAPI __declspec(dllimport)
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#endif
