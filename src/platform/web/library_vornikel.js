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
//   audioContext               the page's AudioContext, resumed in the click (set just before
//                              _vornikelWebStart); absent: no sound, the show on the page clock
//   audioWorklet               true when the context's audio worklet holds the program's
//                              output processor (web/audio_worklet.js); else the output
//                              falls back to a ScriptProcessorNode
//   vornikelClockNote()        the sound stopped and the show goes on on the page clock: the
//                              page tells the viewer
//   vornikelShowError(c, t)    shows a fatal error's caption and text in the page's panel
//   vornikelStartOnClick       true: the program does its start-up at once and waits for
//                              _vornikelWebStart (the click) before the show; otherwise it
//                              starts the show as soon as start-up is done
//   vornikelReady()            start-up is done and the program waits: Play may be offered
//   vornikelProgress(done)     how far start-up has come, 0 to 1
//   vornikelPresented()        a frame is on the canvas
//   vornikelBufferScale(c)     the drawing buffer's pixels per CSS pixel, at most the
//                              ceiling c (webSizeCanvas): set by the page's adaptive
//                              resolution (web/resolution.js) while a show runs
//   print, printErr, onExit, onAbort   emscripten's own
// The program sets on Module, for the page:
//   vornikelDetach()           removes the program's listeners and stops its sound
//   vornikelResize()           the drawing buffer's size is computed again (as after a
//                              resize of the window), for the adaptive resolution
//   vornikelAudio              the open sound output, or null: {ctx, node, gain, worklet,
//                              clock ("timestamp", "currentTime" or "silent"), handed, heard,
//                              starved, queue()} (frames; for the page's measurements)
// The program's exports the page and these functions call (cmake/web_site.cmake exports
// every _vornikelWeb name of these lines):
//   _vornikelWebEvent(kind, value)     a page event (web/platform.cpp)
//   _vornikelWebStart()                the click: the show starts, the sound attaches to
//                                      Module.audioContext (web/platform.cpp)
//   _vornikelWebAudioFeed()            tops the sound's queue up (web/audio_output.cpp)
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
  // meanwhile. A hidden page gets no frames: there a second ends the wait (the program
  // still sees the show's end), and the page becoming visible again. The sound does not
  // wait for the program: its output tops its queue up itself meanwhile (webAudioOpen).
  // Suspends the program (ASYNCIFY_IMPORTS lists it).
  // The wake-up runs as emscripten's other callbacks do (callUserCallback), so the
  // program's exit there ends it quietly instead of throwing ExitStatus at the page.
  webWaitForFrame__deps: ["$Asyncify", "$callUserCallback"],
  webWaitForFrame: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      var frame = 0, timer = 0;
      var go = function () {
        if (!timer) return;
        cancelAnimationFrame(frame);
        clearTimeout(timer);
        document.removeEventListener("visibilitychange", go);
        timer = 0;
        callUserCallback(wakeUp);
      };
      frame = requestAnimationFrame(go);
      timer = setTimeout(go, document.hidden ? 1000 : 100);
      document.addEventListener("visibilitychange", go);
    });
  },

  // ---- Sound (web/audio_output.cpp) -----------------------------------------------------------
  //
  // The program mixes ahead of what is heard (webAudioFeed, seconds deep) and the page's
  // output plays that queue: an AudioWorkletNode (web/audio_worklet.js, loaded by the page in
  // the click) or, where the browser has no audio worklet, a ScriptProcessorNode that copies
  // from a queue kept here. Both go through a GainNode, which fades what is heard at the end.
  // The output reports which queued frame played at which context time; webHeardFrames places
  // the frame heard now from those reports and the context time at the speaker, taken from
  // the first clock that passes its checks:
  //   "timestamp"    getOutputTimestamp(), believed only while its performanceTime is not
  //                  ahead of performance.now() and its contextTime not ahead of currentTime;
  //   "currentTime"  currentTime less outputLatency, believed while currentTime advances;
  //   "silent"       the page clock from the frame heard when the others failed: the queue
  //                  is dropped and the show goes on without sound.
  // Each fall back is said on the console once, and the silent one on the page too
  // (Module.vornikelClockNote).

  $vornikelAudioClock__deps: ["$vornikelAudioFallBack"],
  $vornikelAudioClock: function (audio) {
    var ctx = audio.ctx;
    if (!ctx) return 0;  // the silent output without a context (webAudioOpenSilent)
    var now = performance.now();
    // A context that says it runs but whose clock does not advance plays nothing: checked
    // over each second of page time.
    if (audio.clock !== "silent" && now - audio.watch.page >= 1000) {
      var advanced = ctx.currentTime - audio.watch.context;
      var elapsed = (now - audio.watch.page) / 1000;
      if (advanced < 0.5 * elapsed) {
        vornikelAudioFallBack(audio, "silent", "the AudioContext (state \"" + ctx.state + "\") advanced " +
                              advanced.toFixed(3) + " s in " + elapsed.toFixed(3) + " s of page time");
      }
      audio.watch = {page: now, context: ctx.currentTime};
    }
    if (audio.clock === "timestamp") {
      var stamp = ctx.getOutputTimestamp();
      if (stamp.performanceTime > 0) {
        var ahead = stamp.performanceTime - now;
        var contextAhead = stamp.contextTime - ctx.currentTime;
        if (ahead > 20 || contextAhead > 0.02) {
          vornikelAudioFallBack(audio, "currentTime", "getOutputTimestamp() is ahead: performanceTime by " +
                                ahead.toFixed(1) + " ms of performance.now(), contextTime by " +
                                (contextAhead * 1000).toFixed(1) + " ms of currentTime");
        } else {
          return stamp.contextTime + (now - stamp.performanceTime) / 1000;
        }
      }
      // No timestamp yet (the output has not started): the context's own clock meanwhile.
    }
    return ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0);
  },

  $vornikelAudioFallBack: function (audio, clock, reason) {
    if (audio.clock === clock || audio.clock === "silent") return;
    var heard = audio.heard;  // the frame last reported heard: the silent clock goes on from it
    audio.clock = clock;
    if (clock === "silent") {
      audio.silentFrom = {page: performance.now(), frame: heard};
      audio.drop();
      console.warn("Web Audio: " + reason + "; the show goes on without sound, on the page clock");
      if (Module["vornikelClockNote"]) Module["vornikelClockNote"]();
    } else {
      console.warn("Web Audio: " + reason + "; the heard position now follows currentTime and outputLatency");
    }
  },

  // Opens the output on the page's AudioContext (Module.audioContext, made by the page in
  // the click that starts the show, the only one); 0 without it or when it does not run at
  // `rate`. The audio worklet is used where the page could load it (Module.audioWorklet),
  // else a ScriptProcessorNode of `fallbackBlockFrames`.
  webAudioOpen__deps: ["$vornikelAudioClock", "$vornikelAudioFallBack"],
  webAudioOpen: function (rate, fallbackBlockFrames) {
    var ctx = Module["audioContext"];
    if (!ctx || ctx.sampleRate !== rate || ctx.state === "closed") return 0;
    var audio = {ctx: ctx, rate: rate, handed: 0, heard: 0, reports: [], queued: 0, starved: 0,
                 clock: ctx.getOutputTimestamp ? "timestamp" : "currentTime",
                 watch: {page: performance.now(), context: ctx.currentTime},
                 silentFrom: null, fadeEnd: -1, lowFrames: 2 * rate};
    try {
      if (ctx.state === "suspended") ctx.resume().catch(function () {});
      audio.gain = ctx.createGain();
      if (Module["audioWorklet"]) {
        audio.node = new AudioWorkletNode(ctx, "vornikel-output",
                                          {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
        audio.worklet = true;
      } else {
        audio.node = ctx.createScriptProcessor(fallbackBlockFrames, 0, 2);
        audio.worklet = false;
      }
    } catch (e) {
      console.error("Web Audio: " + e);
      return 0;
    }
    var report = function (r) {
      audio.reports.push(r);
      if (audio.reports.length > 64) audio.reports.shift();
      audio.starved = r.starved;
      // The program is waiting for its turn (the reports come only then): the queue is
      // topped up now, without waiting for the program's next frame, which a slow
      // rasterizer or a hidden page holds back.
      if (audio.handed - r.frame < audio.lowFrames && audio.clock !== "silent") Module["_vornikelWebAudioFeed"]();
    };
    if (audio.worklet) {
      audio.node.port.onmessage = function (e) { report(e.data); };
      audio.post = function (chunk) { audio.node.port.postMessage({chunk: chunk}, [chunk.buffer]); };
      audio.drop = function () { audio.node.port.postMessage({clear: true}); };
    } else {
      // The fallback's queue lives here; its callback copies from it on the main thread.
      var chunks = [], offset = 0, played = 0, starved = 0, queued = 0;
      audio.post = function (chunk) {
        chunks.push(chunk);
        queued += chunk.length / 2;
      };
      audio.drop = function () {
        chunks = [];
        offset = queued = 0;
      };
      audio.node.onaudioprocess = function (e) {
        var out = e.outputBuffer;
        var left = out.getChannelData(0), right = out.getChannelData(1);
        var frames = out.length, i = 0;
        report({frame: played, time: e.playbackTime, queued: queued, starved: starved});
        while (i < frames && chunks.length > 0) {
          var chunk = chunks[0];
          var n = Math.min(frames - i, (chunk.length - offset) / 2);
          for (var k = 0; k < n; ++k) {
            left[i + k] = chunk[offset + 2 * k];
            right[i + k] = chunk[offset + 2 * k + 1];
          }
          i += n;
          offset += 2 * n;
          played += n;
          queued -= n;
          if (offset >= chunk.length) {
            chunks.shift();
            offset = 0;
          }
        }
        for (; i < frames; ++i) left[i] = right[i] = 0, ++starved;
      };
    }
    audio.stop = function () {
      if (!audio.worklet) audio.node.onaudioprocess = null;
      else audio.node.port.onmessage = null;
      try { audio.node.disconnect(); } catch (e) {}
      try { audio.gain.disconnect(); } catch (e) {}
      Module["vornikelAudio"] = null;
    };
    // Frames handed to the output and not yet heard.
    audio.queue = function () { return audio.handed - audio.heard; };
    audio.node.connect(audio.gain);
    audio.gain.connect(ctx.destination);
    Module["vornikelAudio"] = audio;
    return 1;
  },

  // The output without an AudioContext (none could be made in the click): the silent page
  // clock from the first frame, with nothing to play; the frames handed only count.
  webAudioOpenSilent: function (rate) {
    var audio = {ctx: null, gain: null, node: null, worklet: false, rate: rate, handed: 0, heard: 0,
                 reports: [], starved: 0, clock: "silent", silentFrom: {page: performance.now(), frame: 0},
                 fadeEnd: -1};
    audio.post = audio.drop = function () {};
    audio.stop = function () { Module["vornikelAudio"] = null; };
    audio.queue = function () { return audio.handed - audio.heard; };
    Module["vornikelAudio"] = audio;
    console.warn("Web Audio: no AudioContext; the show goes on without sound, on the page clock");
  },

  webAudioClose: function () {
    if (Module["vornikelAudio"]) Module["vornikelAudio"].stop();
  },

  // Hands `frames` frames of interleaved 16-bit stereo at `pcm` to the output's queue.
  webAudioFeed: function (pcm, frames) {
    var audio = Module["vornikelAudio"];
    if (!audio) return;
    audio.handed += frames;
    if (audio.clock === "silent") return;  // nothing plays: the frames only count
    var base = pcm >> 1;
    var chunk = new Float32Array(2 * frames);
    for (var i = 0; i < 2 * frames; ++i) chunk[i] = HEAP16[base + i] / 32768;
    audio.post(chunk);
  },

  // Output frames heard now (see the clocks above); -1 when the output is not open.
  webHeardFrames__deps: ["$vornikelAudioClock"],
  webHeardFrames: function () {
    var audio = Module["vornikelAudio"];
    if (!audio) return -1;
    var heard;
    var at = vornikelAudioClock(audio);
    if (audio.clock === "silent") {
      heard = audio.silentFrom.frame + (performance.now() - audio.silentFrom.page) * audio.rate / 1000;
    } else {
      // The newest report at or before the context time heard now: the output plays on from
      // its frame without a gap through what it held then. (Past that it may have run dry:
      // the next report tells. A stalled main thread reads its reports late, and a guess
      // beyond them would only hold the clock still once they came.)
      heard = 0;
      for (var i = audio.reports.length - 1; i >= 0; --i) {
        var r = audio.reports[i];
        if (r.time <= at) {
          heard = r.frame + Math.min((at - r.time) * audio.rate, r.queued);
          break;
        }
      }
    }
    audio.heard = Math.max(audio.heard, Math.floor(heard));
    return audio.heard;
  },

  // Frames handed to the output and not yet heard (the program tops the queue up to its
  // target); 0 when the output is not open.
  webAudioQueuedFrames__deps: ["webHeardFrames"],
  webAudioQueuedFrames: function () {
    var audio = Module["vornikelAudio"];
    if (!audio) return 0;
    _webHeardFrames();
    return audio.queue();
  },

  // Fades what is heard from now to silence over `ms` milliseconds (the gain's ramp runs on
  // the context's clock); webAudioFaded tells when the end of the ramp has been heard.
  webAudioFade__deps: ["$vornikelAudioClock"],
  webAudioFade: function (ms) {
    var audio = Module["vornikelAudio"];
    if (!audio) return;
    audio.fadePageEnd = performance.now() + ms;
    var ctx = audio.ctx;
    if (!ctx) {  // nothing plays: the fade is only its time
      audio.fadeEnd = 0;
      return;
    }
    var param = audio.gain.gain;
    var start = ctx.currentTime;
    param.cancelScheduledValues(start);
    param.setValueAtTime(param.value, start);
    param.linearRampToValueAtTime(0, start + ms / 1000);
    audio.fadeEnd = start + ms / 1000;
  },

  webAudioFaded__deps: ["$vornikelAudioClock"],
  webAudioFaded: function () {
    var audio = Module["vornikelAudio"];
    if (!audio || audio.fadeEnd < 0) return 1;
    if (audio.clock === "silent") return performance.now() >= audio.fadePageEnd ? 1 : 0;
    return vornikelAudioClock(audio) >= audio.fadeEnd ? 1 : 0;
  },
});
