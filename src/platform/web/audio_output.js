// The browser's sound output, the Web Audio side of audio_output.cpp (linked with
// --js-library): one object that plays the program's mix, with one queue of chunks and
// three clock modes.
//
// The program mixes seconds ahead of what is heard and hands the mix over (webAudioFeed).
// The output keeps what it was handed and has not yet been heard in its own ChunkQueue
// (web/audio_worklet.js; the page passes the class as Module.vornikelChunkQueue) and posts
// it to its node: an AudioWorkletNode (audio_worklet.js's processor, where the page could
// load it: Module.audioWorklet) or else a ScriptProcessorNode that plays from a ChunkQueue
// of its own on the main thread; both go through a GainNode, which fades what is heard at
// the end. The node reports which of its frames played at which context time; the frame
// heard now comes from those reports and the context time at the speaker, taken from the
// first clock that passes its checks (the clock modes):
//   "timestamp"    getOutputTimestamp(), believed only while its performanceTime is not
//                  ahead of performance.now() and its contextTime not ahead of currentTime;
//   "currentTime"  currentTime less outputLatency, believed while currentTime advances;
//   "silent"       the page clock, from the frame heard when the context's clock stood
//                  still: the node's queue is dropped and the show goes on without sound.
// The silent mode is not final: the context's clock is still watched, and once it advances
// again (the page back from the back/forward cache, a frozen tab resumed, WebKit's
// "interrupted" state over) the node is fed again from the frame heard, from the output's
// own queue, and the page's note goes. A context that cannot be resumed is replaced by the
// page (attach). Without any context (none could be made) the output runs in the silent
// mode from its first frame. Each change of clock is said on the console, the silent one
// on the page too (Module.vornikelClockNote(silent)).
//
// The output tops its queue up itself (Module._vornikelWebAudioFeed): at each report of the
// node while it holds less than LOW_SECONDS, and in the silent mode on a timer of its own,
// so the sound never waits for the program's next frame.
//
// Sections: the clock checks (pure functions, tested under node by
// tests/web/audio_output_test.js); the output object; the functions the C++ side calls.
"use strict";

mergeInto(LibraryManager.library, {
  // ---- The clock checks --------------------------------------------------------------------

  // Watches whether the context's clock advances: `watch` is the last answer's (null to
  // start again), `now` the page time in ms, `contextTime` the context's currentTime in s.
  // Returns {watch, verdict, advanced, elapsed}: verdict "stands" when the context advanced
  // less than half the page time over a second of it (it says it runs but plays nothing),
  // "advances" when it kept up, null while a second is not yet full. A pause of more than a
  // second between two reads means the page itself did not run (frozen, in the back/forward
  // cache, a stalled main thread): that time is not judged, the watch starts again.
  $vornikelClockWatch: function (watch, now, contextTime) {
    var CHECK_MS = 1000, GAP_MS = 1000;
    if (!watch || now - watch.last > GAP_MS || contextTime < watch.context) {
      return {watch: {page: now, context: contextTime, last: now}, verdict: null};
    }
    if (now - watch.page < CHECK_MS) {
      return {watch: {page: watch.page, context: watch.context, last: now}, verdict: null};
    }
    var advanced = contextTime - watch.context;
    var elapsed = (now - watch.page) / 1000;
    return {watch: {page: now, context: contextTime, last: now}, verdict: advanced < 0.5 * elapsed ? "stands" : "advances",
            advanced: advanced, elapsed: elapsed};
  },

  // Why getOutputTimestamp()'s `stamp` is not believed at page time `now` (ms) and the
  // context's `currentTime` (s), or null when it is.
  $vornikelTimestampAhead: function (stamp, now, currentTime) {
    var ahead = stamp.performanceTime - now;
    var contextAhead = stamp.contextTime - currentTime;
    if (ahead <= 20 && contextAhead <= 0.02) return null;
    return "getOutputTimestamp() is ahead: performanceTime by " + ahead.toFixed(1) + " ms of performance.now(), " +
           "contextTime by " + (contextAhead * 1000).toFixed(1) + " ms of currentTime";
  },

  // The node's frame heard at context time `at`: from the newest report at or before it,
  // the node plays on without a gap through what it held then (past that it may have run
  // dry: the next report tells; a stalled main thread reads its reports late, and a guess
  // beyond them would only hold the clock still once they came). Null before any report.
  $vornikelHeardFromReports: function (reports, at, rate) {
    for (var i = reports.length - 1; i >= 0; --i) {
      var r = reports[i];
      if (r.time <= at) return r.frame + Math.min((at - r.time) * rate, r.queued);
    }
    return null;
  },

  // ---- The output --------------------------------------------------------------------------

  // A node that plays posted chunks on `ctx` into `destination`: {node, worklet, post(chunk),
  // clear(epoch), stop()}; reports go to onReport({epoch, frame, time, queued, starved}).
  // Throws where the node cannot be made.
  $vornikelOutputNode: function (ctx, destination, useWorklet, blockFrames, Queue, onReport) {
    var n = {worklet: useWorklet};
    if (useWorklet) {
      n.node = new AudioWorkletNode(ctx, "vornikel-output", {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
      n.node.port.onmessage = function (e) { onReport(e.data); };
      n.post = function (chunk) { n.node.port.postMessage({chunk: chunk}, [chunk.buffer]); };
      n.clear = function (epoch) { n.node.port.postMessage({clear: epoch}); };
      n.release = function () {
        n.node.port.postMessage({stop: true});  // the processor ends, and the browser frees it
        n.node.port.onmessage = null;
      };
    } else {
      // The queue lives on the main thread; the node's callback plays from it.
      var queue = new Queue(), epoch = 0;
      n.node = ctx.createScriptProcessor(blockFrames, 0, 2);
      n.node.onaudioprocess = function (e) {
        var out = e.outputBuffer;
        onReport({epoch: epoch, frame: queue.played, time: e.playbackTime, queued: queue.queued, starved: queue.starved});
        queue.play(out.getChannelData(0), out.getChannelData(1), 0, out.length, true);
      };
      n.post = function (chunk) { queue.push(chunk); };
      n.clear = function (newEpoch) {
        queue.clear();
        epoch = newEpoch;
      };
      n.release = function () {
        n.node.onaudioprocess = null;
        queue.clear();
      };
    }
    n.node.connect(destination);
    n.stop = function () {
      n.release();
      try { n.node.disconnect(); } catch (e) {}
    };
    return n;
  },

  // The output at `rate` frames/s. o: {ctx (null: the silent mode from the start), worklet,
  // blockFrames (the ScriptProcessorNode's), Queue (ChunkQueue), feed() (tops the queue
  // up), note(silent) (tells the viewer), log(text)}. Returns the output; `attach` failing
  // on the given context leaves it in the silent mode.
  $vornikelOutput__deps: ["$vornikelClockWatch", "$vornikelTimestampAhead", "$vornikelHeardFromReports",
                          "$vornikelOutputNode"],
  $vornikelOutput: function (rate, o) {
    var LOW_FRAMES = 2 * rate;  // below this much queued, the output asks for more
    var out = {ctx: null, rate: rate, node: null, gain: null, worklet: false,
               handed: 0,     // frames handed over by the program
               heard: 0,      // the frame heard now, as last placed
               starved: 0,    // frames of silence the node played for want of sound
               clock: "silent", soundClock: "silent",
               held: new o.Queue(),  // what was handed over and is not yet heard
               reports: [], epoch: 0, epochBase: 0, starvedBase: 0,
               watch: null, silentFrom: {page: performance.now(), frame: 0}, silentTimer: 0,
               fadeEnd: -1, fadePageEnd: 0};

    function heldFrom() { return out.handed - out.held.queued; }

    function report(r) {
      if (r.epoch !== out.epoch) return;  // of a queue since dropped
      // A context whose clock went back (Chromium's, restored from the back/forward cache):
      // the reports of its old times would place the heard frame in its future.
      var last = out.reports[out.reports.length - 1];
      if (last && r.time < last.time) out.reports = [];
      out.reports.push(r);
      if (out.reports.length > 64) out.reports.shift();
      out.starved = out.starvedBase + r.starved;
      if (out.clock !== "silent" && out.handed - (out.epochBase + r.frame) < LOW_FRAMES) o.feed();
    }

    // The node's queue starts again from what the output holds: its frame 0 is the first
    // frame held.
    function refill() {
      out.epoch++;
      out.node.clear(out.epoch);
      out.reports = [];
      out.epochBase = heldFrom();
      out.held.copies().forEach(out.node.post);
    }

    function setSilentTimer(on) {
      if (!on) {
        clearInterval(out.silentTimer);
        out.silentTimer = 0;
      } else if (!out.silentTimer) {
        // Nothing reports in the silent mode: the page clock's own turn feeds the mix
        // (whose tickers still run on the heard frame) and watches the context.
        out.silentTimer = setInterval(function () {
          out.heardFrames();
          if (out.clock === "silent" && out.handed - out.heard < LOW_FRAMES) o.feed();
        }, 100);
      }
    }

    function fallBack(clock, reason) {
      if (out.clock === clock || out.clock === "silent") return;
      var heard = out.heard;  // the frame last placed: the silent clock goes on from it
      out.clock = clock;
      if (clock === "silent") {
        out.silentFrom = {page: performance.now(), frame: heard};
        if (out.node) {
          out.epoch++;
          out.node.clear(out.epoch);  // what is queued is dropped; the output holds it still
        }
        setSilentTimer(true);
        o.log("Web Audio: " + reason + "; the show goes on without sound, on the page clock");
        o.note(true);
      } else {
        out.soundClock = clock;
        o.log("Web Audio: " + reason + "; the heard position now follows currentTime and outputLatency");
      }
    }

    function comeBack(reason) {
      out.clock = out.soundClock;
      setSilentTimer(false);
      refill();
      o.log("Web Audio: " + reason + "; the sound is back from frame " + heldFrom() + ", on " + out.clock);
      o.note(false);
    }

    // The context time heard at the speaker now, after the clocks' checks (which may change
    // the mode); 0 without a context.
    function clockAt() {
      var ctx = out.ctx;
      if (!ctx) return 0;
      var now = performance.now();
      var w = vornikelClockWatch(out.watch, now, ctx.currentTime);
      out.watch = w.watch;
      if (w.verdict === "stands" && out.clock !== "silent") {
        fallBack("silent", "the AudioContext (state \"" + ctx.state + "\") advanced " + w.advanced.toFixed(3) +
                 " s in " + w.elapsed.toFixed(3) + " s of page time");
        if (ctx.state !== "running" && ctx.state !== "closed") out.revive();
      } else if (w.verdict === "advances" && out.clock === "silent" && out.node) {
        comeBack("the AudioContext advances again (" + w.advanced.toFixed(3) + " s in " + w.elapsed.toFixed(3) + " s)");
      }
      if (out.clock === "timestamp") {
        var stamp = ctx.getOutputTimestamp();
        if (stamp.performanceTime > 0) {
          var ahead = vornikelTimestampAhead(stamp, now, ctx.currentTime);
          // Carried on by the page clock, but never past the context's own time: a context
          // that stops (a page going into the back/forward cache) keeps its last stamp,
          // and what is heard stops with it.
          if (!ahead) return Math.min(ctx.currentTime, stamp.contextTime + (now - stamp.performanceTime) / 1000);
          fallBack("currentTime", ahead);
        }
        // No timestamp yet (the output has not started): the context's own clock meanwhile.
      }
      return ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0);
    }

    function onContextState() {
      out.watch = null;  // a change of state is no time to judge the clock by
    }

    // Plays on `ctx` from the first frame held (its node made with the audio worklet where
    // `worklet`); false when no node can be made there, and the output is then silent.
    out.attach = function (ctx, worklet) {
      out.detach();
      if (!ctx || ctx.state === "closed") return false;
      try {
        out.gain = ctx.createGain();
        out.node = vornikelOutputNode(ctx, out.gain, worklet, o.blockFrames, o.Queue, report);
      } catch (e) {
        o.log("Web Audio: " + e);
        if (out.gain) out.gain.disconnect();
        out.gain = null;
        return false;
      }
      out.gain.connect(ctx.destination);
      out.ctx = ctx;
      out.worklet = worklet;
      out.starvedBase = out.starved;
      out.soundClock = out.clock = ctx.getOutputTimestamp ? "timestamp" : "currentTime";
      out.watch = null;
      ctx.addEventListener("statechange", onContextState);
      if (ctx.state !== "running") out.revive();
      setSilentTimer(false);
      refill();
      return true;
    };

    // Lets go of the context and its nodes (the output stays, silent, until attached again).
    out.detach = function () {
      if (out.ctx) out.ctx.removeEventListener("statechange", onContextState);
      if (out.node) out.node.stop();
      if (out.gain) {
        try { out.gain.disconnect(); } catch (e) {}
      }
      out.node = out.gain = out.ctx = null;
      out.worklet = false;
      out.silentFrom = {page: performance.now(), frame: out.heard};
      out.clock = "silent";
    };

    // The page lives again (shown from the back/forward cache, made visible, resumed after
    // a freeze) or the context has stopped: the clock is judged afresh, and the context
    // asked to run; where it will not, the page is asked for a new one (o.replace).
    out.revive = function () {
      out.watch = null;
      var ctx = out.ctx;
      if (!ctx || ctx.state === "running" || ctx.state === "closed") return;
      var failed = function (e) {
        o.log("Web Audio: the AudioContext could not be resumed (" + e + ")");
        if (o.replace && out.ctx === ctx) o.replace();
      };
      try {
        ctx.resume().then(function () { out.watch = null; }, failed);
      } catch (e) {
        failed(e);
      }
    };

    // Hands `chunk` (interleaved stereo, `frames` frames) to the output, which owns it now.
    out.hand = function (chunk, frames) {
      out.handed += frames;
      out.held.push(chunk);
      if (out.node && out.clock !== "silent") out.node.post(chunk.slice());
    };

    // Output frames heard now.
    out.heardFrames = function () {
      var at = clockAt();
      var heard = out.heard;
      if (out.clock === "silent") {
        heard = out.silentFrom.frame + (performance.now() - out.silentFrom.page) * out.rate / 1000;
      } else {
        var frame = vornikelHeardFromReports(out.reports, at, out.rate);
        if (frame !== null) heard = out.epochBase + frame;
      }
      out.heard = Math.max(out.heard, Math.floor(heard));
      var from = heldFrom();
      if (out.heard > from) out.held.skip(out.heard - from);
      return out.heard;
    };

    out.queued = function () { return out.handed - out.heard; };

    // Fades what is heard from now to silence over `ms` milliseconds (the gain's ramp runs
    // on the context's clock); faded() tells when the end of the ramp has been heard.
    out.fade = function (ms) {
      out.fadePageEnd = performance.now() + ms;
      if (!out.gain) {  // nothing plays: the fade is only its time
        out.fadeEnd = 0;
        return;
      }
      var param = out.gain.gain;
      var start = out.ctx.currentTime;
      param.cancelScheduledValues(start);
      param.setValueAtTime(param.value, start);
      param.linearRampToValueAtTime(0, start + ms / 1000);
      out.fadeEnd = start + ms / 1000;
    };

    out.faded = function () {
      if (out.fadeEnd < 0) return true;
      if (out.clock === "silent") return performance.now() >= out.fadePageEnd;
      return clockAt() >= out.fadeEnd;
    };

    // Drops what was handed over and is not yet heard, in the output and in its node (a
    // seek, a resume): what is handed over next is heard at once. The heard frame jumps to
    // the frames handed over, so the count of output frames goes on without going back.
    // A fade is called off: the gain comes back to full over a few milliseconds.
    out.drop = function () {
      out.heardFrames();
      out.held.clear();
      out.heard = out.handed;
      out.silentFrom = {page: performance.now(), frame: out.heard};
      if (out.node && out.clock !== "silent") refill();
      out.fadeEnd = -1;
      if (out.gain) {
        var param = out.gain.gain;
        var start = out.ctx.currentTime;
        param.cancelScheduledValues(start);
        param.setValueAtTime(param.value, start);
        param.linearRampToValueAtTime(1, start + 0.005);
      }
    };

    // Ends the output: its nodes go, and nothing of it runs any more.
    out.stop = function () {
      setSilentTimer(false);
      out.detach();
      out.held.clear();
      out.reports = [];
    };

    if (!o.ctx || !out.attach(o.ctx, o.worklet)) {
      o.log("Web Audio: no AudioContext; the show goes on without sound, on the page clock");
      setSilentTimer(true);
    }
    return out;
  },

  // ---- The functions audio_output.cpp calls -------------------------------------------------

  // Opens the output on the page's AudioContext (Module.audioContext, resumed by the page in
  // the click that starts the show); 0 without it or when it does not run at `rate`. The
  // audio worklet is used where the page could load it (Module.audioWorklet), else a
  // ScriptProcessorNode of `fallbackBlockFrames`.
  webAudioOpen__deps: ["$vornikelOutput"],
  webAudioOpen: function (rate, fallbackBlockFrames) {
    var ctx = Module["audioContext"];
    if (!ctx || ctx.sampleRate !== rate || ctx.state === "closed") return 0;
    var output = vornikelOutput(rate, {
      ctx: ctx, worklet: !!Module["audioWorklet"], blockFrames: fallbackBlockFrames, Queue: Module["vornikelChunkQueue"],
      feed: function () { Module["_vornikelWebAudioFeed"](); },
      note: function (silent) { if (Module["vornikelClockNote"]) Module["vornikelClockNote"](silent); },
      log: function (text) { console.warn(text); },
      replace: function () { if (Module["vornikelReplaceContext"]) Module["vornikelReplaceContext"](); },
    });
    if (!output.ctx) {
      output.stop();
      return 0;
    }
    Module["vornikelAudio"] = output;
    return 1;
  },

  // The output without an AudioContext (none could be made in the click): the silent page
  // clock from the first frame.
  webAudioOpenSilent__deps: ["$vornikelOutput"],
  webAudioOpenSilent: function (rate) {
    Module["vornikelAudio"] = vornikelOutput(rate, {
      ctx: null, Queue: Module["vornikelChunkQueue"],
      feed: function () { Module["_vornikelWebAudioFeed"](); },
      note: function (silent) { if (Module["vornikelClockNote"]) Module["vornikelClockNote"](silent); },
      log: function (text) { console.warn(text); },
    });
  },

  webAudioClose: function () {
    if (Module["vornikelAudio"]) Module["vornikelAudio"].stop();
    Module["vornikelAudio"] = null;
  },

  // Hands `frames` frames of interleaved 16-bit stereo at `pcm` to the output.
  webAudioFeed: function (pcm, frames) {
    var audio = Module["vornikelAudio"];
    if (!audio) return;
    var base = pcm >> 1;
    var chunk = new Float32Array(2 * frames);
    for (var i = 0; i < 2 * frames; ++i) chunk[i] = HEAP16[base + i] / 32768;
    audio.hand(chunk, frames);
  },

  // Output frames heard now; -1 when the output is not open.
  webHeardFrames: function () {
    var audio = Module["vornikelAudio"];
    return audio ? audio.heardFrames() : -1;
  },

  // Frames handed to the output and not yet heard (the program tops the queue up to its
  // target); 0 when the output is not open.
  webAudioQueuedFrames: function () {
    var audio = Module["vornikelAudio"];
    if (!audio) return 0;
    audio.heardFrames();
    return audio.queued();
  },

  webAudioFade: function (ms) {
    if (Module["vornikelAudio"]) Module["vornikelAudio"].fade(ms);
  },

  webAudioDrop: function () {
    if (Module["vornikelAudio"]) Module["vornikelAudio"].drop();
  },

  webAudioFaded: function () {
    var audio = Module["vornikelAudio"];
    return !audio || audio.faded() ? 1 : 0;
  },
});
