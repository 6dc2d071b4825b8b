// The page around the program: it has the program's files fetched and checked
// (site_files.js), shows the loading picture with the bytes loaded, offers Play, runs the
// program, and shows the replay, the viewer's notes and the error panel.
//
// One state machine drives what the viewer sees and each run's life (its table and rules
// are page_logic.js's TRANSITIONS; its state is document.body.dataset.state):
//
//   loading   the files come in (dataset.loadedBytes of dataset.totalBytes), then the
//             program does its start-up behind the loading picture (dataset.startupProgress)
//   ready     start-up is done: Play is offered
//   starting  after the click: the sound starts and the loading picture fades
//   playing   the program said its show plays
//   ended     after the show or Escape: "Play again" over the last frame, dimmed
//   still     the single frame of ?frame=BEAT is on the canvas
//   error     a panel says what went wrong and what to do; nothing runs again
//
// Every signal of the program is an event of that machine (startable, playing, its exit);
// an event the state does not take is logged loudly (window.vornikelRefused lists them).
//
// Each run is a fresh instance of the program (createVornikel) made from the files
// fetched once, so a replay starts from clean memory without fetching anything. The
// instance for the next run is made, and its start-up (pictures, textures, scenes,
// warm-up) done, in advance: the click only starts the sound and the show. A run that has
// ended is released whole: its instance (and with it its wasm memory), its sound nodes,
// its WebGL context and its canvas; only a 2D copy of its last frame stays behind
// "Play again".
//
// Sections: the machine; the viewer's notes; the download's progress; the program's runs;
// the sound; full screen and keys; the page's life (back/forward cache, freezing, the
// screen's wake lock); start.
"use strict";

(function () {
  const body = document.body;
  const byId = (id) => document.getElementById(id);
  const playButton = byId("play");
  const replayButton = byId("replay");
  const note = byId("note");
  const hint = byId("hint");
  const panel = byId("panel");
  const loadingPicture = byId("loading");
  const siteFiles = window.vornikelSiteFiles;
  const logic = window.vornikelPageLogic;
  if (!siteFiles || !logic) return;  // index.html has said that a script is missing

  // Times in milliseconds since navigation (performance.now()), for measurements.
  const timings = (window.vornikelTimings = {});
  loadingPicture.decode().then(
    () => { timings.loadingPicture = performance.now(); },
    () => {});

  // ---- The machine ------------------------------------------------------------------------

  const refused = (window.vornikelRefused = []);
  const ENTER = {};  // per state: what the page shows on entering it
  const ON = {};     // per event: what it sets going
  const machine = logic.createMachine(logic.TRANSITIONS, body.dataset.state, {
    changed: (to) => { body.dataset.state = to; },
    enter: ENTER,
    on: ON,
    refused: (message) => {
      refused.push(message);
      console.error("vornikel page: " + message);
    },
  });
  const send = (event, detail) => machine.send(event, detail);
  const state = () => machine.state;

  // The one way into "error": the panel says what happened and what to do (the first
  // panel stays: a later failure changes nothing).
  function fail(caption, text) {
    if (state() !== "error" && caption) showPanel(caption, text);
    send("fail");
  }

  // A failure event of page_logic (exitEvent, badParameterEvent).
  function failWith(outcome) {
    if (outcome.keepPanel) send("fail");
    else fail(outcome.caption, outcome.text);
  }

  function badParameter(message) { failWith(logic.badParameterEvent(message)); }

  function showPanel(caption, text) {
    byId("caption").textContent = caption;
    byId("message").textContent = text;
    panel.hidden = false;
  }

  ENTER.ready = () => {
    playButton.disabled = false;
    playButton.focus();
    // The sound's context is made once Play is offered (see makeAudioContext).
    if (!options.nosound) makeAudioContext();
  };
  ENTER.starting = () => { panel.hidden = true; };
  ENTER.playing = () => {
    timings.playing = performance.now();
    loadingPicture.hidden = true;
    if (note.textContent) flashHint(note.textContent, 6000);
    holdWakeLock(true);
    if (window.vornikelControls && currentInstance()) window.vornikelControls.attach(currentInstance());
  };
  ENTER.ended = () => {
    if (window.vornikelControls) window.vornikelControls.detach();
    leaveFullScreen();
    holdWakeLock(false);
    replayButton.focus();
  };
  ENTER.error = () => {
    if (window.vornikelControls) window.vornikelControls.detach();
    leaveFullScreen();
    holdWakeLock(false);
    siteFiles.abort();
    // The programs go; their canvases stay, dimmed, behind the panel.
    releaseRun(runs.next, true);
    releaseRun(runs.current, true);
    runs.next = runs.current = null;
  };

  // ---- The viewer's notes -------------------------------------------------------------------

  // A short message at the top of the screen, above the show.
  let hintTimer = 0;
  function flashHint(text, milliseconds) {
    hint.textContent = text;
    hint.hidden = false;
    clearTimeout(hintTimer);
    hintTimer = setTimeout(() => { hint.hidden = true; }, milliseconds);
  }

  const NO_SOUND_NOTE = "This browser gives the page no sound: the show plays silently.";

  // The note under the controls says whether the show plays without sound, only while true.
  function setNoSound(silent) {
    if (silent) {
      note.textContent = NO_SOUND_NOTE;
      flashHint(NO_SOUND_NOTE, 6000);
    } else if (note.textContent) {
      note.textContent = "";
      if (hint.textContent === NO_SOUND_NOTE) hint.hidden = true;
    }
  }

  // ---- The download's progress --------------------------------------------------------------

  const bar = byId("bar");
  function showBar(share, text) {
    bar.firstElementChild.style.width = (100 * share).toFixed(1) + "%";
    bar.setAttribute("aria-valuenow", Math.round(100 * share));
    bar.setAttribute("aria-valuetext", text);
    byId("progress-text").textContent = text;
  }

  // The download's progress under the loading picture, and in dataset for tests.
  function showProgress(loaded, total) {
    body.dataset.loadedBytes = loaded;
    body.dataset.totalBytes = total;
    const share = total ? Math.min(1, loaded / total) : 0;
    const megabytes = (bytes) => (bytes / 1048576).toFixed(1);
    showBar(share, loaded > 0 && total > 0 ? "Loading " + megabytes(loaded) + " of " + megabytes(total) + " MB"
                                           : "Loading");
  }

  // The program's start-up after the download (0 to 1), on the same bar.
  function showStartupProgress(done) {
    body.dataset.startupProgress = done.toFixed(2);
    showBar(done, "Preparing the show: " + Math.round(100 * done) + " %");
  }

  // ---- Flashing: the warning and the reduced-flash toggle ----------------------------------

  // The toggle beside Play starts as the address says (?reduceflashes, ?reduceflashes=0), or
  // else on when the browser reports that the viewer prefers reduced motion; the viewer can
  // turn it either way before each run. Its state reaches the program at the click.
  const flashToggle = {
    box: byId("reduce-flashes"),
    init(options) {
      const prefersReduced = typeof matchMedia === "function" &&
        matchMedia("(prefers-reduced-motion: reduce)").matches;
      this.box.checked = options.reduceFlashes !== null && options.reduceFlashes !== undefined
        ? options.reduceFlashes : prefersReduced;
      document.body.dataset.reduceFlashes = this.box.checked ? "on" : "off";
      this.box.addEventListener("change", () => {
        document.body.dataset.reduceFlashes = this.box.checked ? "on" : "off";
      });
    },
    tell(instance) {
      instance._vornikelWebReduceFlashes(this.box.checked ? 1 : 0);
    },
  };

  // ---- WebGL's limits -----------------------------------------------------------------------

  // The largest drawing buffer this browser's WebGL 2 gives, from a scratch context:
  // {width, height, names of the limits}, or null without WebGL 2.
  function webglLimits() {
    const gl = document.createElement("canvas").getContext("webgl2");
    if (!gl) return null;
    const renderbuffer = gl.getParameter(gl.MAX_RENDERBUFFER_SIZE);
    const viewport = gl.getParameter(gl.MAX_VIEWPORT_DIMS);
    const texture = gl.getParameter(gl.MAX_TEXTURE_SIZE);
    const lose = gl.getExtension("WEBGL_lose_context");
    if (lose) lose.loseContext();
    const limits = [["MAX_RENDERBUFFER_SIZE", renderbuffer, renderbuffer],
                    ["MAX_VIEWPORT_DIMS", viewport[0], viewport[1]],
                    ["MAX_TEXTURE_SIZE", texture, texture]];
    const width = Math.min(...limits.map((l) => l[1]));
    const height = Math.min(...limits.map((l) => l[2]));
    const text = limits.map((l) => l[0] + " " + (l[1] === l[2] ? l[1] : l[1] + " x " + l[2])).join(", ");
    return { width: width, height: height, text: text };
  }

  // The still's size against the limits: null when it fits, else the reason.
  function sizeBeyondLimits(size, limits) {
    const match = /^(\d+)x(\d+)$/.exec(size);
    if (!match) return null;  // the program names a badly written size
    const width = Number(match[1]), height = Number(match[2]);
    if (width <= limits.width && height <= limits.height) return null;
    return "?size=" + size + " is larger than this browser's WebGL allows: at most " +
           limits.width + "x" + limits.height + " (" + limits.text + ")";
  }

  // ---- The program's runs ---------------------------------------------------------------------

  let program = null;       // {create, module, data} once loaded
  let canvasLimits = null;  // webglLimits()
  let options = null;       // the URL's parameters (page_logic.parseParameters)
  // The run made for the next click, and the run the click started.
  const runs = { next: null, current: null };
  let lastFrame = null;     // the 2D copy of an ended run's last frame, behind "Play again"

  // Makes the canvas and the instance for a run, and starts its program once it is made,
  // with `args` (default: the URL's). A run: {canvas, still, args, instance, startable,
  // started, errorShown, stderr (its lines), released}. Its callbacks are cut once it is
  // released, and they hold nothing of another run: an ended run is freed whole.
  function makeRun(args) {
    const canvas = document.createElement("canvas");
    canvas.id = "canvas";
    canvas.hidden = true;
    canvas.tabIndex = -1;
    canvas.addEventListener("webglcontextlost", (e) => e.preventDefault());
    const previous = byId("canvas");
    if (previous) previous.id = "";
    body.insertBefore(canvas, panel);
    const run = { canvas: canvas, still: options.still, args: args || options.args, instance: null,
                  startable: false, started: false, errorShown: false, stderr: [], released: false };
    const live = (f) => function () { if (!run.released) return f.apply(null, arguments); };
    program.create({
      canvas: canvas,
      vornikelStartOnClick: !options.still,
      vornikelCanvasLimit: canvasLimits ? [canvasLimits.width, canvasLimits.height] : null,
      vornikelChunkQueue: window.VornikelChunkQueue,
      // The module compiled once serves every run; the data is copied, as the program's
      // file system takes its bytes over.
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(program.module, imports).then(
          (instance) => receive(instance, program.module),
          live((e) => internalError("the program could not be instantiated", e)));
        return {};
      },
      getPreloadedPackage: () => program.data.slice(0),
      print: (text) => console.log(text),
      printErr: live((text) => {
        console.error(text);
        run.stderr.push(text);
      }),
      vornikelReady: live(() => {
        timings.startable = performance.now();
        run.startable = true;
        send("startable", run);
      }),
      vornikelProgress: live((done) => { if (run === runs.next) showStartupProgress(done); }),
      vornikelShowError: live((caption, text) => {
        run.errorShown = true;
        showPanel(caption, text);
      }),
      vornikelPresented: live(() => {
        // The canvas shows at its first frame after the click (the fade) or, for a still,
        // its frame; until then the page's loading picture or the last run's frame stands.
        if (canvas.hidden && run.started) {
          timings.firstPresent = performance.now();
          canvas.hidden = false;
          loadingPicture.hidden = true;
          dropLastFrame();
        }
        if (!timings.firstShowFrame && state() === "playing") timings.firstShowFrame = performance.now();
      }),
      // A still has no show to play (its capture runs the music on the offline clock).
      vornikelPlaying: options.still ? null : live(() => send("playing")),
      vornikelClockNote: live(setNoSound),
      vornikelShowPosition: live((beat, paused) => {
        if (window.vornikelControls && run === runs.current) window.vornikelControls.moved(beat, paused);
      }),
      vornikelReplaceContext: live(() => replaceAudioContext(run)),
      onExit: live((code) => finishRun(run, code)),
      onAbort: live((what) => internalError("the program stopped", what)),
    }).then(live((instance) => {
      run.instance = instance;
      runProgram(run);
    }), live((e) => internalError("the program could not start", e)));
    return run;
  }

  // The one place a program is started: its options checked by its own parser (a message
  // naming the parameter at fault), then its main. A show's program does its start-up
  // now and waits for the click; a still's draws its frame.
  function runProgram(run) {
    const check = (args) => run.instance.ccall("vornikelWebCheckOptions", "string", ["string"], [args.join("\n")]);
    const bad = logic.checkParameters(options, check);
    if (bad) return badParameter(bad);
    run.started = options.still;
    // The scene table's parts, for the adaptive resolution's cuts: asked before main runs,
    // as a call into the program while its main waits would find it suspended.
    run.instance.vornikelSceneList = run.instance.ccall("vornikelWebSceneList", "string", [], []);
    run.instance.callMain(run.args);
  }

  // Emscripten's own messages go to the console; the viewer reads the page's words.
  function internalError(what, detail) {
    console.error("vornikel: " + what + ": " + detail);
    fail("The show stopped", "The program met an internal error (" + what + "). Reloading the page " +
         "starts it again; the browser's console has the details.");
  }

  function finishRun(run, code) {
    const outcome = logic.exitEvent(code, run);
    if (outcome.event === "fail") return failWith(outcome);
    send(outcome.event, run);
  }

  // The click (Play or Play again): the run made for it becomes the current one, and the
  // sound's context is resumed here (the click lets it play).
  ON.click = (detail, from) => {
    timings.click = performance.now();
    timings.firstPresent = timings.firstShowFrame = undefined;
    if (from === "ended" && !runs.next) runs.next = makeRun();  // clicked at once
    runs.current = runs.next;
    runs.next = null;
    if (options.still) return;
    const context = options.nosound ? null : makeAudioContext();
    if (context) context.resume().catch(() => {});
    if (runs.current.startable) go(runs.current);
  };

  // A run has done its start-up: Play is offered, or the click that came first goes on.
  ON.startable = (run, from) => {
    if (from === "starting" && run === runs.current) go(run);
  };

  // The show's program goes (the click has come and its start-up is done): the sound
  // attaches to the page's context, or the show runs silently with the note.
  function go(run) {
    const context = options.nosound ? null : makeAudioContext();
    const worklet = context ? audioWorklet : Promise.resolve(false);
    worklet.then((workletOk) => {
      if (run.released || run !== runs.current || state() !== "starting") return;
      note.textContent = "";
      const instance = run.instance;
      if (context) {
        instance.audioContext = context;
        instance.audioWorklet = workletOk;
      } else if (!options.nosound) {
        note.textContent = NO_SOUND_NOTE;
      }
      run.started = true;
      flashToggle.tell(instance);
      instance._vornikelWebStart();
      if (window.vornikelResolution) window.vornikelResolution.attach(instance, options.fullScale);
    });
  }

  // The show has ended: its last frame stays (a copy) behind "Play again", the run is
  // released, and the next run is made in a task of its own: made here, inside the ended
  // program's exit, the errors the new program keeps (emscripten's file system makes some
  // at its start) would hold that program's stack, and with it the whole ended program,
  // and each run the one before it.
  ON.finished = (run) => {
    keepLastFrame(run.canvas);
    releaseRun(run);
    runs.current = null;
    setTimeout(restartBeat === null ? prepareNextRun : restartRun, 0);
  };

  function prepareNextRun() {
    if (!runs.next && state() === "ended") runs.next = makeRun();
  }

  // The show's restart at a beat (its GPU context was lost and not given back:
  // gpu_context.js): the running program is asked to quit, and once it has ended a new
  // run, with a new canvas and context, starts from that beat as if Play were clicked (the
  // sound's context already plays).
  let restartBeat = null;
  window.vornikelRestartAt = (beat) => {
    const run = runs.current;
    if (!run || !run.instance || options.still || (state() !== "playing" && state() !== "starting")) return false;
    restartBeat = beat;
    run.instance._vornikelWebEvent(3, 0);  // the program's quit
    return true;
  };

  function restartRun() {
    const beat = restartBeat;
    restartBeat = null;
    if (state() !== "ended") return;
    if (runs.next) releaseRun(runs.next);
    runs.next = makeRun(options.args.filter((a) => !a.startsWith("--start=")).concat("--start=" + beat));
    send("click");
  }

  ON.drawn = (run) => {
    // The still stays on its canvas; the program and its memory go.
    releaseRun(run, true);
    runs.current = null;
  };

  // Frees a run: its listeners and sound (vornikelDetach), its instance, and unless
  // `keepCanvas`, its WebGL context and canvas.
  function releaseRun(run, keepCanvas) {
    if (!run || run.released) return;
    run.released = true;
    const instance = run.instance;
    run.instance = null;
    if (run === runs.current && window.vornikelResolution) window.vornikelResolution.detach();
    if (instance && instance.vornikelDetach) instance.vornikelDetach();
    if (!keepCanvas) {
      const gl = run.canvas.getContext("webgl2");
      const lose = gl && !gl.isContextLost() ? gl.getExtension("WEBGL_lose_context") : null;
      if (lose) lose.loseContext();
      run.canvas.remove();
    }
    run.canvas = null;
  }

  function keepLastFrame(canvas) {
    dropLastFrame();
    const copy = document.createElement("canvas");
    copy.width = canvas.width;
    copy.height = canvas.height;
    copy.className = "last-frame";
    copy.style.width = canvas.style.width;
    copy.style.height = canvas.style.height;
    copy.getContext("2d").drawImage(canvas, 0, 0);
    copy.hidden = canvas.hidden;
    body.insertBefore(copy, canvas);
    lastFrame = copy;
  }

  function dropLastFrame() {
    if (lastFrame) lastFrame.remove();
    lastFrame = null;
  }

  // ---- The sound --------------------------------------------------------------------------

  let audioContext = null;  // one for the page, made when Play is first offered
  let audioWorklet = null;  // Promise: whether its worklet holds the program's output

  // The program's sound output in the context's audio worklet (audio_worklet.js), loaded
  // once per context. Resolves to false where there is none (no audio worklet, or no
  // secure context: http://localhost and https:// are, other http:// hosts are not); the
  // program then falls back to a ScriptProcessorNode.
  function loadAudioWorklet(context) {
    if (!context.audioWorklet || typeof AudioWorkletNode === "undefined") {
      console.warn("Web Audio: no audio worklet here" + (window.isSecureContext ? "" : " (the page is not " +
                   "served from https:// or localhost)") + "; the sound goes through a ScriptProcessorNode");
      return Promise.resolve(false);
    }
    return context.audioWorklet.addModule("audio_worklet.js").then(() => true, (e) => {
      console.warn("Web Audio: audio_worklet.js could not be loaded (" + e + "); the sound goes through a " +
                   "ScriptProcessorNode");
      return false;
    });
  }

  // The page's one AudioContext and its worklet, made while the page waits for the click:
  // making a context can hold the main thread for a second or more (the browser opens its
  // sound device), which in the click would delay the show. Made before a click, it waits
  // suspended (a browser may say so in the console) until the click resumes it. Null
  // without Web Audio or at another rate than the mix's.
  function makeAudioContext() {
    try {
      if (!audioContext) {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return null;
        // On iOS the ringer switch mutes the page's sound unless it asks to play.
        if (navigator.audioSession) navigator.audioSession.type = "playback";
        audioContext = new Context({ sampleRate: 44100 });
        audioWorklet = loadAudioWorklet(audioContext);
      }
      return audioContext.sampleRate === 44100 ? audioContext : null;
    } catch (e) {
      console.error("Web Audio: " + e);
      return null;
    }
  }

  // The context will not run again (resume() failed): a new one takes its place and the
  // output attaches to it, from the frame heard.
  function replaceAudioContext(run) {
    const old = audioContext;
    audioContext = null;
    if (old) old.close().catch(() => {});
    const context = makeAudioContext();
    if (!context) return;
    context.resume().catch(() => {});
    audioWorklet.then((workletOk) => {
      const output = run.instance && run.instance.vornikelAudio;
      if (run.released || !output || audioContext !== context) return;
      console.warn("Web Audio: the sound goes on on a new AudioContext");
      output.attach(context, workletOk);
    });
  }

  // The page lives again: the current run's sound is resumed and its clock judged afresh.
  function reviveSound() {
    const output = runs.current && runs.current.instance && runs.current.instance.vornikelAudio;
    if (output) output.revive();
  }

  // ---- Full screen and keys -----------------------------------------------------------------

  // F (without Ctrl, Alt, Shift or Meta: Ctrl+F is the browser's find) and a double-click
  // toggle full screen while the program runs. In full screen the browser keeps Escape to
  // itself; where it offers Keyboard Lock, Escape is asked for, so one press ends the show
  // (and full screen with it); elsewhere the first press only leaves full screen, and the
  // page says so. Where the page may not go full screen (no Fullscreen API, as on an
  // iPhone, where the canvas already fills the window; a frame of another site without
  // allow="fullscreen"), the page says why.
  // "held" when one Escape ends the show in full screen, "none" when the browser keeps the
  // key, null out of full screen or while the page asks (in dataset.escapeLock for tests).
  let escapeLock = null;
  let leavingFullScreen = false;  // the page itself asked to leave

  function setEscapeLock(value) {
    escapeLock = value;
    if (value) body.dataset.escapeLock = value;
    else delete body.dataset.escapeLock;
  }

  function fullScreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
  }

  // Why this page cannot go full screen, or null when it can.
  function noFullScreenReason() {
    const e = document.documentElement;
    if (!e.requestFullscreen && !e.webkitRequestFullscreen) {
      return "This browser has no full screen for pages: the show already fills the window.";
    }
    if (document.fullscreenEnabled === false || document.webkitFullscreenEnabled === false) {
      return "Full screen is not allowed here: the site showing this page in a frame does not allow it " +
             "(allow=\"fullscreen\").";
    }
    return null;
  }

  function toggleFullScreen() {
    const d = document;
    if (fullScreenElement()) return leaveFullScreen();
    const reason = noFullScreenReason();
    if (reason) return flashHint(reason, 4000);
    const e = d.documentElement;
    const result = (e.requestFullscreen || e.webkitRequestFullscreen).call(e);
    if (result && result.then) {
      result.then(lockEscape, (error) => flashHint("The browser refused full screen: " + error.message, 4000));
    } else {
      lockEscape();
    }
  }

  function leaveFullScreen() {
    if (escapeLock === "held") navigator.keyboard.unlock();
    setEscapeLock(null);
    if (!fullScreenElement()) return;
    const d = document;
    leavingFullScreen = true;
    const result = (d.exitFullscreen || d.webkitExitFullscreen).call(d);
    if (result && result.catch) result.catch(() => {});
  }

  function lockEscape() {
    if (!navigator.keyboard || !navigator.keyboard.lock) return setEscapeLock("none");
    navigator.keyboard.lock(["Escape"]).then(() => setEscapeLock("held"), () => setEscapeLock("none"));
  }

  function onFullScreenChange() {
    if (fullScreenElement()) return;
    const onPurpose = leavingFullScreen;
    leavingFullScreen = false;
    const held = escapeLock === "held";
    setEscapeLock(null);  // the lock ends with full screen
    if (state() === "playing" && !onPurpose && !held) {
      flashHint("Full screen closed. Press Escape again to end the show.", 3000);
    }
  }

  function runsNow() { return state() === "playing" || state() === "starting"; }

  function plainF(e) {
    return (e.key === "f" || e.key === "F") && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey;
  }

  window.addEventListener("keydown", (e) => {
    if (!runsNow() || e.repeat || !plainF(e)) return;
    e.preventDefault();
    toggleFullScreen();
  });
  window.addEventListener("dblclick", (e) => {
    if (!runsNow()) return;
    e.preventDefault();
    toggleFullScreen();
  });
  document.addEventListener("fullscreenchange", onFullScreenChange);
  document.addEventListener("webkitfullscreenchange", onFullScreenChange);

  // ---- The page's life ------------------------------------------------------------------------

  // The screen stays on while the show plays (Screen Wake Lock, where there is one). The
  // browser lets go of the lock when the page is hidden: it is asked for again when the
  // page is shown. dataset.wakeLock tells tests whether it is held.
  let wakeLock = null;
  let wakeLockWanted = false;

  function holdWakeLock(wanted) {
    wakeLockWanted = wanted;
    if (!wanted) {
      if (wakeLock) wakeLock.release().catch(() => {});
      wakeLock = null;
      delete body.dataset.wakeLock;
      return;
    }
    if (wakeLock || !navigator.wakeLock || document.hidden) return;
    navigator.wakeLock.request("screen").then((lock) => {
      if (!wakeLockWanted) return lock.release().catch(() => {});
      wakeLock = lock;
      body.dataset.wakeLock = "held";
      lock.addEventListener("release", () => {
        if (wakeLock === lock) wakeLock = null;
        delete body.dataset.wakeLock;
      });
    }, (e) => console.warn("Screen Wake Lock: " + e));
  }

  // Shown again (from the back/forward cache, another tab, a frozen state): the sound is
  // resumed and judged afresh, and the wake lock asked for again.
  function pageLivesAgain() {
    reviveSound();
    if (state() === "playing") holdWakeLock(true);
  }

  window.addEventListener("pageshow", (e) => { if (e.persisted) pageLivesAgain(); });
  document.addEventListener("resume", pageLivesAgain);
  document.addEventListener("visibilitychange", () => { if (!document.hidden) pageLivesAgain(); });

  // ---- Start ------------------------------------------------------------------------------

  const currentInstance = () => (runs.current && runs.current.instance) || null;
  // What tests and measurements read: the beat clock of the running program.
  window.vornikelBeat = () => (currentInstance() ? currentInstance()._vornikelWebBeat() : NaN);
  // The running program itself (measurements of the seek hand it the timeline's seeks).
  window.vornikelInstance = currentInstance;
  // The program's own work so far and the frames it presented (per-frame cost in measurements).
  window.vornikelWork = () => {
    const i = currentInstance();
    return i ? [i._vornikelWebWorkMs(), i._vornikelWebFramesPresented()] : null;
  };
  // The sound output: frames handed over, heard, queued and played as silence for want of
  // sound, the clock the heard position follows, and the fade's gain.
  window.vornikelAudioState = () => {
    const a = currentInstance() && currentInstance().vornikelAudio;
    if (!a) return null;
    return { worklet: a.worklet, clock: a.clock, handed: a.handed, heard: a.heard, queued: a.queued(),
             starved: a.starved, gain: a.gain ? a.gain.gain.value : null,
             contextTime: a.ctx ? a.ctx.currentTime : null, contextState: a.ctx ? a.ctx.state : null,
             now: performance.now() };
  };

  // Resolves once the loading picture is on screen (decoded, and a frame painted), or after a
  // second at most (a slow or missing picture holds nothing up).
  function loadingPictureShown() {
    const painted = loadingPicture.decode().then(
      () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))), () => {});
    return Promise.race([painted, new Promise((resolve) => setTimeout(resolve, 1000))]);
  }

  function begin() {
    options = logic.parseParameters(location.search);
    if (options.error) return badParameter(options.error);
    flashToggle.init(options);
    if (options.still) loadingPicture.hidden = true;
    showProgress(0, 0);
    // The loading picture first (a still shows none): on a slow line the big files would
    // share it with the picture, which would then come last; and WebGL's limits come from a
    // scratch context, and a browser's first WebGL context can hold the main thread for a
    // second while its GPU side starts.
    const shown = options.still ? Promise.resolve() : loadingPictureShown();
    const files = shown.then(() => siteFiles.load(showProgress));
    const limits = shown.then(webglLimits);
    Promise.all([files, limits]).then(([loaded, limitsFound]) => {
      if (state() === "error") return;
      canvasLimits = limitsFound;
      if (!canvasLimits) {
        return fail("This browser has no WebGL 2",
          "The show draws with WebGL 2, which this browser does not give the page. Try a current Firefox, " +
          "Chrome, Edge or Safari, with hardware acceleration switched on.");
      }
      if (options.still) {
        const beyond = sizeBeyondLimits(options.size, canvasLimits);
        if (beyond) return badParameter(beyond);
      }
      program = loaded;
      body.dataset.checked = loaded.checked;
      timings.filesLoaded = performance.now();
      runs.next = makeRun();
      // A still needs no click: it is drawn at once.
      if (options.still) send("click");
    }, (e) => {
      if (e instanceof siteFiles.SiteError) fail(e.caption, e.message);
      else fail("The page failed", "The page met an unexpected error: " + e + ".\n\nReloading the page may help.");
    });
    // The Play area: Play, and Play again over the last frame.
    const click = () => { if (machine.takes("click")) send("click"); };
    playButton.addEventListener("click", click);
    replayButton.addEventListener("click", click);
  }

  begin();
})();
