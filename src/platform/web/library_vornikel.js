// The JavaScript the browser backend calls (linked with --js-library): the page's events,
// the canvas, the error panel and the browser's turn. The Web Audio output is a library of
// its own beside it (audio_output.js). Each function is declared extern "C" in the C++ file
// that calls it.
//
// ---- The hooks between the page (web/page.js) and the program, all of them -------------
// The page gives the program, on the object it passes to createVornikel (Module):
//   canvas                     the canvas the program draws on (id "canvas")
//   vornikelCanvasLimit        [width, height]: the largest drawing buffer WebGL allows here
//   instantiateWasm, getPreloadedPackage   emscripten's own: the program's module and data,
//                              fetched and checked once by the page
//   audioContext               the page's AudioContext, resumed in the click (set just before
//                              _vornikelWebStart); absent: no sound, the show on the page clock
//   audioWorklet               true when the context's audio worklet holds the program's
//                              output processor (web/audio_worklet.js); else the output
//                              falls back to a ScriptProcessorNode
//   vornikelChunkQueue         the sound's queue class (ChunkQueue of web/audio_worklet.js)
//   vornikelClockNote(silent)  true: the sound stopped and the show goes on on the page
//                              clock; false: the sound is back. The page tells the viewer
//   vornikelReplaceContext()   the AudioContext cannot be resumed: the page makes a new one
//                              and attaches the output to it (vornikelAudio.attach)
//   vornikelShowError(c, t)    shows a fatal error's caption and text in the page's panel
//   vornikelStartOnClick       true: the program does its start-up at once and waits for
//                              _vornikelWebStart (the click) before the show; otherwise it
//                              starts the show as soon as start-up is done
//   vornikelReady()            start-up is done and the program waits: Play may be offered
//   vornikelProgress(done)     how far start-up has come, 0 to 1
//   vornikelPresented()        a frame is on the canvas
//   vornikelPlaying()          the show plays: its first frame with the music on is on the
//                              canvas (once a run)
//   vornikelBufferScale(c)     the drawing buffer's pixels per CSS pixel, at most the
//                              ceiling c (webSizeCanvas): set by the page's adaptive
//                              resolution (web/resolution.js) while a show runs
//   vornikelShowPosition(beat, paused)   the show stands at `beat` after a seek, a pause or
//                              a resume (web/controls.js: the timeline and the address)
//   print, printErr, onExit, onAbort   emscripten's own
// The program sets on Module, for the page:
//   vornikelDetach()           removes the program's listeners and stops its sound
//   vornikelResize()           the drawing buffer's size is computed again (as after a
//                              resize of the window), for the adaptive resolution
//   vornikelAudio              the open sound output (audio_output.js), or null: {ctx,
//                              gain, worklet, clock ("timestamp", "currentTime" or
//                              "silent"), handed, heard, starved (frames), queued(),
//                              revive(), attach(context, worklet), drop()}
// The program's exports the page and these functions call (cmake/web_site.cmake exports
// every _vornikelWeb name of these lines):
//   _vornikelWebEvent(kind, value)     a page event (web/platform.cpp): a key, a resize, a
//                                      quit, or the timeline's seek (4, the beat in thousandths)
//   _vornikelWebStart()                the click: the show starts, the sound attaches to
//                                      Module.audioContext (web/platform.cpp)
//   _vornikelWebAudioFeed()            tops the sound's queue up (web/audio_output.cpp; the
//                                      output calls it, web/audio_output.js)
//   _vornikelWebCheckOptions(args)     the program's check of the page's options (app/web/page.cpp)
//   _vornikelWebReduceFlashes(on)      the page's reduced-flash toggle, at the click (app/web/page.cpp)
//   _vornikelWebBeat(), _vornikelWebMusicPlaying()    the beat clock (the held beat while
//                                      paused) and whether the show plays
//   _vornikelWebSceneList()            the scene table's parts as JSON, as --list-scenes
//                                      prints it (app/web/page.cpp; the timeline's marks)
//   _vornikelWebWorkMs(), _vornikelWebFramesPresented()   the program's own work, for measurements
"use strict";

mergeInto(LibraryManager.library, {
  // ---- Page events (web/platform.cpp) ------------------------------------------------------

  // Keys (Escape ends the show, the show's controls seek and pause; full screen is the
  // page's) and the browser window's size,
  // handed to the program. Module.vornikelDetach removes them, and the page calls it when
  // the program has ended.
  webInstallListeners: function () {
    var onKey = function (e) {
      // The show's keys would scroll the page or move the focus too.
      var code = e.keyCode | 0;
      var plain = !e.ctrlKey && !e.altKey && !e.metaKey;
      if (plain && (code === 32 || (code >= 33 && code <= 39))) e.preventDefault();
      if (e.repeat || (!plain && code !== 27)) return;
      Module["_vornikelWebEvent"](1, code);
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
    Module["vornikelResize"] = onResize;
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
      // The page's adaptive resolution may take a step below that ceiling.
      var adapt = Module["vornikelBufferScale"];
      if (adapt) scale = Math.min(scale, adapt(scale));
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

  // Tells the page a frame is on the canvas (it times its first frames by this), and, once,
  // at the first frame with the music playing, that the show plays.
  webFramePresented: function () {
    if (Module["vornikelPresented"]) Module["vornikelPresented"]();
    if (!Module["vornikelPlayingTold"] && Module["_vornikelWebMusicPlaying"]()) {
      Module["vornikelPlayingTold"] = true;
      if (Module["vornikelPlaying"]) Module["vornikelPlaying"]();
    }
  },

  // ---- Start-up before the click (web/platform.cpp) ---------------------------------------

  webStartAwaitsViewer: function () { return Module["vornikelStartOnClick"] ? 1 : 0; },

  webStartupReady: function () {
    if (Module["vornikelReady"]) Module["vornikelReady"]();
  },

  webStartupProgress: function (done) {
    if (Module["vornikelProgress"]) Module["vornikelProgress"](done);
  },

  // Where the show stands after a seek, a pause or a resume (the page's timeline and address).
  webShowPosition: function (beat, paused) {
    if (Module["vornikelShowPosition"]) Module["vornikelShowPosition"](beat, paused !== 0);
  },

  // ---- The browser's turn -------------------------------------------------------------------

  // The browser's turn, until it is ready for the next frame (the display's refresh, as a
  // synced swap waits for on the desktop): it shows the canvas and runs its events
  // meanwhile. The program draws only when the screen can show a frame: no timer wakes it
  // while the page is visible. A hidden page gets no frames: there a second ends the wait
  // (the program still sees the show's end), and so does the page being shown or hidden.
  // The sound does not wait for the program: its output tops its queue up itself
  // (audio_output.js). Suspends the program (ASYNCIFY_IMPORTS lists it).
  // The wake-up runs as emscripten's other callbacks do (callUserCallback), so the
  // program's exit there ends it quietly instead of throwing ExitStatus at the page.
  webWaitForFrame__deps: ["$Asyncify", "$callUserCallback"],
  webWaitForFrame: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      var frame = 0, timer = 0, waiting = true;
      var go = function () {
        if (!waiting) return;
        waiting = false;
        cancelAnimationFrame(frame);
        clearTimeout(timer);
        document.removeEventListener("visibilitychange", go);
        callUserCallback(wakeUp);
      };
      frame = requestAnimationFrame(go);
      if (document.hidden) timer = setTimeout(go, 1000);
      document.addEventListener("visibilitychange", go);
    });
  },
});
