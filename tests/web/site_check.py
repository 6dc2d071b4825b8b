"""What the page tests of every browser engine share: the one static server of the site, the
Linux captures the stills are compared with (each beat captured once per run), the
comparison and its tolerance, the beat clock's expected rate and its measurement in the page.

The run's settings (the site folder, the Linux program, the folder for kept pictures) are
set once by the test command's main through configure().
"""

import argparse
import functools
import json
import os
import socketserver
import subprocess
import sys
import threading
import unittest

import cdp
from page_driver import QuietHandler

# Frames of the browser and of Linux differ by the C library's last bits (sin, cos, pow,
# exp) and by the rasterizers (ANGLE's SwiftShader against Mesa's llvmpipe), which land a
# few edge pixels and blended texels a step or two apart. Measured at 480x270 over one beat
# of every scene in Chromium: mean difference 0.03 to 0.36 per channel, at most 0.015 % of
# the pixels more than 48 apart (beat 160). The limits are about three and six times that.
# Firefox and WebKit draw with Mesa like the Linux program and stay well inside them.
STILL_TOLERANCE = {
    "mean": 1.0,          # mean absolute difference per channel, 0..255
    "far_share": 0.001,   # share of pixels with a channel more than FAR apart
    "far": 48,
}
STILL_SIZE = (480, 270)

BEATS_PER_SECOND = 2.3
BEAT_RATE_MARGIN = 0.05  # beats per second, over a 4-second window
BEAT_WINDOW_SECONDS = 4.0

WITH_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "with_display.sh")


class Settings:
    site = None     # the site folder
    native = None   # the Linux program
    work = None     # folder for captures (and kept pictures)
    keep = False    # keep stills, captures and difference pictures of failing stills


SETTINGS = Settings()


def configure(site, native, work, keep):
    SETTINGS.site, SETTINGS.native, SETTINGS.work, SETTINGS.keep = site, native, work, keep


# ---- the site -----------------------------------------------------------------------------------

def serve(folder):
    """A plain static server on a free port (what any static host gives)."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


_server = None
_server_lock = threading.Lock()


def site_url():
    """The URL of the site, served by one server for the whole run (started on first use)."""
    global _server
    with _server_lock:
        if _server is None:
            _server = serve(SETTINGS.site)
        return "http://127.0.0.1:%d/" % _server.server_address[1]


def stop_server():
    global _server
    with _server_lock:
        if _server is not None:
            _server.shutdown()
            _server.server_close()
            _server = None


# ---- Linux captures -----------------------------------------------------------------------------

_captures = {}


def native_capture(beat, size=STILL_SIZE):
    """The Linux frame of `beat` at `size`: (width, height, RGBA rows top-down). Each beat
    and size is captured once per run, whichever engine's test asks first."""
    key = (beat, tuple(size))
    if key not in _captures:
        _captures[key] = _capture(beat, size, os.path.join(SETTINGS.work, "native-%d-%dx%d" % (beat, size[0], size[1])))
    return _captures[key]


def _capture(beat, size, folder):
    os.makedirs(folder, exist_ok=True)
    # The first frame of a capture from `beat`, as the page asks: from `beat` to `beat`.
    command = [WITH_DISPLAY, SETTINGS.native, "--capture", folder, "--from", str(beat), "--to", str(beat),
               "--fps", "30", "--size", "%dx%d" % tuple(size)]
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


# ---- comparing stills ---------------------------------------------------------------------------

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


def within_tolerance(mean, far_share):
    return mean <= STILL_TOLERANCE["mean"] and far_share <= STILL_TOLERANCE["far_share"]


def describe_difference(engine, beat, mean, far_share):
    return ("%s still at beat %3d: mean difference %.3f (limit %.1f), %.4f%% of pixels more than %d apart "
            "(limit %.1f%%)" % (engine, beat, mean, STILL_TOLERANCE["mean"], 100 * far_share, STILL_TOLERANCE["far"],
                                100 * STILL_TOLERANCE["far_share"]))


def keep_still(engine, beat, width, png, web, native, ok):
    """With --keep: the browser's still, and a difference picture when it failed."""
    if not SETTINGS.keep:
        return
    with open(os.path.join(SETTINGS.work, "%s-%d.png" % (engine, beat)), "wb") as f:
        f.write(png)
    if not ok:
        write_difference(os.path.join(SETTINGS.work, "%s-diff-%d.png" % (engine, beat)), width, web, native)


def write_difference(path, width, a, b):
    """A PNG of |a - b| times 8, for looking at a failed still."""
    rows = []
    for y in range(len(a) // (4 * width)):
        row = bytearray([0])
        for x in range(width):
            i = 4 * (y * width + x)
            row += bytes(min(255, 8 * abs(a[i + c] - b[i + c])) for c in range(3))
        rows.append(bytes(row))
    write_png_rgb(path, width, len(rows), rows)


def write_png_rgb(path, width, height, rows):
    """An 8-bit RGB PNG from rows that each start with their filter byte."""
    import struct
    import zlib

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def crop_rgba(width, pixels, left, top, crop_width, crop_height):
    """The rectangle (left, top, crop_width x crop_height) of an RGBA picture `width` wide."""
    out = bytearray()
    for y in range(top, top + crop_height):
        start = 4 * (y * width + left)
        out += pixels[start:start + 4 * crop_width]
    return bytes(out)


# ---- the beat clock -----------------------------------------------------------------------------

def sample_beats(browser, seconds):
    """(page time in s, beat) pairs every 20 ms for `seconds`, taken in the page."""
    return browser.evaluate(
        "new Promise(function (done) { var out = [], end = performance.now() + %d;"
        " (function take() { out.push([performance.now() / 1000, vornikelBeat()]);"
        "   if (performance.now() < end) setTimeout(take, 20); else done(out); })(); })"
        % int(seconds * 1000), await_promise=True, timeout=seconds + 30)


def beat_rate(samples):
    """(rate in beats/s, smallest step, largest step, most ms off the straight line) of
    sample_beats()'s pairs."""
    steps = [b[1] - a[1] for a, b in zip(samples, samples[1:])]
    (t0, b0), (t1, b1) = samples[0], samples[-1]
    rate = (b1 - b0) / (t1 - t0)
    stray = max(abs(b - (b0 + rate * (t - t0))) for t, b in samples) / rate * 1000 if rate > 0 else float("inf")
    return rate, min(steps), max(steps), stray


# ---- the checks every engine's tests make --------------------------------------------------------

class ShowTestCase(unittest.TestCase):
    """Test cases on one browser (cls.browser, a cdp.Browser or a page_driver.PageDriver),
    with the checks each engine's tests share. Subclasses name their engine in `engine`."""

    engine = "browser"
    browser = None

    def open(self, query):
        self.browser.navigate(site_url() + query)

    def state(self):
        return self.browser.evaluate("document.body.dataset.state")

    def wait_state(self, states, timeout):
        return self.browser.wait_for(
            "%s.indexOf(document.body.dataset.state) >= 0 && document.body.dataset.state" % json.dumps(states),
            timeout=timeout, interval=0.1)

    def panel_text(self):
        return self.browser.evaluate("document.getElementById('panel').hidden ? null : "
                                     "document.getElementById('panel').textContent")

    def still_pixels(self, width, height):
        """The still on the canvas, width x height: (a PNG to keep, RGBA rows top-down)."""
        raise NotImplementedError

    def check_still(self, beat):
        """?frame=BEAT&size=480x270 against the Linux capture of the beat. Returns the
        (mean, far share) difference."""
        width, height, native = native_capture(beat)
        self.assertEqual((width, height), STILL_SIZE)
        self.open("?frame=%d&size=%dx%d" % (beat, width, height))
        state = self.wait_state(["still", "error"], timeout=120)
        self.assertEqual(state, "still", self.panel_text())
        size = self.browser.evaluate("[canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight]")
        self.assertEqual(size, [width, height, width, height])
        png, web = self.still_pixels(width, height)
        self.assertEqual(len(web), 4 * width * height)
        mean, far_share = compare(web, native)
        ok = within_tolerance(mean, far_share)
        print(describe_difference(self.engine, beat, mean, far_share), flush=True)
        keep_still(self.engine, beat, width, png, web, native, ok)
        self.assertTrue(ok, describe_difference(self.engine, beat, mean, far_share))
        return mean, far_share

    def check_beat_clock(self, label):
        """The beat clock of the running show: once it moves, it never goes back and runs at
        BEATS_PER_SECOND within BEAT_RATE_MARGIN over BEAT_WINDOW_SECONDS."""
        # The music plays from the click on, but the clock stands still until its first
        # block is heard (the output's latency): sample from then on.
        try:
            self.browser.wait_for("vornikelBeat() > 0.5", timeout=20)
        except Exception as e:
            state = self.browser.evaluate("JSON.stringify([vornikelBeat(), vornikelAudioState()])")
            self.fail("%s %s: the beat clock stands still 20 s after Play ([beat, audio state] %s)\n%s"
                      % (self.engine, label, state, e))
        samples = sample_beats(self.browser, BEAT_WINDOW_SECONDS)
        rate, least, most, stray = beat_rate(samples)
        print("%s beat clock %s: %.3f beats/s over %.1f s from beat %.2f, largest step %.3f beats, "
              "at most %.0f ms off a straight line"
              % (self.engine, label, rate, samples[-1][0] - samples[0][0], samples[0][1], most, stray), flush=True)
        self.assertGreaterEqual(least, 0.0, "the beat went back")
        self.assertAlmostEqual(rate, BEATS_PER_SECOND, delta=BEAT_RATE_MARGIN)
        return rate


# ---- The test programs' command lines -----------------------------------------------------

def test_parser(doc, native=False, engines=None):
    """The command line every page test takes: --site, --native when it compares with the
    Linux program, --engines when `engines` names those it can drive, and unittest -k
    patterns. The test adds its own options to the parser it gets."""
    parser = argparse.ArgumentParser(description=doc.split("\n")[0])
    parser.add_argument("--site", required=True, help="the site folder (build-web/site)")
    if native:
        parser.add_argument("--native", required=True, help="the Linux program (build/run/vornikel)")
    if engines:
        parser.add_argument("--engines", default=",".join(engines),
                            help="the browser engines to test, comma-separated (default: all: %s)" % ",".join(engines))
    parser.add_argument("tests", nargs="*", help="test names (unittest -k patterns)")
    return parser


def parse_test_args(parser, engines=None):
    """Parses the command line of test_parser: the folders made absolute and, with
    `engines`, args.engines as the list asked for (an unknown engine is a usage error)."""
    args = parser.parse_args()
    args.site = os.path.abspath(args.site)
    if getattr(args, "native", None):
        args.native = os.path.abspath(args.native)
    if engines:
        asked = [e.strip() for e in args.engines.split(",") if e.strip()]
        unknown = [e for e in asked if e not in engines]
        if unknown or not asked:
            parser.error("unknown engine %s (the engines are %s)" % (", ".join(unknown) or "(none)", ", ".join(engines)))
        args.engines = asked
    return args


def run_tests(args):
    """Runs the calling program's tests, those named by args.tests (unittest -k) or all."""
    unittest.main(module="__main__", argv=[sys.argv[0], "-v"] + sum((["-k", t] for t in args.tests), []))


def run_engine_tests(args, engines):
    """Runs, for each engine of args.engines, that engine's test cases (`engines`: name ->
    TestCase classes), those named by args.tests or all; the server stops at the end.
    Exits with 0 when every test passed, else 1."""
    loader = unittest.TestLoader()
    if args.tests:
        loader.testNamePatterns = ["*%s*" % t if "*" not in t else t for t in args.tests]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for e in args.engines for c in engines[e])
    try:
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        stop_server()
    sys.exit(0 if result.wasSuccessful() else 1)
