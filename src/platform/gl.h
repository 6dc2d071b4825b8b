// The OpenGL 1.1 API with the extension enums the demo uses (multitexture, cube maps,
// texture combiners, secondary colour). Every subsystem includes GL through this header.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>
