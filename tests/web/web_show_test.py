#!/usr/bin/env python3
"""The browser version in Chromium, Firefox and WebKitGTK, against the site of scripts/build_web.sh.

    tests/web/web_show_test.py --site build-web/site --native build/run/vornikel [--engines chromium,firefox,webkit]

One static server and one set of Linux captures serve every engine; each engine's browser is
started once for its tests. In headless Chromium (cdp.py):
- stills: ?frame=BEAT&size=WxH at the still of every part of the show (the Linux program's
  --list-scenes), each compared pixel by pixel
  with the Linux capture of the same beat (--capture --from B --to B --fps 30, run under
  Xvfb) within STILL_TOLERANCE;
- the show: Play starts the music (and, with ?nosound, the silent clock), the beat clock
  advances at 2.3 beats per second within BEAT_RATE_MARGIN and never goes back, the
  canvas follows the browser window's size, and Escape ends the show with a replay button;
- the replay: after Escape or the show's end, "Play again" lies on top (the last frame
  dimmed behind it), has the focus, and replays by a mouse click at its place or by Enter;
- keys: F toggles full screen, Ctrl+F and Shift+F do not; Escape in full screen ends the
  show at once where the page holds the key, else the page says a second one ends it;
- high DPI: at devicePixelRatio 2 the drawing buffer has twice the canvas's CSS size
  while playing with ?scale=1; a still keeps exactly its size and its pixels at any ratio, opens no
  AudioContext and ends without an uncaught exception;
- bad parameters: each shows its message in the page's panel.
In Firefox and WebKitGTK, each in a window on a virtual display of its own (firefox.py,
webkit.py): a still, Play and the beat clock with and without sound, and Escape
(engine_show_test.py).

Clicks and keys are real input events at the element's place (cdp.py).

Failures print the page's console and exceptions (cdp.py). --keep DIR keeps the stills and
the captures, and a difference picture of every still that fails.
"""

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
from show_parts import show_parts  # noqa: E402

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
        # The still of every part of the show, as the Linux program lists them.
        for beat in [part["still"] for part in show_parts(site_check.SETTINGS.native)]:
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
                if note:
                    # The viewer reads it over the show, not only under it afterwards.
                    self.assertTrue(self.browser.evaluate("!document.getElementById('hint').hidden"),
                                    "the note is not shown over the show")
                    self.assertEqual(self.browser.evaluate("document.getElementById('hint').textContent"), note)
                # The output: on the sound's clock with Web Audio, on the silent page clock
                # without it, none with ?nosound (the program's own silent clock).
                clock = self.browser.evaluate("vornikelAudioState() && vornikelAudioState().clock")
                if query:
                    self.assertIsNone(clock)
                elif web_audio:
                    self.assertIn(clock, ("timestamp", "currentTime"))
                else:
                    self.assertEqual(clock, "silent")
                self.check_beat_clock(query or ("with sound" if web_audio else "without Web Audio"))

                # The canvas follows the browser window, its drawing buffer in proportion (the
                # adaptive resolution may take it below the window's pixels), and the program
                # keeps drawing.
                self.browser.send("Emulation.setDeviceMetricsOverride",
                                  {"width": 640, "height": 400, "deviceScaleFactor": 1, "mobile": False})
                try:
                    self.browser.wait_for("canvas.clientWidth == 640 && canvas.clientHeight == 400 && "
                                          "canvas.width <= 640 && Math.abs(canvas.width / canvas.height - 1.6) < 0.01",
                                          timeout=20)
                finally:
                    self.browser.send("Emulation.clearDeviceMetricsOverride")

                self.browser.press_key("Escape")
                self.assertEqual(self.wait_state(["ended", "error"], timeout=20), "ended", self.panel_text())
                self.assertTrue(self.browser.evaluate("!document.getElementById('replay').hidden"))

    def start_show(self, query):
        self.open(query)
        self.assertEqual(self.wait_state(["ready", "error"], timeout=60), "ready", self.panel_text())
        self.browser.click_element("#play")
        self.assertEqual(self.wait_state(["playing", "error"], timeout=120), "playing", self.panel_text())

    # Every change of the page's state, start-up progress and Play button, as the viewer
    # sees them: [page time in ms, state, startup progress, Play disabled, progress text].
    RECORD_PAGE = """
      window.pageRecord = [];
      new MutationObserver(function () {
        var b = document.body, play = document.getElementById('play'), text = document.getElementById('progress-text');
        if (!b || !play) return;
        var entry = [performance.now(), b.dataset.state, b.dataset.startupProgress || null, play.disabled,
                     text ? text.textContent : null];
        var last = pageRecord[pageRecord.length - 1];
        if (!last || entry.slice(1).join() != last.slice(1).join()) pageRecord.push(entry);
      }).observe(document, {attributes: true, childList: true, subtree: true, characterData: true});
    """

    def test_start_up_runs_before_the_click(self):
        # The program's start-up (pictures, textures, scenes, warm-up) runs while the page
        # shows the loading picture and its progress; Play is offered only when it is done,
        # and the click only starts the sound and the fade.
        record = self.browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": self.RECORD_PAGE})["identifier"]
        try:
            self.open("")
            self.assertEqual(self.wait_state(["ready", "error"], timeout=60), "ready", self.panel_text())
        finally:
            self.browser.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": record})
        before = self.browser.evaluate("pageRecord")
        progress = [float(e[2]) for e in before if e[2] is not None]
        self.assertTrue(any(0 < p < 1 for p in progress), "no start-up progress shown: %s" % progress)
        self.assertEqual(progress, sorted(progress), "the progress went back")
        self.assertTrue(any(e[4] and e[4].startswith("Preparing the show") for e in before),
                        "the progress text never told the start-up")
        for entry in before:
            if entry[1] == "loading":
                self.assertTrue(entry[3], "Play offered during start-up at %s" % entry)
        first_ready = next(e for e in before if e[1] == "ready")
        self.assertEqual(first_ready[2], "1.00", "Play offered before start-up was done")
        self.assertFalse(self.browser.evaluate("document.getElementById('play').disabled"))

        self.browser.evaluate("pageRecord.length = 0")
        self.browser.click_element("#play")
        self.assertEqual(self.wait_state(["playing", "error"], timeout=60), "playing", self.panel_text())
        self.browser.wait_for("vornikelTimings.firstShowFrame", timeout=30)
        t = self.browser.evaluate("vornikelTimings")
        after = self.browser.evaluate("pageRecord")
        self.assertFalse([e for e in after if e[2] not in (None, "1.00")],
                         "start-up work after the click: %s" % after)
        # The loading picture fades for a second before the show: the time is measured and
        # reported (a hang guard only; speed is measured by tests/web/measure_web.py).
        to_show = t["firstShowFrame"] - t["click"]
        print("click to the show's first frame: %.0f ms (Play offered %.0f ms after navigation)"
              % (to_show, t["startable"]), flush=True)
        self.assertGreater(to_show, 900, "the show began without the loading picture's fade")
        self.assertLess(to_show, 20000)
        self.browser.press_key("Escape")
        self.assertEqual(self.wait_state(["ended", "error"], timeout=20), "ended", self.panel_text())

    def test_replay_by_mouse_and_by_keyboard(self):
        # (parameters, how the show ends, how the viewer replays)
        cases = [("?nosound", "Escape", "mouse"), ("?nosound", "Escape", "keyboard"),
                 ("?nosound&start=399", "its end", "mouse")]
        for query, end, replay in cases:
            with self.subTest(query=query, end=end, replay=replay):
                self.start_show(query)
                if end == "Escape":
                    self.browser.press_key("Escape")
                self.assertEqual(self.wait_state(["ended", "error"], timeout=30), "ended", self.panel_text())
                self.assertTrue(self.browser.element_on_top("#replay"), "Play again is covered")
                self.assertEqual(self.browser.evaluate("document.activeElement.id"), "replay")
                opacity = self.browser.evaluate(
                    "Array.from(document.querySelectorAll('canvas')).filter(c => !c.hidden)"
                    ".map(c => Number(getComputedStyle(c).opacity))")
                self.assertEqual(len(opacity), 1, "one last frame stays behind the button")
                self.assertLess(opacity[0], 1.0, "the last frame is not dimmed")
                # The mouse shows again over it.
                self.assertEqual(self.browser.evaluate(
                    "(function(){ var r = document.getElementById('replay').getBoundingClientRect();"
                    " return getComputedStyle(document.elementFromPoint(r.left + r.width / 2, r.top - 20)).cursor; })()"),
                    "auto")
                self.assertEqual(self.browser.evaluate("vornikelRefused"), [])
                if replay == "mouse":
                    self.browser.click_element("#replay")
                else:
                    self.browser.press_key("Enter")
                self.assertEqual(self.wait_state(["playing", "error"], timeout=120), "playing", self.panel_text())
                self.browser.wait_for("vornikelBeat() > %f" % (0.5 if "start" not in query else 399.2), timeout=20)
                self.assertLessEqual(self.browser.evaluate("document.querySelectorAll('canvas').length"), 2)

    def bright_box(self):
        """The box (left, top, right, bottom, in CSS pixels) around the pixels brighter than
        a quarter of the brightest (so that a picture fading out keeps its box), from a
        quarter-scale screenshot; None for a black screen."""
        shot = self.browser.send("Page.captureScreenshot", {"format": "png", "clip": {
            "x": 0, "y": 0, "width": 800, "height": 600, "scale": 0.25}})
        width, height, pixels = cdp.decode_png_rgba(base64.b64decode(shot["data"]))
        level = [max(pixels[i], pixels[i + 1], pixels[i + 2]) for i in range(0, len(pixels), 4)]
        if max(level) < 32:
            return None
        threshold = max(level) // 4
        xs, ys = [], []
        for y in range(height):
            for x in range(width):
                if level[y * width + x] > threshold:
                    xs.append(x)
                    ys.append(y)
        return (4 * min(xs), 4 * min(ys), 4 * max(xs) + 4, 4 * max(ys) + 4) if xs else None

    # In the page, at each frame after the click: the box (in CSS pixels) around the bright
    # pixels of the program's canvas, as bright_box measures it, for the first picture drawn
    # after the canvas was black (the program clears it before it draws its loading
    # picture); null if the show plays first. The program blocks while it loads, so only
    # frames it has presented are read.
    # The bright box of the program's canvas (screen pixels, at a quarter scale), or null
    # when it is dark. The program draws its loading picture before the click, into its
    # canvas that the page still hides; after the click that canvas shows the same picture
    # fading out.
    CANVAS_BOX = """(function () {
      var c = document.getElementById('canvas');
      if (!c) return null;
      var scratch = document.createElement('canvas'); scratch.width = 200; scratch.height = 150;
      var g = scratch.getContext('2d', {willReadFrequently: true});
      g.drawImage(c, 0, 0, 200, 150);
      var d = g.getImageData(0, 0, 200, 150).data, level = [], top = 0;
      for (var i = 0; i < d.length; i += 4) { level.push(Math.max(d[i], d[i + 1], d[i + 2])); top = Math.max(top, level[level.length - 1]); }
      if (top < 32) return null;
      var l = 200, t = 150, r = -1, b = -1;
      for (var y = 0; y < 150; y++) for (var x = 0; x < 200; x++) if (level[y * 200 + x] > Math.floor(top / 4)) {
        l = Math.min(l, x); t = Math.min(t, y); r = Math.max(r, x); b = Math.max(b, y); }
      return [4 * l, 4 * t, 4 * r + 4, 4 * b + 4];
    })()"""

    # The box of the first frame the page shows of the program's canvas after the click.
    SHOWN_PICTURE_BOX = """new Promise(function (done) {
      (function frame() {
        if (document.body.dataset.state != 'starting') return done(null);
        var c = document.getElementById('canvas');
        if (c && !c.hidden) return done(%s);
        requestAnimationFrame(frame);
      })();
    })"""

    def test_loading_picture_keeps_its_size_at_the_click(self):
        # The page's picture before the click, and the program's on its canvas: drawn while
        # the page waits, and shown from the click on.
        self.open("?nosound")
        self.assertEqual(self.wait_state(["ready", "error"], timeout=60), "ready", self.panel_text())
        self.browser.evaluate("document.getElementById('controls').style.visibility = 'hidden'")
        page = self.bright_box()
        self.browser.evaluate("document.getElementById('controls').style.visibility = ''")
        waiting = self.browser.evaluate(self.CANVAS_BOX)
        self.browser.click_element("#play")
        shown = self.browser.evaluate(self.SHOWN_PICTURE_BOX % self.CANVAS_BOX, await_promise=True, timeout=120)
        self.assertIsNotNone(page)
        self.assertIsNotNone(waiting, "the program's loading picture was not drawn before the click")
        self.assertIsNotNone(shown, "the program's loading picture was not shown after the click")
        print("loading picture: page %s, program before the click %s, after %s" % (list(page), waiting, shown),
              flush=True)
        # A few screenshot pixels apart (filtering, the quarter scale); sized by the
        # shorter side, the page's picture would be a quarter smaller (over 60 pixels a side).
        for program in (waiting, shown):
            for a, b in zip(page, program):
                self.assertLessEqual(abs(a - b), 12, "page %s, program %s" % (page, program))

    def test_f_toggles_full_screen_only_without_modifiers(self):
        self.start_show("?nosound")
        # Each press, then whether the page is in full screen once the browser has had time
        # to switch: a full-screen change, or else three frames (the browser switches at its
        # next frame; the plain F shows that this is time enough).
        settled = ("new Promise(function (done) { var frames = 0;"
                   " var finish = function () { done(!!document.fullscreenElement); };"
                   " document.addEventListener('fullscreenchange', finish, {once: true});"
                   " (function frame() { if (++frames > 3) finish(); else requestAnimationFrame(frame); })(); })")
        for key, modifiers, toggles in [("f", ("Ctrl",), False), ("F", ("Shift",), False), ("f", (), True)]:
            with self.subTest(keys="+".join(modifiers + (key,))):
                self.browser.press_key(key, modifiers=modifiers)
                self.assertEqual(self.browser.evaluate(settled, await_promise=True, timeout=60), toggles)
        self.browser.press_key("f")
        self.browser.wait_for("!document.fullscreenElement", timeout=10)
        self.assertTrue(self.browser.evaluate("document.getElementById('hint').hidden"),
                        "leaving full screen by F is no reason for a hint")

        self.browser.press_key("Escape")
        self.assertEqual(self.wait_state(["ended", "error"], timeout=20), "ended", self.panel_text())

    def test_escape_in_full_screen(self):
        # Escape in full screen: one press ends the show where the page holds the key
        # (Keyboard Lock, which Chromium offers); without it the browser takes the first
        # press to leave full screen, and the page says what the second one does.
        for keyboard_lock in (True, False):
            with self.subTest(keyboard_lock=keyboard_lock):
                hide = None
                if not keyboard_lock:
                    hide = self.browser.send("Page.addScriptToEvaluateOnNewDocument", {
                        "source": "delete Navigator.prototype.keyboard;"})["identifier"]
                try:
                    self.start_show("?nosound")
                finally:
                    if hide:
                        self.browser.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": hide})
                self.browser.press_key("f")
                self.browser.wait_for("!!document.fullscreenElement", timeout=10)
                lock = self.browser.wait_for("document.body.dataset.escapeLock", timeout=10)
                self.assertEqual(lock, "held" if keyboard_lock else "none")
                if not keyboard_lock:
                    # What the browser's own Escape does: full screen ends without the page asking.
                    self.browser.evaluate("document.exitFullscreen()", await_promise=True)
                    hint = self.browser.wait_for("!document.getElementById('hint').hidden && "
                                                 "document.getElementById('hint').textContent", timeout=20)
                    self.assertIn("Press Escape again to end the show", hint)
                    self.assertEqual(self.state(), "playing")
                self.browser.press_key("Escape")
                self.assertEqual(self.wait_state(["ended", "error"], timeout=20), "ended", self.panel_text())
                # The show is over: Escape belongs to the browser again, and the one Escape
                # that ended it in full screen left full screen too.
                self.assertIsNone(self.browser.evaluate("document.body.dataset.escapeLock || null"))
                self.browser.wait_for("!document.fullscreenElement", timeout=10)

    def set_ratio(self, ratio):
        self.browser.send("Emulation.setDeviceMetricsOverride",
                          {"width": 800, "height": 600, "deviceScaleFactor": ratio, "mobile": False})

    def test_high_dpi_buffer_while_playing(self):
        # The device's pixels, with the adaptive resolution off (it starts lower, and would
        # step down on this slow renderer).
        self.set_ratio(2)
        try:
            self.start_show("?nosound&scale=1")
            size = self.browser.wait_for(
                "canvas.width == 2 * canvas.clientWidth && canvas.height == 2 * canvas.clientHeight && "
                "[canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight]", timeout=20)
            self.assertEqual(size, [1600, 1200, 800, 600])
            self.browser.wait_for("vornikelBeat() > 0.5", timeout=20)
            self.browser.press_key("Escape")
            self.assertEqual(self.wait_state(["ended", "error"], timeout=20), "ended", self.panel_text())
        finally:
            self.set_ratio(1)

    def test_still_keeps_its_size_and_pixels_at_any_ratio(self):
        width, height = 320, 180
        count = self.browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": (
            "window.audioContextsMade = 0; (function () { var A = window.AudioContext;"
            " window.AudioContext = function (o) { window.audioContextsMade++; return new A(o); }; })();")})
        pictures = {}
        try:
            for ratio in (1, 2):
                with self.subTest(ratio=ratio):
                    self.set_ratio(ratio)
                    exceptions = len(self.browser.exceptions)
                    self.open("?frame=250&size=%dx%d" % (width, height))
                    self.assertEqual(self.wait_state(["still", "error"], timeout=120), "still", self.panel_text())
                    size = self.browser.evaluate("[canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight]")
                    self.assertEqual(size, [width, height, width, height])
                    self.assertEqual(self.browser.evaluate("window.audioContextsMade"), 0, "a still opened sound")
                    self.browser.wait_for("true")  # a turn for anything thrown after the still
                    self.assertEqual(self.browser.exceptions[exceptions:], [])
                    url = self.browser.evaluate("document.getElementById('canvas').toDataURL('image/png')")
                    pictures[ratio] = cdp.decode_png_rgba(base64.b64decode(url.split(",", 1)[1]))
        finally:
            self.set_ratio(1)
            self.browser.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": count["identifier"]})
        self.assertEqual(pictures[1][:2], (width, height))
        self.assertTrue(pictures[1][2] == pictures[2][2], "the still at ratio 2 differs from ratio 1")

    def test_bad_parameters_show_their_message(self):
        # (parameters, words the panel holds, words it must not hold)
        cases = [
            ("?start=abc", "bad ?start beat 'abc'", None),
            # The program's whole reason, not its first line or a summary.
            ("?start=401", "bad ?start beat '401' (the show's beats run from 0 to 400)", None),
            # The parameter the viewer wrote, not the program's option it becomes.
            ("?frame=abc", "bad ?frame beat 'abc'", "--from"),
            ("?start=100&start=200", "?start is given twice", None),
            ("?start=100%0A--help", "holds a control character (U+000A)", None),
            ("?fr%09ame=10", "holds a control character (U+0009)", None),
            ("?frame=10&size=16384x16384", "larger than this browser's WebGL allows: at most", None),
            ("?frame=10&size=16384x16384", "MAX_RENDERBUFFER_SIZE", None),
            ("?frame=10&size=8x8", "bad ?size (expected WxH) '8x8'", "capture size"),
            ("?frame=", "?frame needs a beat", None),
            ("?size=640x360", "?size goes with ?frame", None),
            ("?speed=2", "unknown parameter 'speed'", None),
            ("?nosound=yes", "?nosound takes no value", None),
        ]
        for query, message, not_said in cases:
            with self.subTest(query=query):
                self.open(query)
                self.assertEqual(self.wait_state(["error", "ready", "still", "playing"], timeout=60), "error")
                text = self.panel_text()
                self.assertIsNotNone(text, "no panel for " + query)
                self.assertIn("Bad parameter", text)
                self.assertIn(message, text)
                if not_said:
                    self.assertNotIn(not_said, text)
                self.assertEqual(text.count("Bad parameter"), 1)


ENGINES = {"chromium": [WebShowTest],
           "firefox": [engine_show_test.FirefoxShowTest],
           "webkit": [engine_show_test.WebKitShowTest]}


def main():
    parser = site_check.test_parser(__doc__, native=True, engines=ENGINES)
    parser.add_argument("--keep", help="keep stills, captures and difference pictures here")
    args = site_check.parse_test_args(parser, engines=ENGINES)
    keep = bool(args.keep)
    work = os.path.abspath(args.keep) if keep else tempfile.mkdtemp(prefix="vornikel-web-")
    os.makedirs(work, exist_ok=True)
    site_check.configure(args.site, args.native, work, keep)
    try:
        site_check.run_engine_tests(args, ENGINES)
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
