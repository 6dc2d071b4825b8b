// The adaptive resolution's decision (web/resolution.js) without a browser:
//   node --test tests/web/resolution_test.js
// A simulated show runs the decision every 250 ms of page time, its frame time given by a
// function of the time and the current step (the frames a device would draw at that size).
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const path = require("node:path");
const resolution = require(path.join(__dirname, "..", "..", "web", "resolution.js"));

const DISPLAY_MS = 1000 / 60;
const TICK_MS = 250;

// Runs the decision for `seconds` from `step` among `stepCount` steps; frameMs(t, step)
// is the mean frame time measured at page time t. Returns the steps taken and the
// changes [time, from, to].
function simulate(frameMs, seconds, stepCount, step, displayMs) {
  let state = resolution.initialState(stepCount);
  state.step = step;
  const changes = [];
  for (let t = 0; t <= seconds * 1000; t += TICK_MS) {
    const before = state.step;
    const decision = resolution.decide(state, t, frameMs(t, state.step), displayMs || DISPLAY_MS);
    state = decision.state;
    assert.strictEqual(before - state.step, decision.change, "change and step agree");
    if (decision.change) changes.push([t, before, state.step]);
  }
  return { step: state.step, changes: changes };
}

// A device whose frame time grows with the buffer's pixels: `msAtFloor` at the floor step
// (stepCount - 1) of the steps for ceiling 1 (1, 0.75, 0.5).
function pixelBound(msAtFloor) {
  const steps = resolution.stepsFor(1);
  const floor = steps[steps.length - 1];
  return (t, step) => msAtFloor * (steps[step] / floor) * (steps[step] / floor);
}

test("the steps run from the ceiling down to half the CSS pixels", () => {
  const cases = [
    // ceiling (pixels per CSS pixel after the caps) -> steps
    [3, [3, 2, 1.5, 1, 0.75, 0.5]],
    [2, [2, 1.5, 1, 0.75, 0.5]],
    [2.625, [2.625, 2, 1.5, 1, 0.75, 0.5]],
    [1, [1, 0.75, 0.5]],
    [0.8, [0.8, 0.5]],     // a 5K screen under the 4K cap: 0.75 is too close to the ceiling
    [0.5, [0.5]],
    [0.3, [0.5]],          // the floor holds even where the caps go lower
  ];
  for (const [ceiling, steps] of cases) assert.deepStrictEqual(resolution.stepsFor(ceiling), steps, "ceiling " + ceiling);
});

test("a show starts at most at 1280x720's pixels", () => {
  const cases = [
    // ceiling, CSS pixels -> the starting step's scale
    [1, 1280 * 720, 1],
    [1, 1600 * 900, 0.75],         // 1200x675
    [1, 1920 * 1080, 0.5],         // 1440x810 is more than 1280x720
    [2, 1280 * 720, 1],            // a laptop at ratio 2: its CSS pixels
    [3, 390 * 844, 1.5],           // a phone at ratio 3: 585x1266
    [3, 4000 * 3000, 0.5],         // nothing fits: the floor
  ];
  for (const [ceiling, pixels, scale] of cases) {
    const steps = resolution.stepsFor(ceiling);
    assert.strictEqual(steps[resolution.startStep(steps, pixels)], scale, ceiling + ", " + pixels);
  }
});

test("decisions", async (t) => {
  const slow = () => 200;                     // 5 frames/s at every size
  const fast = () => DISPLAY_MS;              // the display's rate at every size
  const cases = [
    {
      name: "steady slow frames step down to the floor and stay there",
      frameMs: slow, seconds: 30, stepCount: 6, step: 0,
      check: (r) => {
        assert.strictEqual(r.step, 5);
        assert.strictEqual(r.changes.length, 5);
        r.changes.forEach(([, from, to]) => assert.strictEqual(to, from + 1));
        // One step per settling time: the first after the window settles, then every 2 s.
        for (let i = 1; i < r.changes.length; ++i) {
          assert.ok(r.changes[i][0] - r.changes[i - 1][0] >= resolution.SETTLE_MS);
        }
      },
    },
    {
      name: "fast frames step up only after the wait, one step per wait, up to the ceiling",
      frameMs: fast, seconds: 60, stepCount: 3, step: 2,
      check: (r) => {
        assert.strictEqual(r.step, 0);
        assert.strictEqual(r.changes.length, 2);
        assert.ok(r.changes[0][0] >= resolution.UP_WAIT_MS, "went up before the wait");
        assert.ok(r.changes[1][0] - r.changes[0][0] >= resolution.SETTLE_MS + resolution.UP_WAIT_MS - TICK_MS);
      },
    },
    {
      name: "at the ceiling fast frames change nothing",
      frameMs: fast, seconds: 60, stepCount: 3, step: 0,
      check: (r) => assert.deepStrictEqual(r.changes, []),
    },
    {
      name: "frames between the two thresholds change nothing",
      frameMs: () => 1000 / 54, seconds: 60, stepCount: 3, step: 1,  // 90 % of 60 frames/s
      check: (r) => assert.deepStrictEqual(r.changes, []),
    },
    {
      name: "frame times that swing around both thresholds never step up",
      frameMs: (t) => (Math.floor(t / 1000) % 2 ? 1000 / 60 : 1000 / 40), seconds: 120, stepCount: 3, step: 0,
      check: (r) => {
        r.changes.forEach(([, from, to]) => assert.strictEqual(to, from + 1, "stepped up on swinging frames"));
        assert.ok(r.changes.length <= 2);
      },
    },
    {
      name: "a size just too slow and the next just fast enough: the step up is tried ever more rarely",
      // 60 frames/s at the floor, 40 at the step above.
      frameMs: (t, step) => (step === 2 ? 1000 / 60 : 1000 / 40), seconds: 600, stepCount: 3, step: 2,
      check: (r) => {
        const ups = r.changes.filter(([, from, to]) => to < from).map(([time]) => time);
        assert.ok(ups.length >= 2 && ups.length <= 7, "tries up " + ups.length + " times in 10 minutes");
        for (let i = 2; i < ups.length; ++i) {
          assert.ok(ups[i] - ups[i - 1] > ups[i - 1] - ups[i - 2], "the waits between tries do not grow: " + ups);
        }
        assert.ok(r.changes.length <= 14, "changed " + r.changes.length + " times");
      },
    },
    {
      name: "a device bound by its pixels settles at the largest size that holds the rate",
      frameMs: pixelBound(1000 / 70), seconds: 120, stepCount: 3, step: 0,  // 70 frames/s at 0.5, 31 at 0.75
      check: (r) => assert.strictEqual(r.step, 2),
    },
    {
      name: "a faster display is not chased beyond 60 frames/s",
      frameMs: () => 1000 / 60, seconds: 30, stepCount: 3, step: 0, displayMs: 1000 / 144,
      check: (r) => assert.deepStrictEqual(r.changes, []),
    },
    {
      name: "no frames at all (a hidden page, a lost context) change nothing",
      frameMs: () => Infinity, seconds: 20, stepCount: 3, step: 1,
      check: (r) => assert.deepStrictEqual(r.changes, []),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => c.check(simulate(c.frameMs, c.seconds, c.stepCount, c.step, c.displayMs)));
  }
});

test("changes wait for a scene cut that comes soon", () => {
  // The cuts come from the program's scene list: the parts' first beats after 0.
  const list = JSON.stringify({ scenes: [{ name: "a", first: 0, last: 128 }, { name: "b", first: 128, last: 144 },
                                         { name: "c", first: 144, last: 368 }, { name: "d", first: 368, last: 400 }] });
  const cuts = resolution.cutsOfSceneList(list);
  assert.deepStrictEqual(cuts, [128, 144, 368]);
  const cases = [
    // beat, within beats -> the cut waited for, or null
    [124, 6.9, 128],
    [120, 6.9, null],    // 8 beats to go: too long to wait
    [140, 6.9, 144],
    [144, 6.9, null],    // at a cut the next is far
    [367.5, 6.9, 368],
    [370, 6.9, null],    // after the last cut
  ];
  for (const [beat, within, cut] of cases) assert.strictEqual(resolution.cutAhead(cuts, beat, within), cut, "beat " + beat);
  assert.strictEqual(resolution.cutAhead([], 100, 6.9), null, "no list: no cut to wait for");
});
