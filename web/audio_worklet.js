// The sound's chunk queue, the one every output of the page plays from, and the audio
// worklet's processor around it.
//
// ChunkQueue holds the program's mix as chunks (Float32Array, interleaved stereo) and
// plays them in order into two channel arrays, with silence where it runs dry. It is used
//   - on the browser's audio thread, in the AudioWorkletProcessor below (the file is
//     loaded by audioWorklet.addModule);
//   - on the main thread (the file is also a plain script of the page, where it sets
//     globalThis.VornikelChunkQueue): by the ScriptProcessorNode where there is no audio
//     worklet, and by the output's own copy of what has been handed over and not yet heard
//     (src/platform/web/audio_output.js), from which a new node or the sound coming back
//     after the silent clock is fed;
//   - in node, for tests (module.exports).
//
// The processor takes these messages from the main thread:
//   {chunk: Float32Array}   appends (transferred)
//   {clear: epoch}          drops what is queued and counts from 0 again: later reports
//                           carry this epoch, so that the main thread can tell them from
//                           reports of what was dropped
//   {stop: true}            ends the processor: the node then lets the browser free it
// and, every REPORT_FRAMES of context time, posts {epoch, frame, time, queued, starved}:
// `frame` queued frames of the epoch had been played when the context time was `time` (the
// start of the render quantum the report is made in), `queued` frames are left, `starved`
// counts the frames of silence played for want of sound.
"use strict";

(function (scope) {
  const REPORT_FRAMES = 1024;  // about 23 ms at 44,100 Hz: eight render quanta

  class ChunkQueue {
    constructor() {
      this.chunks = [];  // Float32Array, interleaved stereo
      this.offset = 0;   // samples of chunks[0] already played
      this.queued = 0;   // frames in the queue
      this.played = 0;   // frames played since the queue was made or cleared
      this.starved = 0;  // frames of silence for want of sound
    }

    push(chunk) {
      if (chunk.length < 2) return;
      this.chunks.push(chunk);
      this.queued += chunk.length / 2;
    }

    clear() {
      this.chunks = [];
      this.offset = 0;
      this.queued = 0;
      this.played = 0;
    }

    // Plays `frames` frames into left and right from index `at` on (silence once the
    // queue is empty; counted as starved when `starve`). Returns the frames of sound.
    play(left, right, at, frames, starve) {
      let i = 0;
      while (i < frames && this.chunks.length > 0) {
        const chunk = this.chunks[0];
        const n = Math.min(frames - i, (chunk.length - this.offset) / 2);
        if (left) {
          for (let k = 0; k < n; ++k) {
            left[at + i + k] = chunk[this.offset + 2 * k];
            right[at + i + k] = chunk[this.offset + 2 * k + 1];
          }
        }
        i += n;
        this.offset += 2 * n;
        this.played += n;
        this.queued -= n;
        if (this.offset >= chunk.length) {
          this.chunks.shift();
          this.offset = 0;
        }
      }
      if (i < frames && left) {
        left.fill(0, at + i, at + frames);
        right.fill(0, at + i, at + frames);
      }
      if (starve) this.starved += frames - i;
      return i;
    }

    // Drops `frames` frames from the front, as if played; returns the frames dropped.
    skip(frames) {
      return this.play(null, null, 0, frames, false);
    }

    // What is queued, as fresh chunks (the first one cut at the current place).
    copies() {
      return this.chunks.map((chunk, i) => (i === 0 ? chunk.slice(this.offset) : chunk.slice()));
    }
  }

  if (typeof module === "object" && module.exports) module.exports = { ChunkQueue, REPORT_FRAMES };
  else scope.VornikelChunkQueue = ChunkQueue;

  if (typeof AudioWorkletProcessor === "undefined") return;

  class VornikelOutput extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new ChunkQueue();
      this.epoch = 0;
      this.stopped = false;
      this.sinceReport = REPORT_FRAMES;  // the first quantum reports at once
      this.port.onmessage = (e) => {
        const m = e.data;
        if (m.chunk) {
          this.queue.push(m.chunk);
        } else if ("clear" in m) {
          this.queue.clear();
          this.epoch = m.clear;
          this.sinceReport = REPORT_FRAMES;
        } else if (m.stop) {
          this.queue.clear();
          this.stopped = true;
        }
      };
    }

    process(inputs, outputs) {
      if (this.stopped) return false;
      const out = outputs[0];
      const left = out[0];
      const right = out.length > 1 ? out[1] : out[0];
      if (this.sinceReport >= REPORT_FRAMES) {
        this.sinceReport = 0;
        const q = this.queue;
        // currentTime is that of this quantum's first frame.
        this.port.postMessage({epoch: this.epoch, frame: q.played, time: currentTime, queued: q.queued,
                               starved: q.starved});
      }
      this.sinceReport += left.length;
      this.queue.play(left, right, 0, left.length, true);
      return true;
    }
  }

  registerProcessor("vornikel-output", VornikelOutput);
})(typeof globalThis !== "undefined" ? globalThis : this);
