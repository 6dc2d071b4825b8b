// The page around the program: the loading picture and the Play button, the URL
// parameters (the program's options), the state in document.body.dataset.state, the error
// panel and the replay.
//
// States: "loading" while the program's files come in and again during its start-up,
// "ready" when Play can start it, "playing" while the music plays, "ended" after the
// show or Escape, "error" after a fatal error or a bad parameter, "still" once the single
// frame of ?frame=BEAT is on the canvas.
//
// Each run is a fresh instance of the program (createVornikel), so a replay starts from
// clean memory. The instance for the next run is made, and its start-up (the files, the
// textures, the scenes) done, in advance: the click only starts the sound and the show.
"use strict";

(function () {
  const body = document.body;
  const playButton = document.getElementById("play");
  const replayButton = document.getElementById("replay");
  const note = document.getElementById("note");
  const panel = document.getElementById("panel");
  const loadingPicture = document.getElementById("loading");

  // Times in milliseconds since navigation (performance.now()), for measurements.
  const timings = (window.vornikelTimings = { pageScript: performance.now() });
  // The loading picture on screen: decoded, then one frame painted. The program's start-up
  // waits for it (at most 0.3 s), since the page paints nothing while the program works.
  const loadingPictureShown = Promise.race([
    loadingPicture.decode().then(
      () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))).then(
      () => { timings.loadingPicture = performance.now(); },
      () => {}),
    new Promise((resolve) => setTimeout(resolve, 300)),
  ]);

  function setState(state) { body.dataset.state = state; }

  function showPanel(caption, text) {
    document.getElementById("caption").textContent = caption;
    document.getElementById("message").textContent = text;
    panel.hidden = false;
  }

  // ---- URL parameters -> the program's options ----------------------------------------

  const PARAMETERS = "start, nosound, frame, size";

  // Returns {args, still} or {error}. The values themselves (beats, sizes) are checked by
  // the program, as on its command line.
  function optionsFromUrl(search) {
    const args = [];
    let start = null, frame = null, size = null, nosound = false;
    for (const [name, value] of new URLSearchParams(search)) {
      switch (name) {
        case "start": start = value; break;
        case "frame": frame = value; break;
        case "size": size = value; break;
        case "nosound":
          if (value !== "") return { error: "?nosound takes no value (got ?nosound=" + value + ")" };
          nosound = true;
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
      args.push("--capture", "page", "--from=" + frame, "--to=" + frame,
                "--fps", "30", "--size=" + (size === null ? "1280x720" : size));
      return { args: args, still: true };
    }
    if (start !== null) args.push("--start=" + start);
    if (nosound) args.push("--nosound");
    return { args: args, still: false, nosound: nosound };
  }

  // ---- The program -----------------------------------------------------------------------

  let audioContext = null;  // one for the page, made in the first click
  let next = null;          // {canvas, ready: Promise of the instance} for the next run
  let running = null;       // the instance that runs now
  let errorShown = false;
  let stderrLines = [];
  let statePoll = 0;

  // Makes the canvas and the instance for a run; the files load meanwhile.
  function prepareRun(still, args) {
    const old = document.getElementById("canvas");
    if (old) old.id = "";
    const canvas = document.createElement("canvas");
    canvas.id = "canvas";
    canvas.hidden = true;
    canvas.tabIndex = -1;
    canvas.addEventListener("webglcontextlost", (e) => e.preventDefault());
    body.insertBefore(canvas, panel);
    const run = { canvas: canvas, presented: 0 };
    // Resolved when the program's start-up is done and it waits for the click.
    run.startable = new Promise((resolve) => { run.markStartable = resolve; });
    run.ready = createVornikel({
      canvas: canvas,
      vornikelStartOnClick: !still,
      vornikelReady: () => {
        timings.startable = performance.now();
        run.markStartable();
      },
      vornikelProgress: (done) => {
        timings["progress" + done.toFixed(2)] = performance.now();
        if (run === next) body.dataset.startupProgress = done.toFixed(2);
      },
      print: (text) => console.log(text),
      printErr: (text) => {
        console.error(text);
        stderrLines.push(text);
        if (stderrLines.length > 40) stderrLines.shift();
      },
      vornikelShowError: (caption, text) => {
        errorShown = true;
        showPanel(caption, text);
      },
      vornikelPresented: () => {
        // The canvas shows once the program draws its loading picture, after its start-up
        // or (a still) when its frame is there; until then the page's picture stands.
        if (run.presented++ === 0) timings.firstPresent = performance.now();
        if (canvas.hidden && (still || run.started)) {
          canvas.hidden = false;
          loadingPicture.hidden = true;
          if (old) old.remove();
        }
        if (!timings.firstShowFrame && body.dataset.state === "playing") {
          timings.firstShowFrame = performance.now();
        }
      },
      onExit: (code) => finishRun(run, still, code),
      onAbort: (what) => {
        errorShown = true;
        showPanel("Program error", String(what));
        finishRun(run, still, 1);
      },
    });
    // The start-up runs at once for the show; a still runs in start().
    if (!still) {
      run.ready.then(() => { timings.instanceReady = performance.now(); });
      Promise.all([run.ready, loadingPictureShown]).then(([instance]) => {
        timings.callMain = performance.now();
        const bad = checkOptions(instance, args);
        if (bad) return badParameter(bad);
        running = instance;
        instance.callMain(args);
      }, loadFailed);
    }
    return run;
  }

  function finishRun(run, still, code) {
    if (run.finished) return;
    run.finished = true;
    clearInterval(statePoll);
    if (running && running.vornikelDetach) running.vornikelDetach();
    running = null;
    if (!errorShown && code === 2) {
      // A bad option: the program's own message, as on the command line.
      const line = stderrLines.find((l) => l.startsWith("vornikel: ")) || "bad parameter";
      errorShown = true;
      showPanel("Bad parameter", line.replace(/^vornikel: /, "") + "\n\n" + parameterHelp);
    } else if (!errorShown && code !== 0) {
      errorShown = true;
      showPanel("The program stopped", "exit code " + code + "\n" + stderrLines.slice(-5).join("\n"));
    }
    if (still && !errorShown) {
      setState("still");
      return;
    }
    setState(errorShown ? "error" : "ended");
    // A program that ended before its show started (a fatal error in its start-up) is not
    // made again: the next one would fail the same way.
    if (!still && run.started) {
      replayButton.hidden = false;
      playButton.hidden = true;
      errorShown = false;
      stderrLines = [];
      next = prepareRun(false, options.args);
      offerWhenStartable(replayButton, options);
    }
  }

  const parameterHelp =
    "Parameters: ?start=BEAT (0 to 400), ?nosound, ?frame=BEAT&size=WxH " +
    "(the first frame of a capture from BEAT at 30 frames/s, default size 1280x720).";

  // The page's one AudioContext, made once; `resume` in the click, which lets it play.
  // Null without Web Audio or at another rate than the mix's.
  function makeAudioContext(resume) {
    try {
      if (!audioContext) {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return null;
        audioContext = new Context({ sampleRate: 44100 });
      }
      if (audioContext.sampleRate !== 44100) return null;
      if (resume) audioContext.resume().catch(() => {});
      return audioContext;
    } catch (e) {
      console.error("Web Audio: " + e);
      return null;
    }
  }

  // Resolves to whether `context` runs within a second.
  function audioRunning(context) {
    if (context.state === "running") return Promise.resolve(true);
    return new Promise((resolve) => {
      const done = () => resolve(context.state === "running");
      context.addEventListener("statechange", () => { if (context.state === "running") done(); });
      setTimeout(done, 1000);
    });
  }

  // The program's own check of the options the parameters make: null or its message.
  function checkOptions(instance, args) {
    return instance.ccall("vornikelWebCheckOptions", "string", ["string"], [args.join("\n")]);
  }

  function badParameter(message) {
    errorShown = true;
    showPanel("Bad parameter", message + "\n\n" + parameterHelp);
    setState("error");
    playButton.hidden = true;
  }

  // The click. A still runs the program now; the show's program has done its start-up
  // already and waits for this: the sound starts (the AudioContext is made inside the click,
  // which is what lets it play) and the program is told to go.
  function start(options) {
    const run = next;
    next = null;
    timings.click = performance.now();
    timings.firstShowFrame = undefined;
    setState("loading");
    if (options.still) {
      run.ready.then((instance) => {
        const bad = checkOptions(instance, options.args);
        if (bad) return badParameter(bad);
        running = instance;
        instance.callMain(options.args);
      }, loadFailed);
      return;
    }
    // The context is made and resumed in the click; the program is told to go at once, so
    // that the sound's start overlaps the loading picture's fade. A context that has not
    // started a second later gets the note (the sound output falls back to the page clock).
    const context = options.nosound ? null : makeAudioContext(true);
    timings.contextMade = performance.now();
    if (context) {
      audioRunning(context).then((running) => {
        if (!running && next !== run) {
          note.textContent = "This browser gives the page no sound: the show plays silently.";
        }
      });
    }
    Promise.all([run.ready, run.startable]).then(([instance]) => {
      if (run.finished) return;
      timings.soundStarted = performance.now();
      note.textContent = "";
      if (!options.nosound && !context) {
        note.textContent = "This browser gives the page no sound: the show plays silently.";
      }
      if (context) instance.audioContext = context;
      run.started = true;
      statePoll = setInterval(() => {
        if (running === instance && !run.finished && body.dataset.state === "loading" &&
            instance._vornikelWebMusicPlaying()) {
          timings.playing = performance.now();
          setState("playing");
        }
      }, 20);
      instance._vornikelWebStart();
    }, loadFailed);
  }

  function loadFailed(e) {
    errorShown = true;
    showPanel("The program could not be loaded", String(e));
    setState("error");
  }

  // Offers `button` once the next run's start-up is done. The AudioContext is made then,
  // while the page waits: making one can hold the main thread for a second or more (the
  // browser opens its sound device), which in the click would delay the show. Made before
  // a click, it waits suspended (browsers may say so in the console) until the click
  // resumes it.
  function offerWhenStartable(button, options) {
    const run = next;
    button.disabled = true;
    run.startable.then(() => {
      if (next !== run) return;
      if (!options.nosound) makeAudioContext(false);
      button.disabled = false;
      if (body.dataset.state === "loading") setState("ready");
    });
  }

  // ---- Start ------------------------------------------------------------------------------

  const options = optionsFromUrl(location.search);
  if (options.error) return badParameter(options.error);
  // What tests and measurements read: the beat clock of the running program.
  window.vornikelBeat = () => (running ? running._vornikelWebBeat() : NaN);
  // The program's own work so far and the frames it presented (per-frame cost in measurements).
  window.vornikelWork = () => (running ? [running._vornikelWebWorkMs(), running._vornikelWebFramesPresented()] : null);
  window.vornikelAudioState = () => {
    const a = running && running.vornikelAudio;
    if (!a) return null;
    const stamp = a.ctx.getOutputTimestamp();
    return { blocks: a.blocks.slice(-4), handed: a.handed, currentTime: a.ctx.currentTime,
             stamp: [stamp.contextTime, stamp.performanceTime], now: performance.now(),
             latency: [a.ctx.baseLatency, a.ctx.outputLatency] };
  };

  if (options.still) {
    loadingPicture.hidden = true;
    document.getElementById("controls").hidden = true;
    next = prepareRun(true, options.args);
    start(options);
    return;
  }
  next = prepareRun(false, options.args);
  offerWhenStartable(playButton, options);
  playButton.addEventListener("click", () => start(options));
  replayButton.addEventListener("click", () => {
    replayButton.hidden = true;
    start(options);
  });
})();
