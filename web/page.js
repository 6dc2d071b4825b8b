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
// clean memory. The instance for the next run is made in advance: the click only runs it.
"use strict";

(function () {
  const body = document.body;
  const playButton = document.getElementById("play");
  const replayButton = document.getElementById("replay");
  const note = document.getElementById("note");
  const panel = document.getElementById("panel");
  const loadingPicture = document.getElementById("loading");

  // Times in milliseconds since navigation (performance.now()), for measurements.
  const timings = (window.vornikelTimings = {});
  loadingPicture.decode().then(
    () => { timings.loadingPicture = performance.now(); },
    () => {});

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
  let audioWorklet = null;  // Promise: whether its worklet holds the program's output
  let next = null;          // {canvas, ready: Promise of the instance} for the next run
  let running = null;       // the instance that runs now
  let errorShown = false;
  let stderrLines = [];
  let statePoll = 0;

  // Makes the canvas and the instance for a run; the files load meanwhile.
  function prepareRun(still) {
    const old = document.getElementById("canvas");
    if (old) old.id = "";
    const canvas = document.createElement("canvas");
    canvas.id = "canvas";
    canvas.hidden = true;
    canvas.tabIndex = -1;
    canvas.addEventListener("webglcontextlost", (e) => e.preventDefault());
    body.insertBefore(canvas, panel);
    const run = { canvas: canvas, presented: 0 };
    run.ready = createVornikel({
      canvas: canvas,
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
        if (run.presented++ === 0) {
          timings.firstPresent = performance.now();
          canvas.hidden = false;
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
    if (!still) {
      replayButton.hidden = false;
      playButton.hidden = true;
      next = prepareRun(false);
    }
  }

  const parameterHelp =
    "Parameters: ?start=BEAT (0 to 400), ?nosound, ?frame=BEAT&size=WxH " +
    "(the first frame of a capture from BEAT at 30 frames/s, default size 1280x720).";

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

  // Whether the context's clock advances: some browsers report a context "running" with no
  // sound device behind it, whose clock stands still.
  function contextAdvances(context) {
    const from = context.currentTime;
    return new Promise((resolve) => setTimeout(resolve, 300)).then(() => {
      if (context.currentTime > from) return true;
      console.warn("Web Audio: the AudioContext is \"" + context.state + "\" but its clock stood still for " +
                   "300 ms (no sound device); the show plays silently, on the page clock");
      return false;
    });
  }

  // Web Audio needs the click: the context is made or resumed inside it. Resolves to
  // whether sound can play.
  function startAudio() {
    try {
      if (!audioContext) {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return Promise.resolve(false);
        audioContext = new Context({ sampleRate: 44100 });
        audioWorklet = loadAudioWorklet(audioContext);
      }
      const resumed = audioContext.resume();
      const late = new Promise((resolve) => setTimeout(resolve, 1000));
      return Promise.race([resumed, late]).then(
        () => audioContext.state === "running" && audioContext.sampleRate === 44100 && contextAdvances(audioContext),
        () => false);
    } catch (e) {
      console.error("Web Audio: " + e);
      return Promise.resolve(false);
    }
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

  function start(options) {
    const run = next;
    next = null;
    timings.click = performance.now();
    timings.firstPresent = timings.firstShowFrame = undefined;
    errorShown = false;
    stderrLines = [];
    panel.hidden = true;
    setState("loading");
    const sound = options.nosound ? Promise.resolve(false) : startAudio();
    const worklet = sound.then((soundOk) => soundOk && audioWorklet);
    Promise.all([run.ready, sound, worklet]).then(([instance, soundOk, workletOk]) => {
      const args = options.args.slice();
      const bad = checkOptions(instance, args);
      if (bad) return badParameter(bad);
      note.textContent = "";
      if (!options.nosound && !soundOk) {
        note.textContent = NO_SOUND_NOTE;
        args.push("--nosound");
      }
      if (!options.nosound && soundOk) {
        instance.audioContext = audioContext;
        instance.audioWorklet = workletOk;
        // The sound stopped during the show: it goes on silently, on the page clock.
        instance.vornikelClockNote = () => { note.textContent = NO_SOUND_NOTE; };
      }
      running = instance;
      loadingPicture.hidden = true;
      statePoll = setInterval(() => {
        if (running === instance && !run.finished && body.dataset.state === "loading" &&
            instance._vornikelWebMusicPlaying()) {
          timings.playing = performance.now();
          setState("playing");
        }
      }, 20);
      instance.callMain(args);
    }, (e) => {
      errorShown = true;
      showPanel("The program could not be loaded", String(e));
      setState("error");
    });
  }

  // ---- Start ------------------------------------------------------------------------------

  const options = optionsFromUrl(location.search);
  if (options.error) return badParameter(options.error);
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
             starved: a.starved, gain: a.gain.gain.value, contextTime: a.ctx.currentTime,
             now: performance.now() };
  };

  if (options.still) {
    loadingPicture.hidden = true;
    document.getElementById("controls").hidden = true;
    next = prepareRun(true);
    start(options);
    return;
  }
  next = prepareRun(false);
  next.ready.then((instance) => {
    const bad = checkOptions(instance, options.args);
    if (bad) return badParameter(bad);
    playButton.disabled = false;
    setState("ready");
  }, (e) => {
    showPanel("The program could not be loaded", String(e));
    setState("error");
  });
  playButton.addEventListener("click", () => start(options));
  replayButton.addEventListener("click", () => {
    replayButton.hidden = true;
    start(options);
  });
})();
