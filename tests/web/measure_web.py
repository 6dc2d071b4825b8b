#!/usr/bin/env python3
"""Measures the browser version against the Linux one (figures for docs/developing.md; not a test).

    tests/web/measure_web.py --site build-web/site --native build/run/vornikel [--runs 5]

- the site's size, raw and gzipped (what a server sends with gzip), and the wasm's size;
- from navigation to the loading picture, and from the click to the program's first frame
  and to the show's first frame (medians over --runs page loads);
- per scene, at SIZE: frames per second in headless Chromium (ANGLE's SwiftShader) and in
  the Linux program under Xvfb (Mesa's llvmpipe), and the program's own time per frame:
  in the browser the time the single-threaded program works between handing the browser
  its turn (its scenes, the layer, the WebGL calls), on Linux the main thread's processor
  time (the scenes and the driver's work on that thread, its rasterizer threads aside).
"""

import argparse
import gzip
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from site_check import serve  # noqa: E402

# A beat inside each scene and the scene's name.
SCENES = [(60, "opening"), (136, "tiles"), (160, "saucer"), (200, "particle tubes"), (250, "shells"),
          (290, "simulated particles"), (330, "untextured tubes"), (380, "finale")]
SIZE = (640, 360)
SECONDS = 4.0


def site_sizes(site):
    raw = zipped = 0
    for name in sorted(os.listdir(site)):
        with open(os.path.join(site, name), "rb") as f:
            data = f.read()
        raw += len(data)
        zipped += len(gzip.compress(data, 9))
    wasm = os.path.getsize(os.path.join(site, "vornikel.wasm"))
    return raw, zipped, wasm


def start_times(base, runs):
    loading, first, show = [], [], []
    for _ in range(runs):
        with cdp.Browser(800, 600) as b:
            b.navigate(base)
            b.wait_for("document.body.dataset.state == 'ready'", timeout=120)
            loading.append(b.wait_for("vornikelTimings.loadingPicture", timeout=60))
            b.click_element("#play")
            b.wait_for("vornikelTimings.firstShowFrame", timeout=180)
            t = b.evaluate("vornikelTimings")
            first.append(t["firstPresent"] - t["click"])
            show.append(t["firstShowFrame"] - t["click"])
            print("  run: loading picture %.0f ms, click -> first frame %.0f ms, -> show %.0f ms"
                  % (loading[-1], first[-1], show[-1]), flush=True)
    return statistics.median(loading), statistics.median(first), statistics.median(show)


def web_scene(browser, base, beat):
    browser.send("Emulation.setDeviceMetricsOverride",
                 {"width": SIZE[0], "height": SIZE[1], "deviceScaleFactor": 1, "mobile": False})
    browser.navigate(base + "?nosound&start=%d" % beat)
    browser.wait_for("document.body.dataset.state == 'ready'", timeout=120)
    browser.click_element("#play")
    browser.wait_for("vornikelBeat() > %f" % (beat + 0.3), timeout=180)
    if browser.evaluate("[canvas.width, canvas.height]") != list(SIZE):
        raise SystemExit("the canvas is not %dx%d" % SIZE)
    a = browser.evaluate("[performance.now()].concat(vornikelWork())")
    time.sleep(SECONDS)
    b = browser.evaluate("[performance.now()].concat(vornikelWork())")
    browser.press_key("Escape")
    frames = b[2] - a[2]
    return frames / ((b[0] - a[0]) / 1000.0), (b[1] - a[1]) / max(frames, 1)


def native_scene(native, beat):
    to = beat + SECONDS * 2.3 + 0.5
    command = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "with_display.sh"), "--virtual", native, "--windowed=%dx%d" % SIZE,
               "--start", str(beat), "--to", "%.2f" % to, "--nosound", "--no-vsync", "--no-dialogs", "--timings"]
    result = subprocess.run(command, capture_output=True, text=True, timeout=300)
    fps = re.search(r"timings: \d+ frames from beat [\d.]+ to [\d.]+: ([\d.]+) frames/s", result.stderr)
    cpu = re.search(r"timings: main thread processor ([\d.]+) ms a frame", result.stderr)
    if not fps or not cpu:
        raise SystemExit("no timings from the native run at beat %d:\n%s" % (beat, result.stderr[-2000:]))
    return float(fps.group(1)), float(cpu.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--skip-start", action="store_true", help="no start-up times")
    args = parser.parse_args()

    raw, zipped, wasm = site_sizes(args.site)
    print("site: %.2f MB raw, %.2f MB gzipped; vornikel.wasm %.0f KB (%.0f KB gzipped)"
          % (raw / 1e6, zipped / 1e6, wasm / 1e3,
             len(gzip.compress(open(os.path.join(args.site, "vornikel.wasm"), "rb").read(), 9)) / 1e3), flush=True)

    server = serve(os.path.abspath(args.site))
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    if not args.skip_start:
        loading, first, show = start_times(base, args.runs)
        print("medians of %d runs: navigation -> loading picture %.0f ms; click -> first frame %.0f ms, "
              "-> first frame of the show %.0f ms" % (args.runs, loading, first, show), flush=True)

    print("%-20s %12s %12s %10s %14s %14s %8s" % ("scene (beat)", "web frames/s", "native f/s", "ratio",
                                                  "web ms/frame", "native ms/fr", "ratio"))
    with cdp.Browser(SIZE[0], SIZE[1]) as browser:
        for beat, name in SCENES:
            web_fps, web_ms = web_scene(browser, base, beat)
            native_fps, native_ms = native_scene(args.native, beat)
            print("%-20s %12.1f %12.1f %10.2f %14.2f %14.2f %8.2f"
                  % ("%s (%d)" % (name, beat), web_fps, native_fps, web_fps / native_fps,
                     web_ms, native_ms, web_ms / native_ms), flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
