#!/usr/bin/env python3
"""The page on a broken site, in headless Chromium, against the site of scripts/build_web.sh.

    tests/web/broken_site_test.py --site build-web/site

A test server serves the site but can fail one file at a time: missing (404), forbidden
(403), a server error (500), cut short, altered, sent with a wrong type or as a web page
in its place; and the page opened as a file://. For each case the page must end in its
panel within PANEL_SECONDS (a hang guard; the times are printed), the panel must name the
file, the server's answer and what to do, and no file may be requested more than once
(a page that re-creates a failed program fetches it again and again). A wrong type with
the right bytes must still offer Play. On a plain-http host other than localhost (no
crypto.subtle there) the page checks the sizes alone, and still names a file cut short.
"""

import argparse
import functools
import json
import os
import socketserver
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page_driver import QuietHandler  # noqa: E402

# A hang guard, not a speed target: a local site fails within a fraction of a second.
PANEL_SECONDS = 10.0
# After the panel, how long the server is watched for requests that come again.
QUIET_SECONDS = 1.0

ARGS = None


class FailingHandler(QuietHandler):
    """Serves the site; `rules` maps a file name to how it fails. Counts requests per path."""
    rules = {}
    counts = {}
    lock = threading.Lock()

    def handle(self):
        # The page drops the other downloads once one fails: not an error of the server.
        try:
            super().handle()
        except (ConnectionResetError, BrokenPipeError):
            pass

    def do_GET(self):
        name = self.path.split("?", 1)[0].lstrip("/") or "index.html"
        with self.lock:
            self.counts[name] = self.counts.get(name, 0) + 1
        rule = self.rules.get(name)
        if rule is None:
            return super().do_GET()
        kind = rule[0]
        if kind == "status":
            body = b"<html><body>no</body></html>"
            self.send_response(rule[1])
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with open(os.path.join(self.directory, name), "rb") as f:
            data = f.read()
        content_type = self.guess_type(name)
        if kind == "truncate":
            data = data[:len(data) // 2]
        elif kind == "alter":
            middle = len(data) // 2
            data = data[:middle] + bytes([data[middle] ^ 0xFF]) + data[middle + 1:]
        elif kind == "type":
            content_type = rule[1]
        elif kind == "page":  # a server that answers every path with its front page
            with open(os.path.join(self.directory, "index.html"), "rb") as f:
                data = f.read()
            content_type = "text/html"
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


# (name, rules, state the page must reach, texts its panel must hold)
WHAT_TO_DO = "Put the whole folder of the site on the web server"
SAME_BUILD = "its files must all come from the same build"
CASES = [
    ("vornikel.js missing", {"vornikel.js": ("status", 404)}, "error",
     ["vornikel.js", "HTTP 404", WHAT_TO_DO]),
    ("vornikel.wasm missing", {"vornikel.wasm": ("status", 404)}, "error",
     ["vornikel.wasm", "HTTP 404", WHAT_TO_DO]),
    ("vornikel.data missing", {"vornikel.data": ("status", 404)}, "error",
     ["vornikel.data", "HTTP 404", WHAT_TO_DO]),
    ("files.json missing", {"files.json": ("status", 404)}, "error",
     ["files.json", "HTTP 404", WHAT_TO_DO]),
    ("vornikel.data forbidden", {"vornikel.data": ("status", 403)}, "error",
     ["vornikel.data", "HTTP 403 (Forbidden)", "allowed to read them"]),
    ("vornikel.wasm forbidden", {"vornikel.wasm": ("status", 403)}, "error",
     ["vornikel.wasm", "HTTP 403 (Forbidden)"]),
    ("vornikel.js server error", {"vornikel.js": ("status", 500)}, "error",
     ["vornikel.js", "HTTP 500 (Internal Server Error)", "server's log"]),
    ("vornikel.data server error", {"vornikel.data": ("status", 500)}, "error",
     ["vornikel.data", "HTTP 500"]),
    ("vornikel.data cut short", {"vornikel.data": ("truncate",)}, "error",
     ["vornikel.data is cut short", SAME_BUILD]),
    ("vornikel.wasm cut short", {"vornikel.wasm": ("truncate",)}, "error",
     ["vornikel.wasm is cut short", SAME_BUILD]),
    ("vornikel.js cut short", {"vornikel.js": ("truncate",)}, "error",
     ["vornikel.js is cut short"]),
    ("vornikel.wasm altered", {"vornikel.wasm": ("alter",)}, "error",
     ["vornikel.wasm is not the file this page was built with", "SHA-256", SAME_BUILD]),
    ("vornikel.data altered", {"vornikel.data": ("alter",)}, "error",
     ["vornikel.data is not the file this page was built with", "SHA-256"]),
    ("vornikel.data as a web page", {"vornikel.data": ("page",)}, "error",
     ["vornikel.data", "sent a web page (text/html", WHAT_TO_DO]),
    ("page.js missing", {"page.js": ("status", 404)}, "error",
     ["page.js could not be loaded", WHAT_TO_DO]),
    ("site_files.js missing", {"site_files.js": ("status", 404)}, "error",
     ["site_files.js could not be loaded", WHAT_TO_DO]),
    ("page_logic.js missing", {"page_logic.js": ("status", 404)}, "error",
     ["page_logic.js could not be loaded", WHAT_TO_DO]),
    ("audio_worklet.js missing", {"audio_worklet.js": ("status", 404)}, "error",
     ["audio_worklet.js could not be loaded", WHAT_TO_DO]),
    ("gpu_context.js missing", {"gpu_context.js": ("status", 404)}, "error",
     ["gpu_context.js could not be loaded", WHAT_TO_DO]),
    ("resolution.js missing", {"resolution.js": ("status", 404)}, "error",
     ["resolution.js could not be loaded", WHAT_TO_DO]),
    ("controls.js missing", {"controls.js": ("status", 404)}, "error",
     ["controls.js could not be loaded", WHAT_TO_DO]),
    # The right bytes under the wrong types: the page checks the bytes, not the labels.
    ("wrong types, right bytes", {"vornikel.wasm": ("type", "text/plain"),
                                  "vornikel.js": ("type", "application/octet-stream"),
                                  "vornikel.data": ("type", "text/plain")}, "ready", []),
]


class BrokenSiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        handler = functools.partial(FailingHandler, directory=ARGS.site)
        cls.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
        cls.server.daemon_threads = True
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.base = "http://127.0.0.1:%d/" % cls.server.server_address[1]
        cls.browser = cdp.Browser(width=800, height=600)
        # Every case is a first visit: nothing may come from the browser's cache.
        cls.browser.send("Network.enable")
        cls.browser.send("Network.setCacheDisabled", {"cacheDisabled": True})
        cls.times = []

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.shutdown()
        cls.server.server_close()
        print("time to the panel: " + ", ".join("%s %.2f s" % t for t in cls.times), flush=True)

    def panel_text(self):
        return self.browser.evaluate("document.getElementById('panel').hidden ? null : "
                                     "document.getElementById('panel').textContent")

    def open_and_wait(self, url, name):
        """Opens url and waits for "error" or "ready"; returns (state, seconds)."""
        started = time.monotonic()
        self.browser.navigate(url)
        state = self.browser.wait_for(
            "['error', 'ready'].indexOf(document.body.dataset.state) >= 0 && document.body.dataset.state",
            timeout=PANEL_SECONDS, interval=0.05)
        seconds = time.monotonic() - started
        self.times.append((name, seconds))
        return state, seconds

    def test_each_broken_file_ends_in_a_panel(self):
        for name, rules, expected, texts in CASES:
            with self.subTest(case=name):
                FailingHandler.rules = rules
                FailingHandler.counts = {}
                try:
                    state, seconds = self.open_and_wait(self.base, name)
                    self.assertEqual(state, expected, self.panel_text())
                    if expected == "error":
                        text = self.panel_text()
                        self.assertIsNotNone(text)
                        for part in texts:
                            self.assertIn(part, text)
                        # Emscripten's own words never reach the viewer.
                        self.assertNotIn("Aborted(", text)
                        self.assertNotIn("Some error occured", text)
                    # Nothing is asked for again: the failed program is not made anew.
                    time.sleep(QUIET_SECONDS)
                    counts = dict(FailingHandler.counts)
                    again = {path: n for path, n in counts.items() if n > 1}
                    self.assertEqual(again, {}, "requested more than once: %r" % again)
                    self.assertLessEqual(self.browser.evaluate("document.querySelectorAll('canvas').length"), 1)
                finally:
                    FailingHandler.rules = {}

    def test_a_page_opened_as_a_file_says_to_serve_it(self):
        url = "file://" + os.path.join(ARGS.site, "index.html")
        state, _ = self.open_and_wait(url, "file://")
        self.assertEqual(state, "error")
        text = self.panel_text()
        self.assertIn("file://", text)
        self.assertIn("python3 -m http.server", text)

    def test_progress_shows_the_bytes_as_they_come(self):
        FailingHandler.rules = {}
        with open(os.path.join(ARGS.site, "files.json")) as f:
            total = sum(f["size"] for f in json.load(f)["files"].values())
        # A 20 Mbit/s line: the files take about three seconds, long enough to see them come.
        self.browser.send("Network.emulateNetworkConditions", {
            "offline": False, "latency": 20, "downloadThroughput": 20e6 / 8, "uploadThroughput": 20e6 / 8})
        # Every text the progress shows, as the viewer reads it.
        record = self.browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": (
            "window.progressTexts = []; new MutationObserver(function () {"
            "  var t = document.getElementById('progress-text'); if (!t) return;"
            "  if (progressTexts[progressTexts.length - 1] !== t.textContent) progressTexts.push(t.textContent);"
            "}).observe(document, {childList: true, subtree: true, characterData: true});")})["identifier"]
        try:
            self.browser.navigate(self.base)
            midway = self.browser.wait_for(
                "(function () { var d = document.body.dataset, p = document.getElementById('progress');"
                " return d.state == 'loading' && Number(d.loadedBytes) > 0 && Number(d.loadedBytes) < Number(d.totalBytes)"
                " && p.getBoundingClientRect().height > 0 && [Number(d.loadedBytes), Number(d.totalBytes),"
                " document.getElementById('progress-text').textContent]; })()", timeout=PANEL_SECONDS, interval=0.05)
        finally:
            self.browser.send("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            self.browser.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": record})
        self.assertEqual(midway[1], total)
        self.assertRegex(midway[2], r"^Loading \d+\.\d of %.1f MB$" % (total / 1048576.0))
        # "Loading" alone until the first bytes, never a count of nothing.
        texts = [t for t in self.browser.evaluate("progressTexts") if t]  # (the element while parsed)
        self.assertEqual(texts[0], "Loading", texts)
        self.assertFalse([t for t in texts if t.endswith(" of 0.0 MB")], texts)
        # Assistive technology reads it as a progress bar.
        bar = self.browser.evaluate("(function(){ var b = document.getElementById('bar');"
                                    " return [b.getAttribute('role'), Number(b.getAttribute('aria-valuenow'))]; })()")
        self.assertEqual(bar[0], "progressbar")
        self.assertGreater(bar[1], 0)
        self.browser.wait_for("document.body.dataset.state == 'ready'", timeout=PANEL_SECONDS)
        progress = self.browser.evaluate("[document.body.dataset.loadedBytes, document.body.dataset.totalBytes,"
                                         " document.body.dataset.checked]")
        self.assertEqual(progress, [str(total), str(total), "sha256"])


class PlainHttpHostTest(unittest.TestCase):
    """A site on a plain-http host other than localhost: the browser gives such a page no
    crypto.subtle, so the page checks the sizes alone, and still names a file cut short."""

    def test_sizes_are_checked_without_digests(self):
        handler = functools.partial(FailingHandler, directory=ARGS.site)
        server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        # The host name leads to the local server, but the browser counts it as remote.
        host = "site.vornikel.test"
        browser = cdp.Browser(width=800, height=600, extra_flags=[
            "--host-resolver-rules=MAP %s 127.0.0.1" % host])
        try:
            browser.send("Network.enable")
            browser.send("Network.setCacheDisabled", {"cacheDisabled": True})
            url = "http://%s:%d/" % (host, server.server_address[1])
            for rules, expected in [({}, "ready"), ({"vornikel.data": ("truncate",)}, "error")]:
                with self.subTest(rules=rules):
                    FailingHandler.rules = rules
                    browser.navigate(url)
                    state = browser.wait_for(
                        "['error', 'ready'].indexOf(document.body.dataset.state) >= 0 && "
                        "document.body.dataset.state", timeout=PANEL_SECONDS, interval=0.05)
                    self.assertFalse(browser.evaluate("window.isSecureContext"))
                    self.assertEqual(state, expected)
                    if expected == "ready":
                        self.assertEqual(browser.evaluate("document.body.dataset.checked"), "size")
                    else:
                        self.assertIn("vornikel.data is cut short",
                                      browser.evaluate("document.getElementById('panel').textContent"))
        finally:
            FailingHandler.rules = {}
            browser.close()
            server.shutdown()
            server.server_close()


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--site", required=True, help="the site folder (build-web/site)")
    parser.add_argument("tests", nargs="*", help="test names (unittest -k patterns)")
    ARGS = parser.parse_args()
    ARGS.site = os.path.abspath(ARGS.site)
    argv = [sys.argv[0], "-v"] + sum((["-k", t] for t in ARGS.tests), [])
    unittest.main(argv=argv)


if __name__ == "__main__":
    main()
