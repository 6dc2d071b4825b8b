// The fixed-function layer's shared state, private to its files (src/platform/web/gl_*.cpp):
// the records of every state group, the one Layer that holds them, and the few functions
// one group's file calls in another's. Each group's file owns its part of the Layer and
// sets it up in its init function, which glWebInit calls in a fixed order.
//
// Include this header first: it defines VORNIKEL_GL_WEB_LAYER before gl_web.h, so that the
// layer's files see the real WebGL functions (emscripten_gl*) and not the mapping macros.
#pragma once
#if defined(glEnable)
#error "include platform/web/gl_state.h before anything that includes platform/web/gl_web.h"
#endif
#define VORNIKEL_GL_WEB_LAYER
#include "platform/web/gl_web.h"

#include <webgl/webgl1.h>
#include <webgl/webgl2.h>

#include <cstdint>
#include <vector>

namespace ffgl {

// ---- Records and the one Layer --------------------------------------------------------------

constexpr int MODELVIEW_DEPTH = 32;  // GL's minimum depths of the three stacks, or more
constexpr int PROJECTION_DEPTH = 4;
constexpr int TEXTURE_DEPTH = 4;

constexpr GLuint ATTRIB_POSITION = 0;
constexpr GLuint ATTRIB_COLOR = 1;
constexpr GLuint ATTRIB_TEXCOORD = 2;

// Vertex buffers that uploads take turns in: one per attribute array of a draw.
constexpr int STREAM_BUFFERS = 3;

// The texture target a draw samples, which also picks its program.
enum TextureTarget { TARGET_NONE = 0, TARGET_2D = 1, TARGET_CUBE = 2, TARGET_COUNT = 3 };

// Values of the fragment shader's u_envMode.
enum EnvMode { ENV_MODULATE = 0, ENV_REPLACE = 1, ENV_ADD = 2, ENV_COMBINE_ADD_CONST_ALPHA = 3 };

struct Matrix {
    float m[16];  // column-major, as GL stores it
};

struct MatrixStack {
    Matrix* entries;
    int depth;        // the number of entries
    int top;          // index of the current matrix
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
    GLint size;      // components per vertex
    GLsizei stride;  // bytes between vertices (0 in the call: tightly packed)
    const uint8_t* data;
};

// One image uploaded into a texture, kept so that a lost context can be given it again:
// the upload's arguments as WebGL got them and a copy of its texels.
struct TextureImage {
    GLenum target;  // GL_TEXTURE_2D or a cube-map face
    GLint level;
    GLint webInternal;  // GL_RGBA8 or GL_LUMINANCE
    GLenum format;      // GL_RGBA or GL_LUMINANCE
    GLsizei width, height;
    GLint unpackAlignment;        // the rows' alignment in `texels`
    std::vector<uint8_t> texels;  // empty: uploaded without texels
};

struct TextureParameter {
    GLenum pname;
    GLint value;
};

struct TextureInfo {
    bool alive = false;                      // generated and not deleted
    GLenum kind = 0;                         // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP once bound; 0 before
    bool hasAlpha = true;                    // RGBA (true) or LUMINANCE (false)
    GLsizei cubeWidth = -1, cubeHeight = -1; // the face size its layers hold as a cube map; -1: none yet
    std::vector<TextureImage> images;        // the latest upload of each (target, level)
    std::vector<TextureParameter> parameters;  // the latest value of each parameter set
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
    // Start-up, the offscreen framebuffer and presentation (gl_layer.cpp).
    bool ready;
    int width, height;  // the offscreen framebuffer's (and the canvas's) size
    GLuint framebuffer, colorBuffer, depthBuffer;

    // Matrices (gl_matrices.cpp).
    Matrix modelviewEntries[MODELVIEW_DEPTH];
    Matrix projectionEntries[PROJECTION_DEPTH];
    Matrix textureEntries[TEXTURE_DEPTH];
    MatrixStack stacks[3];  // modelview, projection, texture
    MatrixStack* current;
    Matrix mvp;
    unsigned mvpSerial;
    unsigned mvpModelviewSerial, mvpProjectionSerial;  // what mvp was computed from

    // Programs (gl_programs.cpp).
    Program programs[TARGET_COUNT];
    TextureTarget activeProgram;
    bool anyProgramInUse;

    // Drawing (gl_drawing.cpp): current vertex attributes and immediate mode.
    float color[4];
    float texCoord[4];
    GLenum beginMode;
    bool insideBegin;
    std::vector<Vertex> immediate;  // between glBegin and glEnd
    std::vector<Vertex> triangles;  // the same as triangles, uploaded on glEnd

    // Drawing: client arrays and the attribute arrays and buffers they are uploaded into.
    ClientArray vertexArray, colorArray, texCoordArray;
    bool attribEnabled[3];
    GLuint streamBuffers[STREAM_BUFFERS];
    int nextStream;

    // Textures and environments (gl_textures.cpp).
    bool texture2DEnabled, textureCubeEnabled;
    GLuint bound2D, boundCube;
    std::vector<TextureInfo> textures;  // by texture name
    GLint envMode;                      // GL_MODULATE, GL_REPLACE, GL_ADD or GL_COMBINE
    GLint combineRgb, source0Rgb, operand0Rgb, source1Rgb, operand1Rgb;
    GLint combineAlpha, source0Alpha, operand0Alpha;
    float envColor[4];

    // Fixed state the presentation and a rebuilt context must restore (gl_layer.cpp).
    GLboolean colorMask[4];
    float clearColor[4];
    unsigned enabledCaps;  // CAP_* bits of the capabilities WebGL has on
    GLenum blendSource, blendDestination, depthFunc;
    GLboolean depthMask;
    float clearDepth;
    GLint viewport[4];
    GLint unpackAlignment;

    // The context's loss (gl_context.cpp): while lost, nothing reaches WebGL but what the
    // layer keeps to rebuild it.
    bool contextLost;
    bool rebuildFailed;  // the context came back but the programs would not build

    // Read-back and strings (gl_layer.cpp).
    GLint packAlignment;
    std::vector<uint8_t> readScratch;  // RGBA rows for a read-back in another format
    char renderer[256];
};

// Kinds of WebGL objects for renewObject (library_gl_context.js's table numbers).
enum ObjectKind { OBJECT_TEXTURE = 0, OBJECT_BUFFER = 1, OBJECT_FRAMEBUFFER = 2, OBJECT_RENDERBUFFER = 3 };

// The layer's side of library_gl_context.js.
extern "C" {
// A new WebGL object of `kind` (ObjectKind) under `name` in emscripten's tables, the old
// one having belonged to the lost context; 0 when the context cannot make one.
int webGlRenewObject(int kind, unsigned name);
// A texture name reserved while the context is lost (WebGL makes no texture then); its
// texture is made by webGlRenewObject once the context is back.
unsigned webGlReserveTextureName();
}

// The layer's one state, defined in gl_layer.cpp.
extern Layer L;

// The capabilities forwarded to WebGL, as bits of Layer::enabledCaps.
enum CapabilityBit { CAP_BLEND = 1, CAP_DEPTH_TEST = 2, CAP_DITHER = 4, CAP_CULL_FACE = 8, CAP_SCISSOR_TEST = 16 };

inline MatrixStack& modelview() { return L.stacks[0]; }
inline MatrixStack& projection() { return L.stacks[1]; }
inline MatrixStack& textureStack() { return L.stacks[2]; }

// What the layer knows of texture `texture`; nullptr for texture 0 and unknown names.
inline TextureInfo* textureInfo(GLuint texture) {
    return texture != 0 && texture < L.textures.size() ? &L.textures[texture] : nullptr;
}

// ---- Across the state groups ----------------------------------------------------------------

// gl_layer.cpp: reports a GL call outside the layer's subset on stderr, once per (what, value).
void unsupported(const char* what, unsigned value);

// gl_layer.cpp: the offscreen framebuffer at L.width x L.height into the layer's names;
// false (with a message on stderr) when it is incomplete.
bool allocateFramebuffer(int width, int height);
// gl_layer.cpp: every piece of fixed state the layer shadows, sent to WebGL again.
void restoreFixedState();

// gl_matrices.cpp: three stacks of one identity each, the modelview current.
void initMatrices();
// gl_matrices.cpp: L.mvp = projection times modelview, recomputed (and L.mvpSerial bumped)
// only when either changed.
void updateMvp();

// gl_programs.cpp: builds the three programs; false (with a message on stderr) if one
// does not compile or link.
bool initPrograms();
// gl_programs.cpp: puts the program for the enabled texture target in use and brings its
// uniforms up to date; every draw calls it first.
void prepareProgram();

// gl_drawing.cpp: GL's initial vertex attributes, no client arrays, the streaming buffers.
void initDrawing();
// gl_drawing.cpp: the streaming buffers made again under their names, no attribute
// array enabled (a new context's state).
void rebuildDrawing();

// gl_textures.cpp: no texture bound or enabled, GL's initial texture environment.
void initTextures();
// gl_textures.cpp: every live texture made again under its name from the images and
// parameters kept, and the bound textures bound again.
void rebuildTextures();
// gl_textures.cpp: the bytes of texels kept for rebuilding (a measure of what it costs).
size_t keptTextureBytes();
// gl_textures.cpp: GL's precedence among enabled texture targets: a cube map wins over 2D.
TextureTarget textureTarget();
// gl_textures.cpp: the texture environment as the fragment shader's u_envMode (EnvMode).
int envModeUniform();

}  // namespace ffgl
