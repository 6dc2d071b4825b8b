// The sound's queue on the browser's audio thread: an AudioWorkletProcessor that plays the
// program's mix from a deep queue of chunks the main thread posts ahead of time.
//
// The main thread (library_vornikel.js) posts {chunk: Float32Array} messages, interleaved
// stereo, transferred, and {clear: true} to drop what is queued (the page fell back to its
// silent clock). The processor plays the chunks in order and outputs silence when the queue
// runs dry. Every REPORT_FRAMES of context time it posts a report,
//   {frame, time, queued, starved}:
// `frame` queued frames had been played when the context time was `time` (the start of
// the render quantum the report is made in), `queued` frames are left, `starved` counts
// the frames of silence played for want of sound. The main thread places the heard frame
// by these reports and tops the queue up when `queued` runs low.
"use strict";

const REPORT_FRAMES = 1024;  // about 23 ms at 44,100 Hz: eight render quanta

class VornikelOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];      // Float32Array, interleaved stereo
    this.offset = 0;       // samples of chunks[0] already played
    this.queued = 0;       // frames in the queue
    this.played = 0;       // frames of the queue played so far
    this.starved = 0;      // frames of silence for want of sound
    this.sinceReport = REPORT_FRAMES;  // the first quantum reports at once
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.chunk) {
        this.chunks.push(m.chunk);
        this.queued += m.chunk.length / 2;
      } else if (m.clear) {
        this.chunks = [];
        this.offset = 0;
        this.queued = 0;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    const frames = left.length;
    if (this.sinceReport >= REPORT_FRAMES) {
      this.sinceReport = 0;
      // currentTime is that of this quantum's first frame.
      this.port.postMessage({frame: this.played, time: currentTime, queued: this.queued, starved: this.starved});
    }
    this.sinceReport += frames;
    let i = 0;
    while (i < frames && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const n = Math.min(frames - i, (chunk.length - this.offset) / 2);
      for (let k = 0; k < n; ++k) {
        left[i + k] = chunk[this.offset + 2 * k];
        right[i + k] = chunk[this.offset + 2 * k + 1];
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
    if (i < frames) {
      left.fill(0, i);
      right.fill(0, i);
      this.starved += frames - i;
    }
    return true;
  }
}

registerProcessor("vornikel-output", VornikelOutput);
