// The page's sound output (src/platform/web/audio_output.js) and its chunk queue
// (web/audio_worklet.js) under node, with a stand-in AudioContext whose clock the test
// moves:
//   node --test tests/web/audio_output_test.js
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const path = require("node:path");

const root = path.join(__dirname, "..", "..");
const { ChunkQueue } = require(path.join(root, "web", "audio_worklet.js"));

// The library's functions, as emscripten would link them: each `$name` becomes a global.
const library = {};
global.LibraryManager = { library: library };
global.mergeInto = (target, entries) => Object.assign(target, entries);
require(path.join(root, "src", "platform", "web", "audio_output.js"));
for (const name of Object.keys(library)) if (name.startsWith("$")) global[name.slice(1)] = library[name];

const RATE = 44100;

// The page clock (ms) and the interval timers, moved by the test.
const page = { now: 0, timers: new Map(), nextTimer: 1 };
Object.defineProperty(globalThis, "performance", { value: { now: () => page.now }, configurable: true });
global.setInterval = (f) => { page.timers.set(page.nextTimer, f); return page.nextTimer++; };
global.clearInterval = (id) => { page.timers.delete(id); };

class StandInContext {
  constructor() {
    this.currentTime = 0;
    this.state = "running";
    this.sampleRate = RATE;
    this.destination = {};
    this.resumes = 0;
    this.listeners = 0;
  }
  createGain() {
    return { gain: { value: 1 }, connect() {}, disconnect() {} };
  }
  createScriptProcessor(blockFrames) {
    this.node = { blockFrames: blockFrames, onaudioprocess: null, connected: false,
                  connect() { this.connected = true; }, disconnect() { this.connected = false; } };
    return this.node;
  }
  addEventListener() { this.listeners++; }
  removeEventListener() { this.listeners--; }
  resume() {
    this.resumes++;
    return Promise.resolve();
  }
  // One block of the ScriptProcessorNode at the context's time: the left channel it played.
  play(frames) {
    const left = new Float32Array(frames), right = new Float32Array(frames);
    this.node.onaudioprocess({ playbackTime: this.currentTime,
                               outputBuffer: { length: frames, getChannelData: (c) => (c ? right : left) } });
    return left;
  }
}

// Frames [from, from + frames) of a mix whose left sample is its frame number.
function mix(from, frames) {
  const chunk = new Float32Array(2 * frames);
  for (let k = 0; k < frames; ++k) chunk[2 * k] = from + k;
  return chunk;
}

function openOutput(ctx) {
  const said = { notes: [], log: [], feeds: 0 };
  const output = vornikelOutput(RATE, {
    ctx: ctx, worklet: false, blockFrames: 4096, Queue: ChunkQueue,
    feed: () => { said.feeds++; },
    note: (silent) => said.notes.push(silent),
    log: (text) => said.log.push(text),
  });
  return { output, said };
}

// Moves the page and the context `seconds` on in steps of 50 ms, the context by
// `contextShare` of that, the node playing its blocks while the context keeps time, and the page reading the heard frame.
function run(ctx, output, seconds, contextShare) {
  const steps = Math.round(seconds / 0.05);
  for (let i = 0; i < steps; ++i) {
    page.now += 50;
    ctx.currentTime += 0.05 * contextShare;
    if (contextShare === 1) ctx.play(2205);  // a block of 50 ms
    output.heardFrames();
  }
}

test("the context's clock is judged over each second the page ran", () => {
  // (reads as [page ms, context s], the last read's verdict)
  const cases = [
    [[[0, 0]], null],
    [[[0, 0], [500, 0.5], [1000, 1.0]], "advances"],
    [[[0, 0], [500, 0.0], [1000, 0.0]], "stands"],
    [[[0, 0], [500, 0.3], [1000, 0.49]], "stands"],
    [[[0, 0], [600, 0.6]], null],  // not a second yet
    // The page did not run for 6 s (back/forward cache, a frozen tab): not judged.
    [[[0, 0], [6268, 0.099]], null],
    [[[0, 0], [6268, 0.099], [7000, 0.1], [7300, 0.2]], "stands"],
    [[[0, 5], [500, 0]], null],  // a new context's clock starts again
  ];
  for (const [reads, verdict] of cases) {
    let watch = null, answer = null;
    for (const [now, context] of reads) {
      answer = vornikelClockWatch(watch, now, context);
      watch = answer.watch;
    }
    assert.strictEqual(answer.verdict, verdict, JSON.stringify(reads));
  }
});

test("a timestamp ahead of the page or the context is not believed", () => {
  const cases = [
    [{ performanceTime: 1000, contextTime: 1.0 }, 1000, 1.0, null],
    [{ performanceTime: 1015, contextTime: 1.01 }, 1000, 1.0, null],
    [{ performanceTime: 1100, contextTime: 1.0 }, 1000, 1.0, "performanceTime by 100.0 ms"],
    [{ performanceTime: 1000, contextTime: 1.5 }, 1000, 1.0, "contextTime by 500.0 ms"],
  ];
  for (const [stamp, now, currentTime, words] of cases) {
    const reason = vornikelTimestampAhead(stamp, now, currentTime);
    if (words === null) assert.strictEqual(reason, null);
    else assert.ok(reason && reason.includes(words), reason);
  }
});

test("the heard frame comes from the newest report at or before the time heard", () => {
  const reports = [{ frame: 0, time: 1.0, queued: 44100 }, { frame: 4410, time: 1.1, queued: 100 }];
  const cases = [[0.5, null], [1.0, 0], [1.05, 2205], [1.1, 4410], [1.2, 4510]];  // the last: run dry after 100
  for (const [at, frame] of cases) {
    const heard = vornikelHeardFromReports(reports, at, RATE);
    assert.strictEqual(heard === null ? null : Math.round(heard), frame, "at " + at);
  }
});

test("the chunk queue plays in order, counts what it lacked, and gives back what it holds", () => {
  const q = new ChunkQueue();
  q.push(mix(0, 3));
  q.push(mix(3, 4));
  const left = new Float32Array(5), right = new Float32Array(5);
  assert.strictEqual(q.play(left, right, 0, 5, true), 5);
  assert.deepStrictEqual(Array.from(left), [0, 1, 2, 3, 4]);
  assert.deepStrictEqual(q.copies().map((c) => Array.from(c)), [[5, 0, 6, 0]]);
  assert.strictEqual(q.skip(1), 1);
  assert.strictEqual(q.play(left, right, 2, 3, true), 1);
  assert.deepStrictEqual(Array.from(left), [0, 1, 6, 0, 0]);
  assert.deepStrictEqual([q.played, q.queued, q.starved], [7, 0, 2]);
  q.clear();
  assert.deepStrictEqual([q.played, q.queued, q.chunks.length], [0, 0, 0]);
});

test("the sound falls to the silent clock while the context stands, and comes back where it is heard", () => {
  page.now = 1000;
  const ctx = new StandInContext();
  const { output, said } = openOutput(ctx);
  assert.strictEqual(output.clock, "currentTime");
  for (let f = 0; f < 3 * RATE; f += RATE / 2) output.hand(mix(f, RATE / 2), RATE / 2);
  run(ctx, output, 2, 1);
  const playing = output.heard;
  assert.ok(Math.abs(playing - 2 * RATE) < 4410, "heard " + playing);
  assert.deepStrictEqual(said.notes, []);

  // The context says it runs but its clock stands (the sound device went away).
  run(ctx, output, 1.5, 0);
  assert.strictEqual(output.clock, "silent");
  assert.deepStrictEqual(said.notes, [true]);
  assert.ok(said.log.some((l) => l.includes("advanced 0.000 s")), said.log.join("\n"));
  assert.strictEqual(page.timers.size, 1, "the silent clock feeds itself on a timer");
  const silentFrom = output.heard;
  run(ctx, output, 0.5, 0);  // the page clock goes on
  assert.ok(output.heard - silentFrom > 0.4 * RATE, "the silent clock stood");
  for (let f = 3 * RATE; f < 4 * RATE; f += RATE / 2) output.hand(mix(f, RATE / 2), RATE / 2);

  // The context plays again: the node plays from the frame heard now, and the note goes.
  run(ctx, output, 1.1, 1);
  assert.strictEqual(output.clock, "currentTime");
  assert.deepStrictEqual(said.notes, [true, false]);
  assert.strictEqual(page.timers.size, 0);
  const back = output.heard;
  const block = ctx.play(2205);
  assert.ok(block[0] > back && block[0] < back + 0.3 * RATE,
            "the node plays frame " + block[0] + " where " + back + " is heard");
  for (let k = 1; k < block.length; ++k) assert.strictEqual(block[k], block[k - 1] + 1);
  run(ctx, output, 0.5, 1);
  assert.ok(output.heard > back, "the heard clock stands after the sound came back");

  output.stop();
  assert.strictEqual(ctx.node.onaudioprocess, null);
  assert.strictEqual(ctx.node.connected, false);
  assert.strictEqual(ctx.listeners, 0);
});

test("a page that did not run (frozen, back from the cache) keeps its sound and says nothing", () => {
  page.now = 1000;
  const ctx = new StandInContext();
  const { output, said } = openOutput(ctx);
  output.hand(mix(0, 3 * RATE), 3 * RATE);
  run(ctx, output, 1.2, 1);
  // Six seconds frozen: the page's clock went on, the context's (suspended) hardly.
  page.now += 6268;
  ctx.currentTime += 0.099;
  ctx.state = "suspended";
  output.revive();  // the page's pageshow or resume
  assert.strictEqual(ctx.resumes, 1);
  ctx.state = "running";
  run(ctx, output, 1.5, 1);
  assert.strictEqual(output.clock, "currentTime");
  assert.deepStrictEqual(said.notes, []);
  output.stop();
});

test("the worklet's node: its queue refilled by epoch, stale reports dropped, the processor ended at stop", () => {
  const posted = [];
  global.AudioWorkletNode = class {
    constructor() {
      this.port = { onmessage: null, postMessage: (m) => posted.push(m) };
    }
    connect() {}
    disconnect() {}
  };
  page.now = 1000;
  const ctx = new StandInContext();
  const { output } = openOutput(ctx);
  output.detach();
  output.hand(mix(0, RATE), RATE);
  assert.ok(output.attach(ctx, true));
  const node = output.node.node;
  // A new node starts from what the output holds, under a new epoch.
  assert.deepStrictEqual(posted.map((m) => ("clear" in m ? "clear " + m.clear : m.chunk ? "chunk " + m.chunk[0] : "?")),
                         ["clear " + output.epoch, "chunk 0"]);
  const report = (epoch, frame) => node.port.onmessage({ data: { epoch: epoch, frame: frame, time: ctx.currentTime,
                                                                 queued: RATE - frame, starved: 0 } });
  report(output.epoch, 0);
  ctx.currentTime += 0.1;
  page.now += 100;
  report(output.epoch, 4410);
  assert.strictEqual(output.heardFrames(), 4410);
  report(output.epoch - 1, 30000);  // of a queue since dropped, arriving late
  ctx.currentTime += 0.01;
  page.now += 10;
  assert.ok(output.heardFrames() < 4410 + 500, "a stale report moved the clock to " + output.heard);
  // The context's clock starts again lower (a page restored from the back/forward cache):
  // the heard clock goes on from the new reports at once.
  ctx.currentTime = 0.05;
  report(output.epoch, 5000);
  ctx.currentTime = 0.1;
  page.now += 50;
  assert.strictEqual(output.heardFrames(), 5000 + 2205);
  output.stop();
  assert.deepStrictEqual(posted[posted.length - 1], { stop: true });
  assert.strictEqual(node.port.onmessage, null);
  delete global.AudioWorkletNode;
});

test("the timestamp clock stops where the context stops", () => {
  page.now = 1000;
  const ctx = new StandInContext();
  let stamp = { contextTime: 0, performanceTime: 1000 };
  ctx.getOutputTimestamp = () => stamp;
  const { output } = openOutput(ctx);
  assert.strictEqual(output.clock, "timestamp");
  output.hand(mix(0, 3 * RATE), 3 * RATE);
  for (let i = 0; i < 10; ++i) {  // half a second, the stamp following the context
    page.now += 50;
    ctx.currentTime += 0.05;
    ctx.play(2205);
    stamp = { contextTime: ctx.currentTime, performanceTime: page.now };
    output.heardFrames();
  }
  const playing = output.heard;
  // The page goes into the back/forward cache: the context and its stamp stop, the page
  // clock still runs for a moment.
  page.now += 400;
  const heard = output.heardFrames();
  assert.ok(heard - playing < 2205, "heard ran on " + (heard - playing) + " frames past the stopped context");
  output.stop();
});


test("a drop: nothing handed before it is heard after it, and the heard frame goes on from the frames handed", () => {
  page.now = 1000;
  const ctx = new StandInContext();
  const ramps = [];
  ctx.createGain = () => ({ gain: { value: 0, cancelScheduledValues() {}, setValueAtTime() {},
                                    linearRampToValueAtTime: (v, t) => ramps.push([v, t]) },
                            connect() {}, disconnect() {} });
  const { output } = openOutput(ctx);
  output.hand(mix(0, RATE), RATE);
  run(ctx, output, 0.2, 1);
  const before = output.heardFrames();
  assert.ok(before > 0 && before < RATE, "heard " + before);
  output.drop();
  assert.strictEqual(output.heard, RATE);  // the frames handed: the count never goes back
  assert.strictEqual(output.queued(), 0);
  assert.deepStrictEqual(ramps, [[1, ctx.currentTime + 0.005]]);  // a faded gain comes back
  assert.ok(output.faded());
  // The next block plays the new mix from its first frame (after the old one, silence
  // where nothing new has come yet), and the heard frame counts on from the drop.
  assert.ok(ctx.play(2205).every((s) => s === 0));
  output.hand(mix(100000, RATE), RATE);
  ctx.currentTime += 0.05;
  page.now += 50;
  const left = ctx.play(2205);
  assert.strictEqual(left[0], 100000);
  ctx.currentTime += 0.05;
  page.now += 50;
  assert.strictEqual(output.heardFrames(), RATE + 2205);
  output.stop();
});

test("a drop on the silent clock goes on from the frames handed", () => {
  page.now = 1000;
  const { output } = openOutput(null);
  output.hand(mix(0, RATE), RATE);
  page.now += 100;
  assert.strictEqual(output.heardFrames(), 4410);
  output.drop();
  assert.strictEqual(output.heardFrames(), RATE);
  page.now += 100;
  assert.strictEqual(output.heardFrames(), RATE + 4410);
  output.stop();
});
