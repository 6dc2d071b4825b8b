#!/usr/bin/env python3
"""The viewer's controls on the page in headless Chromium, against the site of
scripts/build_web.sh, driven by real key events and real mouse clicks (DevTools Input).

    tests/web/controls_test.py --site build-web/site --native build/run/vornikel [test names...]
    tests/web/controls_test.py --site build-web/site --native build/run/vornikel --measure-seeks

- the keys seek (a bar on, a bar back, the next and the previous part, the start): the
  beat is the target at once, and from then on the beat is what the sound output says is
  heard (the frames heard since the seek, counted from the seek's target), so the sound
  queued ahead from the old beat was dropped;
- Space and K pause: the sound's gain goes to 0, the beat holds for 3 s, and play
  resumes at the very beat it paused at, again in step with the heard frames;
- a seek before 0 lands on 0, a seek past the last part ends the show (Play again), and
  keys pressed before Play do nothing;
- a real click on the timeline seeks to the beat under the pointer, the slider says the
  beat and the part, Tab reaches it and its arrow keys seek; the address then holds
  ?start=BEAT with the other parameters kept, and opening it plays from that beat.

--measure-seeks prints the browser's seek cost (from the seek to the first frame presented
at the new beat) at the show's worst beats, measured, not tested.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from show_parts import show_parts  # noqa: E402
import site_check  # noqa: E402
from site_check import serve  # noqa: E402

ARGS = None
BEATS_PER_FRAME = 0.00005215419501133787  # of the music, at 44,100 frames/s (shell/music.h)
# The beat clock stands this much ahead of the music's frame (half an update of the sound):
# a seek to 0 reads about 0.026.
BEAT_OFFSET = 0.03

# Records each position the program reports (a seek, a pause, a resume) with the sound
# output's heard frame at that moment, and each frame presented with its beat.
RECORD = """
(function () {
  const c = window.vornikelControls, moved = c.moved;
  window.moves = [];
  c.moved = function (beat, paused) {
    const a = vornikelAudioState();
    moves.push({beat: beat, paused: paused, t: performance.now(), heard: a ? a.heard : null});
    return moved(beat, paused);
  };
})();
"""


class ControlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = serve(ARGS.site)
        cls.base = "http://127.0.0.1:%d/" % cls.server.server_address[1]
        cls.parts = show_parts(ARGS.native)
        cls.browser = cdp.Browser(800, 600)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.shutdown()

    def state(self, wanted, timeout):
        return self.browser.wait_for("%r.indexOf(document.body.dataset.state) >= 0 && document.body.dataset.state"
                                     % list(wanted), timeout=timeout)

    def start_show(self, query="", keys_before_play=()):
        self.browser.navigate(self.base + query)
        self.assertEqual(self.state(["ready", "error"], 120), "ready", self.browser.log())
        for key in keys_before_play:
            self.browser.press_key(key)
        self.browser.click_element("#play")
        self.assertEqual(self.state(["playing", "error"], 120), "playing", self.browser.log())
        self.browser.evaluate(RECORD)

    def beat(self):
        return self.browser.evaluate("vornikelBeat()")

    def press_and_wait_move(self, key):
        """Presses `key`; returns the position the program reported for it."""
        count = self.browser.evaluate("moves.length")
        self.browser.press_key(key)
        self.browser.wait_for("moves.length > %d" % count, timeout=10)
        return self.browser.evaluate("moves[%d]" % count)

    def assert_beat_follows_heard(self, move, what):
        """The beat now is the move's beat plus the frames heard since it, exactly: the sound
        heard since the move is the new beat's, none of what was queued before it."""
        if move["heard"] is None:
            return
        now = self.browser.evaluate("[vornikelBeat(), vornikelAudioState().heard]")
        heard_since = now[1] - move["heard"]
        self.assertGreater(heard_since, 0, "%s: nothing heard since the seek" % what)
        self.assertAlmostEqual(now[0] - move["beat"], heard_since * BEATS_PER_FRAME, delta=2e-3,
                               msg="%s: the beat %.4f is not the heard position (%d frames after %.4f)"
                               % (what, now[0], heard_since, move["beat"]))

    def test_keys_seek_and_the_sound_follows(self):
        self.start_show("?start=100")
        self.browser.wait_for("vornikelBeat() > 101", timeout=20)
        firsts = [p["first"] for p in self.parts]
        # (key, where it lands from the beat before it)
        cases = [
            ("ArrowRight", lambda b: b + 4),
            ("ArrowLeft", lambda b: b - 4),
            ("PageDown", lambda b: min(f for f in firsts if f > b)),
            ("]", lambda b: min(f for f in firsts if f > b)),
            ("PageUp", lambda b: max(f for f in firsts if f <= b - 1)),
            ("[", lambda b: max(f for f in firsts if f <= b - 1)),
            ("Home", lambda b: 0.0),
        ]
        for key, target in cases:
            with self.subTest(key=key):
                before = self.beat()
                move = self.press_and_wait_move(key)
                self.assertFalse(move["paused"])
                # The program read the beat a little after `before` (the key's way to it): at
                # most two beats on, under load.
                want = target(before)
                self.assertGreaterEqual(move["beat"], want - 1e-3, (before, move))
                self.assertLessEqual(move["beat"], target(before + 2.0) + BEAT_OFFSET, (before, move))
                # At once the beat is the target (no more than the time since has moved it).
                now, elapsed = self.browser.evaluate("[vornikelBeat(), performance.now() - moves[moves.length - 1].t]")
                self.assertGreaterEqual(now, move["beat"] - 1e-4)
                self.assertLessEqual(now - move["beat"], elapsed / 1000 * 2.5 + 0.05, (move, now, elapsed))
                time.sleep(1.0)
                self.assert_beat_follows_heard(move, key)
                self.assertIn("start=", self.browser.evaluate("location.search"))

    def test_pause_holds_the_beat_and_play_resumes_in_step(self):
        self.start_show("?start=40")
        self.browser.wait_for("vornikelBeat() > 41", timeout=20)
        for key in ("Space", "k"):
            with self.subTest(key=key):
                pause = self.press_and_wait_move(key)
                self.assertTrue(pause["paused"])
                self.assertEqual(self.browser.evaluate("document.body.dataset.paused"), "1")
                # The sound goes silent at once (a ramp of a few ms), and the beat holds.
                self.browser.wait_for("vornikelAudioState().gain === 0", timeout=1)
                seen = []
                for _ in range(7):
                    seen.append(self.beat())
                    time.sleep(0.5)
                self.assertEqual(set(seen), {pause["beat"]}, seen)
                self.assertEqual(self.browser.evaluate("location.search"),
                                 "?start=%s" % self.browser.evaluate("vornikelControls.roundBeat(%r)" % pause["beat"]))
                resume = self.press_and_wait_move(key)
                self.assertFalse(resume["paused"])
                self.assertEqual(resume["beat"], pause["beat"])
                self.browser.wait_for("vornikelAudioState().gain === 1", timeout=1)
                time.sleep(1.0)
                self.assert_beat_follows_heard(resume, "resumed by " + key)
                self.assertGreater(self.beat(), pause["beat"] + 1)

    def test_seeks_at_the_edges_and_keys_before_play(self):
        # Keys before Play are the loading's: the show starts at its start, playing.
        self.start_show("?nosound", keys_before_play=("ArrowRight", "PageDown", "Space"))
        self.assertLess(self.beat(), 2)
        time.sleep(0.5)
        self.assertIsNone(self.browser.evaluate("document.body.dataset.paused || null"))
        self.assertGreater(self.beat(), 0.3)  # not paused
        move = self.press_and_wait_move("ArrowLeft")
        self.assertLess(move["beat"], BEAT_OFFSET)
        self.assertEqual(self.browser.evaluate("location.search"), "?nosound&start=0")
        # Past the last part: the show ends as at its last beat.
        self.start_show("?nosound&start=%s" % (self.parts[-1]["first"] + 1))
        self.browser.press_key("PageDown")
        self.assertEqual(self.state(["ended", "error"], 30), "ended", self.browser.log())
        self.assertTrue(self.browser.evaluate("!document.getElementById('replay').hidden"))
        self.assertTrue(self.browser.evaluate("document.getElementById('timeline').hidden"))

    def track_x(self, beat):
        box = self.browser.evaluate(
            "(function () { const r = document.querySelector('#timeline .track').getBoundingClientRect();"
            " return [r.left, r.width, r.top + r.height / 2]; })()")
        last = self.parts[-1]["last"]
        return box[0] + box[1] * beat / last, box[2], box[1] / last

    def test_timeline_click_seeks_and_the_address_opens_there(self):
        self.start_show("?reduceflashes")
        self.browser.wait_for("vornikelBeat() > 1", timeout=20)
        self.assertFalse(self.browser.evaluate("document.getElementById('timeline').classList.contains('shown')"))
        self.browser.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": 400, "y": 300})
        self.browser.wait_for("document.getElementById('timeline').classList.contains('shown')", timeout=2)
        part = self.parts[4]
        aim = part["first"] + 10
        x, y, px_per_beat = self.track_x(aim)
        count = self.browser.evaluate("moves.length")
        self.browser.click(x, y)
        self.browser.wait_for("moves.length > %d" % count, timeout=10)
        move = self.browser.evaluate("moves[%d]" % count)
        self.assertAlmostEqual(move["beat"], aim, delta=1.5 / px_per_beat + 0.01)
        slider = self.browser.evaluate("['role', 'aria-valuenow', 'aria-valuetext', 'aria-valuemax'].map("
                                       "(a) => document.getElementById('timeline').getAttribute(a))")
        self.assertEqual(slider[0], "slider")
        self.assertAlmostEqual(float(slider[1]), move["beat"], delta=0.06)
        self.assertIn(part["name"], slider[2])
        self.assertAlmostEqual(float(slider[3]), self.parts[-1]["last"], delta=0.01)
        time.sleep(1.0)
        self.assert_beat_follows_heard(move, "the timeline's click")
        # It hides after two seconds of play.
        self.browser.wait_for("!document.getElementById('timeline').classList.contains('shown')", timeout=4)
        # Tab reaches the slider, and its arrow keys seek.
        self.browser.press_key("Tab")
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "timeline")
        before = self.beat()
        step = self.press_and_wait_move("ArrowRight")
        self.assertAlmostEqual(step["beat"], before + 4, delta=0.3)
        search = self.browser.evaluate("location.search")
        start = self.browser.evaluate("vornikelControls.roundBeat(%r)" % step["beat"])
        self.assertEqual(search, "?reduceflashes&start=%s" % start)
        # The link opens there.
        self.browser.navigate("about:blank")
        self.start_show(search)
        opened = self.beat()
        self.assertGreaterEqual(opened, float(start) - 0.06)
        self.assertLess(opened, float(start) + 1.0)
        self.assertTrue(self.browser.evaluate("document.getElementById('reduce-flashes').checked"))


# The beats of the README's seek-cost table: each part, and the last beat of the parts
# whose state costs the most to find.
SEEK_BEATS = [0, 127, 200, 239.9, 270, 288, 303.9, 310, 340, 367.9, 399.9]


def measure_seeks(repeats=3):
    """The seek cost: from the seek (the timeline's event, handed to the program) to the
    first frame presented at the new beat, each from a show started at beat 1; the median
    of `repeats`."""
    parts = show_parts(ARGS.native)
    server = serve(ARGS.site)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    rows = []
    try:
        with cdp.Browser(800, 600) as browser:
            for target, start in [(b, 1) for b in SEEK_BEATS for _ in range(repeats)]:
                browser.navigate(base + "?start=%s" % start)
                browser.wait_for("document.body.dataset.state == 'ready'", timeout=120)
                browser.click_element("#play")
                browser.wait_for("document.body.dataset.state == 'playing'", timeout=120)
                time.sleep(1.0)
                cost = browser.evaluate("""new Promise((done) => {
                  const i = vornikelInstance();
                  const t0 = performance.now();
                  const presented = i.vornikelPresented;
                  i.vornikelPresented = function () {
                    const b = i._vornikelWebBeat();
                    if (b >= %f - 0.01 && b < %f + 1) { i.vornikelPresented = presented; done(performance.now() - t0); }
                    if (presented) presented();
                  };
                  i._vornikelWebEvent(4, %d);
                })""" % (target, target, round(target * 1000)),
                    await_promise=True, timeout=60)
                name = next((p["name"] for p in parts if p["first"] <= target <= p["last"]), "?")
                rows.append((target, name, cost))
                print("seek to beat %.1f (%s) from %s: %.0f ms" % (target, name, start, cost), flush=True)
                browser.press_key("Escape")
    finally:
        server.shutdown()
    print("median of %d, load average %s" % (repeats, open("/proc/loadavg").read().split()[0]))
    for beat in SEEK_BEATS:
        costs = sorted(r[2] for r in rows if r[0] == beat)
        print("| %s | %.0f ms |" % (beat, costs[len(costs) // 2]))


def main():
    global ARGS
    parser = site_check.test_parser(__doc__, native=True)
    parser.add_argument("--measure-seeks", action="store_true", help="print the seek cost at the worst beats")
    ARGS = site_check.parse_test_args(parser)
    if ARGS.measure_seeks:
        return measure_seeks()
    site_check.run_tests(ARGS)

if __name__ == "__main__":
    main()
