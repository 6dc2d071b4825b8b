// The page's controls' pure parts (web/controls.js) under node: the timeline's mapping of
// beats to x, the part at a beat, and the address that follows the show.
//   node --test tests/web/controls_test.js
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const path = require("node:path");

const controls = require(path.join(__dirname, "..", "..", "web", "controls.js"));

const PARTS = [{ name: "intro", first: 0, last: 63.9 }, { name: "tubes", first: 64, last: 199.9 },
               { name: "finale", first: 200, last: 400 }];

test("the timeline maps beats to x and back, clamped to the bar", () => {
  // (x, width, last beat, beat)
  const cases = [[0, 800, 400, 0], [400, 800, 400, 200], [800, 800, 400, 400], [-30, 800, 400, 0],
                 [900, 800, 400, 400], [10, 0, 400, 0]];
  for (const [x, width, last, beat] of cases) {
    assert.strictEqual(controls.beatAtX(x, width, last), beat, JSON.stringify([x, width, last]));
    if (width > 0 && x >= 0 && x <= width) assert.strictEqual(controls.xOfBeat(beat, width, last), x);
  }
  assert.strictEqual(controls.xOfBeat(-5, 800, 400), 0);
  assert.strictEqual(controls.xOfBeat(500, 800, 400), 800);
  assert.strictEqual(controls.xOfBeat(5, 800, 0), 0);
});

test("the part at a beat is the last one begun, and the slider names it", () => {
  const cases = [[0, "intro"], [63.95, "intro"], [64, "tubes"], [399, "finale"], [-1, "intro"]];
  for (const [beat, name] of cases) assert.strictEqual(controls.partAt(PARTS, beat).name, name, String(beat));
  assert.strictEqual(controls.partAt([], 10), null);
  assert.strictEqual(controls.valueText(PARTS, 64.04), "beat 64, tubes");
  assert.strictEqual(controls.valueText(PARTS, 130.26), "beat 130.3, tubes");
  assert.strictEqual(controls.valueText([], 3), "beat 3");
});

test("the address gets ?start=BEAT to a tenth and keeps every other parameter", () => {
  const cases = [
    ["", 100, "?start=100"],
    ["?nosound", 12.345, "?nosound&start=12.3"],
    ["?start=5&reduceflashes", 367.96, "?start=368&reduceflashes"],
    ["?reduceflashes=0&start=1&nosound", 0.04, "?reduceflashes=0&start=0&nosound"],
    ["?start=5&start=6", 7, "?start=7"],
    ["?", -3, "?start=0"],
  ];
  for (const [search, beat, want] of cases) assert.strictEqual(controls.searchWithStart(search, beat), want, search);
});

test("the scene list of the program becomes the timeline's parts", () => {
  const json = '{"drawing_order": ["a"],\n "scenes": [\n  {"name": "intro", "first": 0, "last": 63.9, "still": 3, ' +
               '"draws": ["a"]}\n ]}\n';
  assert.deepStrictEqual(controls.partsOfSceneList(json), [{ name: "intro", first: 0, last: 63.9 }]);
  assert.throws(() => controls.partsOfSceneList("not json"));
});
