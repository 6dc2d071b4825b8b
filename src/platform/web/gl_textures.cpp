// The fixed-function layer's textures and texture environments: 2D textures on WebGL's
// unit 0, cube maps held as a 2D array of their six faces (the fragment shader picks the
// face), and the environments MODULATE, REPLACE, ADD and the one combiner the program
// sets, which the fragment shader applies. Each texture keeps its uploads and parameters,
// so that a lost context can be given them again. Sections: texture state (initial values
// and what a draw samples); uploads and their copies; the texture calls; rebuilding after
// a lost context; the environment calls.
#include "platform/web/gl_state.h"

#include <cstring>
#include <utility>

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
    L.textures.assign(64, TextureInfo{});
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

// ---- Uploads and their copies ---------------------------------------------------------------

namespace {

bool isCubeFace(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// The bytes WebGL reads for an upload: each row padded to the alignment, the last one not.
size_t imageBytes(GLsizei width, GLsizei height, GLenum format, GLint alignment) {
    if (width <= 0 || height <= 0) return 0;
    const size_t row = size_t(width) * (format == GL_RGBA ? 4 : 1);
    const size_t align = alignment > 0 ? size_t(alignment) : 1;
    return (row + align - 1) / align * align * size_t(height - 1) + row;
}

// Sends one image to WebGL: a 2D texture's level, or a cube map's face as a layer of the
// 2D array that holds the six (allocated anew when a face of another size arrives: a cube
// map of unequal faces is incomplete on the desktop as well). The texture is bound.
void uploadImage(TextureInfo* info, const TextureImage& image) {
    const void* texels = image.texels.empty() ? nullptr : image.texels.data();
    if (!isCubeFace(image.target)) {
        emscripten_glTexImage2D(GL_TEXTURE_2D, image.level, image.webInternal, image.width, image.height, 0,
                                image.format, GL_UNSIGNED_BYTE, texels);
        return;
    }
    if (info->cubeWidth != image.width || info->cubeHeight != image.height) {
        emscripten_glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, image.webInternal, image.width, image.height, 6, 0,
                                image.format, GL_UNSIGNED_BYTE, nullptr);
        emscripten_glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        emscripten_glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        info->cubeWidth = image.width;
        info->cubeHeight = image.height;
    }
    if (image.width > 0 && image.height > 0 && texels)
        emscripten_glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, GLint(image.target - GL_TEXTURE_CUBE_MAP_POSITIVE_X),
                                   image.width, image.height, 1, image.format, GL_UNSIGNED_BYTE, texels);
}

// Keeps `image` as the texture's latest upload of its (target, level), and returns it.
TextureImage& keepImage(TextureInfo* info, TextureImage image) {
    for (TextureImage& kept : info->images) {
        if (kept.target == image.target && kept.level == image.level) {
            kept = std::move(image);
            return kept;
        }
    }
    info->images.push_back(std::move(image));
    return info->images.back();
}

void keepParameter(TextureInfo* info, GLenum pname, GLint value) {
    for (TextureParameter& kept : info->parameters) {
        if (kept.pname == pname) {
            kept.value = value;
            return;
        }
    }
    info->parameters.push_back(TextureParameter{pname, value});
}

// A parameter as WebGL gets it on `target` (GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP); a cube
// map's face is clamped to its edges whatever the wrap mode, as Mesa samples cube maps.
void sendParameter(GLenum target, GLenum pname, GLint value) {
    if (target == GL_TEXTURE_2D)
        emscripten_glTexParameteri(GL_TEXTURE_2D, pname, value);
    else if (pname != GL_TEXTURE_WRAP_S && pname != GL_TEXTURE_WRAP_T && pname != GL_TEXTURE_WRAP_R)
        emscripten_glTexParameteri(GL_TEXTURE_2D_ARRAY, pname, value);
}

void bindKind(GLenum kind, GLuint texture) {
    emscripten_glBindTexture(kind == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, texture);
}

}  // namespace

// ---- The texture calls ----------------------------------------------------------------------

void ffglGenTextures(GLsizei n, GLuint* textures) {
    if (L.contextLost) {
        for (GLsizei i = 0; i < n; ++i) textures[i] = webGlReserveTextureName();
    } else {
        emscripten_glGenTextures(n, textures);
    }
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] == 0) continue;
        if (textures[i] >= L.textures.size()) L.textures.resize(textures[i] * 2 + 1);
        L.textures[textures[i]] = TextureInfo{};
        L.textures[textures[i]].alive = true;
    }
}

void ffglDeleteTextures(GLsizei n, const GLuint* textures) {
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] == L.bound2D) L.bound2D = 0;
        if (textures[i] == L.boundCube) L.boundCube = 0;
        if (TextureInfo* info = textureInfo(textures[i])) *info = TextureInfo{};  // its copies freed
    }
    emscripten_glDeleteTextures(n, textures);
}

void ffglBindTexture(GLenum target, GLuint texture) {
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        unsupported("glBindTexture target", target);
        return;
    }
    (target == GL_TEXTURE_2D ? L.bound2D : L.boundCube) = texture;
    TextureInfo* info = textureInfo(texture);
    if (info && info->kind == 0) info->kind = target;
    bindKind(target, texture);  // a cube map's six faces as the layers of a 2D array
}

void ffglTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                    GLenum format, GLenum type, const GLvoid* pixels) {
    const bool face = isCubeFace(target);
    if ((target != GL_TEXTURE_2D && !face) || border != 0 || type != GL_UNSIGNED_BYTE) {
        unsupported("glTexImage2D target, border or type", target);
        return;
    }
    TextureImage image{target, level, 0, format, width, height, L.unpackAlignment, {}};
    bool hasAlpha;
    if ((internalFormat == GL_RGBA8 || internalFormat == GL_RGBA || internalFormat == 4) && format == GL_RGBA) {
        image.webInternal = GL_RGBA8;
        hasAlpha = true;
    } else if ((internalFormat == GL_LUMINANCE8 || internalFormat == GL_LUMINANCE || internalFormat == 1) &&
               format == GL_LUMINANCE) {
        image.webInternal = GL_LUMINANCE;
        hasAlpha = false;
    } else {
        unsupported("glTexImage2D internal format", unsigned(internalFormat));
        return;
    }
    TextureInfo* info = textureInfo(face ? L.boundCube : L.bound2D);
    if (face && (level != 0 || !info)) {
        unsupported("cube-map face upload to a mipmap level or to texture 0", unsigned(level));
        return;
    }
    if (!info) {  // texture 0: WebGL has none and says so; nothing to keep
        if (!L.contextLost) uploadImage(nullptr, image);
        return;
    }
    info->hasAlpha = hasAlpha;
    if (pixels) {
        const uint8_t* from = static_cast<const uint8_t*>(pixels);
        image.texels.assign(from, from + imageBytes(width, height, format, image.unpackAlignment));
    }
    const TextureImage& kept = keepImage(info, std::move(image));
    if (!L.contextLost) uploadImage(info, kept);
}

void ffglTexParameteri(GLenum target, GLenum pname, GLint param) {
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        unsupported("glTexParameteri target", target);
        return;
    }
    // GL's texture 0 is a default texture the program never draws with; WebGL has none,
    // and would only complain.
    TextureInfo* info = textureInfo(target == GL_TEXTURE_2D ? L.bound2D : L.boundCube);
    if (!info) return;
    keepParameter(info, pname, param);
    if (!L.contextLost) sendParameter(target, pname, param);
}

// ---- Rebuilding after a lost context --------------------------------------------------------

void ffgl::rebuildTextures() {
    emscripten_glActiveTexture(GL_TEXTURE0);
    for (GLuint name = 1; name < L.textures.size(); ++name) {
        TextureInfo& info = L.textures[name];
        if (!info.alive) continue;
        webGlRenewObject(OBJECT_TEXTURE, name);
        if (info.kind == 0) continue;  // never bound: nothing in it yet
        bindKind(info.kind, name);
        info.cubeWidth = info.cubeHeight = -1;
        for (const TextureImage& image : info.images) {
            emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, image.unpackAlignment);
            uploadImage(&info, image);
        }
        for (const TextureParameter& p : info.parameters) sendParameter(info.kind, p.pname, p.value);
    }
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, L.unpackAlignment);
    bindKind(GL_TEXTURE_CUBE_MAP, L.boundCube);
    bindKind(GL_TEXTURE_2D, L.bound2D);
}

size_t ffgl::keptTextureBytes() {
    size_t bytes = 0;
    for (const TextureInfo& info : L.textures)
        for (const TextureImage& image : info.images) bytes += image.texels.size();
    return bytes;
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
