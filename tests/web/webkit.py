#!/usr/bin/env python3
"""A small driver for WebKitGTK, the engine of Safari (standard library only).

Debian's webkit2gtk-driver gives WebKitWebDriver, a W3C WebDriver server that starts
WebKitGTK's MiniBrowser in automation mode. Both run on a virtual display of their own
(xdisplay.py), in one process group ended on close(). The driver speaks JSON over HTTP on a
local port; urllib is enough.

The viewer's input goes through WebDriver actions: a pointer moved to the element's place,
pressed and released; keys pressed and released. WebKit turns them into real input events
(trusted, counting as the viewer's gesture). Screenshots are of the viewport: an element
screenshot of a WebGL canvas comes out black in WebKitGTK, so tests crop the viewport's.

    with WebKit() as b:
        b.navigate("http://127.0.0.1:8000/")
        b.click_element("#play")

`python3 webkit.py --self-test` checks the driver against a local page.
"""

import base64
import glob
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_driver import DriverError, PageDriver  # noqa: E402
import xdisplay  # noqa: E402

WEBDRIVER = os.environ.get("WEBKIT_WEBDRIVER", "WebKitWebDriver")


def mini_browser():
    found = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"))
    return found[-1] if found else None


def missing():
    """Why WebKitGTK cannot run here, or None."""
    if shutil.which(WEBDRIVER) is None:
        return "no %s (Debian package webkit2gtk-driver)" % WEBDRIVER
    if mini_browser() is None:
        return "no MiniBrowser in /usr/lib/*/webkit2gtk-4.*/ (Debian package webkit2gtk-driver)"
    if shutil.which("Xvfb") is None:
        return "no Xvfb (Debian package xvfb)"
    return None


# W3C WebDriver's code points of the keys tests press.
KEYS = {"Escape": "\ue00c", "Enter": "\ue007", "Space": " ", "f": "f", "F": "F"}


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebKit(PageDriver):
    name = "webkit"

    def __init__(self, width=1280, height=720):
        if missing():
            raise DriverError("webkit cannot run: " + missing())
        self._proc = None
        self._session = None
        self._output = tempfile.TemporaryFile()
        self.display = None
        try:
            self.display = xdisplay.VirtualDisplay(width, height)
            env = self.display.environment()
            # The driver may pick a port that another program takes between our probe and its
            # bind: then it exits at once, and a second port is tried.
            for attempt in range(3):
                port = _free_port()
                self._base = "http://127.0.0.1:%d" % port
                self._proc = subprocess.Popen(
                    [WEBDRIVER, "--port=%d" % port], env=env, stdin=subprocess.DEVNULL,
                    stdout=self._output, stderr=subprocess.STDOUT, start_new_session=True)
                xdisplay.track(self._proc)
                if self._wait_ready(timeout=20):
                    break
                xdisplay.end_process_group(self._proc)
                self._proc = None
            else:
                raise DriverError(self.with_log("WebKitWebDriver did not start"))
            capabilities = {"webkitgtk:browserOptions": {"binary": mini_browser(), "args": ["--automation"]}}
            reply = self._request("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}}, timeout=60)
            self._session = reply["sessionId"]
            self._request("POST", self._path("/timeouts"), {"script": 120000, "pageLoad": 60000})
            self._request("POST", self._path("/window/rect"), {"x": 0, "y": 0, "width": width, "height": height})
        except Exception:
            self.close()
            raise

    # ---- plumbing ---------------------------------------------------------------------------

    def _wait_ready(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._proc.poll() is not None:
                return False
            try:
                with urllib.request.urlopen(self._base + "/status", timeout=2) as r:
                    if json.loads(r.read()).get("value", {}).get("ready") is not None:
                        return True
            except (OSError, ValueError):
                pass
            time.sleep(0.2)
        return False

    def _path(self, tail):
        return "/session/%s%s" % (self._session, tail)

    def _request(self, method, path, body=None, timeout=60.0):
        data = None if body is None else json.dumps(body).encode("utf-8")
        request = urllib.request.Request(self._base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as r:
                reply = json.loads(r.read().decode("utf-8"))
        except urllib.error.HTTPError as e:
            try:
                value = json.loads(e.read().decode("utf-8")).get("value", {})
            except ValueError:
                value = {}
            raise DriverError(self.with_log("webkit: %s %s failed (%d): %s: %s" % (
                method, path, e.code, value.get("error"), value.get("message"))))
        except OSError as e:
            raise DriverError(self.with_log("webkit: %s %s: %s" % (method, path, e)))
        return reply.get("value")

    def log(self):
        if self._output is None:
            return ""
        self._output.seek(0)
        lines = self._output.read().decode("utf-8", "replace").splitlines()
        return "\n".join(lines[-60:])

    # ---- page ---------------------------------------------------------------------------------

    def navigate(self, url, timeout=60.0):
        self._request("POST", self._path("/url"), {"url": url}, timeout=timeout)

    def run_script(self, script, asynchronous, timeout):
        kind = "/execute/async" if asynchronous else "/execute/sync"
        return self._request("POST", self._path(kind), {"script": script, "args": []}, timeout=timeout + 10)

    # ---- input --------------------------------------------------------------------------------

    def _actions(self, source):
        self._request("POST", self._path("/actions"), {"actions": [source]})
        self._request("DELETE", self._path("/actions"))

    def click(self, x, y):
        self._actions({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": int(round(x)), "y": int(round(y))},
            {"type": "pointerDown", "button": 0},
            {"type": "pointerUp", "button": 0}]})

    def press_key(self, name):
        if name not in KEYS:
            raise DriverError("press_key: unknown key %r (known: %s)" % (name, ", ".join(sorted(KEYS))))
        key = KEYS[name]
        self._actions({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]})

    # ---- output -------------------------------------------------------------------------------

    def screenshot(self):
        """The viewport as PNG bytes."""
        return base64.b64decode(self._request("GET", self._path("/screenshot")))

    def close(self):
        if self._session is not None:
            try:
                self._request("DELETE", "/session/" + self._session, timeout=10)
            except DriverError:
                pass
            self._session = None
        if self._proc is not None:
            xdisplay.end_process_group(self._proc)
            self._proc = None
        if self.display is not None:
            self.display.close()
            self.display = None


if __name__ == "__main__":
    import driver_self_test
    sys.exit(driver_self_test.run(WebKit, sys.argv[1:]))
