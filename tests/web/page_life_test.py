#!/usr/bin/env python3
"""The page as it lives on real machines, in headless Chromium, against the site of
scripts/build_web.sh:

    tests/web/page_life_test.py --site build-web/site [--keep DIR] [test names...]

- replays free what they used: ten replays in a row (with sound) leave the browser's
  memory (the proportional set size of all its processes) within REPLAY_MARGIN_MB of what
  it was after two; one run's program alone is over 150 MB;
- the sound comes back: after Back and Forward (the page restored from the back/forward
  cache) and after the page was frozen and resumed, the output plays on the context's clock
  again at 2.3 beats/s, and the page shows no "no sound" note;
- a frame only when the screen can show one: the frames the program presents and the
  frames the screen shows (DevTools' screencast) agree within FRAME_MARGIN;
- phones: in portrait and landscape (390x844 and 844x390 at devicePixelRatio 3, touch),
  the loading picture lies whole inside the window, Play lies under it inside the window
  with nothing covering it, a tap on Play starts the show, and the screen's wake lock is
  held while it plays, and held again after the page was hidden and shown; with --keep
  the screenshots are kept for looking at;
- where the Fullscreen API is missing, F says so instead of pretending; in a frame that
  does not allow full screen, F says why.

Clicks, taps and keys are real input events at the element's place (cdp.py).
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import site_check  # noqa: E402

ARGS = None

BEATS_PER_SECOND = 2.3
# One run's program holds over 150 MB (its wasm memory alone is 128 MB at the start): a
# run left alive per replay would be eight times this over the eight replays measured.
REPLAY_MARGIN_MB = 120
FRAME_MARGIN = 0.08


def process_tree(root):
    """The pids of `root` and all its descendants."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(name))
    pids, todo = [], [root]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(children.get(pid, []))
    return pids


def browser_memory_mb(browser):
    """The proportional set size of all the browser's processes, in MB (shared pages
    counted once over them)."""
    total = 0
    for pid in process_tree(browser._proc.pid):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


class PageLifeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        site_check.configure(ARGS.site, None, ARGS.keep, bool(ARGS.keep))  # writes only what --keep asks for

    @classmethod
    def tearDownClass(cls):
        site_check.stop_server()

    def state(self, browser):
        return browser.evaluate("document.body.dataset.state")

    def wait_state(self, browser, states, timeout):
        return browser.wait_for("%r.indexOf(document.body.dataset.state) >= 0 && document.body.dataset.state"
                                % (states,), timeout=timeout, interval=0.1)

    def panel(self, browser):
        return browser.evaluate("document.getElementById('panel').hidden ? null : "
                                "document.getElementById('panel').textContent")

    def play(self, browser, button="#play"):
        self.assertEqual(self.wait_state(browser, ["ready", "ended", "error"], 120),
                         "ready" if button == "#play" else "ended", self.panel(browser))
        browser.click_element(button)
        self.assertEqual(self.wait_state(browser, ["playing", "error"], 120), "playing", self.panel(browser))

    def sound_plays(self, browser, label):
        """The output plays on the context's clock, the beat at 2.3 beats/s, and no note."""
        browser.wait_for("vornikelAudioState() && vornikelAudioState().clock != 'silent' && "
                         "vornikelAudioState().contextState == 'running'", timeout=20)
        first = browser.evaluate("[performance.now(), vornikelBeat()]")
        time.sleep(3)
        last = browser.evaluate("[performance.now(), vornikelBeat()]")
        rate = (last[1] - first[1]) / ((last[0] - first[0]) / 1000.0)
        audio = browser.evaluate("vornikelAudioState()")
        print("%s: %.3f beats/s on the %s clock" % (label, rate, audio["clock"]), flush=True)
        self.assertIn(audio["clock"], ("timestamp", "currentTime"), browser.log())
        self.assertAlmostEqual(rate, BEATS_PER_SECOND, delta=0.1)
        self.assertEqual(browser.evaluate("document.getElementById('note').textContent"), "", browser.log())
        self.assertEqual(browser.evaluate("vornikelRefused"), [])

    # ---- the tests ------------------------------------------------------------------------

    def test_replays_free_their_memory(self):
        with cdp.Browser(800, 600) as browser:
            browser.navigate(site_check.site_url())
            self.play(browser)
            memory = []
            for replay in range(1, 11):
                browser.wait_for("vornikelBeat() > 1", timeout=30)
                browser.press_key("Escape")
                self.assertEqual(self.wait_state(browser, ["ended", "error"], 30), "ended", self.panel(browser))
                self.play(browser, "#replay")
                browser.send("HeapProfiler.collectGarbage")
                time.sleep(1)
                memory.append(browser_memory_mb(browser))
                print("after replay %2d: the browser holds %.0f MB" % (replay, memory[-1]), flush=True)
            self.assertEqual(browser.evaluate("vornikelRefused"), [])
            canvases = browser.evaluate("document.querySelectorAll('canvas').length")
        self.assertLessEqual(canvases, 2)
        self.assertLess(memory[-1] - memory[1], REPLAY_MARGIN_MB,
                        "the browser's memory grew from %.0f MB after two replays to %.0f MB after ten"
                        % (memory[1], memory[-1]))

    def test_sound_comes_back_after_back_and_forward(self):
        with cdp.Browser(800, 600) as browser:
            browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": (
                "window.restored = 0; addEventListener('pageshow', function (e) { if (e.persisted) restored++; });")})
            browser.navigate(site_check.site_url())
            self.play(browser)
            self.sound_plays(browser, "before Back")
            browser.navigate(site_check.site_url() + "README.txt")
            time.sleep(2)
            history = browser.send("Page.getNavigationHistory")
            browser.send("Page.navigateToHistoryEntry",
                         {"entryId": history["entries"][history["currentIndex"] - 1]["id"]})
            browser.wait_for("document.body && document.body.dataset.state", timeout=30)
            self.assertEqual(browser.evaluate("window.restored"), 1,
                             "the page was loaded again, not restored from the back/forward cache")
            self.assertEqual(self.state(browser), "playing")
            self.sound_plays(browser, "after Back and Forward")

    def test_sound_comes_back_after_a_frozen_page(self):
        with cdp.Browser(800, 600) as browser:
            browser.navigate(site_check.site_url())
            self.play(browser)
            self.sound_plays(browser, "before freezing")
            browser.send("Page.setWebLifecycleState", {"state": "frozen"})
            time.sleep(5)
            browser.send("Page.setWebLifecycleState", {"state": "active"})
            self.sound_plays(browser, "after 5 s frozen")

    def test_frames_presented_are_frames_on_screen(self):
        with cdp.Browser(640, 360) as browser:
            browser.navigate(site_check.site_url() + "?nosound&start=100")
            self.play(browser)
            browser.wait_for("vornikelBeat() > 101", timeout=30)
            frames = []

            def count(message):
                if message.get("method") == "Page.screencastFrame":
                    frames.append(message["params"]["sessionId"])
                    browser.post("Page.screencastFrameAck", {"sessionId": message["params"]["sessionId"]})
            browser.on_event = count
            browser.send("Page.startScreencast", {"format": "jpeg", "quality": 10, "everyNthFrame": 1})
            time.sleep(1)  # the screencast's first frames
            start = browser.evaluate("vornikelWork()[1]")
            counted = len(frames)
            time.sleep(8)
            presented = browser.evaluate("vornikelWork()[1]") - start
            shown = len(frames) - counted
            browser.send("Page.stopScreencast")
            browser.on_event = None
        print("in 8 s: %d frames presented, %d on screen" % (presented, shown), flush=True)
        self.assertGreater(shown, 8)
        self.assertLessEqual(abs(presented - shown), FRAME_MARGIN * max(presented, shown) + 1,
                             "%d frames presented, %d on screen" % (presented, shown))

    def check_layout(self, browser, label):
        """The loading picture whole inside the window, and Play under it, inside the window
        and on top."""
        rects = browser.evaluate(
            "(function(){ function r(id){ var b = document.getElementById(id).getBoundingClientRect();"
            " return [b.left, b.top, b.right, b.bottom]; }"
            " return {window: [0, 0, innerWidth, innerHeight], picture: r('loading'), play: r('play'),"
            " note: r('note')}; })()")
        if ARGS.keep:
            browser.screenshot(os.path.join(ARGS.keep, "layout-%s.png" % label))
        window, picture, play = rects["window"], rects["picture"], rects["play"]
        inside = lambda r: r[0] >= window[0] and r[1] >= window[1] and r[2] <= window[2] and r[3] <= window[3]
        print("%s: window %s, picture %s, Play %s" % (label, window, [round(v) for v in picture],
                                                      [round(v) for v in play]), flush=True)
        self.assertTrue(inside(picture), "%s: the loading picture is cropped: %s" % (label, rects))
        self.assertTrue(inside(play) and inside(rects["note"]), "%s: Play is outside the window: %s" % (label, rects))
        self.assertGreaterEqual(play[1], picture[3], "%s: Play covers the picture: %s" % (label, rects))
        self.assertGreater(picture[2] - picture[0], 0.45 * window[2], "%s: the picture is tiny: %s" % (label, rects))
        self.assertTrue(browser.element_on_top("#play"), "%s: something covers Play" % label)

    def tap(self, browser, selector):
        x, y = browser.element_center(selector)
        for kind in ("touchStart", "touchEnd"):
            browser.send("Input.dispatchTouchEvent",
                         {"type": kind, "touchPoints": [{"x": x, "y": y}] if kind == "touchStart" else []})

    def test_phone_portrait_and_landscape(self):
        for width, height in ((390, 844), (844, 390)):
            label = "portrait" if height > width else "landscape"
            with self.subTest(label), cdp.Browser(width, height) as browser:
                browser.send("Emulation.setDeviceMetricsOverride",
                             {"width": width, "height": height, "deviceScaleFactor": 3, "mobile": True})
                browser.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
                browser._send("Browser.setPermission", {"permission": {"name": "screen-wake-lock"},
                                                         "setting": "granted"}, session=False)
                browser.navigate(site_check.site_url() + "?nosound")
                self.assertEqual(self.wait_state(browser, ["ready", "error"], 120), "ready", self.panel(browser))
                self.check_layout(browser, label)
                self.tap(browser, "#play")
                self.assertEqual(self.wait_state(browser, ["playing", "error"], 120), "playing", self.panel(browser))
                self.assertEqual(browser.wait_for("document.body.dataset.wakeLock", timeout=10), "held")
                # Hidden (a tab in front) the browser lets go of the lock; shown, it is held again.
                tab = browser._send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
                browser.wait_for("document.hidden && !document.body.dataset.wakeLock", timeout=10)
                browser._send("Target.closeTarget", {"targetId": tab}, session=False)
                browser.wait_for("!document.hidden", timeout=10)
                self.assertEqual(browser.wait_for("document.body.dataset.wakeLock", timeout=10), "held")
                browser.press_key("Escape")
                self.assertEqual(self.wait_state(browser, ["ended", "error"], 30), "ended", self.panel(browser))
                self.assertIsNone(browser.evaluate("document.body.dataset.wakeLock || null"))
                if ARGS.keep:
                    browser.screenshot(os.path.join(ARGS.keep, "ended-%s.png" % label))
                self.assertTrue(browser.element_on_top("#replay"), "%s: something covers Play again" % label)

    def test_full_screen_says_why_it_cannot(self):
        # (case, script run before the page, the hint's words)
        cases = [
            ("no Fullscreen API", "delete Element.prototype.requestFullscreen; delete Element.prototype."
             "webkitRequestFullscreen;", "This browser has no full screen for pages"),
            ("a frame without allow=fullscreen", "Object.defineProperty(Document.prototype, 'fullscreenEnabled',"
             " {get: function () { return false; }});", "does not allow it (allow=\"fullscreen\")"),
        ]
        for name, before, words in cases:
            with self.subTest(name), cdp.Browser(800, 600) as browser:
                browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": before})
                browser.navigate(site_check.site_url() + "?nosound")
                self.play(browser)
                browser.press_key("f")
                hint = browser.wait_for("!document.getElementById('hint').hidden && "
                                        "document.getElementById('hint').textContent", timeout=10)
                self.assertIn(words, hint)
                self.assertFalse(browser.evaluate("!!document.fullscreenElement"))


def main():
    global ARGS
    parser = site_check.test_parser(__doc__)
    parser.add_argument("--keep", help="keep the layout screenshots here")
    ARGS = site_check.parse_test_args(parser)
    if ARGS.keep:
        ARGS.keep = os.path.abspath(ARGS.keep)
        os.makedirs(ARGS.keep, exist_ok=True)
    site_check.run_tests(ARGS)

if __name__ == "__main__":
    main()
