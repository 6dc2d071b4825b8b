#!/usr/bin/env python3
"""The page when the GPU fails it, as a viewer meets it, against the site of scripts/build_web.sh:

    tests/web/gpu_test.py --site build-web/site [--engines chromium,firefox,webkit] [test names...]

- a lost WebGL context (WEBGL_lose_context's loseContext()) while the show plays: nothing
  is drawn, the beat clock and the sound go on, no panel within the wait; once the
  context is given back (restoreContext()) the picture returns: not black, and like the
  scene's frame before the loss (the scene changes little meanwhile); the beat clock kept its rate
  throughout (Chromium and Firefox, and WebKitGTK where its WebGL offers the extension);
- a loss that is not given back: after 5 s a panel says so and offers to restart at the
  beat heard, by a focused button that Enter takes; the show then plays again from that
  beat on a new canvas (Chromium);
- the adaptive resolution (Chromium): at 1280x720 and at 390x844 with devicePixelRatio 3
  the drawing buffer steps down below the device's pixels, never below half the CSS
  pixels, and the frames on screen (the DevTools screencast's count) reach the goal (20
  and 15 frames/s) or, where this machine cannot, rise above those of ?scale=1 at the
  floor; ?scale=1 keeps the device's pixels; the sound's output never runs dry; a still
  (?frame=) keeps its exact size.

Clicks and keys are real input events at the element's place. Each engine's browser is
started once; one that is not installed is skipped with the reason.
"""

import base64
import json
import os
import queue
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import firefox  # noqa: E402
import site_check  # noqa: E402
import webkit  # noqa: E402

# The opening's flyers and textured sprites over the stars (beats 64 to 128): its picture
# changes little over the loss (a few levels in 20 beats), and a rebuild that lost a
# texture would show its stars and sprites black.
LOSS_BEAT = 74
RESTORE_WAIT_S = 5.0  # gpu_context.js's wait before its panel
# The particle tubes (beats 176 to 240): the shows start at RESOLUTION_BEAT, and both
# count their frames on screen from MEASURE_BEAT on, over the same part of the scene.
RESOLUTION_BEAT = 190
MEASURE_BEAT = 212

LOSE = ("(function () { var c = document.getElementById('canvas');"
        " window.loseExtension = c.getContext('webgl2').getExtension('WEBGL_lose_context');"
        " if (!window.loseExtension) return false; window.loseExtension.loseContext(); return true; })()")
RESTORE = "window.loseExtension.restoreContext(), true"
PRESENTED = "vornikelWork() ? vornikelWork()[1] : -1"
AUDIO = "JSON.stringify(vornikelAudioState())"

# ---- pictures ------------------------------------------------------------------------------------

# Coarse enough that a frame of the same moment a beat apart is near, while a black or
# untextured picture is far.
BLOCKS = (4, 3)


def block_means(width, height, rgba):
    """The mean RGB of each of BLOCKS[0] x BLOCKS[1] blocks of an RGBA picture (rows top-down)."""
    cols, rows = BLOCKS
    sums = [[0, 0, 0, 0] for _ in range(cols * rows)]
    step = max(1, min(width, height) // 90)  # every pixel is not needed for a block's mean
    for y in range(0, height, step):
        by = y * rows // height
        for x in range(0, width, step):
            i = 4 * (y * width + x)
            s = sums[by * cols + x * cols // width]
            s[0] += rgba[i]
            s[1] += rgba[i + 1]
            s[2] += rgba[i + 2]
            s[3] += 1
    return [(s[0] / s[3], s[1] / s[3], s[2] / s[3]) for s in sums]


def block_distance(a, b):
    """The mean difference per channel of two block_means (0..255)."""
    return sum(abs(p[c] - q[c]) for p, q in zip(a, b) for c in range(3)) / (3.0 * len(a))


def brightest(blocks):
    return max(max(b) for b in blocks)


# ---- frames on screen ----------------------------------------------------------------------------

def frames_on_screen(browser, seconds):
    """(frames on screen per second, frames the program presented per second) over `seconds`:
    the first counted by the DevTools screencast, whose every frame is one the compositor
    showed (each acknowledged at once, so that it sends the next), at a small size."""
    def pump(duration):
        shown, end = 0, time.monotonic() + duration
        while time.monotonic() < end:
            try:
                message = browser._events.get(timeout=0.1)
            except queue.Empty:
                continue
            if message.get("method") == "Page.screencastFrame":
                shown += 1
                browser.send("Page.screencastFrameAck", {"sessionId": message["params"]["sessionId"]})
        return shown

    browser._drain_events()
    browser.send("Page.startScreencast", {"format": "jpeg", "quality": 10, "maxWidth": 160, "maxHeight": 160})
    try:
        pump(0.5)  # the screencast's first frame is the page as it stands, not a new one
        start, presented = time.monotonic(), browser.evaluate(PRESENTED)
        shown = pump(seconds)
        elapsed = time.monotonic() - start
        return shown / elapsed, (browser.evaluate(PRESENTED) - presented) / elapsed
    finally:
        browser.send("Page.stopScreencast")


# ---- the tests -----------------------------------------------------------------------------------

class ContextLossChecks(site_check.ShowTestCase):
    """The lost context's tests on one engine (self.browser)."""

    def canvas_blocks(self):
        """The canvas as the viewer sees it (the viewport's screenshot, cropped to the canvas)."""
        left, top, width, height = self.browser.evaluate(
            "(function(){var r=canvas.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];})()")
        shot_width, shot_height, shot = cdp.decode_png_rgba(self.browser.screenshot())
        w, h = min(int(width), shot_width - int(left)), min(int(height), shot_height - int(top))
        return w, h, block_means(w, h, site_check.crop_rgba(shot_width, shot, int(left), int(top), w, h))

    def audio(self):
        text = self.browser.evaluate(AUDIO)
        return json.loads(text) if text else None

    def test_lost_context_comes_back(self):
        self.open("?start=%d" % LOSS_BEAT)
        self.assertEqual(self.wait_state(["ready", "error"], timeout=60), "ready", self.panel_text())
        self.browser.click_element("#play")
        self.assertEqual(self.wait_state(["playing", "error"], timeout=120), "playing", self.panel_text())
        self.browser.wait_for("vornikelBeat() > %f" % (LOSS_BEAT + 1), timeout=30)
        self.browser.wait_for("(function () { var s = vornikelAudioState();"
                              " return !s || s.clock == 'silent' || s.heard > 22050; })()", timeout=20)
        sound = self.audio()
        with_sound = bool(sound) and sound["clock"] != "silent"
        _, _, before = self.canvas_blocks()
        self.assertGreater(brightest(before), 32, "the show is black before the loss")

        self.assertTrue(self.browser.evaluate(LOSE), "%s has no WEBGL_lose_context" % self.engine)
        self.browser.wait_for("document.body.dataset.gpuContext == 'lost'", timeout=10)
        lost_at = [self.browser.evaluate("vornikelBeat()"), self.browser.evaluate(PRESENTED), self.audio()]
        time.sleep(3.0)
        beat, presented, sound_after = (self.browser.evaluate("vornikelBeat()"), self.browser.evaluate(PRESENTED),
                                        self.audio())
        print("%s: lost at beat %.2f; 3 s later beat %.2f, frames presented %d -> %d"
              % (self.engine, lost_at[0], beat, lost_at[1], presented), flush=True)
        self.assertEqual(presented, lost_at[1], "frames were presented while the context was lost")
        self.assertAlmostEqual(beat - lost_at[0], 3.0 * site_check.BEATS_PER_SECOND, delta=1.0,
                               msg="the beat clock did not go on while the context was lost")
        if with_sound:
            self.assertNotEqual(sound_after["clock"], "silent", "the sound stopped with the picture")
            self.assertGreater(sound_after["heard"] - lost_at[2]["heard"], 2.5 * 44100, "the sound did not go on")
            self.assertEqual(sound_after["starved"], lost_at[2]["starved"], "the sound ran dry while the context was lost")
        self.assertTrue(self.browser.evaluate("document.getElementById('gpu-panel').hidden"),
                        "the panel came before the wait was over")

        self.browser.evaluate(RESTORE)
        self.browser.wait_for("document.body.dataset.gpuContext == 'restored'", timeout=20)
        self.browser.wait_for("%s >= %d" % (PRESENTED, presented + 3), timeout=30)
        _, _, after = self.canvas_blocks()
        beat = self.browser.evaluate("vornikelBeat()")
        self.assertGreater(brightest(after), 32, "the picture is black after the context came back")
        self.check_beat_clock("after a lost context")
        self.assertEqual(self.state(), "playing")
        self.assertTrue(self.browser.evaluate("document.getElementById('gpu-panel').hidden"))
        if with_sound:
            sound = self.audio()
            self.assertNotEqual(sound["clock"], "silent")
            self.assertEqual(sound["starved"], lost_at[2]["starved"], "the sound ran dry after the context came back")
        if self.engine == "chromium":  # the console as the driver reads it
            back = [line for line in self.browser.log().splitlines() if "the WebGL context is back" in line]
            self.assertTrue(back, "the layer did not say that it rebuilt the context")
            print("chromium: %s" % back[-1], flush=True)
        # The picture is the scene's again: like its frame just before the loss (the scene
        # changes little meanwhile), and unlike the black of a lost picture or of stars and
        # sprites drawn without their textures.
        near = block_distance(after, before)
        black = block_distance([(0, 0, 0)] * len(before), before)
        print("%s: after the restore at beat %.2f: %.1f levels from the frame before the loss (black: %.1f)"
              % (self.engine, beat, near, black), flush=True)
        self.assertLess(near, 0.5 * black, "the picture after the restore is not the scene's")
        self.browser.press_key("Escape")
        self.assertEqual(self.wait_state(["ended", "error"], timeout=20), "ended", self.panel_text())


class ChromiumGpuTest(ContextLossChecks):
    engine = "chromium"

    @classmethod
    def setUpClass(cls):
        cls.browser = cdp.Browser(width=800, height=600)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def test_lost_context_without_restore_offers_a_restart(self):
        self.open("?start=%d" % LOSS_BEAT)
        self.assertEqual(self.wait_state(["ready", "error"], timeout=60), "ready", self.panel_text())
        self.browser.click_element("#play")
        self.assertEqual(self.wait_state(["playing", "error"], timeout=120), "playing", self.panel_text())
        self.browser.wait_for("vornikelBeat() > %f" % (LOSS_BEAT + 1), timeout=30)
        self.assertTrue(self.browser.evaluate(LOSE))
        lost = time.monotonic()
        panel = self.browser.wait_for(
            "!document.getElementById('gpu-panel').hidden && document.getElementById('gpu-panel').textContent",
            timeout=RESTORE_WAIT_S + 10)
        waited = time.monotonic() - lost
        print("chromium: the panel came %.1f s after the loss: %r" % (waited, panel), flush=True)
        self.assertGreaterEqual(waited, RESTORE_WAIT_S - 0.5)
        self.assertIn("The picture is lost", panel)
        self.assertTrue(self.browser.element_on_top("#gpu-restart"), "the restart button is covered")
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "gpu-restart")
        # The beat heard now, as the clock goes on (the label follows it every 250 ms).
        label, beat = self.browser.evaluate("[document.getElementById('gpu-restart').textContent, vornikelBeat()]")
        self.assertIn(label, ["Restart at beat %d" % b for b in (int(beat), int(beat) - 1)])
        self.assertEqual(self.state(), "playing")

        self.browser.press_key("Enter")
        self.assertEqual(self.wait_state(["starting", "error"], timeout=20), "starting", self.panel_text())
        self.assertEqual(self.wait_state(["playing", "error"], timeout=120), "playing", self.panel_text())
        restarted = self.browser.wait_for("vornikelBeat() > 0 && vornikelBeat()", timeout=30)
        # The start beat comes back from the heard frames, a float's rounding below it.
        self.assertGreater(restarted, int(beat) - 0.01, "the show did not restart at the beat offered")
        self.assertLess(restarted, int(beat) + 10, "the show did not restart at the beat offered")
        self.browser.wait_for("%s > 3" % PRESENTED, timeout=30)
        _, _, blocks = self.canvas_blocks()
        self.assertGreater(brightest(blocks), 32, "the restarted show is black")
        self.assertTrue(self.browser.evaluate("document.getElementById('gpu-panel').hidden"))
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('canvas').length"), 1)
        self.browser.press_key("Escape")
        self.assertEqual(self.wait_state(["ended", "error"], timeout=20), "ended", self.panel_text())


    # ---- adaptive resolution ---------------------------------------------------------------------

    def set_view(self, width, height, ratio):
        self.browser.send("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})

    def play(self, query):
        self.open(query)
        self.assertEqual(self.wait_state(["ready", "error"], timeout=60), "ready", self.panel_text())
        self.browser.click_element("#play")
        self.assertEqual(self.wait_state(["playing", "error"], timeout=120), "playing", self.panel_text())
        self.browser.wait_for("vornikelBeat() > %f" % (RESOLUTION_BEAT + 0.5), timeout=60)

    def settled_step(self, timeout):
        """Waits until the adaptive resolution has kept its step for 6 s (or sits at the
        floor), and returns its state."""
        deadline, last, since = time.monotonic() + timeout, None, time.monotonic()
        while True:
            state = self.browser.evaluate("vornikelResolution.state()")
            self.assertIsNotNone(state, "the adaptive resolution is not attached to the show")
            if last is None or state["step"] != last["step"]:
                since = time.monotonic()
            last = state
            if state["step"] == len(state["steps"]) - 1 or time.monotonic() - since >= 6:
                return state
            if time.monotonic() >= deadline:
                return state
            time.sleep(0.25)

    def test_adaptive_resolution_reaches_its_goal(self):
        # (the view in CSS pixels, devicePixelRatio, frames/s on screen to reach)
        cases = [(1280, 720, 1, 20), (390, 844, 3, 15)]
        try:
            for width, height, ratio, goal in cases:
                with self.subTest(view="%dx%d at ratio %d" % (width, height, ratio)):
                    self.set_view(width, height, ratio)
                    # ?scale=1: the device's pixels throughout.
                    self.play("?scale=1&nosound&start=%d" % RESOLUTION_BEAT)
                    self.browser.wait_for("vornikelBeat() > %d" % MEASURE_BEAT, timeout=120)
                    full_fps, _ = frames_on_screen(self.browser, 6)
                    buffer = self.browser.evaluate("[canvas.width, canvas.height]")
                    self.assertEqual(buffer, [width * ratio, height * ratio], "?scale=1 changed the buffer")
                    self.assertIsNone(self.browser.evaluate("vornikelResolution.state()"))
                    self.browser.press_key("Escape")
                    self.wait_state(["ended", "error"], timeout=30)

                    self.play("?start=%d" % RESOLUTION_BEAT)
                    # The sound from its queue's first fill on (the output plays silence
                    # until the program's first sound arrives).
                    self.browser.wait_for("vornikelAudioState().queued > 2 * 44100", timeout=30)
                    starved_before = json.loads(self.browser.evaluate(AUDIO))["starved"]
                    state = self.settled_step(timeout=60)
                    self.browser.wait_for("vornikelBeat() > %d" % MEASURE_BEAT, timeout=120)
                    fps, presented = frames_on_screen(self.browser, 6)
                    scale = state["steps"][state["step"]]
                    buffer = self.browser.evaluate("[canvas.width, canvas.height]")
                    sound = json.loads(self.browser.evaluate(AUDIO))
                    print("chromium %dx%d at ratio %d, from beat %d: ?scale=1 %.1f frames/s on screen; adaptive %.1f "
                          "(presented %.1f) at scale %s, buffer %s; %d frames of silence for want of sound (load %s)"
                          % (width, height, ratio, MEASURE_BEAT, full_fps, fps, presented, scale, buffer,
                             sound["starved"] - starved_before, open("/proc/loadavg").read().split()[0]), flush=True)
                    self.assertGreaterEqual(scale, 0.5, "below the floor")
                    self.assertEqual(buffer, [round(width * scale), round(height * scale)])
                    self.assertEqual(sound["starved"], starved_before, "the sound ran dry")
                    if full_fps < 0.85 * 60:
                        self.assertLess(scale, ratio, "slow frames did not lower the resolution")
                    if fps < goal:
                        # This machine cannot reach the goal: the floor, and more frames than at
                        # the device's pixels.
                        self.assertEqual(scale, 0.5, "%.1f frames/s, short of %d, above the floor" % (fps, goal))
                        self.assertGreater(fps, 1.2 * full_fps, "the floor did not raise the frames on screen")
                    self.browser.press_key("Escape")
                    self.wait_state(["ended", "error"], timeout=30)
        finally:
            self.browser.send("Emulation.clearDeviceMetricsOverride")
            self.set_view(800, 600, 1)

    def test_still_is_never_scaled(self):
        self.set_view(390, 844, 3)
        try:
            self.open("?frame=%d&size=320x180" % RESOLUTION_BEAT)
            self.assertEqual(self.wait_state(["still", "error"], timeout=120), "still", self.panel_text())
            self.assertEqual(self.browser.evaluate("[canvas.width, canvas.height]"), [320, 180])
            self.assertIsNone(self.browser.evaluate("vornikelResolution.state()"))
        finally:
            self.set_view(800, 600, 1)

    def test_scale_parameter_takes_only_one(self):
        self.open("?scale=2")
        self.assertEqual(self.wait_state(["error", "ready"], timeout=60), "error")
        self.assertIn("?scale takes only 1 (got ?scale=2)", self.panel_text())


class FirefoxGpuTest(ContextLossChecks):
    engine = "firefox"
    module = firefox

    @classmethod
    def setUpClass(cls):
        reason = firefox.missing()
        if reason:
            raise unittest.SkipTest("firefox is not installed: %s; scripts/deps.sh web installs it" % reason)
        cls.browser = firefox.Firefox()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()


class WebKitGpuTest(ContextLossChecks):
    engine = "webkit"

    @classmethod
    def setUpClass(cls):
        reason = webkit.missing()
        if reason:
            raise unittest.SkipTest("webkit is not installed: %s; scripts/deps.sh web installs it" % reason)
        cls.browser = webkit.WebKit()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()


ENGINES = {"chromium": [ChromiumGpuTest], "firefox": [FirefoxGpuTest], "webkit": [WebKitGpuTest]}


def main():
    args = site_check.parse_test_args(site_check.test_parser(__doc__, engines=ENGINES), engines=ENGINES)
    site_check.configure(args.site, None, None, False)
    site_check.run_engine_tests(args, ENGINES)

if __name__ == "__main__":
    main()
