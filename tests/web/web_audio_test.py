#!/usr/bin/env python3
"""The browser version's sound and beat clock in headless Chromium, against the site of
scripts/build_web.sh.

    tests/web/web_audio_test.py --site build-web/site --native build/run/vornikel [test names...]

- under load (1280x720, two busy processes): the heard clock advances at 2.30 beats/s
  within 1 % over 10 s and the output never runs dry;
- a page hidden for 10 s and shown again: its sound is fed meanwhile (never runs dry),
  the beat follows the heard frame throughout, and the page does not stall once visible;
- clocks that lie or stand still (each replaced in the page before it loads): the show
  goes on at 2.30 beats/s through the next clock, and the console (and for the silent
  clock the page) says which;
- the sound handed to the output from a start beat is, sample for sample, the audio of
  the Linux program's capture from that beat;
- Escape: the output's gain ramps to silence over 200 ms of the context's time and the
  program ends only once that has been heard; without an audio worklet the sound goes
  through a ScriptProcessorNode, and only then is its deprecation warning printed.

The figures each test measures (frames handed to the output per second, queue depth,
longest main-thread gap) are printed.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import site_check  # noqa: E402
from site_check import serve  # noqa: E402

BEATS_PER_SECOND = 2.3
BEATS_PER_FRAME = BEATS_PER_SECOND / 44100.0
NO_SOUND_NOTE = "This browser gives the page no sound: the show plays silently."
DEPRECATION = "ScriptProcessorNode is deprecated"

ARGS = None

# What the page reads in one call: page time (ms), the beat, and the output's counters.
STATE = ("[performance.now(), vornikelBeat(), vornikelAudioState(), document.visibilityState]")


class Sample:
    def __init__(self, taken, answered, value):
        self.taken, self.answered = taken, answered
        self.page_ms, self.beat, self.audio, self.visibility = value


class WebAudioTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = serve(ARGS.site)
        cls.base = "http://127.0.0.1:%d/" % cls.server.server_address[1]

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()

    def start_show(self, browser, query="", before_load=None):
        """Opens the page (with a script run before the page's own, if given) and plays."""
        if before_load:
            browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": before_load})
        browser.navigate(self.base + query)
        browser.wait_for("document.body.dataset.state == 'ready'", timeout=120)
        browser.click_element("#play")
        state = browser.wait_for("['playing', 'error', 'ended'].indexOf(document.body.dataset.state) >= 0 && "
                                 "document.body.dataset.state", timeout=120)
        self.assertEqual(state, "playing", browser.log())
        browser.wait_for("vornikelBeat() > %s" % (1.0 if not query else 0.0), timeout=30)

    def poll(self, browser, seconds, interval=0.05):
        """Samples the page every `interval` s for `seconds`, as a viewer's browser answers."""
        out = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            taken = time.monotonic()
            value = browser.evaluate(STATE, timeout=120)
            out.append(Sample(taken, time.monotonic(), value))
            time.sleep(interval)
        return out

    def rate(self, a, b):
        return (b.beat - a.beat) / ((b.page_ms - a.page_ms) / 1000.0)

    def assert_beat_follows_heard_frames(self, samples):
        """The beat is the heard frame's: beat - heard * beats a frame stays the same (to
        a frame's beat of rounding and the update of the page's samples)."""
        offsets = [s.beat - s.audio["heard"] * BEATS_PER_FRAME for s in samples if s.audio]
        self.assertTrue(offsets)
        spread = max(offsets) - min(offsets)
        self.assertLess(spread, 0.05, "the beat strayed %.3f beats from the heard frame" % spread)

    # ---- the tests --------------------------------------------------------------------------

    def test_sound_is_the_linux_captures(self):
        # Past beat 80 the flicker is silent and the music alone plays: the frames the page
        # hands its output are the capture's audio. (Before it, the flicker's switches fall
        # on 20 ms steps counted from when each clock starts, which a show's silence before
        # the music moves.)
        beat, seconds = 100, 3
        folder = tempfile.mkdtemp(prefix="vornikel-audio-")
        try:
            command = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                    "with_display.sh"),
                       ARGS.native, "--capture", folder, "--from", str(beat), "--to", str(beat + 2.3 * seconds),
                       "--fps", "30", "--size", "160x90"]
            result = subprocess.run(command, capture_output=True, text=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stderr[-2000:])
            with wave.open(os.path.join(folder, "audio.wav")) as w:
                self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (2, 2, 44100))
                native = w.readframes(w.getnframes())
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        native = [int.from_bytes(native[i:i + 2], "little", signed=True) for i in range(0, len(native), 2)]
        # Copies of the chunks the page posts to its output, as 16-bit samples.
        record = ("window.handed = []; (function () { var post = MessagePort.prototype.postMessage;"
                  "  MessagePort.prototype.postMessage = function (m) {"
                  "    if (m && m.chunk && handed.length < %d)"
                  "      for (var i = 0; i < m.chunk.length; ++i) handed.push(Math.round(m.chunk[i] * 32768));"
                  "    return post.apply(this, arguments); }; })();" % (2 * 44100 * (seconds + 2)))
        with cdp.Browser(800, 600) as browser:
            self.start_show(browser, "?start=%d" % beat, before_load=record)
            browser.wait_for("handed.length >= %d" % (2 * 44100 * (seconds + 2)), timeout=60)
            handed = browser.evaluate("handed")
        # Where the capture's first samples are in what the page handed over (the capture
        # starts its music at the start beat's frame less the desktop's half-block offset).
        key = native[:64]
        self.assertTrue(any(key), "the capture starts in silence")
        lead = next((i for i in range(0, len(handed) - len(key), 2) if handed[i:i + len(key)] == key), None)
        self.assertIsNotNone(lead, "the capture's first samples are nowhere in the page's sound")
        length = 2 * 44100 * seconds
        print("sound from beat %d: the capture's sound %.3f s into the page's, %d frames compared"
              % (beat, lead / 2 / 44100.0, length // 2), flush=True)
        self.assertGreaterEqual(len(native), length)
        self.assertGreaterEqual(len(handed) - lead, length)
        # The browser decodes the music with stb_vorbis, Linux with libvorbisfile: they round
        # a few samples a step apart (measured: 96 of 264,600, none further).
        differing = [i for i in range(length) if handed[lead + i] != native[i]]
        far = [(i, handed[lead + i], native[i]) for i in differing if abs(handed[lead + i] - native[i]) > 1]
        print("  %d samples a step apart, %d further" % (len(differing), len(far)), flush=True)
        self.assertEqual(far[:10], [], "%d samples more than a step apart" % len(far))
        self.assertLess(len(differing), 0.005 * length)

    def test_heard_clock_keeps_time_under_load(self):
        busy = [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL) for _ in range(2)]
        try:
            with cdp.Browser(1280, 720) as browser:
                self.start_show(browser)
                browser.wait_for("vornikelAudioState().queued > 2 * 44100", timeout=30)
                first = self.poll(browser, 0.01)[0]
                time.sleep(10)
                last = self.poll(browser, 0.01)[0]
        finally:
            for p in busy:
                p.kill()
                p.wait()
        seconds = (last.page_ms - first.page_ms) / 1000.0
        rate = self.rate(first, last)
        handed = (last.audio["handed"] - first.audio["handed"]) / seconds
        print("1280x720, two busy processes: %.3f beats/s over %.1f s, %.0f frames/s handed to the output, "
              "queue %.2f s at the end, %d frames of silence for want of sound"
              % (rate, seconds, handed, last.audio["queued"] / 44100.0,
                 last.audio["starved"] - first.audio["starved"]), flush=True)
        self.assertTrue(last.audio["worklet"])
        self.assertEqual(last.audio["starved"], first.audio["starved"], "the output ran dry")
        self.assertAlmostEqual(rate, BEATS_PER_SECOND, delta=0.01 * BEATS_PER_SECOND)

    def test_hidden_page_resumes_in_step(self):
        with cdp.Browser(800, 600) as browser:
            self.start_show(browser)
            before = self.poll(browser, 2)
            # A second tab in front hides the page, as a viewer's switching tabs does.
            tab = browser._send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
            try:
                hidden = self.poll(browser, 10)
            finally:
                browser._send("Target.closeTarget", {"targetId": tab}, session=False)
            after = self.poll(browser, 6)
        self.assertEqual(hidden[-1].visibility, "hidden")
        self.assertEqual(after[-1].visibility, "visible")
        gap = max(b.page_ms - a.page_ms for a, b in zip(after, after[1:])) / 1000.0
        slowest = max(s.answered - s.taken for s in after)
        print("hidden page: beat %.3f beats/s while hidden, %.3f after; longest main-thread gap once "
              "visible %.2f s (slowest answer %.2f s); queue %.2f s"
              % (self.rate(hidden[0], hidden[-1]), self.rate(after[0], after[-1]), gap, slowest,
                 after[-1].audio["queued"] / 44100.0), flush=True)
        # Fed while hidden: the sound never ran dry and the heard clock went on.
        self.assertEqual(after[-1].audio["starved"], before[0].audio["starved"], "the output ran dry")
        self.assertAlmostEqual(self.rate(hidden[0], hidden[-1]), BEATS_PER_SECOND, delta=0.05)
        self.assertAlmostEqual(self.rate(after[0], after[-1]), BEATS_PER_SECOND, delta=0.05)
        self.assertLess(gap, 2.0, "the page stalled once visible again")
        self.assert_beat_follows_heard_frames(before + hidden + after)
        steps = [b.beat - a.beat for a, b in zip(before + hidden + after, (before + hidden + after)[1:])]
        self.assertGreaterEqual(min(steps), 0.0, "the beat went back")

    def test_lying_or_still_clocks_fall_back(self):
        # (case, script run before the page, script run while playing, the clock the output
        # ends on (None: no output, the program's own silent clock), the page's note, the
        # console's words)
        original_time = "Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'currentTime').get"
        cases = [
            ("timestamp ahead of the page clock, as WebKit's",
             "AudioContext.prototype.getOutputTimestamp = function () {"
             "  return {contextTime: this.currentTime, performanceTime: performance.now() + 1000 * this.currentTime}; };",
             None, "currentTime", "", "the heard position now follows currentTime"),
            ("context clock still from the start",
             "Object.defineProperty(BaseAudioContext.prototype, 'currentTime', {get: function () { return 0.5; }});",
             None, "silent", NO_SOUND_NOTE, "advanced 0.000 s"),
            ("context clock stops during the show",
             "(function () { var get = %s, frozen = null;"
             "  Object.defineProperty(BaseAudioContext.prototype, 'currentTime', {get: function () {"
             "    var t = get.call(this); if (!window.stopClock) return t;"
             "    if (frozen === null) frozen = t; return frozen; }}); })();" % original_time,
             "window.stopClock = true", "silent", NO_SOUND_NOTE, "the show goes on without sound"),
        ]
        for name, before_load, while_playing, clock, note, words in cases:
            with self.subTest(name), cdp.Browser(800, 600) as browser:
                self.start_show(browser, before_load=before_load)
                if while_playing:
                    browser.evaluate(while_playing)
                    browser.wait_for("vornikelAudioState().clock == 'silent'", timeout=10)
                samples = self.poll(browser, 4)
                audio = samples[-1].audio
                self.assertEqual(audio and audio["clock"], clock, browser.log())
                self.assertEqual(browser.evaluate("document.getElementById('note').textContent"), note)
                self.assertIn(words, browser.log())
                rate = self.rate(samples[0], samples[-1])
                print("%s: %.3f beats/s on %s" % (name, rate, clock or "the program's silent clock"), flush=True)
                self.assertAlmostEqual(rate, BEATS_PER_SECOND, delta=0.05)

    def test_escape_fades_the_heard_sound_over_200_ms(self):
        # The gain's schedule as the page sets it, with the context time of each call.
        record = ("window.gainCalls = [];"
                  "['setValueAtTime', 'linearRampToValueAtTime'].forEach(function (name) {"
                  "  var call = AudioParam.prototype[name];"
                  "  AudioParam.prototype[name] = function (value, at) {"
                  "    gainCalls.push([name, value, at]); return call.apply(this, arguments); }; });")
        # (case, script run before the page, whether the worklet plays)
        cases = [("audio worklet", "", True),
                 ("ScriptProcessorNode where there is no worklet", "delete window.AudioWorkletNode;", False)]
        for name, before_load, worklet in cases:
            with self.subTest(name), cdp.Browser(800, 600) as browser:
                self.start_show(browser, before_load=record + before_load)
                self.assertEqual(browser.evaluate("vornikelAudioState().worklet"), worklet)
                browser.evaluate("window.endedAt = null; new MutationObserver(function () {"
                                 "  if (document.body.dataset.state == 'ended' && endedAt === null)"
                                 "    endedAt = performance.now(); })"
                                 ".observe(document.body, {attributes: true});")
                pressed = browser.evaluate("[performance.now(), vornikelAudioState().contextTime]")
                browser.press_key("Escape")
                browser.wait_for("document.body.dataset.state == 'ended'", timeout=20)
                calls = browser.evaluate("gainCalls")
                ended_ms = browser.evaluate("endedAt")
                ramps = [c for c in calls if c[0] == "linearRampToValueAtTime"]
                self.assertEqual(len(ramps), 1, calls)
                starts = [c for c in calls if c[0] == "setValueAtTime"]
                self.assertEqual(len(starts), 1, calls)
                length = ramps[0][2] - starts[0][2]
                print("%s: Escape ramps the gain from %.2f to %.2f over %.0f ms; the page ended %.0f ms after "
                      "the key" % (name, starts[0][1], ramps[0][1], 1000 * length, ended_ms - pressed[0]),
                      flush=True)
                self.assertEqual(ramps[0][1], 0)
                self.assertAlmostEqual(starts[0][1], 1.0, places=3)
                self.assertAlmostEqual(length, 0.2, delta=0.001)
                self.assertGreaterEqual(starts[0][2], pressed[1])
                # The program ends once the ramp's end has been heard, not before.
                self.assertGreaterEqual(ended_ms - pressed[0], 200)
                deprecated = DEPRECATION in browser.log()
                self.assertEqual(deprecated, not worklet, browser.log())


def main():
    global ARGS
    ARGS = site_check.parse_test_args(site_check.test_parser(__doc__, native=True))
    site_check.run_tests(ARGS)

if __name__ == "__main__":
    main()
