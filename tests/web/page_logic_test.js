// The page's pure parts (web/page_logic.js) under node, without a browser:
//   node --test tests/web/page_logic_test.js
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const path = require("node:path");

const logic = require(path.join(__dirname, "..", "..", "web", "page_logic.js"));

test("parameters become the program's options", () => {
  // (search, args, still, nosound, the parameters checked one by one)
  const cases = [
    ["", [], false, false, []],
    ["?start=100", ["--start=100"], false, false, ["start"]],
    ["?nosound&start=3.5", ["--start=3.5", "--nosound"], false, true, ["start"]],
    ["?frame=250", ["--capture", "page", "--fps", "30", "--from=250", "--to=250", "--size=1280x720"], true, true,
     ["frame"]],
    ["?reduceflashes&start=7", ["--start=7", "--reduce-flashes"], false, false, ["start"]],
    ["?reduceflashes=0", [], false, false, []],
    ["?scale=1&start=5", ["--start=5"], false, false, ["start"]],
    ["?frame=369&reduceflashes=1", ["--reduce-flashes", "--capture", "page", "--fps", "30", "--from=369", "--to=369",
                                    "--size=1280x720"], true, true, ["frame"]],
    ["?frame=250&size=320x180", ["--capture", "page", "--fps", "30", "--from=250", "--to=250", "--size=320x180"],
     true, true, ["frame", "size"]],
  ];
  for (const [search, args, still, nosound, checked] of cases) {
    const options = logic.parseParameters(search);
    assert.strictEqual(options.error, undefined, search);
    assert.deepStrictEqual(options.args, args, search);
    assert.strictEqual(options.still, still, search);
    assert.strictEqual(options.nosound, nosound, search);
    assert.deepStrictEqual(options.checks.map((c) => c.parameter), checked, search);
  }
  // The toggle beside Play starts as the address says; null leaves it to the browser's
  // reduced-motion preference.
  for (const [search, reduce] of [["", null], ["?reduceflashes", true], ["?reduceflashes=1", true],
                                  ["?reduceflashes=0", false], ["?frame=1&reduceflashes", true]]) {
    assert.strictEqual(logic.parseParameters(search).reduceFlashes, reduce, search);
  }
});

test("bad parameters are refused, each naming the parameter", () => {
  const cases = [
    ["?start=100&start=200", "?start is given twice (?start=100 and ?start=200); give it once"],
    ["?nosound&nosound", "?nosound is given twice"],
    ["?frame=1&size=2x2&size=3x3", "?size is given twice"],
    ["?speed=2", "unknown parameter 'speed' (the parameters are start, nosound, reduceflashes, scale, frame, size)"],
    ["?scale=2", "?scale takes only 1 (got ?scale=2)"],
    ["?frame=10&scale=1", "?scale goes with a show, not with ?frame"],
    ["?reduceflashes=yes", "?reduceflashes takes no value, or 0 or 1 (got ?reduceflashes=yes)"],
    ["?reduceflashes&reduceflashes=0", "?reduceflashes is given twice"],
    ["?nosound=yes", "?nosound takes no value (got ?nosound=yes)"],
    ["?start=", "?start needs a beat"],
    ["?frame=", "?frame needs a beat"],
    ["?size=640x360", "?size goes with ?frame"],
    ["?frame=1&start=2", "?start and ?frame do not go together"],
    ["?start=100%0A--help", "holds a control character (U+000A)"],
    ["?fr%09ame=10", "holds a control character (U+0009)"],
  ];
  for (const [search, words] of cases) {
    const options = logic.parseParameters(search);
    assert.ok(options.error && options.error.includes(words), search + " gave " + JSON.stringify(options));
  }
});

test("the program's messages name the parameter, not its option", () => {
  // A stand-in for the program's parser with its real messages.
  const program = (args) => {
    for (const a of args) {
      let m = /^--start=(.*)$/.exec(a);
      if (m && !/^\d+$/.test(m[1])) return "bad start beat '" + m[1] + "' (the show's beats run from 0 to 400)";
      m = /^--from=(.*)$/.exec(a);
      if (m && !/^\d+$/.test(m[1])) return "bad --from beat '" + m[1] + "' (the show's beats run from 0 to 400)";
      m = /^--size=(.*)$/.exec(a);
      if (m && !/^\d{2,}x\d{2,}$/.test(m[1])) return "bad capture size (expected WxH) '" + m[1] + "'";
    }
    return null;
  };
  const cases = [
    ["?frame=abc", "bad ?frame beat 'abc' (the show's beats run from 0 to 400)"],
    ["?start=abc", "bad ?start beat 'abc'"],
    ["?frame=10&size=8x8", "bad ?size (expected WxH) '8x8'"],
    ["?frame=10&size=640x360", null],
  ];
  for (const [search, message] of cases) {
    const checked = logic.checkParameters(logic.parseParameters(search), program);
    if (message === null) {
      assert.strictEqual(checked, null, search);
    } else {
      assert.ok(checked.includes(message), search + " gave " + checked);
      assert.ok(!/--(from|to|start|size)\b/.test(checked), search + " names an option: " + checked);
    }
  }
});

test("the state machine takes its table's events and refuses the others", () => {
  // Every run of the page the viewer can meet, as events from "loading".
  const paths = [
    [["startable", "click", "playing", "finished"], "ended"],
    [["startable", "click", "playing", "finished", "click", "startable", "playing", "finished"], "ended"],
    [["startable", "click", "playing", "finished", "startable", "click", "playing"], "playing"],
    [["click", "drawn"], "still"],
    [["startable", "click", "finished"], "ended"],  // Escape during the fade
    [["startable", "click", "playing", "fail", "fail"], "error"],
  ];
  for (const [events, end] of paths) {
    const m = logic.createMachine(logic.TRANSITIONS, "loading");
    for (const e of events) m.send(e);
    assert.strictEqual(m.state, end, events.join(" "));
  }
  // (state reached by, event refused there)
  const refused = [
    [[], "playing"],
    [["startable"], "finished"],
    [["startable", "click", "playing"], "click"],
    [["click", "drawn"], "click"],
    [["click", "drawn"], "fail"],
    [["fail"], "startable"],
    [["fail"], "click"],
  ];
  for (const [events, event] of refused) {
    const m = logic.createMachine(logic.TRANSITIONS, "loading");
    for (const e of events) m.send(e);
    const before = m.state;
    assert.throws(() => m.send(event), new RegExp("the event '" + event + "' is not allowed in the state '" + before + "'"));
    assert.strictEqual(m.state, before);
    // On the page the refusal is reported, not thrown, and nothing moves either.
    const said = [];
    const page = logic.createMachine(logic.TRANSITIONS, before, { refused: (message) => said.push(message) });
    assert.strictEqual(page.send(event), false);
    assert.strictEqual(page.state, before);
    assert.strictEqual(said.length, 1);
  }
});

test("the machine's hooks run in order, and only on a change of state", () => {
  const calls = [];
  const m = logic.createMachine(logic.TRANSITIONS, "ready", {
    leave: { ready: () => calls.push("leave ready") },
    changed: (to, from) => calls.push("changed " + from + ">" + to),
    on: { click: (d, from, to) => calls.push("on click " + from + ">" + to), startable: () => calls.push("on startable") },
    enter: { starting: (d) => calls.push("enter starting " + d) },
  });
  m.send("click", "run1");
  m.send("startable");  // starting takes it and stays
  assert.deepStrictEqual(calls, ["leave ready", "changed ready>starting", "on click ready>starting",
                                 "enter starting run1", "on startable"]);
});

test("a run's exit becomes its event", () => {
  const run = (facts) => Object.assign({ still: false, started: true, errorShown: false, stderr: [] }, facts);
  const cases = [
    [0, run({}), { event: "finished" }],
    [0, run({ still: true }), { event: "drawn" }],
    [0, run({ started: false }), { event: "fail", caption: "The program stopped" }],
    [1, run({ errorShown: true }), { event: "fail", keepPanel: true }],
    [1, run({ stderr: ["boom"] }), { event: "fail", caption: "The program stopped" }],
    [2, run({ stderr: ["usage...", "vornikel: bad start beat 'x'", "more"] }), { event: "fail", caption: "Bad parameter" }],
  ];
  for (const [code, facts, expected] of cases) {
    const outcome = logic.exitEvent(code, facts);
    for (const key of Object.keys(expected)) assert.strictEqual(outcome[key], expected[key], code + " " + key);
  }
  const bad = logic.exitEvent(2, run({ stderr: ["noise", "vornikel: bad start beat 'x'", "more"] }));
  assert.ok(bad.text.startsWith("bad start beat 'x'\nmore\n\n" + logic.PARAMETER_HELP.slice(0, 10)), bad.text);
  assert.ok(logic.exitEvent(1, run({ stderr: ["boom"] })).text.includes("exit code 1\nboom"));
});
