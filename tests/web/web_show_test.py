#!/usr/bin/env python3
"""The browser version in headless Chromium, against the site of scripts/build_web.sh.

    tests/web/web_show_test.py --site build-web/site --native build/run/vornikel

- stills: ?frame=BEAT&size=WxH at one beat of every scene, each compared pixel by pixel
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
  while playing; a still keeps exactly its size and its pixels at any ratio, opens no
  AudioContext and ends without an uncaught exception;
- bad parameters: each shows its message in the page's panel.

Clicks and keys are real input events at the element's place (cdp.py).

Failures print the page's console and exceptions (cdp.py). --keep DIR keeps the stills and
the captures, and a difference picture of every still that fails.
"""

import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

# One beat inside every scene of the show: opening, tiles, saucer, particle tubes, shells,
# simulated particles, untextured tubes, finale.
STILL_BEATS = [10, 100, 135, 160, 200, 250, 290, 330, 380]
STILL_SIZE = (480, 270)

# Frames of the browser and of Linux differ by the C library's last bits (sin, cos, pow,
# exp) and by the rasterizers (ANGLE's SwiftShader against Mesa's llvmpipe), which land a
# few edge pixels and blended texels a step or two apart. Measured at 480x270 over
# STILL_BEATS: mean difference 0.03 to 0.36 per channel, at most 0.015 % of the pixels
# more than 48 apart (beat 160). The limits are about three and six times that.
STILL_TOLERANCE = {
    "mean": 1.0,          # mean absolute difference per channel, 0..255
    "far_share": 0.001,   # share of pixels with a channel more than FAR apart
    "far": 48,
}

BEATS_PER_SECOND = 2.3
BEAT_RATE_MARGIN = 0.05  # beats per second, over a 4-second window
BEAT_WINDOW_SECONDS = 4.0

ARGS = None  # the command line, for the test cases


# ---- the site and the native captures ---------------------------------------------------------

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    """A plain static server on a free port (what any static host gives)."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


WITH_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "with_display.sh")


def native_capture(beat, folder):
    """The Linux frame of `beat`: RGBA rows top-down."""
    os.makedirs(folder, exist_ok=True)
    # The first frame of a capture from `beat`, as the page asks: from `beat` to `beat`.
    command = [WITH_DISPLAY, ARGS.native, "--capture", folder, "--from", str(beat), "--to", str(beat),
               "--fps", "30", "--size", "%dx%d" % STILL_SIZE]
    result = subprocess.run(command, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError("native capture of beat %s failed (%d): %s" % (beat, result.returncode, result.stderr[-2000:]))
    frames = sorted(f for f in os.listdir(folder) if f.endswith(".png"))
    if not frames:
        raise AssertionError("native capture of beat %s wrote no frame" % beat)
    if len(frames) != 1:
        raise AssertionError("native capture of beat %s wrote %d frames, not one" % (beat, len(frames)))
    with open(os.path.join(folder, frames[0]), "rb") as f:
        return cdp.decode_png_rgba(f.read())


def compare(a, b):
    """Mean absolute difference per channel (RGB) and the share of pixels with a channel
    more than STILL_TOLERANCE['far'] apart."""
    total, far, pixels = 0, 0, len(a) // 4
    limit = STILL_TOLERANCE["far"]
    for i in range(0, len(a), 4):
        d0, d1, d2 = abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])
        total += d0 + d1 + d2
        if d0 > limit or d1 > limit or d2 > limit:
            far += 1
    return total / (3.0 * pixels), far / float(pixels)


def write_difference(path, width, a, b):
    """A PNG of |a - b| times 8, for looking at a failed still."""
    import struct
    import zlib
    rows = []
    for y in range(len(a) // (4 * width)):
        row = bytearray([0])
        for x in range(width):
            i = 4 * (y * width + x)
            row += bytes(min(255, 8 * abs(a[i + c] - b[i + c])) for c in range(3))
        rows.append(bytes(row))
    height = len(rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


# ---- the tests --------------------------------------------------------------------------------

class WebShowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = serve(ARGS.site)
        cls.base = "http://127.0.0.1:%d/" % cls.server.server_address[1]
        cls.browser = cdp.Browser(width=800, height=600)
        cls.work = ARGS.keep or tempfile.mkdtemp(prefix="vornikel-web-")

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.shutdown()
        if not ARGS.keep:
            shutil.rmtree(cls.work, ignore_errors=True)

    def open(self, query):
        self.browser.navigate(self.base + query)

    def state(self):
        return self.browser.evaluate("document.body.dataset.state")

    def wait_state(self, states, timeout):
        return self.browser.wait_for(
            "%s.indexOf(document.body.dataset.state) >= 0 && document.body.dataset.state" % json.dumps(states),
            timeout=timeout, interval=0.1)

    def panel_text(self):
        return self.browser.evaluate("document.getElementById('panel').hidden ? null : "
                                     "document.getElementById('panel').textContent")

    def test_stills_match_linux_frames(self):
        for beat in STILL_BEATS:
            with self.subTest(beat=beat):
                width, height, native = native_capture(beat, os.path.join(self.work, "native-%d" % beat))
                self.assertEqual((width, height), STILL_SIZE)
                self.open("?frame=%d&size=%dx%d" % (beat, width, height))
                state = self.wait_state(["still", "error"], timeout=120)
                self.assertEqual(state, "still", self.panel_text())
                size = self.browser.evaluate("[canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight]")
                self.assertEqual(size, [width, height, width, height])
                url = self.browser.evaluate("document.getElementById('canvas').toDataURL('image/png')")
                png = base64.b64decode(url.split(",", 1)[1])
                w, h, web = cdp.decode_png_rgba(png)
                self.assertEqual((w, h), (width, height))
                mean, far_share = compare(web, native)
                print("still at beat %3d: mean difference %.3f, %.4f%% of pixels more than %d apart"
                      % (beat, mean, 100 * far_share, STILL_TOLERANCE["far"]), flush=True)
                if ARGS.keep:
                    with open(os.path.join(self.work, "web-%d.png" % beat), "wb") as f:
                        f.write(png)
                ok = mean <= STILL_TOLERANCE["mean"] and far_share <= STILL_TOLERANCE["far_share"]
                if not ok and ARGS.keep:
                    write_difference(os.path.join(self.work, "diff-%d.png" % beat), width, web, native)
                self.assertTrue(ok, "beat %d: mean %.3f (limit %.1f), far share %.4f (limit %.3f)"
                                % (beat, mean, STILL_TOLERANCE["mean"], far_share, STILL_TOLERANCE["far_share"]))

    def sample_beats(self, seconds):
        """(page time in s, beat) pairs every 20 ms for `seconds`, taken in the page."""
        return self.browser.evaluate(
            "new Promise(function (done) { var out = [], end = performance.now() + %d;"
            " (function take() { out.push([performance.now() / 1000, vornikelBeat()]);"
            "   if (performance.now() < end) setTimeout(take, 20); else done(out); })(); })"
            % int(seconds * 1000), await_promise=True, timeout=seconds + 30)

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
                # The music plays from the click on, but the clock stands still until its
                # first block is heard (the output's latency): sample from then on.
                self.browser.wait_for("vornikelBeat() > 0.5", timeout=20)
                samples = self.sample_beats(BEAT_WINDOW_SECONDS)
                steps = [b[1] - a[1] for a, b in zip(samples, samples[1:])]
                self.assertGreaterEqual(min(steps), 0.0, "the beat went back")
                (t0, b0), (t1, b1) = samples[0], samples[-1]
                rate = (b1 - b0) / (t1 - t0)
                # How far the clock strays from the straight line through its ends, in ms.
                stray = max(abs(b - (b0 + rate * (t - t0))) for t, b in samples) / rate * 1000
                print("beat clock %s: %.3f beats/s over %.1f s from beat %.2f, largest step %.3f beats, "
                      "at most %.0f ms off a straight line"
                      % (query or ("with sound" if web_audio else "without Web Audio"), rate, t1 - t0, b0,
                         max(steps), stray), flush=True)
                self.assertAlmostEqual(rate, BEATS_PER_SECOND, delta=BEAT_RATE_MARGIN)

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
                # The show is over: Escape belongs to the browser again.
                self.assertIsNone(self.browser.evaluate("document.body.dataset.escapeLock || null"))

    def set_ratio(self, ratio):
        self.browser.send("Emulation.setDeviceMetricsOverride",
                          {"width": 800, "height": 600, "deviceScaleFactor": ratio, "mobile": False})

    def test_high_dpi_buffer_while_playing(self):
        self.set_ratio(2)
        try:
            self.start_show("?nosound")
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
        cases = [
            ("?start=abc", "bad start beat 'abc'"),
            # The program's whole reason, not its first line or a summary.
            ("?start=401", "bad start beat '401' (the show's beats run from 0 to 400)"),
            ("?start=100%0A--help", "holds a control character (U+000A)"),
            ("?fr%09ame=10", "holds a control character (U+0009)"),
            ("?frame=10&size=16384x16384", "larger than this browser's WebGL allows: at most"),
            ("?frame=10&size=16384x16384", "MAX_RENDERBUFFER_SIZE"),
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


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--site", required=True, help="the site folder (build-web/site)")
    parser.add_argument("--native", required=True, help="the Linux program (build/run/vornikel)")
    parser.add_argument("--keep", help="keep stills, captures and difference pictures here")
    parser.add_argument("tests", nargs="*", help="test names (unittest -k patterns)")
    ARGS = parser.parse_args()
    ARGS.site = os.path.abspath(ARGS.site)
    ARGS.native = os.path.abspath(ARGS.native)
    if ARGS.keep:
        ARGS.keep = os.path.abspath(ARGS.keep)
        os.makedirs(ARGS.keep, exist_ok=True)
    argv = [sys.argv[0], "-v"] + sum((["-k", t] for t in ARGS.tests), [])
    unittest.main(argv=argv)


if __name__ == "__main__":
    main()
