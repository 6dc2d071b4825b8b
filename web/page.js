// The page around the program: it has the program's files fetched and checked
// (site_files.js), shows the loading picture with the bytes loaded, offers Play, runs the
// program, and shows the replay, the viewer's notes and the error panel. Its state is document.body.dataset.state:
//
//   loading   the files come in (dataset.loadedBytes of dataset.totalBytes), then the
//             program does its start-up behind the loading picture (dataset.startupProgress)
//   ready     start-up is done: Play is offered
//   starting  after the click: the sound starts and the loading picture fades
//   playing   the music plays
//   ended     after the show or Escape: "Play again" over the last frame, dimmed
//   still     the single frame of ?frame=BEAT is on the canvas
//   error     a panel says what went wrong and what to do; nothing runs again
//
// Each run is a fresh instance of the program (createVornikel) made from the files
// fetched once, so a replay starts from clean memory without fetching anything. The
// instance for the next run is made, and its start-up (pictures, textures, scenes,
// warm-up) done, in advance: the click only starts the sound and the show.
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
  if (!siteFiles) return;  // index.html has said that site_files.js is missing

  // Times in milliseconds since navigation (performance.now()), for measurements.
  const timings = (window.vornikelTimings = {});
  loadingPicture.decode().then(
    () => { timings.loadingPicture = performance.now(); },
    () => {});

  // ---- The state machine --------------------------------------------------------------------

  // The states each state may go to. "error" and "still" are final: a program that failed
  // is never made again (no loop of fetches and canvases).
  const NEXT_STATES = {
    loading: ["ready", "starting", "error"],
    ready: ["starting", "error"],
    starting: ["playing", "ended", "still", "error"],
    playing: ["ended", "error"],
    ended: ["starting", "error"],
    still: [],
    error: [],
  };
  const ENTER = {};  // per state: what the page shows on entering it

  function state() { return body.dataset.state; }

  function setState(next) {
    if (NEXT_STATES[state()].indexOf(next) < 0) return false;
    body.dataset.state = next;
    if (ENTER[next]) ENTER[next]();
    return true;
  }

  function showPanel(caption, text) {
    byId("caption").textContent = caption;
    byId("message").textContent = text;
    panel.hidden = false;
  }

  // The one way into "error": the panel says what happened and what to do.
  function fail(caption, text) {
    if (state() === "error") return;
    showPanel(caption, text);
    setState("error");
  }

  ENTER.ready = () => {
    playButton.disabled = false;
    playButton.focus();
  };
  ENTER.starting = () => { panel.hidden = true; };
  ENTER.playing = () => {
    timings.playing = performance.now();
    loadingPicture.hidden = true;
    if (note.textContent) flashHint(note.textContent, 6000);
  };
  ENTER.ended = () => {
    releaseEscape();
    replayButton.focus();
  };
  ENTER.error = () => {
    releaseEscape();
    siteFiles.abort();
  };

  // A short message at the top of the screen, above the show.
  let hintTimer = 0;
  function flashHint(text, milliseconds) {
    hint.textContent = text;
    hint.hidden = false;
    clearTimeout(hintTimer);
    hintTimer = setTimeout(() => { hint.hidden = true; }, milliseconds);
  }

  // ---- URL parameters -> the program's options ----------------------------------------

  const PARAMETERS = "start, nosound, scale, frame, size";
  const parameterHelp =
    "Parameters: ?start=BEAT (0 to 400), ?nosound, ?scale=1 (the device's full resolution throughout, " +
    "never lowered for speed), ?frame=BEAT&size=WxH " +
    "(the first frame of a capture from BEAT at 30 frames/s, default size 1280x720).";

  // The first control character of `text` as U+XXXX, or null.
  function controlCharacter(text) {
    const match = /[\u0000-\u001f\u007f-\u009f]/.exec(text);
    return match ? "U+" + match[0].charCodeAt(0).toString(16).toUpperCase().padStart(4, "0") : null;
  }

  // Returns {args, still, nosound, fullScale, size} or {error}. The values themselves (beats, sizes)
  // are checked by the program, as on its command line; control characters are refused
  // here, as the program's arguments are passed one a line.
  function optionsFromUrl(search) {
    const args = [];
    let start = null, frame = null, size = null, nosound = false, fullScale = false;
    for (const [name, value] of new URLSearchParams(search)) {
      const control = controlCharacter(name) || controlCharacter(value);
      if (control) {
        return { error: "the parameter " + JSON.stringify(name + (value ? "=" + value : "")) +
                        " holds a control character (" + control + "); parameters are plain text, " +
                        "for example ?start=100" };
      }
      switch (name) {
        case "start": start = value; break;
        case "frame": frame = value; break;
        case "size": size = value; break;
        case "nosound":
          if (value !== "") return { error: "?nosound takes no value (got ?nosound=" + value + ")" };
          nosound = true;
          break;
        case "scale":
          if (value !== "1") {
            return { error: "?scale takes only 1 (got ?scale=" + value + "): ?scale=1 keeps the device's full " +
                            "resolution instead of lowering it when frames are slow" };
          }
          fullScale = true;
          break;
        default:
          return { error: "unknown parameter '" + name + "' (the parameters are " + PARAMETERS + ")" };
      }
    }
    if (start === "") return { error: "?start needs a beat, for example ?start=100" };
    if (frame === "") return { error: "?frame needs a beat, for example ?frame=200&size=640x360" };
    if (size !== null && frame === null) return { error: "?size goes with ?frame (?frame=BEAT&size=WxH)" };
    if (frame !== null && start !== null) return { error: "?start and ?frame do not go together" };
    if (frame !== null) {
      // The first frame of a capture from BEAT, drawn on the offline clock, without sound:
      // a capture from BEAT to BEAT draws just that frame.
      if (size === null) size = "1280x720";
      args.push("--capture", "page", "--from=" + frame, "--to=" + frame, "--fps", "30", "--size=" + size);
      return { args: args, still: true, nosound: true, size: size };
    }
    if (start !== null) args.push("--start=" + start);
    if (nosound) args.push("--nosound");
    return { args: args, still: false, nosound: nosound, fullScale: fullScale };
  }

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

  // The download's progress under the loading picture, and in dataset for tests.
  function showProgress(loaded, total) {
    body.dataset.loadedBytes = loaded;
    body.dataset.totalBytes = total;
    const share = total ? Math.min(1, loaded / total) : 0;
    byId("bar").firstElementChild.style.width = (100 * share).toFixed(1) + "%";
    const megabytes = (bytes) => (bytes / 1048576).toFixed(1);
    byId("progress-text").textContent = "Loading " + megabytes(loaded) + " of " + megabytes(total) + " MB";
  }

  // The program's start-up after the download (0 to 1), on the same bar.
  function showStartupProgress(done) {
    body.dataset.startupProgress = done.toFixed(2);
    byId("bar").firstElementChild.style.width = (100 * done).toFixed(1) + "%";
    byId("progress-text").textContent = "Preparing the show: " + Math.round(100 * done) + " %";
  }

  // ---- The program -----------------------------------------------------------------------

  let program = null;       // {create, module, data} once loaded
  let canvasLimits = null;  // webglLimits()
  let audioContext = null;  // one for the page, made when Play is first offered
  let audioWorklet = null;  // Promise: whether its worklet holds the program's output
  let next = null;          // the run prepared for the next click
  let running = null;       // the instance that runs now

  // Makes the canvas and the instance for a run. The run's fields: canvas, still, ready
  // (a promise of the instance), presented (frames), stderr (its lines), finished.
  function prepareRun(still, args) {
    const old = byId("canvas");
    if (old) old.id = "";
    const canvas = document.createElement("canvas");
    canvas.id = "canvas";
    canvas.hidden = true;
    canvas.tabIndex = -1;
    canvas.addEventListener("webglcontextlost", (e) => e.preventDefault());
    body.insertBefore(canvas, panel);
    const run = { canvas: canvas, still: still, args: args, presented: 0, stderr: [], finished: false,
                  started: still };
    // Resolved when the program's start-up is done and it waits for the click.
    run.startable = new Promise((resolve) => { run.markStartable = resolve; });
    run.ready = program.create({
      canvas: canvas,
      vornikelStartOnClick: !still,
      vornikelReady: () => {
        timings.startable = performance.now();
        run.markStartable();
      },
      vornikelProgress: (done) => {
        if (run === next) showStartupProgress(done);
      },
      vornikelCanvasLimit: canvasLimits ? [canvasLimits.width, canvasLimits.height] : null,
      // The module compiled once serves every run; the data is copied, as the program's
      // file system takes its bytes over.
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(program.module, imports).then(
          (instance) => receive(instance, program.module),
          (e) => internalError(run, "the program could not be instantiated", e));
        return {};
      },
      getPreloadedPackage: () => program.data.slice(0),
      print: (text) => console.log(text),
      printErr: (text) => {
        console.error(text);
        run.stderr.push(text);
      },
      vornikelShowError: (caption, text) => {
        run.errorShown = true;
        showPanel(caption, text);
      },
      vornikelPresented: () => {
        // The canvas shows at its first frame after the click (the fade) or, for a still,
        // its frame; until then the page's loading picture or the last run's frame stands.
        run.presented++;
        if (canvas.hidden && run.started) {
          timings.firstPresent = performance.now();
          canvas.hidden = false;
          loadingPicture.hidden = true;
          if (old) old.remove();
        }
        if (!timings.firstShowFrame && state() === "playing") timings.firstShowFrame = performance.now();
      },
      onExit: (code) => finishRun(run, code),
      onAbort: (what) => internalError(run, "the program stopped", what),
    });
    run.ready.catch((e) => internalError(run, "the program could not start", e));
    // A show's program starts at once and does its start-up before the click.
    if (!still) {
      run.ready.then((instance) => {
        const bad = checkOptions(instance, run.args);
        if (bad) return badParameter(bad);
        running = instance;
        instance.callMain(run.args);
      }, () => {});  // a failed instance has already shown its panel
    }
    return run;
  }

  // Emscripten's own messages go to the console; the viewer reads the page's words.
  function internalError(run, what, detail) {
    console.error("vornikel: " + what + ": " + detail);
    run.finished = true;
    stopRun();
    fail("The show stopped", "The program met an internal error (" + what + "). Reloading the page " +
         "starts it again; the browser's console has the details.");
  }

  function stopRun() {
    clearInterval(statePoll);
    if (window.vornikelResolution) window.vornikelResolution.detach();
    if (running && running.vornikelDetach) running.vornikelDetach();
    running = null;
  }

  function finishRun(run, code) {
    if (run.finished) return;
    run.finished = true;
    stopRun();
    if (run.errorShown) {
      setState("error");  // the program's own panel stays
    } else if (code === 2) {
      // A bad option: the program's whole message, as on the command line.
      const first = Math.max(0, run.stderr.findIndex((l) => l.startsWith("vornikel: ")));
      const message = run.stderr.slice(first).join("\n").replace(/^vornikel: /, "") || "bad parameter";
      fail("Bad parameter", message + "\n\n" + parameterHelp);
    } else if (code !== 0) {
      fail("The program stopped", "exit code " + code + "\n" + run.stderr.join("\n"));
    } else if (run.still) {
      setState("still");
    } else if (!run.started) {
      // Ended before its show started: a quit during its start-up. Nothing runs again.
      fail("The program stopped", "It ended before the show started.\n" + run.stderr.join("\n"));
    } else if (setState("ended")) {
      // A restart (vornikelRestartAt, below) runs from its beat at once; a replay runs as the
      // first run did.
      const restart = restartArgs;
      restartArgs = null;
      next = prepareRun(false, restart || showOptions.args);
      if (restart) start(showOptions);
    }
  }

  // The show's restart at `beat` (its GPU context was lost and not given back:
  // gpu_context.js): the running program ends, and a new run, with a new canvas and
  // context, starts from that beat at once (the sound's context already plays).
  let showOptions = null;  // the page's options for a show (begin)
  let restartArgs = null;  // the next run's arguments, while a restart is under way
  window.vornikelRestartAt = (beat) => {
    if (!running || (state() !== "playing" && state() !== "starting") || !showOptions) return false;
    restartArgs = showOptions.args.filter((a) => !a.startsWith("--start=")).concat("--start=" + beat);
    running._vornikelWebEvent(3, 0);  // the program's quit
    return true;
  };

  const NO_SOUND_NOTE = "This browser gives the page no sound: the show plays silently.";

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
        audioContext = new Context({ sampleRate: 44100 });
        audioWorklet = loadAudioWorklet(audioContext);
      }
      return audioContext.sampleRate === 44100 ? audioContext : null;
    } catch (e) {
      console.error("Web Audio: " + e);
      return null;
    }
  }

  // The program's own check of the options the parameters make: null or its message.
  function checkOptions(instance, args) {
    return instance.ccall("vornikelWebCheckOptions", "string", ["string"], [args.join("\n")]);
  }

  function badParameter(message) {
    fail("Bad parameter", message + "\n\n" + parameterHelp);
  }

  let statePoll = 0;

  // The click (Play or Play again). A still's program runs now; a show's program has done
  // its start-up and waits: the context is resumed here (the click lets it play) and the
  // program told to go at once, so that the sound's start overlaps the loading picture's
  // fade. A context that stays silent is caught by the sound output's clock checks, which
  // go on without sound and have the note shown.
  function start(options) {
    const run = next;
    if (!run || !setState("starting")) return;
    next = null;
    timings.click = performance.now();
    timings.firstPresent = timings.firstShowFrame = undefined;
    if (run.still) {
      run.ready.then((instance) => {
        const bad = checkOptions(instance, options.args);
        if (bad) return badParameter(bad);
        running = instance;
        instance.callMain(options.args);
      }, () => {});
      return;
    }
    const context = options.nosound ? null : makeAudioContext();
    if (context) context.resume().catch(() => {});
    const worklet = context ? audioWorklet : Promise.resolve(false);
    Promise.all([run.ready, run.startable, worklet]).then(([instance, , workletOk]) => {
      if (state() !== "starting" || run.finished) return;
      note.textContent = "";
      instance.vornikelClockNote = () => {
        note.textContent = NO_SOUND_NOTE;
        flashHint(NO_SOUND_NOTE, 6000);
      };
      if (context) {
        instance.audioContext = context;
        instance.audioWorklet = workletOk;
      } else if (!options.nosound) {
        note.textContent = NO_SOUND_NOTE;
      }
      run.started = true;
      statePoll = setInterval(() => {
        if (running === instance && !run.finished && state() === "starting" &&
            instance._vornikelWebMusicPlaying()) {
          setState("playing");
        }
      }, 20);
      instance._vornikelWebStart();
      if (window.vornikelResolution) window.vornikelResolution.attach(instance, options.fullScale);
    }, () => {});  // a failed instance has already shown its panel
  }

  // ---- Full screen and keys -----------------------------------------------------------------

  // F (without Ctrl, Alt, Shift or Meta: Ctrl+F is the browser's find) and a double-click
  // toggle full screen while the program runs. In full screen the browser keeps Escape to
  // itself; where it offers Keyboard Lock, Escape is asked for, so one press ends the show;
  // elsewhere the first press only leaves full screen, and the page says so.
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

  function toggleFullScreen() {
    const d = document;
    if (fullScreenElement()) {
      leavingFullScreen = true;
      (d.exitFullscreen || d.webkitExitFullscreen).call(d);
      return;
    }
    const e = d.documentElement;
    const request = e.requestFullscreen || e.webkitRequestFullscreen;
    if (!request) return;
    const result = request.call(e);
    if (result && result.then) result.then(lockEscape, () => {});
    else lockEscape();
  }

  function lockEscape() {
    if (!navigator.keyboard || !navigator.keyboard.lock) return setEscapeLock("none");
    navigator.keyboard.lock(["Escape"]).then(() => setEscapeLock("held"), () => setEscapeLock("none"));
  }

  function releaseEscape() {
    if (escapeLock === "held") navigator.keyboard.unlock();
    setEscapeLock(null);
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

  // ---- Start ------------------------------------------------------------------------------

  // What tests and measurements read: the beat clock of the running program.
  window.vornikelBeat = () => (running ? running._vornikelWebBeat() : NaN);
  // The program's own work so far and the frames it presented (per-frame cost in measurements).
  window.vornikelWork = () => (running ? [running._vornikelWebWorkMs(), running._vornikelWebFramesPresented()] : null);
  // The sound output: frames handed over, heard, queued and played as silence for want of
  // sound, the clock the heard position follows, and the fade's gain.
  window.vornikelAudioState = () => {
    const a = running && running.vornikelAudio;
    if (!a) return null;
    return { worklet: a.worklet, clock: a.clock, handed: a.handed, heard: a.heard, queued: a.queue(),
             starved: a.starved, gain: a.gain ? a.gain.gain.value : null,
             contextTime: a.ctx ? a.ctx.currentTime : null,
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
    const options = optionsFromUrl(location.search);
    if (options.error) return badParameter(options.error);
    if (!options.still) showOptions = options;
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
      next = prepareRun(options.still, options.args);
      if (options.still) return start(options);
      const first = next;
      first.startable.then(() => {
        if (!options.nosound) makeAudioContext();
        if (next === first) setState("ready");
      });
    }, (e) => {
      if (e instanceof siteFiles.SiteError) fail(e.caption, e.message);
      else fail("The page failed", "The page met an unexpected error: " + e + ".\n\nReloading the page may help.");
    });
    playButton.addEventListener("click", () => start(options));
    replayButton.addEventListener("click", () => start(options));
  }

  begin();
})();
