// Adaptive resolution: the show's drawing buffer shrinks in a few fixed steps when its
// frames fall below the display's rate, down to a floor of half the CSS pixels on each
// side, and grows back to the ceiling (the device's pixels, capped at 3840x2160 and at
// WebGL's limits: webSizeCanvas in library_vornikel.js) when the frames have headroom. The
// browser stretches the buffer over the canvas's CSS size. Stills (?frame=) are never
// scaled (the page attaches this to a show only), and ?scale=1 turns it off.
//
// The decision is a pure function of the frame rate measured over the last WINDOW_MS and
// the current step (decide), tested by tests/web/resolution_test.js under node; the
// controller (attach/detach) measures, decides and has the program resize its buffer,
// at a scene cut where one comes within CUT_WAIT_MS.
//
//   window.vornikelResolution = {attach(instance, off), detach(), state()}  (in the page)
//   module.exports = {decide, initialState, stepsFor, cutAhead, cutsOfSceneList, ...}          (under node)
"use strict";

(function (root) {
  // Drawing-buffer pixels per CSS pixel, on each side: the steps below the ceiling.
  const FIXED_STEPS = [3, 2, 1.5, 1, 0.75, 0.5];
  const FLOOR = 0.5;
  // A step is kept only where it is clearly below the one above (this share of it).
  const STEP_GAP = 0.9;

  const WINDOW_MS = 1500;      // the frame rate is measured over this long
  const SETTLE_MS = 2000;      // after a change, nothing is decided until the new size's frames fill the window
  const DOWN_SHARE = 0.85;     // below this share of the target rate: one step down
  const UP_SHARE = 0.95;       // at or above it for the up-wait: one step up
  const UP_WAIT_MS = 4000;     // the first up-wait; doubled after each step up that did not hold
  const UP_WAIT_MAX_MS = 256000;  // longer than the show: a size that failed is hardly tried again
  const FAILED_UP_MS = 8000;   // a step down this soon after a step up: the step up did not hold
  const TARGET_FPS_MAX = 60;   // a faster display (120 Hz) is not chased beyond this
  const CUT_WAIT_MS = 3000;    // a change waits for a scene cut at most this long
  // A show starts at the largest step whose buffer holds at most this many pixels (those of
  // 1280x720) and grows from there when its frames have headroom: a phone's full buffer
  // (1170x2532 at ratio 3) would hold the page for seconds a frame before the first step down.
  const START_PIXELS = 1280 * 720;

  const BEATS_PER_SECOND = 2.3;

  // ---- The pure decision ------------------------------------------------------------------

  // The steps for a ceiling (the device's pixels per CSS pixel after the caps): the
  // ceiling itself, then each fixed step clearly below it, down to the floor.
  function stepsFor(ceiling) {
    const top = Math.max(FLOOR, ceiling);
    const steps = [top];
    for (const s of FIXED_STEPS) {
      if (s >= FLOOR && s <= steps[steps.length - 1] * STEP_GAP) steps.push(s);
    }
    return steps;
  }

  // step: index into the steps (0 the ceiling, stepCount - 1 the floor); changedAt: when the
  // step last changed (ms); goodSince: since when the rate has been high enough to go up;
  // upWait: how long that must last; lastUpAt: when the step last went up.
  function initialState(stepCount) {
    return { step: 0, stepCount: stepCount, changedAt: -Infinity, goodSince: null, upWait: UP_WAIT_MS,
             lastUpAt: -Infinity };
  }

  // The next state from the mean frame time over the last WINDOW_MS (frameMs, of the frames
  // presented) at page time `now` (ms), with the display's frame time displayMs.
  // Returns {state, change}: change -1 one step down (fewer pixels), +1 up, 0 none.
  function decide(state, now, frameMs, displayMs) {
    const next = Object.assign({}, state);
    // No frame at all in the window (a hidden page, a lost context) tells nothing.
    if (now - state.changedAt < SETTLE_MS || !(frameMs > 0) || !isFinite(frameMs)) {
      next.goodSince = null;
      return { state: next, change: 0 };
    }
    const targetFps = Math.min(1000 / displayMs, TARGET_FPS_MAX);
    const fps = 1000 / frameMs;
    if (fps < DOWN_SHARE * targetFps) {
      next.goodSince = null;
      if (state.step >= state.stepCount - 1) return { state: next, change: 0 };  // the floor
      if (now - state.lastUpAt < FAILED_UP_MS) next.upWait = Math.min(2 * state.upWait, UP_WAIT_MAX_MS);
      next.step = state.step + 1;
      next.changedAt = now;
      return { state: next, change: -1 };
    }
    if (fps < UP_SHARE * targetFps) {
      next.goodSince = null;
      return { state: next, change: 0 };
    }
    if (state.goodSince === null) next.goodSince = now;
    if (state.step === 0 || now - next.goodSince < state.upWait) return { state: next, change: 0 };
    next.step = state.step - 1;
    next.changedAt = next.lastUpAt = now;
    next.goodSince = null;
    return { state: next, change: 1 };
  }

  // The step a show starts at, among `steps`, for a view of cssPixels CSS pixels.
  function startStep(steps, cssPixels) {
    for (let i = 0; i < steps.length; ++i) {
      if (steps[i] * steps[i] * cssPixels <= START_PIXELS) return i;
    }
    return steps.length - 1;
  }

  // The beats where the show cuts from one part to the next, ascending: the first beats of
  // the scene table's parts after the first, from the program's JSON (--list-scenes).
  function cutsOfSceneList(json) {
    return JSON.parse(json).scenes.map((part) => part.first).filter((beat) => beat > 0);
  }

  // The next of the ascending `cuts` after `beat` if it comes within `withinBeats`, else null.
  function cutAhead(cuts, beat, withinBeats) {
    for (const cut of cuts) {
      if (cut > beat) return cut - beat <= withinBeats ? cut : null;
    }
    return null;
  }

  const api = { decide: decide, initialState: initialState, stepsFor: stepsFor, startStep: startStep, cutAhead: cutAhead,
                cutsOfSceneList: cutsOfSceneList, FLOOR: FLOOR, WINDOW_MS: WINDOW_MS, SETTLE_MS: SETTLE_MS,
                UP_WAIT_MS: UP_WAIT_MS, UP_WAIT_MAX_MS: UP_WAIT_MAX_MS, DOWN_SHARE: DOWN_SHARE, UP_SHARE: UP_SHARE };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
    return;
  }

  // ---- The controller in the page ------------------------------------------------------------

  const TICK_MS = 250;

  // The display's frame time, from the page's animation frames while nothing runs (the
  // lower quartile of the intervals, so that frames held back by work do not count).
  const intervals = [];
  let lastFrame = 0;
  let measuring = true;
  (function watch(time) {
    if (lastFrame) {
      intervals.push(time - lastFrame);
      if (intervals.length > 120) intervals.shift();
    }
    lastFrame = time;
    const state = document.body.dataset.state;
    if (measuring && state !== "still" && state !== "error") requestAnimationFrame(watch);
  })(0);
  function displayMs() {
    if (intervals.length < 10) return 1000 / 60;
    const sorted = intervals.slice().sort((a, b) => a - b);
    return Math.min(1000 / 30, Math.max(1000 / 240, sorted[Math.floor(sorted.length / 4)]));
  }

  let run = null;  // {instance, state, steps, display, samples, pending, timer}

  function frames(instance) {
    return instance._vornikelWebFramesPresented();
  }

  // The buffer's scale for the program's webSizeCanvas: the current step's, below the
  // ceiling the program computed (`ceiling`, its pixels per CSS pixel after the caps).
  function bufferScale(ceiling) {
    if (!run) return ceiling;
    const steps = stepsFor(ceiling);
    if (steps.length !== run.steps.length) {  // the ceiling changed (another screen, a zoom)
      run.steps = steps;
      run.state.stepCount = steps.length;
      run.state.step = Math.min(run.state.step, steps.length - 1);
    }
    return Math.min(ceiling, steps[run.state.step]);
  }

  function apply(now) {
    run.pending = null;
    run.state.changedAt = now;  // the new size's frames count from now
    run.samples = [];
    run.lastFrameAt = now;
    document.body.dataset.bufferScale = String(run.steps[run.state.step]);
    run.instance.vornikelResize();
  }

  function tick() {
    if (!run) return;
    // A hidden page gets no frames, and a lost context draws none: nothing to judge by.
    if (document.hidden || document.body.dataset.gpuContext === "lost") {
      run.samples = [];
      run.lastFrameAt = performance.now();
      return;
    }
    const now = performance.now();
    const beat = run.instance._vornikelWebBeat();
    run.samples.push([now, frames(run.instance)]);
    while (run.samples.length > 2 && now - run.samples[1][0] >= WINDOW_MS) run.samples.shift();
    if (run.pending) {
      // A change waits for the scene cut, or until it has waited long enough.
      if (beat >= run.pending.cut || now - run.pending.since >= CUT_WAIT_MS) apply(now);
      return;
    }
    const count = run.samples[run.samples.length - 1][1];
    if (count !== run.lastCount) {
      run.lastCount = count;
      run.lastFrameAt = now;
    }
    const first = run.samples[0];
    if (now - first[0] < WINDOW_MS * 0.9) return;  // the window is not full yet
    // The mean frame time over the window; a frame that has taken longer than the window
    // (a phone at full size can take seconds) counts as long as it has taken so far.
    const presented = count - first[1];
    const frameMs = Math.max(presented > 0 ? (now - first[0]) / presented : 0, now - run.lastFrameAt);
    const decision = decide(run.state, now, frameMs, run.display);
    run.state = decision.state;
    if (!decision.change) return;
    const cut = cutAhead(run.cuts, beat, BEATS_PER_SECOND * CUT_WAIT_MS / 1000);
    if (cut === null) apply(now);
    else run.pending = { cut: cut, since: now };
  }

  // Adapts the running show's buffer (the program's instance, its show started); `off`
  // (?scale=1) leaves it at the ceiling.
  function attach(instance, off) {
    detach();
    measuring = false;
    if (off) return;
    const ceiling = Math.min(window.devicePixelRatio || 1,
                             Math.sqrt(3840 * 2160 / Math.max(1, innerWidth * innerHeight)));
    let cuts = [];
    try {
      cuts = cutsOfSceneList(instance.vornikelSceneList);
    } catch (e) {
      console.warn("adaptive resolution: the program's scene list could not be read (" + e + "); changes " +
                   "do not wait for scene cuts");
    }
    run = { instance: instance, steps: stepsFor(ceiling), display: displayMs(), samples: [], pending: null,
            lastCount: frames(instance), lastFrameAt: performance.now(), cuts: cuts };
    run.state = initialState(run.steps.length);
    run.state.step = startStep(run.steps, innerWidth * innerHeight);
    run.state.changedAt = performance.now();  // the show's first frames settle first
    run.timer = setInterval(tick, TICK_MS);
    instance.vornikelBufferScale = bufferScale;
    document.body.dataset.bufferScale = String(run.steps[run.state.step]);
    if (run.state.step > 0) instance.vornikelResize();
  }

  function detach() {
    if (!run) return;
    clearInterval(run.timer);
    run.instance.vornikelBufferScale = null;
    run = null;
  }

  // For tests and measurements: the steps, the current one and the display's frame time.
  function state() {
    return run ? { steps: run.steps, step: run.state.step, displayMs: run.display, pending: !!run.pending } : null;
  }

  root.vornikelResolution = { attach: attach, detach: detach, state: state };
})(this);
