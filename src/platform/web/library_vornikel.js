// The JavaScript the browser backend calls (linked with --js-library): the page's events,
// the canvas, the error panel, the browser's turn, and the Web Audio output. Each function
// is declared extern "C" in the C++ file that calls it.
//
// ---- The hooks between the page (web/page.js) and the program, all of them -------------
// The page gives the program, on the object it passes to createVornikel (Module):
//   canvas                     the canvas the program draws on (id "canvas")
//   vornikelCanvasLimit        [width, height]: the largest drawing buffer WebGL allows here
//   instantiateWasm, getPreloadedPackage   emscripten's own: the program's module and data,
//                              fetched and checked once by the page
//   audioContext               the page's AudioContext, made in the click; absent: no sound
//   vornikelShowError(c, t)    shows a fatal error's caption and text in the page's panel
//   vornikelPresented()        a frame is on the canvas
//   print, printErr, onExit, onAbort   emscripten's own
// The program sets on Module, for the page:
//   vornikelDetach()           removes the program's listeners and stops its sound
//   vornikelAudio              the open sound output ({ctx, node, blocks, handed}), or null
// The program's exports the page and these functions call (cmake/web_site.cmake exports
// every _vornikelWeb name of these lines):
//   _vornikelWebEvent(kind, value)     a page event (web/platform.cpp)
//   _vornikelWebAudioMix(frames)       the next block of the mix (web/audio_output.cpp)
//   _vornikelWebCheckOptions(args)     the program's check of the page's options (app/web/page.cpp)
//   _vornikelWebBeat(), _vornikelWebMusicPlaying()    the beat clock and whether the show plays
//   _vornikelWebWorkMs(), _vornikelWebFramesPresented()   the program's own work, for measurements
"use strict";

mergeInto(LibraryManager.library, {
  // ---- Page events (web/platform.cpp) ------------------------------------------------------

  // Keys (Escape ends the show; full screen is the page's) and the browser window's size,
  // handed to the program. Module.vornikelDetach removes them, and the page calls it when
  // the program has ended.
  webInstallListeners: function () {
    var onKey = function (e) {
      if (e.repeat) return;
      Module["_vornikelWebEvent"](1, e.keyCode | 0);
    };
    var onResize = function () { Module["_vornikelWebEvent"](2, 0); };
    // A change of devicePixelRatio (the window moved to another screen, or a zoom) changes
    // the drawing buffer as a resize does; the query is renewed for each new ratio.
    var ratioQuery = null;
    var watchRatio = function () {
      if (ratioQuery) ratioQuery.removeEventListener("change", onRatio);
      ratioQuery = window.matchMedia ? window.matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)") : null;
      if (ratioQuery && ratioQuery.addEventListener) ratioQuery.addEventListener("change", onRatio);
    };
    var onRatio = function () {
      watchRatio();
      onResize();
    };
    watchRatio();
    window.addEventListener("keydown", onKey);
    window.addEventListener("resize", onResize);
    Module["vornikelDetach"] = function () {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("resize", onResize);
      if (ratioQuery && ratioQuery.removeEventListener) ratioQuery.removeEventListener("change", onRatio);
      if (Module["vornikelAudio"]) Module["vornikelAudio"].stop();
    };
  },

  // ---- The canvas -------------------------------------------------------------------------

  // Sizes the canvas: `fixed` keeps width x height exactly, on the page (CSS pixels) and in
  // the drawing buffer, at any devicePixelRatio (a still). Otherwise the canvas takes the
  // browser window's size on the page and its drawing buffer has the device's pixels
  // (the CSS size times devicePixelRatio), so a high-DPI screen shows the show sharp; the
  // arguments are ignored then. Returns the buffer's size as width * 65536 + height.
  //
  // The buffer holds at most WEB_MAX_BUFFER_PIXELS, the pixels of a 3840x2160 (4K UHD)
  // screen: the show's cost grows with every pixel it fills (its full-screen blends and
  // particles), and beyond that a viewer at a normal distance sees no more detail, so a
  // larger screen (5K, or a zoomed-out page) gets a proportionally lower scale instead. It
  // also stays within the browser's WebGL limits (Module.vornikelCanvasLimit, [w, h]).
  webSizeCanvas: function (fixed, width, height) {
    var WEB_MAX_BUFFER_PIXELS = 3840 * 2160;
    var canvas = Module["canvas"];
    if (fixed) {
      canvas.style.width = width + "px";
      canvas.style.height = height + "px";
    } else {
      var cssWidth = Math.max(1, window.innerWidth);
      var cssHeight = Math.max(1, window.innerHeight);
      var scale = Math.min(window.devicePixelRatio || 1,
                           Math.sqrt(WEB_MAX_BUFFER_PIXELS / (cssWidth * cssHeight)));
      var limit = Module["vornikelCanvasLimit"];
      if (limit) scale = Math.min(scale, limit[0] / cssWidth, limit[1] / cssHeight);
      width = Math.max(1, Math.round(cssWidth * scale));
      height = Math.max(1, Math.round(cssHeight * scale));
      canvas.style.width = "100%";
      canvas.style.height = "100%";
    }
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    return width * 65536 + height;
  },

  webScreenSize: function () {
    return Math.floor(window.innerWidth) * 65536 + Math.floor(window.innerHeight);
  },

  webHideCursor: function () { Module["canvas"].style.cursor = "none"; },

  // The page's error panel; the program's stderr reaches the console as well.
  webShowError: function (caption, text) {
    var c = UTF8ToString(caption);
    var t = UTF8ToString(text);
    if (Module["vornikelShowError"]) Module["vornikelShowError"](c, t);
  },

  // Tells the page a frame is on the canvas (it times its first frames by this).
  webFramePresented: function () {
    if (Module["vornikelPresented"]) Module["vornikelPresented"]();
  },

  // ---- The browser's turn -------------------------------------------------------------------

  // The browser's turn, until it is ready for the next frame (the display's refresh, as a
  // synced swap waits for on the desktop): it shows the canvas and runs its events
  // meanwhile. A hidden page gets no frames, so a tenth of a second also ends the wait.
  // Suspends the program (ASYNCIFY_IMPORTS lists it).
  // The wake-up runs as emscripten's other callbacks do (callUserCallback), so the
  // program's exit there ends it quietly instead of throwing ExitStatus at the page.
  webWaitForFrame__deps: ["$Asyncify", "$callUserCallback"],
  webWaitForFrame: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      var done = false;
      var go = function () {
        if (done) return;
        done = true;
        callUserCallback(wakeUp);
      };
      requestAnimationFrame(go);
      setTimeout(go, 100);
    });
  },

  // ---- Sound (web/audio_output.cpp) -----------------------------------------------------------

  // Opens a node on the page's AudioContext (Module.audioContext, made by the page in the
  // click that starts the show, the only one); 0 without it or when it does not run at
  // `rate`. Each block's first frame and the context time it plays at are kept, for
  // webHeardFrames.
  webAudioOpen: function (rate, blockFrames) {
    var ctx = Module["audioContext"];
    if (!ctx || ctx.sampleRate !== rate || ctx.state === "closed") return 0;
    try {
      if (ctx.state === "suspended") ctx.resume().catch(function () {});
      var node = ctx.createScriptProcessor(blockFrames, 0, 2);
    } catch (e) {
      console.error("Web Audio: " + e);
      return 0;
    }
    var audio = {ctx: ctx, node: node, blocks: [], handed: 0};
    node.onaudioprocess = function (e) {
      var out = e.outputBuffer;
      var frames = out.length;
      var base = Module["_vornikelWebAudioMix"](frames) >> 1;
      var left = out.getChannelData(0);
      var right = out.getChannelData(1);
      for (var i = 0; i < frames; ++i) {
        left[i] = HEAP16[base + 2 * i] / 32768;
        right[i] = HEAP16[base + 2 * i + 1] / 32768;
      }
      audio.blocks.push({start: audio.handed, frames: frames, time: e.playbackTime});
      if (audio.blocks.length > 16) audio.blocks.shift();
      audio.handed += frames;
    };
    audio.stop = function () {
      node.onaudioprocess = null;
      try { node.disconnect(); } catch (e) {}
      Module["vornikelAudio"] = null;
    };
    node.connect(ctx.destination);
    Module["vornikelAudio"] = audio;
    return 1;
  },

  webAudioClose: function () {
    if (Module["vornikelAudio"]) Module["vornikelAudio"].stop();
  },

  // Output frames heard now: the context time at the speaker (the latest output timestamp,
  // carried forward by the page clock), placed within the block that plays then; -1 when
  // the node is not open.
  webHeardFrames: function () {
    var audio = Module["vornikelAudio"];
    if (!audio) return -1;
    var ctx = audio.ctx;
    var now;
    var stamp = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    if (stamp && stamp.performanceTime > 0) {
      now = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
    } else {
      now = ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0);
    }
    for (var i = audio.blocks.length - 1; i >= 0; --i) {
      var b = audio.blocks[i];
      if (b.time <= now) return b.start + Math.min(Math.floor((now - b.time) * ctx.sampleRate), b.frames);
    }
    return 0;
  },
});
