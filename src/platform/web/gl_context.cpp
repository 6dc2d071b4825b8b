// The fixed-function layer's side of a lost WebGL context. A browser takes the context
// away after a GPU process crash or a driver reset, when too many pages hold contexts, or
// on a phone whose tab went to the background, and gives it back when it can (the page
// asks for that by preventing the loss event's default). While the context is lost the
// layer sends WebGL nothing but keeps what it needs: each texture's images and parameters
// (gl_textures.cpp) and the fixed state it shadows (gl_layer.cpp). Once it is back, the
// programs are built again from their sources, and the streaming buffers, the offscreen
// framebuffer and every texture are made again under the names the program holds.
#include "platform/web/gl_state.h"

#include <emscripten/html5.h>

#include <cstdio>

using namespace ffgl;

namespace {

// Every WebGL object and piece of state of the layer, made again in the new context.
bool rebuild() {
    if (!initPrograms()) return false;
    rebuildDrawing();
    webGlRenewObject(OBJECT_FRAMEBUFFER, L.framebuffer);
    webGlRenewObject(OBJECT_RENDERBUFFER, L.colorBuffer);
    webGlRenewObject(OBJECT_RENDERBUFFER, L.depthBuffer);
    if (!allocateFramebuffer(L.width, L.height)) return false;
    rebuildTextures();
    restoreFixedState();
    return true;
}

}  // namespace

bool glWebFollowContext() {
    if (!L.ready) return false;
    if (emscripten_is_webgl_context_lost(emscripten_webgl_get_current_context())) {
        if (!L.contextLost) {
            L.contextLost = true;
            std::fprintf(stderr, "GL layer: the WebGL context is lost; nothing is drawn until the browser gives "
                                 "it back\n");
        }
        return false;
    }
    if (!L.contextLost) return true;
    if (L.rebuildFailed) return false;
    L.contextLost = false;  // the rebuild's calls reach WebGL
    if (!rebuild()) {
        L.contextLost = L.rebuildFailed = true;
        std::fprintf(stderr, "GL layer: the WebGL context came back but could not be rebuilt; nothing more is "
                             "drawn\n");
        return false;
    }
    size_t textures = 0;
    for (const TextureInfo& info : L.textures) textures += info.alive ? 1 : 0;
    std::fprintf(stderr, "GL layer: the WebGL context is back: the programs, buffers and %zu textures are rebuilt "
                         "(%.1f MB of texels kept for this)\n",
                 textures, double(keptTextureBytes()) / 1048576.0);
    return true;
}
