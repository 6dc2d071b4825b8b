// The JavaScript the browser backend calls (linked with --js-library): the page's events,
// the canvas, the error panel, the browser's turn, and the Web Audio output. Each function
// is declared extern "C" in the C++ file that calls it.
//
// ---- The hooks between the page (web/page.js) and the program, all of them -------------
// The page gives the program, on the object it passes to createVornikel (Module):
//   canvas                     the canvas the program draws on (id "canvas")
//   audioContext               the page's AudioContext, made in the click; absent: no sound
//   vornikelShowError(c, t)    shows a fatal error's caption and text in the page's panel
//   vornikelPresented()        a frame is on the canvas
//   vornikelStartOnClick       true: the program does its start-up at once and waits for
//                              _vornikelWebStart (the click) before the show; otherwise it
//                              starts the show as soon as start-up is done
//   vornikelReady()            start-up is done: Play may be offered
//   vornikelProgress(done)     how far start-up has come, 0 to 1
//   print, printErr, onExit, onAbort   emscripten's own
// The program sets on Module, for the page:
//   vornikelDetach()           removes the program's listeners and stops its sound
//   vornikelAudio              the open sound output ({ctx, node, blocks, handed}), or null
// The program's exports the page and these functions call (cmake/web_site.cmake exports
// every _vornikelWeb name of these lines):
//   _vornikelWebEvent(kind, value)     a page event (web/platform.cpp)
//   _vornikelWebStart()                the click: the show starts, the sound attaches to
//                                      Module.audioContext (set just before) (web/platform.cpp)
//   _vornikelWebAudioMix(frames)       the next block of the mix (web/audio_output.cpp)
//   _vornikelWebCheckOptions(args)     the program's check of the page's options (app/web/page.cpp)
//   _vornikelWebBeat(), _vornikelWebMusicPlaying()    the beat clock and whether the show plays
//   _vornikelWebWorkMs(), _vornikelWebFramesPresented()   the program's own work, for measurements
"use strict";

mergeInto(LibraryManager.library, {
  // ---- Page events (web/platform.cpp) ------------------------------------------------------

  // Keys and double-clicks on the page (F and a double-click toggle full screen, Escape
  // goes to the program) and the browser window's size. Module.vornikelDetach removes them,
  // and the page calls it when the program has ended.
  webInstallListeners: function () {
    var canvas = Module["canvas"];
    var toggleFullScreen = function () {
      var d = document;
      if (d.fullscreenElement || d.webkitFullscreenElement) {
        (d.exitFullscreen || d.webkitExitFullscreen).call(d);
      } else {
        var e = d.documentElement;
        var request = e.requestFullscreen || e.webkitRequestFullscreen;
        if (request) {
          var result = request.call(e);
          if (result && result.catch) result.catch(function () {});
        }
      }
    };
    var onKey = function (e) {
      if (e.repeat) return;
      if (e.key === "f" || e.key === "F") toggleFullScreen();
      Module["_vornikelWebEvent"](1, e.keyCode | 0);
    };
    var onResize = function () { Module["_vornikelWebEvent"](2, 0); };
    var onDoubleClick = function (e) { e.preventDefault(); toggleFullScreen(); };
    window.addEventListener("keydown", onKey);
    window.addEventListener("resize", onResize);
    canvas.addEventListener("dblclick", onDoubleClick);
    Module["vornikelDetach"] = function () {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("resize", onResize);
      canvas.removeEventListener("dblclick", onDoubleClick);
      if (Module["vornikelAudio"]) Module["vornikelAudio"].stop();
    };
  },

  // ---- The canvas -------------------------------------------------------------------------

  // Sizes the canvas: `fixed` keeps width x height on the page too, otherwise the canvas
  // takes the browser window's size (CSS pixels) and the arguments are ignored. Returns the
  // size as width * 65536 + height.
  webSizeCanvas: function (fixed, width, height) {
    var canvas = Module["canvas"];
    if (fixed) {
      canvas.style.width = width + "px";
      canvas.style.height = height + "px";
    } else {
      width = Math.max(1, Math.floor(window.innerWidth));
      height = Math.max(1, Math.floor(window.innerHeight));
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

  // ---- Start-up before the click (web/platform.cpp) ---------------------------------------

  webStartAwaitsViewer: function () { return Module["vornikelStartOnClick"] ? 1 : 0; },

  webStartupReady: function () {
    if (Module["vornikelReady"]) Module["vornikelReady"]();
  },

  webStartupProgress: function (done) {
    if (Module["vornikelProgress"]) Module["vornikelProgress"](done);
  },

  // ---- The browser's turn -------------------------------------------------------------------

  // The browser's turn, until it is ready for the next frame (the display's refresh, as a
  // synced swap waits for on the desktop): it shows the canvas and runs its events
  // meanwhile. A hidden page gets no frames, so a tenth of a second also ends the wait.
  // Suspends the program (ASYNCIFY_IMPORTS lists it).
  webWaitForFrame__deps: ["$Asyncify"],
  webWaitForFrame: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      var done = false;
      var go = function () {
        if (done) return;
        done = true;
        wakeUp();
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

  // No sound to be had after the click: the mix is consumed on the page's own clock, so
  // that the show runs in real time, silently. Blocks are handed a tenth of a second
  // ahead of the clock; a late timer (a hidden page) catches up on its next turn.
  webAudioOpenClock: function (rate, blockFrames) {
    var origin = performance.now();
    // What webHeardFrames reads of a context: the rate, and the time now.
    var clock = {sampleRate: rate};
    Object.defineProperty(clock, "currentTime", {get: function () { return (performance.now() - origin) / 1000; }});
    var audio = {ctx: clock, node: null, blocks: [], handed: 0, timer: 0};
    var pump = function () {
      while (audio.handed < (clock.currentTime + 0.1) * rate) {
        Module["_vornikelWebAudioMix"](blockFrames);
        audio.blocks.push({start: audio.handed, frames: blockFrames, time: audio.handed / rate});
        if (audio.blocks.length > 64) audio.blocks.shift();
        audio.handed += blockFrames;
      }
    };
    audio.timer = setInterval(pump, 20);
    audio.stop = function () {
      clearInterval(audio.timer);
      Module["vornikelAudio"] = null;
    };
    Module["vornikelAudio"] = audio;
    console.log("Web Audio: no sound; the show runs on the page's clock");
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
