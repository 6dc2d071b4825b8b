"""The show in Firefox and in WebKitGTK (the engine of Safari), as a viewer meets it; run by
web_show_test.py together with Chromium's tests, on the same site and server:

- a still (?frame=BEAT&size=480x270) against the Linux capture of the beat, within the
  tolerance of Chromium's stills; the picture is the viewport's screenshot cropped to the
  canvas (what the viewer sees);
- Play, clicked where the button is, starts the show and the beat clock runs at 2.3 beats
  per second, with sound where the browser gives the page sound, and otherwise on the
  page's silent clock with its note saying so; ?nosound plays silently without the note;
- Escape ends the show with the replay button shown.

Each engine is started once for its tests (on a virtual display of its own) and ended after
them; an engine that is not installed is skipped with the reason.
"""

import json
import time
import unittest

import cdp
import firefox
import site_check
import webkit

# Beat 160 is where Chromium's stills differ most (tubes' edges), 250 the simulated particles.
STILL_BEATS = [160, 250]

NO_SOUND_NOTE = "This browser gives the page no sound: the show plays silently."

# Whether an element is drawn: not hidden, with a box on the page.
DRAWN = ("function drawn(e) { var r = e.getBoundingClientRect(), s = getComputedStyle(e);"
         " return r.width > 0 && r.height > 0 && s.visibility != 'hidden' && s.opacity != '0' && !e.closest('[hidden]'); }")
SHOWN = "(function(){ %s var e = document.getElementById(%%r); return !!e && drawn(e); })()" % DRAWN
# Whether some element drawn on the page reads exactly the text %r.
TEXT_SHOWN = ("(function(){ %s var text = %%s; return Array.from(document.querySelectorAll('body *'))"
              ".some(function (e) { return e.textContent.trim() == text && drawn(e); }); })()" % DRAWN)


class EngineShowTest(site_check.ShowTestCase):
    """The tests of one engine; subclasses give `module` (firefox or webkit) and `make`."""

    module = None

    @classmethod
    def make(cls):
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        reason = cls.module.missing()
        if reason:
            raise unittest.SkipTest("%s is not installed: %s; scripts/deps.sh web installs it" % (cls.engine, reason))
        cls.started = time.monotonic()
        cls.browser = cls.make()
        print("%s: started in %.1f s" % (cls.engine, time.monotonic() - cls.started), flush=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        print("%s: its tests took %.1f s, start and end of the browser included"
              % (cls.engine, time.monotonic() - cls.started), flush=True)

    def still_pixels(self, width, height):
        # The canvas's box in the viewport, in the screenshot's pixels.
        left, top, ratio = self.browser.evaluate(
            "(function(){var r=canvas.getBoundingClientRect(); return [r.left, r.top, devicePixelRatio];})()")
        self.assertEqual(ratio, 1, "the still is compared at a device pixel ratio of 1")
        png = self.browser.screenshot()
        shot_width, shot_height, shot = cdp.decode_png_rgba(png)
        self.assertLessEqual(left + width, shot_width)
        self.assertLessEqual(top + height, shot_height)
        return png, site_check.crop_rgba(shot_width, shot, int(left), int(top), width, height)

    def check_show_drawn(self):
        """The running show fills the window with a picture (not a blank or black page), its
        drawing buffer at most the device's pixels and at least half the CSS pixels (the
        adaptive resolution's range)."""
        size = self.browser.evaluate("[canvas.clientWidth, canvas.clientHeight, innerWidth, innerHeight, "
                                     "canvas.width / innerWidth, canvas.height / innerHeight, devicePixelRatio, "
                                     "getComputedStyle(canvas).display]")
        self.assertEqual(size[:2], size[2:4], "the canvas does not fill the window")
        for scale in size[4:6]:
            self.assertTrue(0.5 - 0.01 <= scale <= size[6] + 0.01, "the drawing buffer's scale %s is out of range" % scale)
        self.assertNotEqual(size[7], "none", "the canvas is not shown")
        width, height, shot = cdp.decode_png_rgba(self.browser.screenshot())
        levels = set(shot[i] + shot[i + 1] + shot[i + 2] for i in range(0, len(shot), 4 * 97))
        self.assertGreater(max(levels) - min(levels), 60, "the screenshot of the running show is one colour")

    def test_stills_match_linux_frames(self):
        for beat in STILL_BEATS:
            with self.subTest(beat=beat):
                self.check_still(beat)

    def test_play_runs_the_beat_clock_and_escape_ends_it(self):
        for query in ["", "?nosound"]:
            with self.subTest(query=query or "(none)"):
                self.open(query)
                self.assertEqual(self.wait_state(["ready", "error"], timeout=60), "ready", self.panel_text())
                self.browser.click_element("#play")
                self.assertEqual(self.wait_state(["playing", "error", "ended"], timeout=120), "playing",
                                 self.panel_text())
                # The sound output's clock settles: it plays on the context's clock once that
                # has advanced half a second, or falls to the silent page clock when the context
                # does not advance (no sound device), which its check finds within a second.
                self.browser.wait_for("(function () { var s = vornikelAudioState();"
                                      " return !s || s.clock == 'silent' || s.heard > 22050; })()", timeout=20)
                web_audio = self.browser.evaluate("!!vornikelAudioState() && vornikelAudioState().clock != 'silent'")
                note = self.browser.evaluate("document.getElementById('note').textContent")
                if query:
                    # Asked for silence: no sound, and nothing to tell the viewer.
                    self.assertFalse(web_audio, "?nosound plays through Web Audio")
                    self.assertEqual(note, "")
                    label = "?nosound"
                else:
                    # No sound device here: the page may get no running audio context, and
                    # then plays on the silent page clock and tells the viewer so.
                    self.assertEqual(note, "" if web_audio else NO_SOUND_NOTE)
                    clock = self.browser.evaluate("(vornikelAudioState() || {}).clock || null")
                    label = ("with sound" + (" (clock: %s)" % clock if clock else "") if web_audio
                             else "on the silent clock (no sound)")
                    if note:
                        # The viewer reads it while the show plays, not only afterwards.
                        self.assertTrue(self.browser.evaluate(TEXT_SHOWN % json.dumps(note)),
                                        "the note is not shown over the show")
                self.check_beat_clock(label)
                self.check_show_drawn()

                self.browser.press_key("Escape")
                self.assertEqual(self.wait_state(["ended", "error"], timeout=20), "ended", self.panel_text())
                self.assertTrue(self.browser.evaluate(SHOWN % "replay"), "no replay button after Escape")
                if note:
                    self.assertTrue(self.browser.evaluate(SHOWN % "note"), "the note is not shown")


class FirefoxShowTest(EngineShowTest):
    engine = "firefox"
    module = firefox

    @classmethod
    def make(cls):
        return firefox.Firefox()


class WebKitShowTest(EngineShowTest):
    engine = "webkit"
    module = webkit

    @classmethod
    def make(cls):
        return webkit.WebKit()
