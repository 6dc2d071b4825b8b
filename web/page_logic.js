// The page's pure parts, without a browser: the URL's parameters as the program's options,
// the messages that name a parameter, the state machine's table and its rules, and what a
// run's exit means. page.js uses them in the page (window.vornikelPageLogic); node loads
// the same file (require) for tests/web/page_logic_test.js.
//
// Sections: parameters; the state machine; a run's exit.
"use strict";

(function (root, factory) {
  if (typeof module === "object" && module.exports) module.exports = factory();
  else root.vornikelPageLogic = factory();
})(typeof self !== "undefined" ? self : this, function () {
  // ---- Parameters -----------------------------------------------------------------------

  const PARAMETERS = ["start", "nosound", "reduceflashes", "scale", "frame", "size"];
  const PARAMETER_HELP =
    "Parameters: ?start=BEAT (0 to 400), ?nosound, ?reduceflashes (=0 for the full flashes), ?scale=1 (the " +
    "device's full resolution throughout, never lowered for speed), ?frame=BEAT&size=WxH " +
    "(the first frame of a capture from BEAT at 30 frames/s, default size 1280x720).";
  const STILL_SIZE = "1280x720";

  // How the program's option words read in a message about each parameter: the viewer
  // wrote ?frame=, not --from.
  const OPTION_WORDS = {
    start: [["start beat", "?start beat"]],
    frame: [["--from beat", "?frame beat"], ["--to beat", "?frame beat"]],
    size: [["capture size", "?size"]],
  };

  // The first control character of `text` as U+XXXX, or null.
  function controlCharacter(text) {
    const match = /[\u0000-\u001f\u007f-\u009f]/.exec(text);
    return match ? "U+" + match[0].charCodeAt(0).toString(16).toUpperCase().padStart(4, "0") : null;
  }

  // The parameters of `search` (location.search) as the program's options:
  //   {args, checks, still, nosound, size}   args: the program's command line; checks:
  //                                          [{parameter, args}], each parameter's own
  //                                          options, for a message that names it
  //   {error}                                 the parameters are bad; error names the one
  // The values themselves (beats, sizes) are checked by the program, as on its command
  // line; control characters are refused here, as the arguments go to it one a line.
  function parseParameters(search) {
    const seen = {};
    for (const [name, value] of new URLSearchParams(search)) {
      const control = controlCharacter(name) || controlCharacter(value);
      if (control) {
        return { error: "the parameter " + JSON.stringify(name + (value ? "=" + value : "")) +
                        " holds a control character (" + control + "); parameters are plain text, " +
                        "for example ?start=100" };
      }
      if (PARAMETERS.indexOf(name) < 0) {
        return { error: "unknown parameter '" + name + "' (the parameters are " + PARAMETERS.join(", ") + ")" };
      }
      if (name in seen) {
        return { error: "?" + name + " is given twice (?" + name + "=" + seen[name] + " and ?" + name + "=" +
                        value + "); give it once" };
      }
      seen[name] = value;
    }
    const start = "start" in seen ? seen.start : null;
    const frame = "frame" in seen ? seen.frame : null;
    let size = "size" in seen ? seen.size : null;
    if ("nosound" in seen && seen.nosound !== "") {
      return { error: "?nosound takes no value (got ?nosound=" + seen.nosound + ")" };
    }
    let reduceFlashes = null;  // null: the address does not say
    if ("reduceflashes" in seen) {
      if (["", "1", "0"].indexOf(seen.reduceflashes) < 0) {
        return { error: "?reduceflashes takes no value, or 0 or 1 (got ?reduceflashes=" + seen.reduceflashes + ")" };
      }
      reduceFlashes = seen.reduceflashes !== "0";
    }
    if ("scale" in seen && seen.scale !== "1") {
      return { error: "?scale takes only 1 (got ?scale=" + seen.scale + "): ?scale=1 keeps the device's full " +
                      "resolution instead of lowering it when frames are slow" };
    }
    const fullScale = "scale" in seen;
    if (fullScale && frame !== null) return { error: "?scale goes with a show, not with ?frame (a still is never scaled)" };
    if (start === "") return { error: "?start needs a beat, for example ?start=100" };
    if (frame === "") return { error: "?frame needs a beat, for example ?frame=200&size=640x360" };
    if (size !== null && frame === null) return { error: "?size goes with ?frame (?frame=BEAT&size=WxH)" };
    if (frame !== null && start !== null) return { error: "?start and ?frame do not go together" };
    if (frame !== null) {
      // The first frame of a capture from BEAT, drawn on the offline clock, without sound:
      // a capture from BEAT to BEAT draws just that frame.
      const sizeGiven = size !== null;
      if (!sizeGiven) size = STILL_SIZE;
      const capture = ["--capture", "page", "--fps", "30"];
      const checks = [{ parameter: "frame", args: capture.concat(["--from=" + frame, "--to=" + frame]) }];
      if (sizeGiven) checks.push({ parameter: "size", args: capture.concat(["--size=" + size]) });
      // A still's look follows the address alone: it has no toggle to click.
      if (reduceFlashes) capture.unshift("--reduce-flashes");
      return { args: capture.concat(["--from=" + frame, "--to=" + frame, "--size=" + size]), checks: checks,
               still: true, nosound: true, size: size, reduceFlashes: reduceFlashes };
    }
    const args = [];
    const checks = [];
    if (start !== null) {
      args.push("--start=" + start);
      checks.push({ parameter: "start", args: ["--start=" + start] });
    }
    const nosound = "nosound" in seen;
    if (nosound) args.push("--nosound");
    if (reduceFlashes) args.push("--reduce-flashes");
    // The toggle beside Play starts as the address says, and tells the program its state
    // again at the click.
    return { args: args, checks: checks, still: false, nosound: nosound, reduceFlashes: reduceFlashes,
             fullScale: fullScale };
  }

  // The program's message about a bad option, in the words of the URL's `parameter`.
  function parameterMessage(parameter, message) {
    for (const [option, words] of OPTION_WORDS[parameter] || []) message = message.split(option).join(words);
    return message;
  }

  // The check of `options` (parseParameters) by the program's own option parser:
  // `check(args)` gives null or the program's message. Null when all is well, else the
  // message, naming the parameter at fault.
  function checkParameters(options, check) {
    for (const one of options.checks) {
      const message = check(one.args);
      if (message) return parameterMessage(one.parameter, message);
    }
    return check(options.args) || null;
  }

  // ---- The state machine ------------------------------------------------------------------

  // What the viewer sees (document.body.dataset.state) and the runs' life, as one table:
  // per state, the events it takes and the state each leads to. Events:
  //   startable   the run made for the next click has done its start-up and waits
  //   click       Play or Play again (a still is started by the page itself)
  //   playing     the program says its show plays (its first frame with the music on)
  //   finished    the show's program ended well (its end, or Escape)
  //   drawn       the still's program ended well: its frame is on the canvas
  //   fail        something went wrong: a panel says what
  // An event a state does not take is refused. In "error" a further failure changes
  // nothing (the first panel stays), and "still" takes nothing: a failed program is never
  // made again, so nothing loops.
  const TRANSITIONS = {
    loading: { startable: "ready", click: "starting", fail: "error" },
    ready: { click: "starting", fail: "error" },
    starting: { startable: "starting", playing: "playing", finished: "ended", drawn: "still", fail: "error" },
    playing: { finished: "ended", fail: "error" },
    ended: { startable: "ended", click: "starting", fail: "error" },
    still: {},
    error: { fail: "error" },
  };

  // A machine over `table` from `initial`. send(event, detail) moves it and calls, in
  // order, when the state changes hooks.leave[from](detail) and hooks.changed(to, from);
  // then hooks.on[event](detail, from, to); then, when the state changed,
  // hooks.enter[to](detail). An event the state does not take goes to
  // hooks.refused(message); without that hook it throws.
  function createMachine(table, initial, hooks) {
    hooks = hooks || {};
    const machine = { state: initial, history: [initial] };
    machine.takes = (event) => event in (table[machine.state] || {});
    machine.send = (event, detail) => {
      const from = machine.state;
      const row = table[from];
      if (!row) throw new Error("state machine: no state '" + from + "'");
      if (!(event in row)) {
        const message = "state machine: the event '" + event + "' is not allowed in the state '" + from +
                        "' (it takes " + (Object.keys(row).join(", ") || "nothing") + ")";
        if (hooks.refused) hooks.refused(message);
        else throw new Error(message);
        return false;
      }
      const to = row[event];
      if (to !== from && hooks.leave && hooks.leave[from]) hooks.leave[from](detail);
      machine.state = to;
      if (to !== from) {
        machine.history.push(to);
        if (hooks.changed) hooks.changed(to, from);
      }
      if (hooks.on && hooks.on[event]) hooks.on[event](detail, from, to);
      if (to !== from && hooks.enter && hooks.enter[to]) hooks.enter[to](detail);
      return true;
    };
    return machine;
  }

  // ---- A run's exit -----------------------------------------------------------------------

  // The event a program's exit makes, and the panel's words for a failure:
  //   {event, caption, text, keepPanel}
  // code: its exit code; run: {still, started (the click reached it), errorShown (its own
  // panel is up), stderr (its lines)}.
  function exitEvent(code, run) {
    const output = run.stderr.join("\n");
    if (run.errorShown) return { event: "fail", keepPanel: true };
    if (code === 2) {
      // A bad option: the program's whole message, as on the command line.
      const first = Math.max(0, run.stderr.findIndex((l) => l.startsWith("vornikel: ")));
      const message = run.stderr.slice(first).join("\n").replace(/^vornikel: /, "") || "bad parameter";
      return badParameterEvent(message);
    }
    if (code !== 0) return { event: "fail", caption: "The program stopped", text: "exit code " + code + "\n" + output };
    if (run.still) return { event: "drawn" };
    // Ended before its show started: a quit during its start-up. Nothing runs again.
    if (!run.started) {
      return { event: "fail", caption: "The program stopped", text: "It ended before the show started.\n" + output };
    }
    return { event: "finished" };
  }

  // The one "Bad parameter" panel.
  function badParameterEvent(message) {
    return { event: "fail", caption: "Bad parameter", text: message + "\n\n" + PARAMETER_HELP };
  }

  return {
    PARAMETERS: PARAMETERS,
    PARAMETER_HELP: PARAMETER_HELP,
    parseParameters: parseParameters,
    parameterMessage: parameterMessage,
    checkParameters: checkParameters,
    controlCharacter: controlCharacter,
    TRANSITIONS: TRANSITIONS,
    createMachine: createMachine,
    exitEvent: exitEvent,
    badParameterEvent: badParameterEvent,
  };
});
