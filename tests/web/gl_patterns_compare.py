#!/usr/bin/env python3
"""Holds the fixed-function layer over WebGL to desktop OpenGL, pattern by pattern.

Reads the desktop dump of gl_patterns (Mesa under Xvfb), loads the same program's web
build in headless Chromium, and compares the two read-backs pixel by pixel. A pattern
passes when at most --max-pixels pixels differ by more than --pixel-diff in some channel:
the two rasterizers round texture filtering and blending by a step or so everywhere, and
decide a few pixels on polygon edges and cube-face borders the other way (those may
differ by anything). Read-backs in GL_RGB must equal, byte for byte with their row
padding, the same side's RGBA read-back. Each pattern must
also draw something on the desktop, so that two empty pictures cannot agree. Finally the
canvas must show the last pattern, opaque: what glWebPresent put there; and drawing the
whole table a second time must allocate nothing.

The web side draws the table once more after its WebGL context was lost and given back
(the layer rebuilt from what it kept, with textures made while the context was lost):
each of those patterns is held to the desktop's in the same way, and the canvas is read
after that table.

Prints one line per pattern and exits 1 if any fails. --dump-dir writes, for each failing
pattern (or every pattern with --dump-all), a PNG of desktop | web | difference x8.
"""

import argparse
import base64
import functools
import http.server
import json
import os
import struct
import sys
import threading
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page_driver import QuietHandler  # noqa: E402

CLEAR_RGBA = (26, 51, 77, 102)  # the clear colour every pattern starts from (0.1, 0.2, 0.3, 0.4)


def load_dump(text):
    """Returns ({name: entry with its data decoded}, names in drawing order, allocations
    counted while the table was drawn a second time)."""
    dump = json.loads(text)
    for p in dump["patterns"]:
        p["data"] = base64.b64decode(p["data"])
    return ({p["name"]: p for p in dump["patterns"]}, [p["name"] for p in dump["patterns"]],
            int(dump.get("allocationsDrawingAgain", 0)))


def rgb_readback_problem(entry, full):
    """Checks a GL_RGB read-back against the same side's RGBA read-back of the whole
    framebuffer: the rectangle's colours, rows padded with untouched bytes (0xAB)."""
    x, y, w, h, data = entry["x"], entry["y"], entry["width"], entry["height"], entry["data"]
    row = len(data) // h
    expected = bytearray()
    for r in range(h):
        start = ((y + r) * full["width"] + x) * 4
        pixels = full["data"][start:start + w * 4]
        expected += b"".join(pixels[i:i + 3] for i in range(0, len(pixels), 4))
        expected += b"\xab" * (row - w * 3)
    if bytes(expected) != data:
        wrong = sum(1 for i in range(len(data)) if data[i] != expected[i])
        return "%d of %d bytes differ from the RGBA read-back" % (wrong, len(data))
    return None


def compare(native, web, pixel_diff):
    """RGBA pictures: returns (largest channel difference, mean channel difference,
    pixels differing by more than pixel_diff in some channel)."""
    largest, total, over = 0, 0, 0
    for i in range(0, len(native), 4):
        d = max(abs(native[i + c] - web[i + c]) for c in range(4))
        total += sum(abs(native[i + c] - web[i + c]) for c in range(4))
        largest = max(largest, d)
        if d > pixel_diff:
            over += 1
    return largest, total / len(native), over


def drawn_share(pixels):
    n = len(pixels) // 4
    differ = sum(1 for i in range(n) if tuple(pixels[4 * i:4 * i + 4]) != CLEAR_RGBA)
    return differ / n


def write_png(path, width, height, rgba_rows_top_down):
    raw = b"".join(b"\0" + row for row in rgba_rows_top_down)
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body
                                + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def dump_side_by_side(path, width, height, native, web):
    rows = []
    for y in reversed(range(height)):  # read-backs are bottom-up
        a = native[y * width * 4:(y + 1) * width * 4]
        b = web[y * width * 4:(y + 1) * width * 4]
        diff = bytes(min(255, abs(a[i] - b[i]) * 8) if i % 4 != 3 else 255 for i in range(len(a)))
        opaque = lambda row: bytes(v if i % 4 != 3 else 255 for i, v in enumerate(row))
        rows.append(opaque(a) + opaque(b) + diff)
    write_png(path, width * 3, height, rows)


def run_web(site_dir, timeout):
    handler = functools.partial(QuietHandler, directory=site_dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        with cdp.Browser(width=200, height=200) as browser:
            browser.navigate("http://127.0.0.1:%d/gl_patterns.html" % server.server_address[1])
            browser.wait_for("window.glPatternsRestored || window.glPatternsError", timeout=timeout)
            error = browser.evaluate("window.glPatternsError || ''")
            if error:
                raise cdp.CdpError("the web build failed: %s\n%s" % (error, browser.log()))
            text = browser.evaluate("window.glPatterns")
            restored = browser.evaluate("window.glPatternsRestored")
            # The canvas as the page shows it, top-down RGBA.
            canvas = browser.evaluate(
                "(function(){var c=document.getElementById('canvas');var d=document.createElement('canvas');"
                "d.width=c.width;d.height=c.height;var g=d.getContext('2d');g.drawImage(c,0,0);"
                "var p=g.getImageData(0,0,d.width,d.height).data;var s='';"
                "for(var i=0;i<p.length;i++)s+=String.fromCharCode(p[i]);return btoa(s);})()")
            log = browser.log()
        return text, restored, base64.b64decode(canvas), log
    finally:
        server.shutdown()


def check_table(label, native, order, web, args):
    """Holds each pattern of a web table to the desktop's; prints a line each and returns
    the names of those that fail (prefixed by `label`)."""
    failures = []
    last_full = None
    for name in order:
        a, b = native[name], web[name]
        shape = lambda e: (e["x"], e["y"], e["width"], e["height"], e["channels"], len(e["data"]))
        if shape(a) != shape(b):
            failures.append(label + name)
            print("%-38s FAILED: shapes differ: %s vs %s" % (label + name, shape(a), shape(b)))
            continue
        problems = []
        if a["channels"] == 3:
            # A read-back in GL_RGB: each side must agree with its own RGBA read-back.
            for side, entry, full in (("desktop", a, last_full[0]), ("web", b, last_full[1])):
                problem = rgb_readback_problem(entry, full)
                if problem:
                    problems.append("%s: %s" % (side, problem))
            print("%-38s %8s %9s %9s  %s" % (label + name, "-", "-", "-", "ok" if not problems else "FAILED: " + "; ".join(problems)))
        else:
            last_full = (a, b)
            largest, mean, over = compare(a["data"], b["data"], args.pixel_diff)
            if over > args.max_pixels:
                problems.append("%d pixels differ by more than %d (allowed %d)" % (over, args.pixel_diff, args.max_pixels))
            share = drawn_share(a["data"])
            if share < 0.05:
                problems.append("draws almost nothing on the desktop (%.1f%% of pixels)" % (100 * share))
            print("%-38s %8d %9.3f %9d  %s" % (label + name, largest, mean, over,
                                              "ok" if not problems else "FAILED: " + "; ".join(problems)))
            if args.dump_dir and (problems or args.dump_all):
                dump_side_by_side(os.path.join(args.dump_dir, ("restored-" if label else "") + name + ".png"), a["width"], a["height"],
                                  a["data"], b["data"])
        if problems:
            failures.append(label + name)

    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("native_json", help="the desktop dump written by gl_patterns")
    ap.add_argument("site_dir", help="folder holding gl_patterns.html, .js and .wasm")
    ap.add_argument("--pixel-diff", type=int, default=3)
    ap.add_argument("--max-pixels", type=int, default=24)
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--dump-dir")
    ap.add_argument("--dump-all", action="store_true")
    args = ap.parse_args()

    try:
        with open(args.native_json) as f:
            native, order, _ = load_dump(f.read())
    except (OSError, ValueError, KeyError) as e:
        print("gl patterns: cannot read the desktop dump %s: %s" % (args.native_json, e))
        return 1
    try:
        web_text, restored_text, canvas, log = run_web(args.site_dir, args.timeout)
        web_first, _, web_allocations = load_dump(web_text)
        web_restored, _, _ = load_dump(restored_text)
    except (cdp.CdpError, ValueError, KeyError) as e:
        print("gl patterns: the browser side failed: %s" % e)
        return 1
    if args.dump_dir:
        os.makedirs(args.dump_dir, exist_ok=True)

    failures = []
    for label, web in (("", web_first), ("restored: ", web_restored)):
        web_order = [name for name in order if name in web]
        if web_order != order or len(web) != len(order):
            print("gl patterns: %sthe two sides drew different tables:\n  desktop %s\n  web     %s"
                  % (label, order, sorted(web)))
            return 1
        print("%-38s %8s %9s %9s  %s" % (label + "pattern", "max diff", "mean diff", "pixels>%d" % args.pixel_diff,
                                         "result"))
        failures += check_table(label, native, order, web, args)
    # The canvas shows the last pattern's colours with alpha 255 (rows top-down there), as
    # presented after the lost context's table.
    web = web_restored
    last = [n for n in order if native[n]["channels"] == 4][-1]
    w, h, last_web = web[last]["width"], web[last]["height"], web[last]["data"]
    wrong = 0
    for y in range(h):
        for x in range(w):
            src = last_web[((h - 1 - y) * w + x) * 4:((h - 1 - y) * w + x) * 4 + 3] + b"\xff"
            if canvas[(y * w + x) * 4:(y * w + x) * 4 + 4] != src:
                wrong += 1
    print("%-38s %8s %9s %9d  %s" % ("canvas_presents_last_pattern_opaque", "-", "-", wrong,
                                "ok" if wrong == 0 else "FAILED: the canvas differs from the framebuffer"))
    if wrong:
        failures.append("canvas")

    # Drawing the whole table again allocates nothing on the web (the layer's buffers are
    # sized by then). The desktop's count is Mesa's own (llvmpipe is partly C++).
    print("%-38s %8s %9s %9d  %s" % ("no_allocation_drawing_again", "-", "-", web_allocations,
                                     "ok" if web_allocations == 0 else
                                     "FAILED: the web side allocated %d times" % web_allocations))
    if web_allocations:
        failures.append("allocations")

    if failures:
        print("gl patterns: %d of %d checks failed: %s" % (len(failures), 2 * len(order) + 2, ", ".join(failures)))
        if log:
            print("--- page log ---\n" + log)
        return 1
    print("gl patterns: all %d checks passed (tolerance: at most %d of %d pixels per pattern differ by more "
          "than %d in a channel)" % (2 * len(order) + 2, args.max_pixels, native[order[0]]["width"] * native[order[0]]["height"],
                                     args.pixel_diff))
    return 0


if __name__ == "__main__":
    sys.exit(main())
