#!/usr/bin/env python3
"""Frames on screen per scene with and without the adaptive resolution, in headless Chromium.

    tests/web/measure_resolution.py --site build-web/site [--views 1280x720@1,390x844@3] [--from 0]

For each view (CSS pixels @ devicePixelRatio) the whole show plays twice from --from:
with ?scale=1 (the device's pixels throughout) and adapted (--adaptive-only: adapted only). Meanwhile the DevTools
screencast counts the frames the compositor shows (each acknowledged at once), and the
page is read every 0.25 s: the beat, the frames the program presented, the adaptive
resolution's scale and the sound's frames of silence for want of sound. Prints, per scene,
frames/s on screen (and presented) for both runs and the scale the adapted run settled
at (its scale over the scene's second half), with the machine's load. A measurement, not
a test: nothing here passes or fails.
"""

import argparse
import json
import os
import queue
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import site_check  # noqa: E402

# The show's scenes by their first beat (its timeline), to the end at 400.
SCENES = [(0, "opening"), (128, "tiles"), (144, "saucer"), (176, "particle tubes"), (240, "shells"),
          (272, "simulated particles"), (304, "untextured tubes"), (368, "finale")]
END_BEAT = 400

READ = ("JSON.stringify([performance.now(), vornikelBeat(), vornikelWork() ? vornikelWork()[1] : 0,"
        " vornikelResolution.state(), (vornikelAudioState() || {}).starved, document.body.dataset.state,"
        " canvas.width, canvas.height])")


def play_through(browser, url):
    """Plays the show at `url` to its end; returns (samples, frames): the readings [time,
    beat, frames presented, scale, frames starved, buffer width, height] every 0.25 s and
    the arrival time of each screencast frame, both in time.monotonic() seconds."""
    browser.navigate(url)
    browser.wait_for("document.body.dataset.state == 'ready' || document.body.dataset.state == 'error'", timeout=120)
    browser.click_element("#play")
    browser.wait_for("document.body.dataset.state == 'playing'", timeout=120)
    browser._drain_events()
    browser.send("Page.startScreencast", {"format": "jpeg", "quality": 10, "maxWidth": 160, "maxHeight": 160})
    samples, frames = [], []
    next_read = 0.0
    try:
        while True:
            now = time.monotonic()
            if now >= next_read:
                # A long frame at the device's pixels can hold the page for seconds.
                value = json.loads(browser.evaluate(READ, timeout=120))
                _, beat, presented, state, starved, page_state, width, height = value
                if page_state != "playing" or beat >= END_BEAT - 1:
                    break  # past its end the page makes the next run, which holds it for long
                scale = state["steps"][state["step"]] if state else None
                samples.append([now, beat, presented, scale, starved, width, height])
                next_read = now + 0.25
            try:
                message = browser._events.get(timeout=0.05)
            except queue.Empty:
                continue
            if message.get("method") == "Page.screencastFrame":
                frames.append(time.monotonic())
                browser.send("Page.screencastFrameAck", {"sessionId": message["params"]["sessionId"]})
    finally:
        browser.send("Page.stopScreencast")
    return samples, frames


def per_scene(samples, frames, start_beat):
    """{scene: (on-screen fps, presented fps, settled scale, buffer)} over each scene's beats."""
    out = {}
    bounds = [b for b, _ in SCENES] + [END_BEAT]
    for (first, name), last in zip(SCENES, bounds[1:]):
        inside = [s for s in samples if first <= s[1] < last and s[1] >= start_beat]
        if len(inside) < 4:
            continue
        t0, t1 = inside[0][0], inside[-1][0]
        shown = sum(1 for f in frames if t0 <= f < t1)
        presented = inside[-1][2] - inside[0][2]
        half = inside[len(inside) // 2:]
        scales = sorted(set(s[3] for s in half if s[3] is not None))
        out[name] = (shown / (t1 - t0), presented / (t1 - t0), scales, (half[-1][5], half[-1][6]))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--views", default="1280x720@1,390x844@3")
    parser.add_argument("--from", dest="start", type=int, default=0)
    parser.add_argument("--adaptive-only", action="store_true",
                        help="skip the run at the device's pixels (a phone's is a slideshow that can hold the page "
                             "for minutes under load)")
    args = parser.parse_args()
    site_check.configure(os.path.abspath(args.site), None, None, False)
    try:
        for view in args.views.split(","):
            size, ratio = view.split("@")
            width, height = (int(v) for v in size.split("x"))
            results = {}
            with cdp.Browser(width=width, height=height) as browser:
                browser.send("Emulation.setDeviceMetricsOverride",
                             {"width": width, "height": height, "deviceScaleFactor": float(ratio), "mobile": False})
                modes = [("device pixels (?scale=1)", "?scale=1"), ("adaptive", "")]
                for label, query in modes[1:] if args.adaptive_only else modes:
                    sep = "&" if query else "?"
                    url = site_check.site_url() + query + (sep + "start=%d" % args.start if args.start else "")
                    load = os.getloadavg()[0]
                    samples, frames = play_through(browser, url)
                    starved = (samples[-1][4] or 0) - (samples[min(len(samples) - 1, 12)][4] or 0)
                    results[label] = (per_scene(samples, frames, args.start), load, os.getloadavg()[0], starved)
            print("\n%s at devicePixelRatio %s" % (size, ratio))
            for label, (scenes, load0, load1, starved) in results.items():
                print("  %s: load %.1f to %.1f; %d frames of silence for want of sound after the first 3 s"
                      % (label, load0, load1, starved))
            print("  %-20s %22s %22s %16s %12s" % ("scene", "device px: on screen", "adaptive: on screen",
                                                   "settled scale", "buffer"))
            full, adapted = results.get("device pixels (?scale=1)", ({},))[0], results["adaptive"][0]
            for _, name in SCENES:
                if name not in adapted:
                    continue
                f, a = full.get(name, (float("nan"), float("nan"))), adapted[name]
                print("  %-20s %10.1f (pres. %4.1f) %10.1f (pres. %4.1f) %16s %12s"
                      % (name, f[0], f[1], a[0], a[1], "/".join(str(s) for s in a[2]), "%dx%d" % a[3]), flush=True)
    finally:
        site_check.stop_server()


if __name__ == "__main__":
    main()
