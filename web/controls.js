// The viewer's controls on the page while the show plays: a thin timeline along the bottom,
// marked and named by the show's parts, and the address that follows the show.
//
// The keys (Space/K, the arrows, Page Up/Down, [ and ], Home) are the program's own: the
// page hands them over as it does Escape, and the program seeks and pauses. The timeline
// seeks through the program too (a seek event with the beat), and the program tells where
// the show stands after each seek, pause and resume (Module.vornikelShowPosition): the
// address then gets ?start=BEAT (history.replaceState, the other parameters kept), so that
// a copied link opens there.
//
// The timeline shows on mouse movement or a tap and hides after HIDE_MS of play (never
// while paused, dragged or focused). A click, a drag or a tap seeks; with the focus it is
// a slider (role="slider", aria-valuenow the beat, aria-valuetext the beat and the part),
// whose arrow keys are the show's.
//
// The pure parts (the mapping of beats to the bar's x, the part at a beat, the address)
// are exported for node's tests (tests/web/controls_test.js).
"use strict";

(function (scope) {
  const HIDE_MS = 2000;

  // The beat at x (pixels from the bar's left edge) on a bar `width` wide that spans
  // beats 0 to `lastBeat`, clamped to the bar.
  function beatAtX(x, width, lastBeat) {
    if (!(width > 0)) return 0;
    return Math.min(Math.max(x / width, 0), 1) * lastBeat;
  }

  // The x of `beat` on that bar.
  function xOfBeat(beat, width, lastBeat) {
    if (!(lastBeat > 0)) return 0;
    return Math.min(Math.max(beat / lastBeat, 0), 1) * width;
  }

  // The part of `parts` ({name, first, last}, in order) that `beat` lies in: the last one
  // begun by then (the first before any).
  function partAt(parts, beat) {
    let found = parts[0] || null;
    for (const part of parts) if (part.first <= beat) found = part;
    return found;
  }

  // The slider's words for `beat`: "beat 123.4, tubes".
  function valueText(parts, beat) {
    const part = partAt(parts, beat);
    return "beat " + roundBeat(beat) + (part ? ", " + part.name : "");
  }

  // A beat as the address writes it: to a tenth, without a trailing ".0".
  function roundBeat(beat) {
    const tenths = Math.round(Math.max(beat, 0) * 10);
    return tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1);
  }

  // The address `search` (location.search) with ?start=BEAT: every other parameter kept in
  // its place, start set (or added at the end).
  function searchWithStart(search, beat) {
    const words = search.replace(/^\?/, "").split("&").filter((w) => w !== "");
    const start = "start=" + roundBeat(beat);
    let placed = false;
    const out = words.map((w) => {
      if (w.split("=")[0] !== "start") return w;
      if (placed) return null;
      placed = true;
      return start;
    }).filter((w) => w !== null);
    if (!placed) out.push(start);
    return "?" + out.join("&");
  }

  // The scene table's parts, from the program's JSON (--list-scenes).
  function partsOfSceneList(json) {
    const list = JSON.parse(json);
    return list.scenes.map((s) => ({ name: s.name, first: s.first, last: s.last }));
  }

  const pure = { beatAtX, xOfBeat, partAt, valueText, roundBeat, searchWithStart, partsOfSceneList };
  if (typeof module === "object" && module.exports) {
    module.exports = pure;
    return;
  }

  // ---- The timeline on the page -----------------------------------------------------------

  const bar = document.getElementById("timeline");
  if (!bar) return;
  const track = bar.querySelector(".track");
  const played = bar.querySelector(".played");
  let instance = null;  // the running program
  let parts = [];
  let lastBeat = 1;
  let paused = false;
  let dragging = false;
  let hideTimer = 0;
  let following = false;  // a frame callback is pending

  function beat() { return instance ? instance._vornikelWebBeat() : 0; }

  function seek(target) {
    if (!instance) return;
    instance._vornikelWebEvent(4, Math.round(Math.max(target, 0) * 1000));
  }

  function draw(at) {
    played.style.width = (100 * xOfBeat(at, 1, lastBeat)) + "%";
    bar.setAttribute("aria-valuenow", roundBeat(at));
    bar.setAttribute("aria-valuetext", valueText(parts, at));
  }

  function scheduleHide() {
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => {
      if (paused || dragging || bar.matches(":focus-visible")) return scheduleHide();
      bar.classList.remove("shown");
    }, HIDE_MS);
  }

  function show() {
    if (!instance) return;
    bar.classList.add("shown");
    scheduleHide();
  }

  // The bar follows the show while it is shown.
  function follow() {
    following = !!instance;
    if (!instance) return;
    if (bar.classList.contains("shown") && !dragging) draw(beat());
    requestAnimationFrame(follow);
  }

  function beatOfPointer(e) {
    const box = track.getBoundingClientRect();
    return beatAtX(e.clientX - box.left, box.width, lastBeat);
  }

  bar.addEventListener("pointerdown", (e) => {
    if (!instance || e.button !== 0) return;
    e.preventDefault();
    dragging = true;
    bar.setPointerCapture(e.pointerId);
    show();
    draw(beatOfPointer(e));
  });
  bar.addEventListener("mousedown", (e) => e.preventDefault());  // a click seeks; only keys focus it
  bar.addEventListener("pointermove", (e) => {
    if (dragging) draw(beatOfPointer(e));
  });
  const release = (e) => {
    if (!dragging) return;
    dragging = false;
    if (e.type === "pointerup") seek(beatOfPointer(e));
  };
  bar.addEventListener("pointerup", release);
  bar.addEventListener("pointercancel", release);
  bar.addEventListener("focus", show);
  window.addEventListener("pointermove", show);
  window.addEventListener("pointerdown", show);
  window.addEventListener("touchstart", show, { passive: true });

  // The page's calls: a run plays (its program `run`), or no run plays any more.
  function attach(run) {
    instance = run;
    try {
      // Asked of the program by the page before its main ran (page.js, runProgram).
      parts = partsOfSceneList(run.vornikelSceneList);
    } catch (e) {
      parts = [];
    }
    lastBeat = parts.length ? parts[parts.length - 1].last : 1;
    bar.setAttribute("aria-valuemax", String(lastBeat));
    track.querySelectorAll(".part").forEach((m) => m.remove());
    for (const part of parts) {
      const mark = document.createElement("span");
      mark.className = "part";
      mark.style.left = (100 * xOfBeat(part.first, 1, lastBeat)) + "%";
      mark.textContent = part.name;
      track.appendChild(mark);
    }
    paused = false;
    delete document.body.dataset.paused;
    bar.hidden = false;
    draw(beat());
    if (!following) {
      following = true;
      requestAnimationFrame(follow);
    }
  }

  function detach() {
    instance = null;
    paused = dragging = false;
    delete document.body.dataset.paused;
    clearTimeout(hideTimer);
    bar.classList.remove("shown");
    bar.hidden = true;
  }

  // The program has sought, paused or resumed: the address and the bar follow.
  function moved(at, isPaused) {
    paused = isPaused;
    if (paused) document.body.dataset.paused = "1";
    else delete document.body.dataset.paused;
    draw(at);
    if (paused) show();
    else scheduleHide();
    try {
      history.replaceState(history.state, "", location.pathname + searchWithStart(location.search, at) + location.hash);
    } catch (e) {
      console.warn("The address could not follow the show: " + e);
    }
  }

  scope.vornikelControls = Object.assign({ attach, detach, moved, seek }, pure);
})(typeof globalThis !== "undefined" ? globalThis : this);
