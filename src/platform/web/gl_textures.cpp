// The fixed-function layer's textures and texture environments: 2D textures on WebGL's
// unit 0, cube maps held as a 2D array of their six faces (the fragment shader picks the
// face), and the environments MODULATE, REPLACE, ADD and the one combiner the program
// sets, which the fragment shader applies. Sections: texture state (initial values and
// what a draw samples); the texture calls; the environment calls.
#include "platform/web/gl_state.h"

#include <cstring>

using namespace ffgl;

// ---- Texture state: initial values and what a draw samples ----------------------------------

namespace {

// The one combiner the fragment shader has: colour = texture + primary colour, alpha =
// the constant's alpha.
bool combinerIsSupported() {
    return L.combineRgb == GL_ADD && L.source0Rgb == GL_TEXTURE && L.operand0Rgb == GL_SRC_COLOR &&
           L.source1Rgb == GL_PRIMARY_COLOR_ARB && L.operand1Rgb == GL_SRC_COLOR && L.combineAlpha == GL_REPLACE &&
           L.source0Alpha == GL_CONSTANT_ARB && L.operand0Alpha == GL_SRC_ALPHA;
}

}  // namespace

void ffgl::initTextures() {
    L.texture2DEnabled = L.textureCubeEnabled = false;
    L.bound2D = L.boundCube = 0;
    L.textures.assign(64, TextureInfo{true, -1, -1});
    L.envMode = GL_MODULATE;
    L.combineRgb = L.combineAlpha = GL_MODULATE;
    L.source0Rgb = L.source0Alpha = GL_TEXTURE;
    L.source1Rgb = GL_PREVIOUS_ARB;
    L.operand0Rgb = L.operand1Rgb = GL_SRC_COLOR;
    L.operand0Alpha = GL_SRC_ALPHA;
    std::memset(L.envColor, 0, sizeof L.envColor);
}

TextureTarget ffgl::textureTarget() {
    if (L.textureCubeEnabled) return TARGET_CUBE;
    if (L.texture2DEnabled) return TARGET_2D;
    return TARGET_NONE;
}

int ffgl::envModeUniform() {
    switch (L.envMode) {
    case GL_MODULATE:
        return ENV_MODULATE;
    case GL_REPLACE:
        return ENV_REPLACE;
    case GL_ADD:
        return ENV_ADD;
    case GL_COMBINE_ARB:
        if (!combinerIsSupported()) unsupported("texture combiner setting with GL_COMBINE_RGB", unsigned(L.combineRgb));
        return ENV_COMBINE_ADD_CONST_ALPHA;
    default:
        unsupported("texture environment mode", unsigned(L.envMode));
        return ENV_MODULATE;
    }
}

// ---- The texture calls ----------------------------------------------------------------------

void ffglGenTextures(GLsizei n, GLuint* textures) {
    emscripten_glGenTextures(n, textures);
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] >= L.textures.size()) L.textures.resize(textures[i] * 2 + 1);
        L.textures[textures[i]] = TextureInfo{true, -1, -1};
    }
}

void ffglDeleteTextures(GLsizei n, const GLuint* textures) {
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] == L.bound2D) L.bound2D = 0;
        if (textures[i] == L.boundCube) L.boundCube = 0;
    }
    emscripten_glDeleteTextures(n, textures);
}

void ffglBindTexture(GLenum target, GLuint texture) {
    if (target == GL_TEXTURE_2D) {
        L.bound2D = texture;
        emscripten_glBindTexture(GL_TEXTURE_2D, texture);
    } else if (target == GL_TEXTURE_CUBE_MAP) {
        L.boundCube = texture;
        emscripten_glBindTexture(GL_TEXTURE_2D_ARRAY, texture);  // the six faces as layers
    } else {
        unsupported("glBindTexture target", target);
    }
}

void ffglTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                    GLenum format, GLenum type, const GLvoid* pixels) {
    const bool face = target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    if ((target != GL_TEXTURE_2D && !face) || border != 0 || type != GL_UNSIGNED_BYTE) {
        unsupported("glTexImage2D target, border or type", target);
        return;
    }
    GLint webInternal;
    bool hasAlpha;
    if ((internalFormat == GL_RGBA8 || internalFormat == GL_RGBA || internalFormat == 4) && format == GL_RGBA) {
        webInternal = GL_RGBA8;
        hasAlpha = true;
    } else if ((internalFormat == GL_LUMINANCE8 || internalFormat == GL_LUMINANCE || internalFormat == 1) &&
               format == GL_LUMINANCE) {
        webInternal = GL_LUMINANCE;
        hasAlpha = false;
    } else {
        unsupported("glTexImage2D internal format", unsigned(internalFormat));
        return;
    }
    TextureInfo* info = textureInfo(face ? L.boundCube : L.bound2D);
    if (info) info->hasAlpha = hasAlpha;
    if (!face) {
        emscripten_glTexImage2D(GL_TEXTURE_2D, level, webInternal, width, height, 0, format, type, pixels);
        return;
    }
    if (level != 0 || !info) {
        unsupported("cube-map face upload to a mipmap level or to texture 0", unsigned(level));
        return;
    }
    // The faces share one 2D array: it is (re)allocated when a face of another size
    // arrives (a cube map of unequal faces is incomplete on the desktop as well).
    if (info->cubeWidth != width || info->cubeHeight != height) {
        emscripten_glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, webInternal, width, height, 6, 0, format, type, nullptr);
        emscripten_glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        emscripten_glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        info->cubeWidth = width;
        info->cubeHeight = height;
    }
    if (width > 0 && height > 0 && pixels)
        emscripten_glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, GLint(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X),
                                   width, height, 1, format, type, pixels);
}

void ffglTexParameteri(GLenum target, GLenum pname, GLint param) {
    // GL's texture 0 is a default texture the program never draws with; WebGL has none,
    // and would only complain.
    if ((target == GL_TEXTURE_2D && L.bound2D == 0) || (target == GL_TEXTURE_CUBE_MAP && L.boundCube == 0)) return;
    if (target == GL_TEXTURE_2D)
        emscripten_glTexParameteri(GL_TEXTURE_2D, pname, param);
    else if (target == GL_TEXTURE_CUBE_MAP) {
        // A face is clamped to its edges whatever the wrap mode, as Mesa samples cube maps.
        if (pname != GL_TEXTURE_WRAP_S && pname != GL_TEXTURE_WRAP_T && pname != GL_TEXTURE_WRAP_R)
            emscripten_glTexParameteri(GL_TEXTURE_2D_ARRAY, pname, param);
    } else
        unsupported("glTexParameteri target", target);
}

// ---- The environment calls ------------------------------------------------------------------

void ffglTexEnvi(GLenum target, GLenum pname, GLint param) {
    if (target != GL_TEXTURE_ENV) {
        unsupported("glTexEnvi target", target);
        return;
    }
    switch (pname) {
    case GL_TEXTURE_ENV_MODE:
        L.envMode = param;
        break;
    case GL_COMBINE_RGB_ARB:
        L.combineRgb = param;
        break;
    case GL_SOURCE0_RGB_ARB:
        L.source0Rgb = param;
        break;
    case GL_OPERAND0_RGB_ARB:
        L.operand0Rgb = param;
        break;
    case GL_SOURCE1_RGB_ARB:
        L.source1Rgb = param;
        break;
    case GL_OPERAND1_RGB_ARB:
        L.operand1Rgb = param;
        break;
    case GL_COMBINE_ALPHA_ARB:
        L.combineAlpha = param;
        break;
    case GL_SOURCE0_ALPHA_ARB:
        L.source0Alpha = param;
        break;
    case GL_OPERAND0_ALPHA_ARB:
        L.operand0Alpha = param;
        break;
    default:
        unsupported("glTexEnvi parameter", pname);
    }
}

void ffglTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
    if (target != GL_TEXTURE_ENV || pname != GL_TEXTURE_ENV_COLOR) {
        unsupported("glTexEnvfv parameter", pname);
        return;
    }
    std::memcpy(L.envColor, params, sizeof L.envColor);
}
