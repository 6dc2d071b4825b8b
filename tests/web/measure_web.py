#!/usr/bin/env python3
"""Measures the browser version against the Linux one (figures for docs/developing.md; not a test).

    tests/web/measure_web.py --site build-web/site --native build/run/vornikel [--runs 5]

- the site's size, raw and gzipped (what a server sends with gzip), and the wasm's size;
- from navigation to the loading picture painted and to Play offered (the program's
  start-up done), and from the click to the program's first frame and to the show's first
  frame (medians over --runs page loads), on localhost and over each --mbit line;
- per scene, at SIZE: frames per second in headless Chromium (ANGLE's SwiftShader) and in
  the Linux program under Xvfb (Mesa's llvmpipe), and the time per frame: in the browser
  the wall time the single-threaded program works between handing the browser its turn
  (its scenes, the layer, the WebGL calls); and on both sides the processor time of the
  thread that runs the program (in the browser the page's main thread, with the browser's
  own work there; on Linux the main thread, the scenes and the driver's work on that
  thread, its rasterizer threads aside). The load average is printed before and after.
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
from show_parts import show_parts  # noqa: E402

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


# The first paint of the page's loading picture (the largest contentful paint, which is the
# picture), in ms after navigation.
PICTURE_PAINTED = """new Promise(function (done) {
  new PerformanceObserver(function (list) {
    list.getEntries().forEach(function (e) { if (e.element && e.element.id == 'loading') done(e.startTime); });
  }).observe({type: 'largest-contentful-paint', buffered: true});
})"""


def start_times(base, runs, mbit=None):
    """Medians over `runs` page loads: navigation -> the loading picture painted, -> Play
    offered (start-up done), and the click -> the program's first frame (its fade) and the
    show's first frame. `mbit` throttles the line (DevTools' network emulation)."""
    painted, offered, first, show = [], [], [], []
    for _ in range(runs):
        with cdp.Browser(800, 600) as b:
            if mbit:
                b.send("Network.enable")
                b.send("Network.emulateNetworkConditions", {
                    "offline": False, "latency": 20, "downloadThroughput": mbit * 1e6 / 8,
                    "uploadThroughput": mbit * 1e6 / 8})
            b.navigate(base)
            b.wait_for("document.body.dataset.state == 'ready'", timeout=300)
            painted.append(b.evaluate(PICTURE_PAINTED, await_promise=True, timeout=30))
            offered.append(b.evaluate("vornikelTimings.startable"))
            b.click_element("#play")
            b.wait_for("vornikelTimings.firstShowFrame", timeout=180)
            t = b.evaluate("vornikelTimings")
            first.append(t["firstPresent"] - t["click"])
            show.append(t["firstShowFrame"] - t["click"])
            print("  run: loading picture painted %.0f ms, Play offered %.0f ms (files in %.0f ms); "
                  "click -> first frame %.0f ms, -> show %.0f ms"
                  % (painted[-1], offered[-1], t["filesLoaded"], first[-1], show[-1]), flush=True)
    median = statistics.median
    return median(painted), median(offered), median(first), median(show)


def web_scene(browser, base, beat):
    browser.send("Emulation.setDeviceMetricsOverride",
                 {"width": SIZE[0], "height": SIZE[1], "deviceScaleFactor": 1, "mobile": False})
    # The buffer at the view's pixels, as the native program's: no adaptive resolution.
    browser.navigate(base + "?nosound&scale=1&start=%d" % beat)
    browser.wait_for("document.body.dataset.state == 'ready'", timeout=120)
    browser.click_element("#play")
    browser.wait_for("vornikelBeat() > %f" % (beat + 0.3), timeout=180)
    if browser.evaluate("[canvas.width, canvas.height]") != list(SIZE):
        raise SystemExit("the canvas is not %dx%d" % SIZE)
    browser.send("Performance.enable")
    a = browser.evaluate("[performance.now()].concat(vornikelWork())")
    thread_a = main_thread_seconds(browser)
    time.sleep(SECONDS)
    thread_b = main_thread_seconds(browser)
    b = browser.evaluate("[performance.now()].concat(vornikelWork())")
    browser.press_key("Escape")
    frames = max(b[2] - a[2], 1)
    return frames / ((b[0] - a[0]) / 1000.0), (b[1] - a[1]) / frames, (thread_b - thread_a) * 1000.0 / frames


# A page that only clears a WebGL 2 canvas of SIZE every animation frame: what the browser's
# main thread spends per frame on any WebGL page, the floor under every scene's figure.
FLOOR_PAGE = ("data:text/html,<body style='margin:0'><canvas id=c width=%d height=%d></canvas><script>"
              "var gl=document.getElementById('c').getContext('webgl2',{antialias:false});window.n=0;"
              "(function f(){gl.clearColor(0,0,n&1,1);gl.clear(gl.COLOR_BUFFER_BIT);n++;"
              "requestAnimationFrame(f);})();</script></body>" % SIZE)


def browser_floor(browser):
    browser.navigate(FLOOR_PAGE)
    browser.wait_for("n > 10", timeout=30)
    browser.send("Performance.enable")
    a, thread_a = browser.evaluate("n"), main_thread_seconds(browser)
    time.sleep(SECONDS)
    b, thread_b = browser.evaluate("n"), main_thread_seconds(browser)
    frames = max(b - a, 1)
    return frames / SECONDS, (thread_b - thread_a) * 1000.0 / frames


def main_thread_seconds(browser):
    """Processor time of the page's main thread so far (DevTools' ThreadTime): the program,
    and what the browser itself does on that thread for each frame (the WebGL front end,
    animation frames, garbage collection), the same kind of figure as the native one."""
    metrics = browser.send("Performance.getMetrics")["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "ThreadTime")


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
    parser.add_argument("--skip-scenes", action="store_true", help="no per-scene figures")
    parser.add_argument("--mbit", type=float, action="append", default=[],
                        help="also measure the start over a line of this many Mbit/s (repeatable)")
    args = parser.parse_args()

    raw, zipped, wasm = site_sizes(args.site)
    print("site: %.2f MB raw, %.2f MB gzipped; vornikel.wasm %.0f KB (%.0f KB gzipped)"
          % (raw / 1e6, zipped / 1e6, wasm / 1e3,
             len(gzip.compress(open(os.path.join(args.site, "vornikel.wasm"), "rb").read(), 9)) / 1e3), flush=True)

    server = serve(os.path.abspath(args.site))
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    if not args.skip_start:
        for mbit in [None] + args.mbit:
            print("load average at start: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
            painted, offered, first, show = start_times(base, args.runs, mbit)
            print("medians of %d runs, %s: navigation -> loading picture painted %.0f ms, -> Play offered "
                  "%.0f ms; click -> first frame %.0f ms, -> first frame of the show %.0f ms"
                  % (args.runs, "%g Mbit/s" % mbit if mbit else "localhost", painted, offered, first, show),
                  flush=True)
    if args.skip_scenes:
        server.shutdown()
        return

    # Per frame: the program's own work in the browser (wall time between its turns), and
    # the processor time of the thread that runs it on both sides, which is the like-for-like
    # pair (a busy machine's waits count in the wall time, not in processor time).
    print("load average at start: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("%-26s %9s %9s %7s %11s %12s %12s %7s" % ("scene (beat)", "web f/s", "native f/s", "ratio",
                                                    "web work ms", "web thread ms", "native thr ms", "ratio"))
    with cdp.Browser(SIZE[0], SIZE[1]) as browser:
        floor_fps, floor_ms = browser_floor(browser)
        print("%-26s %9.1f %9s %7s %11s %12.2f" % ("browser floor (clear only)", floor_fps, "", "", "", floor_ms),
              flush=True)
        # Each part of the show from its still, as the Linux program lists them.
        for beat, name in [(part["still"], part["name"]) for part in show_parts(args.native)]:
            web_fps, web_ms, web_thread_ms = web_scene(browser, base, beat)
            native_fps, native_ms = native_scene(args.native, beat)
            print("%-26s %9.1f %9.1f %7.2f %11.2f %12.2f %12.2f %7.2f"
                  % ("%s (%d)" % (name, beat), web_fps, native_fps, web_fps / native_fps,
                     web_ms, web_thread_ms, native_ms, web_thread_ms / native_ms), flush=True)
    print("load average at end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    server.shutdown()


if __name__ == "__main__":
    main()
