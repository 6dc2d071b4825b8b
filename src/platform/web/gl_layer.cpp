// The fixed-function layer's entry file: the layer's state, its diagnostics, start-up
// (glWebInit calls each state group's init in turn), the offscreen framebuffer with resize
// and presentation, enables and the fixed state forwarded to WebGL, clear, read-back and
// strings. The other state groups have files of their own (see gl_web.h).
// Sections: state and diagnostics; the offscreen framebuffer; capabilities; start-up,
// resize and presentation; the enable and fixed-state calls; clear, read-back, strings,
// flush and finish.
#include "platform/web/gl_state.h"

#include <emscripten/html5.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace ffgl;

// ---- State and diagnostics ------------------------------------------------------------------

Layer ffgl::L;

// Prints each pair of `what` and `value` once. `what` is compared by address, not by text, so
// callers should pass string literals, whose addresses stay the same and valid. The table holds 64
// pairs; a new pair that comes after that is not remembered and prints at each call.
void ffgl::unsupported(const char* what, unsigned value) {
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

// ---- The offscreen framebuffer --------------------------------------------------------------

bool ffgl::allocateFramebuffer(int width, int height) {
    // A renderbuffer with a side of 0 would leave the framebuffer incomplete, so each side is at
    // least 1: 0 x 600 becomes 1 x 600. The stored size is the one that resize, presentation and a
    // rebuild read later.
    L.width = width > 0 ? width : 1;
    L.height = height > 0 ? height : 1;
    emscripten_glBindRenderbuffer(GL_RENDERBUFFER, L.colorBuffer);
    emscripten_glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, L.width, L.height);
    emscripten_glBindRenderbuffer(GL_RENDERBUFFER, L.depthBuffer);
    emscripten_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, L.width, L.height);
    // GL_FRAMEBUFFER binds for drawing and reading at once, and the binding is left in place on
    // return: the show's draws, ffglClear and ffglReadPixels all rely on it.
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

namespace {

// ---- Capabilities ---------------------------------------------------------------------------

unsigned capabilityBit(GLenum cap) {
    // A capability handled here needs its place in setCapability's forwarded cases and in
    // restoreFixedState's list too; otherwise it is either never recorded or lost with the
    // context.
    switch (cap) {
    case GL_BLEND:
        return CAP_BLEND;
    case GL_DEPTH_TEST:
        return CAP_DEPTH_TEST;
    case GL_DITHER:
        return CAP_DITHER;
    case GL_CULL_FACE:
        return CAP_CULL_FACE;
    case GL_SCISSOR_TEST:
        return CAP_SCISSOR_TEST;
    default:
        return 0;
    }
}

// glEnable/glDisable: WebGL gets the capabilities it has; the texture targets are the
// layer's own state, read by each draw.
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
        // Only enabling is reported: these targets are never drawn from, so switching them off
        // asks for nothing.
        if (on) unsupported("glEnable", cap);
        return;
    case GL_BLEND:
    case GL_DEPTH_TEST:
    case GL_DITHER:
    case GL_CULL_FACE:
    case GL_SCISSOR_TEST:
        // The bit is recorded whether or not the context is lost, so a change made during a loss
        // still reaches the new context through restoreFixedState.
        if (on)
            L.enabledCaps |= capabilityBit(cap);
        else
            L.enabledCaps &= ~capabilityBit(cap);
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

// ---- Start-up, resize and presentation ------------------------------------------------------

bool glWebInit(int width, int height) {
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
    EmscriptenWebGLContextAttributes attributes;
    // The order of the tests matters: `attributes` is filled by the second one, and only then may
    // majorVersion be read. Version 2 is needed, among other things, for the framebuffer blit in
    // glWebPresent.
    if (!context || emscripten_webgl_get_context_attributes(context, &attributes) != EMSCRIPTEN_RESULT_SUCCESS ||
        attributes.majorVersion < 2) {
        std::fprintf(stderr, "GL layer: needs a current WebGL 2 context\n");
        return false;
    }

    initMatrices();
    if (!initPrograms()) return false;
    initDrawing();
    initTextures();

    // From here to clearDepth only the shadow copies are filled and nothing is sent, so they are
    // true only of a context whose state still has GL's initial values. A wrong value here would
    // show up later, when glWebPresent or restoreFixedState sends it.
    for (GLboolean& m : L.colorMask) m = GL_TRUE;
    std::memset(L.clearColor, 0, sizeof L.clearColor);
    L.enabledCaps = CAP_DITHER;  // GL's and WebGL's initial state
    L.blendSource = GL_ONE;
    L.blendDestination = GL_ZERO;
    L.depthFunc = GL_LESS;
    L.depthMask = GL_TRUE;
    L.clearDepth = 1.0f;
    L.packAlignment = 4;
    L.unpackAlignment = 4;
    L.contextLost = L.rebuildFailed = false;
    emscripten_glActiveTexture(GL_TEXTURE0);

    const char* webglRenderer = reinterpret_cast<const char*>(emscripten_glGetString(GL_RENDERER));
    std::snprintf(L.renderer, sizeof L.renderer, "vornikel fixed-function layer over WebGL 2 (%s)",
                  webglRenderer ? webglRenderer : "unknown");

    emscripten_glGenFramebuffers(1, &L.framebuffer);
    emscripten_glGenRenderbuffers(1, &L.colorBuffer);
    emscripten_glGenRenderbuffers(1, &L.depthBuffer);
    if (!allocateFramebuffer(width, height)) return false;
    // A new context's viewport has the canvas's size, not the offscreen framebuffer's. This call
    // sets it and fills L.viewport as well, using the size after allocateFramebuffer has raised it
    // to at least 1.
    ffglViewport(0, 0, L.width, L.height);
    // Set last, so that after a failed first start the draws, resizes, read-backs and presentation
    // that test it return at once.
    L.ready = true;
    return true;
}

// An unchanged size returns early and keeps the picture; new renderbuffer storage starts with
// undefined contents. The viewport is not adjusted here, so the caller has to follow a resize with
// ffglViewport.
void glWebResize(int width, int height) {
    if (!L.ready || (width == L.width && height == L.height)) return;
    if (L.contextLost) {  // the rebuild allocates it at this size
        L.width = width > 0 ? width : 1;
        L.height = height > 0 ? height : 1;
        return;
    }
    allocateFramebuffer(width, height);
}

// Copies the offscreen picture to the canvas one to one, and returns false when there was nothing
// to copy from. State changed on the way is put back from the shadow, since the program does not
// know it was touched.
bool glWebPresent() {
    if (!L.ready || L.contextLost) return false;
    emscripten_glBindFramebuffer(GL_READ_FRAMEBUFFER, L.framebuffer);
    emscripten_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    emscripten_glBlitFramebuffer(0, 0, L.width, L.height, 0, 0, L.width, L.height, GL_COLOR_BUFFER_BIT,
                                 GL_NEAREST);
    // Whatever alpha the show left, the canvas is opaque.
    emscripten_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    // With only alpha writable, the clear leaves the colours just copied: a pixel of (200, 100,
    // 50, 0) becomes (200, 100, 50, 255).
    emscripten_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    emscripten_glClear(GL_COLOR_BUFFER_BIT);
    emscripten_glColorMask(L.colorMask[0], L.colorMask[1], L.colorMask[2], L.colorMask[3]);
    emscripten_glClearColor(L.clearColor[0], L.clearColor[1], L.clearColor[2], L.clearColor[3]);
    // Without this the next frame would be drawn straight to the canvas, and then covered by the
    // next blit.
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, L.framebuffer);
    return true;
}

// ---- The enable and fixed-state calls -------------------------------------------------------

void ffglEnable(GLenum cap) { setCapability(cap, true); }
void ffglDisable(GLenum cap) { setCapability(cap, false); }

// These calls are accepted and dropped without a message. Enabling the alpha test is still
// reported, because setCapability does not know it.
void ffglHint(GLenum, GLenum) {}
void ffglShadeModel(GLenum) {}
void ffglAlphaFunc(GLenum, GLclampf) {}
void ffglEdgeFlag(GLboolean) {}
void ffglPrioritizeTextures(GLsizei, const GLuint*, const GLclampf*) {}

// Nothing is sent for GL_BACK either: drawing goes to the offscreen framebuffer in any case.
void ffglDrawBuffer(GLenum mode) {
    if (mode != GL_BACK) unsupported("glDrawBuffer", mode);
}

// Like the setters after it, this stores the value before forwarding it; a setter that skipped the
// store would lose its state when the context is rebuilt.
void ffglBlendFunc(GLenum sfactor, GLenum dfactor) {
    L.blendSource = sfactor;
    L.blendDestination = dfactor;
    emscripten_glBlendFunc(sfactor, dfactor);
}

void ffglDepthFunc(GLenum func) {
    L.depthFunc = func;
    emscripten_glDepthFunc(func);
}

// The mask governs clears too: while it is GL_FALSE, ffglClear leaves the depth buffer as it is.
void ffglDepthMask(GLboolean flag) {
    L.depthMask = flag;
    emscripten_glDepthMask(flag);
}

void ffglColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    L.colorMask[0] = red;
    L.colorMask[1] = green;
    L.colorMask[2] = blue;
    L.colorMask[3] = alpha;
    emscripten_glColorMask(red, green, blue, alpha);
}

void ffglViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    L.viewport[0] = x;
    L.viewport[1] = y;
    L.viewport[2] = width;
    L.viewport[3] = height;
    emscripten_glViewport(x, y, width, height);
}

// Sends the whole shadow to a new context, at the end of the rebuild. Capabilities that are off
// are disabled explicitly, since dithering starts enabled. The pack alignment is left out because
// ffglReadPixels pads the rows itself.
void ffgl::restoreFixedState() {
    const GLenum caps[] = {GL_BLEND, GL_DEPTH_TEST, GL_DITHER, GL_CULL_FACE, GL_SCISSOR_TEST};
    for (GLenum cap : caps) {
        if (L.enabledCaps & capabilityBit(cap))
            emscripten_glEnable(cap);
        else
            emscripten_glDisable(cap);
    }
    emscripten_glBlendFunc(L.blendSource, L.blendDestination);
    emscripten_glDepthFunc(L.depthFunc);
    emscripten_glDepthMask(L.depthMask);
    emscripten_glColorMask(L.colorMask[0], L.colorMask[1], L.colorMask[2], L.colorMask[3]);
    emscripten_glClearColor(L.clearColor[0], L.clearColor[1], L.clearColor[2], L.clearColor[3]);
    emscripten_glClearDepthf(L.clearDepth);
    emscripten_glViewport(L.viewport[0], L.viewport[1], L.viewport[2], L.viewport[3]);
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, L.unpackAlignment);
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, L.framebuffer);
}

// ---- Clear, read-back, strings, flush and finish --------------------------------------------

void ffglClear(GLbitfield mask) {
    if (!L.contextLost) emscripten_glClear(mask);
}

void ffglClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    L.clearColor[0] = red;
    L.clearColor[1] = green;
    L.clearColor[2] = blue;
    L.clearColor[3] = alpha;
    emscripten_glClearColor(red, green, blue, alpha);
}

void ffglClearDepth(GLclampd depth) {
    // WebGL takes the clear depth as a float, so the narrowed value is the one kept and sent again
    // after a rebuild.
    L.clearDepth = GLfloat(depth);
    emscripten_glClearDepthf(L.clearDepth);
}

void ffglPixelStorei(GLenum pname, GLint param) {
    if (pname == GL_PACK_ALIGNMENT) {
        // WebGL's own pack alignment thus stays at its initial 4, which never adds padding to rows
        // of four-byte pixels; ffglReadPixels counts on that when it reads into its scratch
        // buffer.
        L.packAlignment = param;  // applied by ffglReadPixels itself
        return;
    }
    if (pname == GL_UNPACK_ALIGNMENT)
        L.unpackAlignment = param;  // kept with each texture upload, and for a rebuilt context
    else
        unsupported("glPixelStorei parameter", pname);
    emscripten_glPixelStorei(pname, param);
}

// `pixels` must have room for `height` rows, each padded to the pack alignment. When the call
// returns early, the memory is left untouched.
void ffglReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels) {
    if (!L.ready || L.contextLost || width <= 0 || height <= 0) return;
    if (type != GL_UNSIGNED_BYTE || (format != GL_RGBA && format != GL_RGB)) {
        unsupported("glReadPixels format", format);
        return;
    }
    const int channels = format == GL_RGBA ? 4 : 3;
    const size_t align = size_t(L.packAlignment);
    // Rounds a row up to a multiple of the alignment, which must not be 0. Five RGB pixels at
    // alignment 4 take 15 bytes, so (15 + 3) / 4 * 4 = 16; five RGBA pixels at alignment 8 take 24
    // instead of 20.
    const size_t rowBytes = (size_t(width) * channels + align - 1) / align * align;
    // RGBA rows without padding already have WebGL's layout and are read straight into the
    // caller's memory. At alignment 4 this holds for every width.
    if (channels == 4 && rowBytes == size_t(width) * 4) {
        emscripten_glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        return;
    }
    // WebGL reads RGBA; the rows are repacked into the format and alignment asked for.
    const size_t rgbaBytes = size_t(width) * size_t(height) * 4;
    // The scratch buffer only grows and is kept between calls, so repeated reads of one size
    // allocate once.
    if (L.readScratch.size() < rgbaBytes) L.readScratch.resize(rgbaBytes);
    emscripten_glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, L.readScratch.data());
    uint8_t* out = static_cast<uint8_t*>(pixels);
    for (GLsizei row = 0; row < height; ++row) {
        const uint8_t* from = L.readScratch.data() + size_t(row) * size_t(width) * 4;
        // Source rows are packed tightly while target rows are `rowBytes` apart. Row order is
        // kept, bottom row first as in GL, and the padding bytes are not written.
        uint8_t* to = out + size_t(row) * rowBytes;
        for (GLsizei i = 0; i < width; ++i)
            for (int c = 0; c < channels; ++c) to[i * channels + c] = from[i * 4 + c];
    }
}

// The strings belong to the layer and must not be freed. The renderer text is filled in by
// glWebInit; an unknown name gives null, without a message.
const GLubyte* ffglGetString(GLenum name) {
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

void ffglFlush() { emscripten_glFlush(); }
void ffglFinish() { emscripten_glFinish(); }
