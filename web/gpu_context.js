// The page's side of a lost WebGL context. A browser takes a page's context away after a
// GPU process crash or a driver reset, when too many pages hold contexts, or on a phone
// whose tab went to the background. The program's side (its GL layer) then draws nothing,
// keeps the clock and the sound going, and rebuilds everything it drew with once the
// context is given back. Here:
// - every canvas's loss has its default prevented, without which the browser never gives
//   the context back (the event is caught on its way down to the canvas);
// - while the show runs, a loss of its canvas that lasts RESTORE_WAIT_MS shows a panel
//   that says so in plain words and offers to restart the show at the beat heard now
//   (a real button, focused, so Enter or a click takes it); the panel goes when the
//   context comes back or the show ends.
// The restart is the page's (window.vornikelRestartAt(beat), page.js): a new run, with a
// new canvas and context, from that beat.
//
// dataset.gpuContext on the body says "lost" or "restored" after a loss (for tests).
"use strict";

(function () {
  const RESTORE_WAIT_MS = 5000;
  const body = document.body;

  const panel = document.createElement("div");
  panel.id = "gpu-panel";
  panel.hidden = true;
  panel.setAttribute("role", "alertdialog");
  panel.setAttribute("aria-labelledby", "gpu-caption");
  panel.setAttribute("aria-describedby", "gpu-message");
  panel.innerHTML =
    '<h1 id="gpu-caption">The picture is lost</h1>' +
    '<p id="gpu-message">The browser took the graphics away from this page and has not given them back. ' +
    "The music goes on. Restart the show here to draw it again.</p>" +
    '<button id="gpu-restart" type="button">Restart</button>';
  const style = document.createElement("style");
  style.textContent =
    "#gpu-panel { position: fixed; left: 50%; top: 50%; transform: translate(-50%, -50%); z-index: 3;" +
    " max-width: 30em; padding: 1em 1.4em; background: #eee; color: #111; border: 2px solid #777;" +
    " border-radius: 4px; cursor: auto; text-align: center; }" +
    " #gpu-panel h1 { margin: 0 0 0.5em; font-size: 18px; }" +
    " #gpu-panel button { color: #111; background: #fff; border-color: #333; }";
  document.head.appendChild(style);
  body.appendChild(panel);
  const restartButton = panel.querySelector("#gpu-restart");

  let lostCanvas = null;  // the show's canvas while its context is lost
  let waitTimer = 0;
  let beatTimer = 0;

  function showRuns() {
    return body.dataset.state === "playing" || body.dataset.state === "starting";
  }

  // The beat heard now, whole: where a restart begins.
  function beatNow() {
    const beat = window.vornikelBeat ? window.vornikelBeat() : NaN;
    return isFinite(beat) ? Math.max(0, Math.floor(beat)) : 0;
  }

  function hidePanel() {
    clearInterval(beatTimer);
    beatTimer = 0;
    panel.hidden = true;
  }

  function showPanel() {
    if (!lostCanvas || !showRuns()) return;
    const label = () => { restartButton.textContent = "Restart at beat " + beatNow(); };
    label();
    panel.hidden = false;
    restartButton.focus();
    beatTimer = setInterval(() => {
      // The show ended meanwhile (its end, or Escape): nothing to restart.
      if (!showRuns()) return hidePanel();
      label();
    }, 250);
  }

  document.addEventListener("webglcontextlost", (e) => {
    e.preventDefault();
    const canvas = e.target;
    if (canvas !== document.getElementById("canvas") || !showRuns()) return;
    lostCanvas = canvas;
    body.dataset.gpuContext = "lost";
    clearTimeout(waitTimer);
    waitTimer = setTimeout(showPanel, RESTORE_WAIT_MS);
  }, true);

  document.addEventListener("webglcontextrestored", (e) => {
    if (e.target !== lostCanvas) return;
    lostCanvas = null;
    body.dataset.gpuContext = "restored";
    clearTimeout(waitTimer);
    hidePanel();
  }, true);

  restartButton.addEventListener("click", () => {
    const beat = beatNow();
    hidePanel();
    clearTimeout(waitTimer);
    lostCanvas = null;
    delete body.dataset.gpuContext;
    if (window.vornikelRestartAt) window.vornikelRestartAt(beat);
  });
})();
