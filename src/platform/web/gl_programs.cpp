// The fixed-function layer's programs: one vertex shader and one fragment shader source
// that stand in for GL's fixed pipeline, compiled into a program per texture target
// (none, 2D, cube map), and the choice of program and upload of its uniforms before each
// draw. Sections: shader sources; building the programs; the program of a draw.
#include "platform/web/gl_state.h"

#include <cstdio>

using namespace ffgl;

namespace {

// ---- Shader sources -------------------------------------------------------------------------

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

// ---- Building the programs ------------------------------------------------------------------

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

}  // namespace

bool ffgl::initPrograms() {
    for (int t = 0; t < TARGET_COUNT; ++t)
        if (!buildProgram(TextureTarget(t), &L.programs[t])) return false;
    L.activeProgram = TARGET_NONE;
    L.anyProgramInUse = false;
    return true;
}

// ---- The program of a draw ------------------------------------------------------------------

void ffgl::prepareProgram() {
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
