#!/usr/bin/env python3
"""The browser version in Chromium, Firefox and WebKitGTK, against the site of scripts/build_web.sh.

    tests/web/web_show_test.py --site build-web/site --native build/run/vornikel [--engines chromium,firefox,webkit]

One static server and one set of Linux captures serve every engine; each engine's browser is
started once for its tests. In headless Chromium (cdp.py):
- stills: ?frame=BEAT&size=WxH at one beat of every scene, each compared pixel by pixel
  with the Linux capture of the same beat (--capture --from B --to B --fps 30, run under
  Xvfb) within STILL_TOLERANCE;
- the show: Play starts the music (and, with ?nosound, the silent clock), the beat clock
  advances at 2.3 beats per second within BEAT_RATE_MARGIN and never goes back, the
  canvas follows the browser window's size, and Escape ends the show with a replay button;
- bad parameters: each shows its message in the page's panel.
In Firefox and WebKitGTK, each in a window on a virtual display of its own (firefox.py,
webkit.py): a still, Play and the beat clock with and without sound, and Escape
(engine_show_test.py).

Failures print the page's console and exceptions (cdp.py). --keep DIR keeps the stills and
the captures, and a difference picture of every still that fails.
"""

import argparse
import base64
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import engine_show_test  # noqa: E402
import site_check  # noqa: E402

# One beat inside every scene of the show: opening, tiles, saucer, particle tubes, shells,
# simulated particles, untextured tubes, finale.
STILL_BEATS = [10, 100, 135, 160, 200, 250, 290, 330, 380]

# ---- the tests --------------------------------------------------------------------------------

class WebShowTest(site_check.ShowTestCase):
    engine = "chromium"

    @classmethod
    def setUpClass(cls):
        cls.started = time.monotonic()
        cls.browser = cdp.Browser(width=800, height=600)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        print("chromium: its tests took %.1f s, start and end of the browser included"
              % (time.monotonic() - cls.started), flush=True)

    def still_pixels(self, width, height):
        url = self.browser.evaluate("document.getElementById('canvas').toDataURL('image/png')")
        png = base64.b64decode(url.split(",", 1)[1])
        w, h, pixels = cdp.decode_png_rgba(png)
        self.assertEqual((w, h), (width, height))
        return png, pixels

    def test_stills_match_linux_frames(self):
        for beat in STILL_BEATS:
            with self.subTest(beat=beat):
                self.check_still(beat)

    def test_play_runs_the_beat_clock_and_escape_ends_it(self):
        # (parameters, whether the browser has Web Audio, the note the page must show)
        cases = [("", True, ""), ("?nosound", True, ""),
                 ("", False, "This browser gives the page no sound: the show plays silently.")]
        for query, web_audio, note in cases:
            with self.subTest(query=query or "(none)", web_audio=web_audio):
                hide = None
                if not web_audio:
                    hide = self.browser.send("Page.addScriptToEvaluateOnNewDocument", {
                        "source": "delete window.AudioContext; delete window.webkitAudioContext;"})["identifier"]
                try:
                    self.open(query)
                finally:
                    if hide:
                        self.browser.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": hide})
                self.assertEqual(self.wait_state(["ready", "error"], timeout=60), "ready", self.panel_text())
                self.browser.click_element("#play")
                self.assertEqual(self.wait_state(["playing", "error", "ended"], timeout=120), "playing",
                                 self.panel_text())
                # Chromium gives a page sound after a click: the silent fallback only without
                # Web Audio.
                self.assertEqual(self.browser.evaluate("document.getElementById('note').textContent"), note)
                self.assertEqual(self.browser.evaluate("!!(vornikelAudioState())"), web_audio and not query)
                self.check_beat_clock(query or ("with sound" if web_audio else "without Web Audio"))

                # The canvas follows the browser window, and the program keeps drawing.
                self.browser.send("Emulation.setDeviceMetricsOverride",
                                  {"width": 640, "height": 400, "deviceScaleFactor": 1, "mobile": False})
                try:
                    self.browser.wait_for("canvas.width == 640 && canvas.height == 400", timeout=20)
                finally:
                    self.browser.send("Emulation.clearDeviceMetricsOverride")

                self.browser.press_key("Escape")
                self.assertEqual(self.wait_state(["ended", "error"], timeout=20), "ended", self.panel_text())
                self.assertTrue(self.browser.evaluate("!document.getElementById('replay').hidden"))

    def test_bad_parameters_show_their_message(self):
        cases = [
            ("?start=abc", "bad start beat 'abc'"),
            ("?start=401", "bad start beat '401'"),
            ("?frame=10&size=8x8", "bad capture size (expected WxH) '8x8'"),
            ("?frame=", "?frame needs a beat"),
            ("?size=640x360", "?size goes with ?frame"),
            ("?speed=2", "unknown parameter 'speed'"),
            ("?nosound=yes", "?nosound takes no value"),
        ]
        for query, message in cases:
            with self.subTest(query=query):
                self.open(query)
                self.assertEqual(self.wait_state(["error", "ready", "still", "playing"], timeout=60), "error")
                text = self.panel_text()
                self.assertIsNotNone(text, "no panel for " + query)
                self.assertIn("Bad parameter", text)
                self.assertIn(message, text)


ENGINES = {"chromium": [WebShowTest],
           "firefox": [engine_show_test.FirefoxShowTest],
           "webkit": [engine_show_test.WebKitShowTest]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--site", required=True, help="the site folder (build-web/site)")
    parser.add_argument("--native", required=True, help="the Linux program (build/run/vornikel)")
    parser.add_argument("--keep", help="keep stills, captures and difference pictures here")
    parser.add_argument("--engines", default="chromium,firefox,webkit",
                        help="the browser engines to test, comma-separated (default: all: chromium,firefox,webkit)")
    parser.add_argument("tests", nargs="*", help="test names (unittest -k patterns)")
    args = parser.parse_args()
    engines = [e.strip() for e in args.engines.split(",") if e.strip()]
    unknown = [e for e in engines if e not in ENGINES]
    if unknown or not engines:
        parser.error("unknown engine %s (the engines are %s)" % (", ".join(unknown) or "(none)", ", ".join(ENGINES)))
    keep = bool(args.keep)
    work = os.path.abspath(args.keep) if keep else tempfile.mkdtemp(prefix="vornikel-web-")
    os.makedirs(work, exist_ok=True)
    site_check.configure(os.path.abspath(args.site), os.path.abspath(args.native), work, keep)

    loader = unittest.TestLoader()
    if args.tests:
        loader.testNamePatterns = ["*%s*" % t if "*" not in t else t for t in args.tests]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for e in engines for c in ENGINES[e])
    try:
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        site_check.stop_server()
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
