// The fixed-function layer over WebGL 2 (see gl_web.h). Sections: state; diagnostics;
// matrices; shaders and programs; the offscreen framebuffer and presentation; drawing
// (shared set-up, immediate mode, client arrays); enables and fixed state; textures and
// environments; clear, read-back and strings.
//
// What each GL call becomes:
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
#define VORNIKEL_GL_WEB_LAYER
#include "platform/web/gl_web.h"

#include <emscripten/html5.h>
#include <webgl/webgl1.h>
#include <webgl/webgl2.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// ---- State ------------------------------------------------------------------------------

constexpr int MODELVIEW_DEPTH = 32;   // GL's minimum depths of the three stacks, or more
constexpr int PROJECTION_DEPTH = 4;
constexpr int TEXTURE_DEPTH = 4;

constexpr GLuint ATTRIB_POSITION = 0;
constexpr GLuint ATTRIB_COLOR = 1;
constexpr GLuint ATTRIB_TEXCOORD = 2;

// Vertex buffers that uploads take turns in: one per attribute array of a draw.
constexpr int STREAM_BUFFERS = 3;

enum TextureTarget { TARGET_NONE = 0, TARGET_2D = 1, TARGET_CUBE = 2, TARGET_COUNT = 3 };

// Values of the fragment shader's u_envMode.
enum EnvMode { ENV_MODULATE = 0, ENV_REPLACE = 1, ENV_ADD = 2, ENV_COMBINE_ADD_CONST_ALPHA = 3 };

struct Matrix {
    float m[16];  // column-major, as GL stores it
};

struct MatrixStack {
    Matrix* entries;
    int depth;     // the number of entries
    int top;       // index of the current matrix
    unsigned serial;  // bumped on every change of the top
};

// One vertex as immediate mode collects it and as its draw uploads it.
struct Vertex {
    float position[3];
    float color[4];
    float texCoord[4];
};

struct ClientArray {
    bool enabled;
    GLint size;           // components per vertex
    GLsizei stride;       // bytes between vertices (0 in the call: tightly packed)
    const uint8_t* data;
};

struct TextureInfo {
    bool hasAlpha;              // RGBA (true) or LUMINANCE (false)
    GLsizei cubeWidth, cubeHeight;  // the face size its layers hold as a cube map; -1: none yet
};

struct Program {
    GLuint id;
    GLint mvp, texMatrix, envMode, textureHasAlpha, constantAlpha;
    // The values last uploaded, so that unchanged uniforms are not sent again.
    unsigned mvpSerial, texSerial;
    int envModeValue;
    float textureHasAlphaValue, constantAlphaValue;
};

struct Layer {
    bool ready;
    int width, height;  // the offscreen framebuffer's (and the canvas's) size
    GLuint framebuffer, colorBuffer, depthBuffer;

    Matrix modelviewEntries[MODELVIEW_DEPTH];
    Matrix projectionEntries[PROJECTION_DEPTH];
    Matrix textureEntries[TEXTURE_DEPTH];
    MatrixStack stacks[3];  // modelview, projection, texture
    MatrixStack* current;
    Matrix mvp;
    unsigned mvpSerial;
    unsigned mvpModelviewSerial, mvpProjectionSerial;  // what mvp was computed from

    Program programs[TARGET_COUNT];
    TextureTarget activeProgram;
    bool anyProgramInUse;

    // Current vertex attributes and immediate mode.
    float color[4];
    float texCoord[4];
    GLenum beginMode;
    bool insideBegin;
    std::vector<Vertex> immediate;   // between glBegin and glEnd
    std::vector<Vertex> triangles;   // the same as triangles, uploaded on glEnd

    ClientArray vertexArray, colorArray, texCoordArray;
    bool attribEnabled[3];

    GLuint streamBuffers[STREAM_BUFFERS];
    int nextStream;

    // Texturing.
    bool texture2DEnabled, textureCubeEnabled;
    GLuint bound2D, boundCube;
    std::vector<TextureInfo> textures;  // by texture name
    GLint envMode;                         // GL_MODULATE, GL_REPLACE, GL_ADD or GL_COMBINE
    GLint combineRgb, source0Rgb, operand0Rgb, source1Rgb, operand1Rgb;
    GLint combineAlpha, source0Alpha, operand0Alpha;
    float envColor[4];

    // Fixed state the presentation must restore.
    GLboolean colorMask[4];
    float clearColor[4];

    GLint packAlignment;
    std::vector<uint8_t> readScratch;  // RGBA rows for a read-back in another format

    char renderer[256];
};

Layer L;

TextureInfo* textureInfo(GLuint texture) {
    return texture != 0 && texture < L.textures.size() ? &L.textures[texture] : nullptr;
}

// ---- Diagnostics ----------------------------------------------------------------------------

// Reports a GL call outside the layer's subset, once per (what, value).
void unsupported(const char* what, unsigned value) {
    struct Seen {
        const char* what;
        unsigned value;
    };
    static Seen seen[64];
    static int count = 0;
    for (int i = 0; i < count; ++i)
        if (seen[i].what == what && seen[i].value == value) return;
    if (count < 64) seen[count++] = {what, value};
    std::fprintf(stderr, "GL layer: %s 0x%04x is not supported on the web; ignored\n", what, value);
}

// ---- Matrices -------------------------------------------------------------------------------

void setIdentity(Matrix* m) {
    std::memset(m->m, 0, sizeof m->m);
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// product = a * b, summed left to right as Mesa does.
void multiply(const float* a, const float* b, float* product) {
    for (int i = 0; i < 4; ++i) {
        const float ai0 = a[i], ai1 = a[4 + i], ai2 = a[8 + i], ai3 = a[12 + i];
        for (int j = 0; j < 4; ++j)
            product[j * 4 + i] = ai0 * b[j * 4] + ai1 * b[j * 4 + 1] + ai2 * b[j * 4 + 2] + ai3 * b[j * 4 + 3];
    }
}

Matrix& top() { return L.current->entries[L.current->top]; }

void changed() { ++L.current->serial; }

// The current matrix times r.
void multiplyCurrent(const float* r) {
    float product[16];
    multiply(top().m, r, product);
    std::memcpy(top().m, product, sizeof product);
    changed();
}

MatrixStack& modelview() { return L.stacks[0]; }
MatrixStack& projection() { return L.stacks[1]; }
MatrixStack& textureStack() { return L.stacks[2]; }

// Projection times modelview, recomputed only when either changed.
void updateMvp() {
    if (L.mvpModelviewSerial == modelview().serial && L.mvpProjectionSerial == projection().serial) return;
    multiply(projection().entries[projection().top].m, modelview().entries[modelview().top].m, L.mvp.m);
    L.mvpModelviewSerial = modelview().serial;
    L.mvpProjectionSerial = projection().serial;
    ++L.mvpSerial;
}

// ---- Shaders and programs ---------------------------------------------------------------------

// gl_Position is invariant: the same vertices give the same depths in every program, so
// that a depth pass drawn untextured and a GL_EQUAL pass drawn textured meet exactly.
const char* const VERTEX_SHADER = R"(
invariant gl_Position;
in vec3 a_position;
in vec4 a_color;
in vec4 a_texCoord;
uniform mat4 u_mvp;
uniform mat4 u_texMatrix;
out vec4 v_color;
out vec4 v_texCoord;
void main() {
    v_color = clamp(a_color, 0.0, 1.0);
    v_texCoord = u_texMatrix * a_texCoord;
    gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// One source, compiled once per texture target (TARGET 0: untextured, 1: 2D, 2: cube).
// u_envMode: 0 MODULATE, 1 REPLACE, 2 ADD, 3 the combiner texture + primary colour with a
// constant alpha. u_textureHasAlpha is 0 for LUMINANCE textures, whose REPLACE keeps the
// fragment's alpha.
//
// A cube map is held as a 2D array of its six faces: the face and its (s, t) are chosen
// here by GL's table of major axes, and each face is filtered on its own with the
// texture's wrap mode. That is desktop GL's cube map without seamless filtering (WebGL's
// own cube maps always blend across faces, which shows along every edge).
const char* const FRAGMENT_SHADER = R"(
precision highp float;
precision highp sampler2DArray;
in vec4 v_color;
in vec4 v_texCoord;
out vec4 fragColor;
#if TARGET == 0
void main() { fragColor = v_color; }
#else
#if TARGET == 1
uniform sampler2D u_texture;
#else
uniform sampler2DArray u_texture;
#endif
uniform int u_envMode;
uniform float u_textureHasAlpha;
uniform float u_constantAlpha;
void main() {
#if TARGET == 1
    vec4 t = texture(u_texture, v_texCoord.xy / v_texCoord.w);
#else
    vec3 r = v_texCoord.xyz;
    vec3 a = abs(r);
    float face, sc, tc, ma;
    if (a.x >= a.y && a.x >= a.z) {
        ma = a.x;
        if (r.x >= 0.0) { face = 0.0; sc = -r.z; tc = -r.y; } else { face = 1.0; sc = r.z; tc = -r.y; }
    } else if (a.y >= a.z) {
        ma = a.y;
        if (r.y >= 0.0) { face = 2.0; sc = r.x; tc = r.z; } else { face = 3.0; sc = r.x; tc = -r.z; }
    } else {
        ma = a.z;
        if (r.z >= 0.0) { face = 4.0; sc = r.x; tc = -r.y; } else { face = 5.0; sc = -r.x; tc = -r.y; }
    }
    vec4 t = texture(u_texture, vec3((sc / ma + 1.0) * 0.5, (tc / ma + 1.0) * 0.5, face));
#endif
    vec4 c = v_color;
    if (u_envMode == 0) {
        fragColor = c * t;
    } else if (u_envMode == 1) {
        fragColor = vec4(t.rgb, u_textureHasAlpha > 0.5 ? t.a : c.a);
    } else if (u_envMode == 2) {
        fragColor = vec4(min(c.rgb + t.rgb, 1.0), c.a * t.a);
    } else {
        fragColor = vec4(min(c.rgb + t.rgb, 1.0), u_constantAlpha);
    }
}
#endif
)";

GLuint compileShader(GLenum type, const char* prefix, const char* body) {
    const GLuint shader = emscripten_glCreateShader(type);
    const char* parts[2] = {prefix, body};
    emscripten_glShaderSource(shader, 2, parts, nullptr);
    emscripten_glCompileShader(shader);
    GLint ok = 0;
    emscripten_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        emscripten_glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "GL layer: a shader does not compile (%s): %s\n", prefix, log);
        emscripten_glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool buildProgram(TextureTarget target, Program* p) {
    static const char* const prefixes[TARGET_COUNT] = {"#version 300 es\n#define TARGET 0\n",
                                                       "#version 300 es\n#define TARGET 1\n",
                                                       "#version 300 es\n#define TARGET 2\n"};
    const GLuint vs = compileShader(GL_VERTEX_SHADER, "#version 300 es\n", VERTEX_SHADER);
    const GLuint fs = compileShader(GL_FRAGMENT_SHADER, prefixes[target], FRAGMENT_SHADER);
    if (!vs || !fs) return false;
    p->id = emscripten_glCreateProgram();
    emscripten_glAttachShader(p->id, vs);
    emscripten_glAttachShader(p->id, fs);
    emscripten_glBindAttribLocation(p->id, ATTRIB_POSITION, "a_position");
    emscripten_glBindAttribLocation(p->id, ATTRIB_COLOR, "a_color");
    emscripten_glBindAttribLocation(p->id, ATTRIB_TEXCOORD, "a_texCoord");
    emscripten_glLinkProgram(p->id);
    emscripten_glDeleteShader(vs);
    emscripten_glDeleteShader(fs);
    GLint ok = 0;
    emscripten_glGetProgramiv(p->id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        emscripten_glGetProgramInfoLog(p->id, sizeof log, nullptr, log);
        std::fprintf(stderr, "GL layer: a program does not link (%s): %s\n", prefixes[target], log);
        return false;
    }
    p->mvp = emscripten_glGetUniformLocation(p->id, "u_mvp");
    p->texMatrix = emscripten_glGetUniformLocation(p->id, "u_texMatrix");
    p->envMode = emscripten_glGetUniformLocation(p->id, "u_envMode");
    p->textureHasAlpha = emscripten_glGetUniformLocation(p->id, "u_textureHasAlpha");
    p->constantAlpha = emscripten_glGetUniformLocation(p->id, "u_constantAlpha");
    // Serials start at 0 and the layer's at 1, so the first draw uploads everything.
    p->mvpSerial = p->texSerial = 0;
    p->envModeValue = -1;
    p->textureHasAlphaValue = p->constantAlphaValue = -1.0f;
    emscripten_glUseProgram(p->id);
    const GLint sampler = emscripten_glGetUniformLocation(p->id, "u_texture");
    if (sampler >= 0) emscripten_glUniform1i(sampler, 0);
    return true;
}

// ---- The offscreen framebuffer and presentation ------------------------------------------------

bool allocateFramebuffer(int width, int height) {
    L.width = width > 0 ? width : 1;
    L.height = height > 0 ? height : 1;
    emscripten_glBindRenderbuffer(GL_RENDERBUFFER, L.colorBuffer);
    emscripten_glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, L.width, L.height);
    emscripten_glBindRenderbuffer(GL_RENDERBUFFER, L.depthBuffer);
    emscripten_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, L.width, L.height);
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, L.framebuffer);
    emscripten_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, L.colorBuffer);
    emscripten_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, L.depthBuffer);
    const GLenum status = emscripten_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "GL layer: the %dx%d offscreen framebuffer is incomplete (0x%04x)\n", L.width,
                     L.height, status);
        return false;
    }
    return true;
}

}  // namespace

bool glWebInit(int width, int height) {
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
    EmscriptenWebGLContextAttributes attributes;
    if (!context || emscripten_webgl_get_context_attributes(context, &attributes) != EMSCRIPTEN_RESULT_SUCCESS ||
        attributes.majorVersion < 2) {
        std::fprintf(stderr, "GL layer: needs a current WebGL 2 context\n");
        return false;
    }

    L.stacks[0] = {L.modelviewEntries, MODELVIEW_DEPTH, 0, 1};
    L.stacks[1] = {L.projectionEntries, PROJECTION_DEPTH, 0, 1};
    L.stacks[2] = {L.textureEntries, TEXTURE_DEPTH, 0, 1};
    for (MatrixStack& s : L.stacks) setIdentity(&s.entries[0]);
    L.current = &L.stacks[0];
    L.mvpSerial = 1;
    L.mvpModelviewSerial = L.mvpProjectionSerial = 0;

    for (int t = 0; t < TARGET_COUNT; ++t)
        if (!buildProgram(TextureTarget(t), &L.programs[t])) return false;
    L.activeProgram = TARGET_NONE;
    L.anyProgramInUse = false;

    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(L.color, white, sizeof white);
    std::memcpy(L.texCoord, origin, sizeof origin);
    L.insideBegin = false;
    L.immediate.reserve(4096);
    L.triangles.reserve(6144);

    L.vertexArray = L.colorArray = L.texCoordArray = ClientArray{false, 4, 0, nullptr};
    emscripten_glGenBuffers(STREAM_BUFFERS, L.streamBuffers);
    L.nextStream = 0;
    for (bool& e : L.attribEnabled) e = false;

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

    for (GLboolean& m : L.colorMask) m = GL_TRUE;
    std::memset(L.clearColor, 0, sizeof L.clearColor);
    L.packAlignment = 4;
    emscripten_glActiveTexture(GL_TEXTURE0);

    const char* webglRenderer = reinterpret_cast<const char*>(emscripten_glGetString(GL_RENDERER));
    std::snprintf(L.renderer, sizeof L.renderer, "vornikel fixed-function layer over WebGL 2 (%s)",
                  webglRenderer ? webglRenderer : "unknown");

    emscripten_glGenFramebuffers(1, &L.framebuffer);
    emscripten_glGenRenderbuffers(1, &L.colorBuffer);
    emscripten_glGenRenderbuffers(1, &L.depthBuffer);
    if (!allocateFramebuffer(width, height)) return false;
    emscripten_glViewport(0, 0, L.width, L.height);
    L.ready = true;
    return true;
}

void glWebResize(int width, int height) {
    if (!L.ready || (width == L.width && height == L.height)) return;
    allocateFramebuffer(width, height);
}

void glWebPresent() {
    if (!L.ready) return;
    emscripten_glBindFramebuffer(GL_READ_FRAMEBUFFER, L.framebuffer);
    emscripten_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    emscripten_glBlitFramebuffer(0, 0, L.width, L.height, 0, 0, L.width, L.height, GL_COLOR_BUFFER_BIT,
                                 GL_NEAREST);
    // Whatever alpha the show left, the canvas is opaque.
    emscripten_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    emscripten_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    emscripten_glClear(GL_COLOR_BUFFER_BIT);
    emscripten_glColorMask(L.colorMask[0], L.colorMask[1], L.colorMask[2], L.colorMask[3]);
    emscripten_glClearColor(L.clearColor[0], L.clearColor[1], L.clearColor[2], L.clearColor[3]);
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, L.framebuffer);
}

namespace {

// ---- Drawing: shared set-up ---------------------------------------------------------------------

// GL's precedence among enabled texture targets: a cube map wins over a 2D texture.
TextureTarget textureTarget() {
    if (L.textureCubeEnabled) return TARGET_CUBE;
    if (L.texture2DEnabled) return TARGET_2D;
    return TARGET_NONE;
}

bool combinerIsSupported() {
    return L.combineRgb == GL_ADD && L.source0Rgb == GL_TEXTURE && L.operand0Rgb == GL_SRC_COLOR &&
           L.source1Rgb == GL_PRIMARY_COLOR_ARB && L.operand1Rgb == GL_SRC_COLOR && L.combineAlpha == GL_REPLACE &&
           L.source0Alpha == GL_CONSTANT_ARB && L.operand0Alpha == GL_SRC_ALPHA;
}

int envModeUniform() {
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

// Picks the program for the enabled texture target and brings its uniforms up to date.
void prepareProgram() {
    const TextureTarget target = textureTarget();
    Program& p = L.programs[target];
    if (!L.anyProgramInUse || L.activeProgram != target) {
        emscripten_glUseProgram(p.id);
        L.activeProgram = target;
        L.anyProgramInUse = true;
    }
    updateMvp();
    if (p.mvpSerial != L.mvpSerial) {
        emscripten_glUniformMatrix4fv(p.mvp, 1, GL_FALSE, L.mvp.m);
        p.mvpSerial = L.mvpSerial;
    }
    if (p.texSerial != textureStack().serial) {
        emscripten_glUniformMatrix4fv(p.texMatrix, 1, GL_FALSE, textureStack().entries[textureStack().top].m);
        p.texSerial = textureStack().serial;
    }
    if (target == TARGET_NONE) return;
    const int mode = envModeUniform();
    if (p.envModeValue != mode) {
        emscripten_glUniform1i(p.envMode, mode);
        p.envModeValue = mode;
    }
    const GLuint bound = target == TARGET_CUBE ? L.boundCube : L.bound2D;
    const TextureInfo* info = textureInfo(bound);
    const float hasAlpha = info && !info->hasAlpha ? 0.0f : 1.0f;
    if (p.textureHasAlphaValue != hasAlpha) {
        emscripten_glUniform1f(p.textureHasAlpha, hasAlpha);
        p.textureHasAlphaValue = hasAlpha;
    }
    const float constantAlpha = L.envColor[3] < 0.0f ? 0.0f : (L.envColor[3] > 1.0f ? 1.0f : L.envColor[3]);
    if (p.constantAlphaValue != constantAlpha) {
        emscripten_glUniform1f(p.constantAlpha, constantAlpha);
        p.constantAlphaValue = constantAlpha;
    }
}

void setAttribEnabled(GLuint index, bool enabled) {
    if (L.attribEnabled[index] == enabled) return;
    if (enabled)
        emscripten_glEnableVertexAttribArray(index);
    else
        emscripten_glDisableVertexAttribArray(index);
    L.attribEnabled[index] = enabled;
}

// Uploads `bytes` into the next streaming buffer and leaves it bound for the attribute
// pointers that follow. The upload replaces the buffer's storage rather than writing into
// it: a draw still reading the old storage keeps it, so an upload never waits for the
// draws before it (writing into a buffer in use made WebGL wait for the rasterizer).
void stream(const void* data, GLsizeiptr bytes) {
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, L.streamBuffers[L.nextStream]);
    L.nextStream = (L.nextStream + 1) % STREAM_BUFFERS;
    emscripten_glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STREAM_DRAW);
}

// ---- Drawing: immediate mode ----------------------------------------------------------------------

void emit(const Vertex& v) { L.triangles.push_back(v); }

void drawImmediate() {
    L.triangles.clear();
    const std::vector<Vertex>& v = L.immediate;
    if (L.beginMode == GL_QUADS) {
        // Each quad as two triangles sharing the 0-2 diagonal, the split Mesa makes.
        for (size_t i = 0; i + 3 < v.size(); i += 4) {
            emit(v[i]);
            emit(v[i + 1]);
            emit(v[i + 2]);
            emit(v[i]);
            emit(v[i + 2]);
            emit(v[i + 3]);
        }
    } else if (L.beginMode == GL_TRIANGLES) {
        for (size_t i = 0; i + 2 < v.size(); i += 3) {
            emit(v[i]);
            emit(v[i + 1]);
            emit(v[i + 2]);
        }
    } else {
        unsupported("glBegin mode", L.beginMode);
        return;
    }
    if (L.triangles.empty()) return;
    prepareProgram();
    stream(L.triangles.data(), GLsizeiptr(L.triangles.size() * sizeof(Vertex)));
    const GLsizei stride = sizeof(Vertex);
    setAttribEnabled(ATTRIB_POSITION, true);
    setAttribEnabled(ATTRIB_COLOR, true);
    setAttribEnabled(ATTRIB_TEXCOORD, true);
    emscripten_glVertexAttribPointer(ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                                     reinterpret_cast<const void*>(offsetof(Vertex, position)));
    emscripten_glVertexAttribPointer(ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, stride,
                                     reinterpret_cast<const void*>(offsetof(Vertex, color)));
    emscripten_glVertexAttribPointer(ATTRIB_TEXCOORD, 4, GL_FLOAT, GL_FALSE, stride,
                                     reinterpret_cast<const void*>(offsetof(Vertex, texCoord)));
    emscripten_glDrawArrays(GL_TRIANGLES, 0, GLsizei(L.triangles.size()));
}

// ---- Drawing: client arrays ---------------------------------------------------------------------

struct ArraySpan {
    const uint8_t* begin;  // the first vertex's data
    const uint8_t* end;    // one past the last vertex's data
};

ArraySpan spanOf(const ClientArray& a, GLint first, GLsizei count) {
    const GLsizei stride = a.stride ? a.stride : GLsizei(a.size * sizeof(float));
    const uint8_t* begin = a.data + size_t(first) * size_t(stride);
    return {begin, begin + size_t(count - 1) * size_t(stride) + size_t(a.size) * sizeof(float)};
}

// Points attribute `index` at array `a`'s vertices, whose first one is at `first` in the
// memory uploaded from `base` into the bound buffer.
void pointAttrib(GLuint index, const ClientArray& a, const uint8_t* first, const uint8_t* base) {
    const GLsizei stride = a.stride ? a.stride : GLsizei(a.size * sizeof(float));
    setAttribEnabled(index, true);
    emscripten_glVertexAttribPointer(index, a.size, GL_FLOAT, GL_FALSE, stride,
                                     reinterpret_cast<const void*>(first - base));
}

}  // namespace

void vkGlDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (!L.ready || count <= 0) return;
    if (!L.vertexArray.enabled || !L.vertexArray.data) return;  // GL draws nothing without positions
    if (mode != GL_TRIANGLES) {
        unsupported("glDrawArrays mode", mode);
        return;
    }
    prepareProgram();
    ClientArray* arrays[3] = {&L.vertexArray, &L.colorArray, &L.texCoordArray};
    const GLuint indices[3] = {ATTRIB_POSITION, ATTRIB_COLOR, ATTRIB_TEXCOORD};
    ArraySpan spans[3];
    const uint8_t* lowest = nullptr;
    const uint8_t* highest = nullptr;
    size_t total = 0;
    for (int i = 0; i < 3; ++i) {
        if (!arrays[i]->enabled || !arrays[i]->data) continue;
        spans[i] = spanOf(*arrays[i], first, count);
        if (!lowest || spans[i].begin < lowest) lowest = spans[i].begin;
        if (!highest || spans[i].end > highest) highest = spans[i].end;
        total += size_t(spans[i].end - spans[i].begin);
    }
    // Interleaved (or adjacent) arrays go up as one block; arrays far apart one by one.
    const bool together = size_t(highest - lowest) <= total + 256;
    if (together) stream(lowest, GLsizeiptr(highest - lowest));
    for (int i = 0; i < 3; ++i) {
        const ClientArray& a = *arrays[i];
        if (a.enabled && a.data) {
            if (together) {
                pointAttrib(indices[i], a, spans[i].begin, lowest);
            } else {
                stream(spans[i].begin, GLsizeiptr(spans[i].end - spans[i].begin));
                pointAttrib(indices[i], a, spans[i].begin, spans[i].begin);
            }
        } else {
            setAttribEnabled(indices[i], false);
            const float* value = i == 1 ? L.color : L.texCoord;
            emscripten_glVertexAttrib4f(indices[i], value[0], value[1], value[2], value[3]);
        }
    }
    emscripten_glDrawArrays(GL_TRIANGLES, 0, count);
}

namespace {
ClientArray* clientArray(GLenum array) {
    switch (array) {
    case GL_VERTEX_ARRAY:
        return &L.vertexArray;
    case GL_COLOR_ARRAY:
        return &L.colorArray;
    case GL_TEXTURE_COORD_ARRAY:
        return &L.texCoordArray;
    default:
        return nullptr;
    }
}

void setPointer(ClientArray* a, const char* what, GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    if (type != GL_FLOAT) {
        unsupported(what, type);
        return;
    }
    a->size = size;
    a->stride = stride;
    a->data = static_cast<const uint8_t*>(pointer);
}
}  // namespace

void vkGlEnableClientState(GLenum array) {
    if (ClientArray* a = clientArray(array))
        a->enabled = true;
    else
        unsupported("client array", array);
}

void vkGlDisableClientState(GLenum array) {
    if (ClientArray* a = clientArray(array)) a->enabled = false;
}

void vkGlVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    setPointer(&L.vertexArray, "glVertexPointer type", size, type, stride, pointer);
}

void vkGlColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    setPointer(&L.colorArray, "glColorPointer type", size, type, stride, pointer);
}

void vkGlTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    setPointer(&L.texCoordArray, "glTexCoordPointer type", size, type, stride, pointer);
}

void vkGlBegin(GLenum mode) {
    L.beginMode = mode;
    L.insideBegin = true;
    L.immediate.clear();
}

void vkGlEnd() {
    if (!L.insideBegin) return;
    L.insideBegin = false;
    if (L.ready) drawImmediate();
}

void vkGlVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    if (!L.insideBegin) return;
    Vertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    std::memcpy(v.color, L.color, sizeof v.color);
    std::memcpy(v.texCoord, L.texCoord, sizeof v.texCoord);
    L.immediate.push_back(v);
}

void vkGlTexCoord2f(GLfloat s, GLfloat t) {
    L.texCoord[0] = s;
    L.texCoord[1] = t;
    L.texCoord[2] = 0.0f;
    L.texCoord[3] = 1.0f;
}

void vkGlTexCoord3f(GLfloat s, GLfloat t, GLfloat r) {
    L.texCoord[0] = s;
    L.texCoord[1] = t;
    L.texCoord[2] = r;
    L.texCoord[3] = 1.0f;
}

void vkGlColor3f(GLfloat r, GLfloat g, GLfloat b) { vkGlColor4f(r, g, b, 1.0f); }

void vkGlColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    L.color[0] = r;
    L.color[1] = g;
    L.color[2] = b;
    L.color[3] = a;
}

// ---- Matrix calls -------------------------------------------------------------------------------

void vkGlMatrixMode(GLenum mode) {
    switch (mode) {
    case GL_MODELVIEW:
        L.current = &L.stacks[0];
        break;
    case GL_PROJECTION:
        L.current = &L.stacks[1];
        break;
    case GL_TEXTURE:
        L.current = &L.stacks[2];
        break;
    default:
        unsupported("glMatrixMode", mode);
    }
}

void vkGlLoadIdentity() {
    setIdentity(&top());
    changed();
}

void vkGlPushMatrix() {
    MatrixStack& s = *L.current;
    if (s.top + 1 >= s.depth) {
        unsupported("glPushMatrix beyond the stack's depth", unsigned(s.depth));
        return;
    }
    s.entries[s.top + 1] = s.entries[s.top];
    ++s.top;
}

void vkGlPopMatrix() {
    MatrixStack& s = *L.current;
    if (s.top == 0) {
        unsupported("glPopMatrix of an empty stack", 0);
        return;
    }
    --s.top;
    changed();
}

void vkGlFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar) {
    // In single precision from single-precision arguments, as Mesa computes it.
    const float l = float(left), r = float(right), b = float(bottom), t = float(top);
    const float n = float(zNear), f = float(zFar);
    if (n <= 0.0f || f <= 0.0f || n == f || l == r || t == b) {
        unsupported("glFrustum with a degenerate volume", 0);
        return;
    }
    float m[16] = {};
    m[0] = (2.0f * n) / (r - l);
    m[5] = (2.0f * n) / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    m[11] = -1.0f;
    m[14] = -(2.0f * f * n) / (f - n);
    multiplyCurrent(m);
}

void vkGlRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    const double radians = double(angle) * 3.14159265358979323846 / 180.0;
    const float s = float(std::sin(radians));
    const float c = float(std::cos(radians));
    float m[16] = {};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    // Rotations about one axis keep their other entries exact, as Mesa's do.
    if (x == 0.0f && y == 0.0f && z != 0.0f) {
        m[0] = c;
        m[5] = c;
        m[4] = z < 0.0f ? s : -s;
        m[1] = z < 0.0f ? -s : s;
    } else if (x == 0.0f && z == 0.0f && y != 0.0f) {
        m[0] = c;
        m[10] = c;
        m[8] = y < 0.0f ? -s : s;
        m[2] = y < 0.0f ? s : -s;
    } else if (y == 0.0f && z == 0.0f && x != 0.0f) {
        m[5] = c;
        m[10] = c;
        m[9] = x < 0.0f ? s : -s;
        m[6] = x < 0.0f ? -s : s;
    } else {
        const float length = std::sqrt(x * x + y * y + z * z);
        if (length <= 1.0e-4f) return;  // no axis: GL leaves the matrix alone
        x /= length;
        y /= length;
        z /= length;
        const float xx = x * x, yy = y * y, zz = z * z;
        const float xy = x * y, yz = y * z, zx = z * x;
        const float xs = x * s, ys = y * s, zs = z * s;
        const float oneC = 1.0f - c;
        m[0] = (oneC * xx) + c;
        m[4] = (oneC * xy) - zs;
        m[8] = (oneC * zx) + ys;
        m[1] = (oneC * xy) + zs;
        m[5] = (oneC * yy) + c;
        m[9] = (oneC * yz) - xs;
        m[2] = (oneC * zx) - ys;
        m[6] = (oneC * yz) + xs;
        m[10] = (oneC * zz) + c;
    }
    multiplyCurrent(m);
}

void vkGlTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    float* m = top().m;
    m[12] = m[0] * x + m[4] * y + m[8] * z + m[12];
    m[13] = m[1] * x + m[5] * y + m[9] * z + m[13];
    m[14] = m[2] * x + m[6] * y + m[10] * z + m[14];
    m[15] = m[3] * x + m[7] * y + m[11] * z + m[15];
    changed();
}

void vkGlScalef(GLfloat x, GLfloat y, GLfloat z) {
    float* m = top().m;
    for (int row = 0; row < 4; ++row) {
        m[row] *= x;
        m[4 + row] *= y;
        m[8 + row] *= z;
    }
    changed();
}

// ---- Enables and fixed state ---------------------------------------------------------------------

namespace {
void setCapability(GLenum cap, bool on) {
    switch (cap) {
    case GL_TEXTURE_2D:
        L.texture2DEnabled = on;
        return;
    case GL_TEXTURE_CUBE_MAP:
        L.textureCubeEnabled = on;
        return;
    case GL_TEXTURE_1D:
    case GL_TEXTURE_3D:
        if (on) unsupported("glEnable", cap);
        return;
    case GL_BLEND:
    case GL_DEPTH_TEST:
    case GL_DITHER:
    case GL_CULL_FACE:
    case GL_SCISSOR_TEST:
        if (on)
            emscripten_glEnable(cap);
        else
            emscripten_glDisable(cap);
        return;
    default:
        // Disabling what the layer never does is harmless; enabling it is not.
        if (on) unsupported("glEnable", cap);
    }
}
}  // namespace

void vkGlEnable(GLenum cap) { setCapability(cap, true); }
void vkGlDisable(GLenum cap) { setCapability(cap, false); }

void vkGlHint(GLenum, GLenum) {}
void vkGlShadeModel(GLenum) {}
void vkGlAlphaFunc(GLenum, GLclampf) {}
void vkGlEdgeFlag(GLboolean) {}
void vkGlPrioritizeTextures(GLsizei, const GLuint*, const GLclampf*) {}

void vkGlDrawBuffer(GLenum mode) {
    if (mode != GL_BACK) unsupported("glDrawBuffer", mode);
}

void vkGlBlendFunc(GLenum sfactor, GLenum dfactor) { emscripten_glBlendFunc(sfactor, dfactor); }
void vkGlDepthFunc(GLenum func) { emscripten_glDepthFunc(func); }
void vkGlDepthMask(GLboolean flag) { emscripten_glDepthMask(flag); }

void vkGlColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    L.colorMask[0] = red;
    L.colorMask[1] = green;
    L.colorMask[2] = blue;
    L.colorMask[3] = alpha;
    emscripten_glColorMask(red, green, blue, alpha);
}

void vkGlViewport(GLint x, GLint y, GLsizei width, GLsizei height) { emscripten_glViewport(x, y, width, height); }

// ---- Textures and environments -------------------------------------------------------------------

void vkGlGenTextures(GLsizei n, GLuint* textures) {
    emscripten_glGenTextures(n, textures);
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] >= L.textures.size()) L.textures.resize(textures[i] * 2 + 1);
        L.textures[textures[i]] = TextureInfo{true, -1, -1};
    }
}

void vkGlDeleteTextures(GLsizei n, const GLuint* textures) {
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] == L.bound2D) L.bound2D = 0;
        if (textures[i] == L.boundCube) L.boundCube = 0;
    }
    emscripten_glDeleteTextures(n, textures);
}

void vkGlBindTexture(GLenum target, GLuint texture) {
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

void vkGlTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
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

void vkGlTexParameteri(GLenum target, GLenum pname, GLint param) {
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

void vkGlTexEnvi(GLenum target, GLenum pname, GLint param) {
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

void vkGlTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
    if (target != GL_TEXTURE_ENV || pname != GL_TEXTURE_ENV_COLOR) {
        unsupported("glTexEnvfv parameter", pname);
        return;
    }
    std::memcpy(L.envColor, params, sizeof L.envColor);
}

// ---- Clear, read-back and strings ----------------------------------------------------------------

void vkGlClear(GLbitfield mask) { emscripten_glClear(mask); }

void vkGlClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    L.clearColor[0] = red;
    L.clearColor[1] = green;
    L.clearColor[2] = blue;
    L.clearColor[3] = alpha;
    emscripten_glClearColor(red, green, blue, alpha);
}

void vkGlClearDepth(GLclampd depth) { emscripten_glClearDepthf(GLfloat(depth)); }

void vkGlPixelStorei(GLenum pname, GLint param) {
    if (pname == GL_PACK_ALIGNMENT)
        L.packAlignment = param;  // applied by vkGlReadPixels itself
    else
        emscripten_glPixelStorei(pname, param);
}

void vkGlReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels) {
    if (!L.ready || width <= 0 || height <= 0) return;
    if (type != GL_UNSIGNED_BYTE || (format != GL_RGBA && format != GL_RGB)) {
        unsupported("glReadPixels format", format);
        return;
    }
    const int channels = format == GL_RGBA ? 4 : 3;
    const size_t align = size_t(L.packAlignment);
    const size_t rowBytes = (size_t(width) * channels + align - 1) / align * align;
    if (channels == 4 && rowBytes == size_t(width) * 4) {
        emscripten_glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        return;
    }
    // WebGL reads RGBA; the rows are repacked into the format and alignment asked for.
    const size_t rgbaBytes = size_t(width) * size_t(height) * 4;
    if (L.readScratch.size() < rgbaBytes) L.readScratch.resize(rgbaBytes);
    emscripten_glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, L.readScratch.data());
    uint8_t* out = static_cast<uint8_t*>(pixels);
    for (GLsizei row = 0; row < height; ++row) {
        const uint8_t* from = L.readScratch.data() + size_t(row) * size_t(width) * 4;
        uint8_t* to = out + size_t(row) * rowBytes;
        for (GLsizei i = 0; i < width; ++i)
            for (int c = 0; c < channels; ++c) to[i * channels + c] = from[i * 4 + c];
    }
}

const GLubyte* vkGlGetString(GLenum name) {
    const char* text;
    switch (name) {
    case GL_VENDOR:
        text = "vornikel";
        break;
    case GL_RENDERER:
        text = L.renderer;
        break;
    case GL_VERSION:
        text = "1.3 (fixed-function subset over WebGL 2)";
        break;
    case GL_EXTENSIONS:
        // What the program checks for and the layer provides as far as the program uses it.
        text = "GL_ARB_multitexture GL_ARB_texture_cube_map GL_ARB_texture_env_combine "
               "GL_ARB_texture_env_add GL_ARB_texture_env_dot3 GL_EXT_secondary_color";
        break;
    default:
        return nullptr;
    }
    return reinterpret_cast<const GLubyte*>(text);
}

void vkGlFlush() { emscripten_glFlush(); }
void vkGlFinish() { emscripten_glFinish(); }
