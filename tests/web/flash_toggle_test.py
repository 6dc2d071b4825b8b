#!/usr/bin/env python3
"""The page's flashing warning and reduced-flash toggle in headless Chromium, against the
site of scripts/build_web.sh.

    tests/web/flash_toggle_test.py --site build-web/site --native build/run/vornikel [test names...]

- the warning "This show contains flashing lights" stands one line above Play, beside the
  toggle;
- the toggle starts off, and a real click on it turns it on: at Play the program is told
  to reduce the flashes;
- with prefers-reduced-motion: reduce (DevTools Emulation.setEmulatedMedia) the toggle
  starts on, and a click turns it off: the program is told not to;
- ?reduceflashes puts --reduce-flashes among the program's options and starts the toggle
  on whatever the browser prefers; ?reduceflashes=0 starts it off; a bad value is named
  in the page's panel;
- the still of ?frame=206&reduceflashes (the striped tubes under their veil) is the Linux
  program's frame with --reduce-flashes, within the stills' tolerance, and far from the
  frame without it.

What the page hands the program is recorded where the program takes it: each instance's
callMain arguments and its _vornikelWebReduceFlashes calls.
"""

import base64
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import site_check  # noqa: E402
from site_check import serve  # noqa: E402

ARGS = None

# Wraps the program's factory as vornikel.js defines it, so that every instance records
# its options and the reduced-flash calls it receives.
RECORD_PROGRAM = """
(function () {
  window.mainArgs = []; window.flashCalls = [];
  let factory = null;
  Object.defineProperty(window, "createVornikel", { configurable: true,
    set(f) { factory = f; },
    get() {
      if (!factory) return undefined;
      return (settings) => factory(settings).then((instance) => {
        const callMain = instance.callMain, reduce = instance._vornikelWebReduceFlashes;
        instance.callMain = (args) => { mainArgs.push(args.slice()); return callMain.call(instance, args); };
        instance._vornikelWebReduceFlashes = (on) => { flashCalls.push(on); return reduce(on); };
        return instance;
      });
    } });
})();
"""


class FlashToggleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = serve(ARGS.site)
        cls.base = "http://127.0.0.1:%d/" % cls.server.server_address[1]

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()

    def open_page(self, browser, query="", reduced_motion=None):
        if reduced_motion is not None:
            browser.send("Emulation.setEmulatedMedia",
                         {"features": [{"name": "prefers-reduced-motion", "value": reduced_motion}]})
        browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": RECORD_PROGRAM})
        browser.navigate(self.base + query)
        browser.wait_for("document.body.dataset.state == 'ready'", timeout=180)

    def checked(self, browser):
        return browser.evaluate("document.getElementById('reduce-flashes').checked")

    def play_and_read(self, browser):
        """Clicks Play; returns (the program's options, its reduced-flash calls) once it plays."""
        browser.click_element("#play")
        state = browser.wait_for("['playing', 'error', 'ended'].indexOf(document.body.dataset.state) >= 0 && "
                                 "document.body.dataset.state", timeout=120)
        self.assertEqual(state, "playing", browser.log())
        return browser.evaluate("mainArgs"), browser.evaluate("flashCalls")

    def test_warning_stands_above_play_beside_the_toggle(self):
        with cdp.Browser(800, 600) as browser:
            self.open_page(browser)
            layout = browser.evaluate(
                "(function () { const box = (id) => document.getElementById(id).getBoundingClientRect();"
                " const w = box('flashing'), p = box('play'), t = box('reduce-flashes');"
                " return {text: document.getElementById('flashing').innerText, warningBottom: w.bottom,"
                "  playTop: p.top, toggleTop: t.top, toggleBottom: t.bottom, warningTop: w.top,"
                "  onTop: document.elementFromPoint((t.left + t.right) / 2, (t.top + t.bottom) / 2).id}; })()")
            self.assertIn("This show contains flashing lights", layout["text"])
            self.assertIn("Reduce flashing", layout["text"])
            self.assertLessEqual(layout["warningBottom"], layout["playTop"], layout)
            self.assertGreaterEqual(layout["toggleTop"], layout["warningTop"], layout)  # on the warning's line
            self.assertLessEqual(layout["toggleBottom"], layout["warningBottom"], layout)
            self.assertEqual(layout["onTop"], "reduce-flashes", "the toggle is covered")

    def test_toggle_turned_on_by_a_click_reaches_the_program(self):
        with cdp.Browser(800, 600) as browser:
            self.open_page(browser, reduced_motion="no-preference")
            self.assertFalse(self.checked(browser))
            browser.click_element("#reduce-flashes")
            self.assertTrue(self.checked(browser))
            args, calls = self.play_and_read(browser)
            self.assertEqual(calls, [1], browser.log())
            self.assertNotIn("--reduce-flashes", args[0])

    def test_reduced_motion_starts_it_on_and_a_click_turns_it_off(self):
        with cdp.Browser(800, 600) as browser:
            self.open_page(browser, reduced_motion="reduce")
            self.assertTrue(self.checked(browser))
            browser.click_element("#reduce-flashes")
            self.assertFalse(self.checked(browser))
            _, calls = self.play_and_read(browser)
            self.assertEqual(calls, [0], browser.log())

    def test_parameter_sets_the_option_and_the_toggle(self):
        cases = [("?reduceflashes", "no-preference", True), ("?reduceflashes=1", "no-preference", True),
                 ("?reduceflashes=0", "reduce", False)]
        for query, motion, on in cases:
            with self.subTest(query=query), cdp.Browser(800, 600) as browser:
                self.open_page(browser, query, reduced_motion=motion)
                self.assertEqual(self.checked(browser), on)
                args, calls = self.play_and_read(browser)
                self.assertEqual("--reduce-flashes" in args[0], on, args)
                self.assertEqual(calls, [1 if on else 0])

    def test_bad_value_is_named_in_the_panel(self):
        with cdp.Browser(800, 600) as browser:
            browser.navigate(self.base + "?reduceflashes=yes")
            browser.wait_for("document.body.dataset.state == 'error'", timeout=60)
            message = browser.evaluate("document.getElementById('panel').innerText")
            self.assertIn("?reduceflashes=yes", message)

    def test_reduced_still_is_the_linux_reduced_frame(self):
        beat, size = 206, (320, 180)
        native = {}
        folder = tempfile.mkdtemp(prefix="vornikel-reduced-")
        try:
            for name, extra in (("reduced", ["--reduce-flashes"]), ("show", [])):
                out = os.path.join(folder, name)
                result = subprocess.run([site_check.WITH_DISPLAY, ARGS.native] + extra +
                                        ["--capture", out, "--from", str(beat), "--to", str(beat), "--fps", "30",
                                         "--size", "%dx%d" % size], capture_output=True, text=True, timeout=300)
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                with open(os.path.join(out, "00000.png"), "rb") as f:
                    native[name] = cdp.decode_png_rgba(f.read())[2]
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        with cdp.Browser(800, 600) as browser:
            browser.navigate(self.base + "?frame=%d&size=%dx%d&reduceflashes" % ((beat,) + size))
            browser.wait_for("document.body.dataset.state == 'still'", timeout=180)
            url = browser.evaluate("document.getElementById('canvas').toDataURL('image/png')")
            width, height, web = cdp.decode_png_rgba(base64.b64decode(url.split(",", 1)[1]))
        self.assertEqual((width, height), size)
        mean, far = site_check.compare(web, native["reduced"])
        print(site_check.describe_difference("chromium, reduced flashes,", beat, mean, far), flush=True)
        self.assertTrue(site_check.within_tolerance(mean, far))
        mean_show, _ = site_check.compare(web, native["show"])
        self.assertGreater(mean_show, 10 * max(mean, site_check.STILL_TOLERANCE["mean"]))


def main():
    global ARGS
    ARGS = site_check.parse_test_args(site_check.test_parser(__doc__, native=True))
    site_check.run_tests(ARGS)

if __name__ == "__main__":
    main()
