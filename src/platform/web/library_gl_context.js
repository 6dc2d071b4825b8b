// The JavaScript the fixed-function layer calls to rebuild a lost WebGL context
// (linked with --js-library; declared in gl_state.h, called by gl_context.cpp and
// gl_textures.cpp). Emscripten's GL tables map the program's GL names to WebGL objects;
// after a loss those objects belong to the dead context, so each one the layer still
// uses is made again in the restored context under the same name.
"use strict";

mergeInto(LibraryManager.library, {
  // A new WebGL object under `name`: kind 0 a texture, 1 a buffer, 2 a framebuffer, 3 a
  // renderbuffer. Returns 0 when the context makes none (it is lost again).
  webGlRenewObject__deps: ["$GL"],
  webGlRenewObject: function (kind, name) {
    var make = ["createTexture", "createBuffer", "createFramebuffer", "createRenderbuffer"][kind];
    var table = [GL.textures, GL.buffers, GL.framebuffers, GL.renderbuffers][kind];
    var object = GLctx[make]();
    if (!object) return 0;
    object.name = name;
    table[name] = object;
    return 1;
  },

  // A texture name while the context is lost (createTexture gives nothing then): the
  // table's next name, without an object until webGlRenewObject makes it.
  webGlReserveTextureName__deps: ["$GL"],
  webGlReserveTextureName: function () {
    var name = GL.getNewId(GL.textures);
    GL.textures[name] = null;
    return name;
  },
});
