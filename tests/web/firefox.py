#!/usr/bin/env python3
"""A small driver for Firefox in a real window (standard library only).

Firefox draws WebGL only in a real window, so it runs on a virtual display of its own
(xdisplay.py: Xvfb with GLX), in kiosk mode (the page fills the screen), with a fresh
profile. It is driven by Marionette, its remote protocol: each message is its JSON text's
length in decimal, a colon, and the text; a command is [0, id, name, parameters] and its
reply [1, id, error, result]. The port is Firefox's choice (marionette.port 0), read from
the profile's MarionetteActivePort file.

The viewer's input is real: xdotool moves the X pointer to the element's place on the screen
and clicks, or presses keys, so the page gets the events a viewer's mouse and keyboard give.
Content console messages go to Firefox's stdout (devtools.console.stdout.content), kept for
failure messages.

    with Firefox() as b:
        b.navigate("http://127.0.0.1:8000/")
        b.click_element("#play")

`python3 firefox.py --self-test` checks the driver against a local page.
"""

import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_driver import DriverError, PageDriver  # noqa: E402
import xdisplay  # noqa: E402

FIREFOX = os.environ.get("FIREFOX", "firefox-esr")

PREFS = {
    "marionette.port": 0,
    "devtools.console.stdout.content": True,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "browser.sessionstore.resume_from_crash": False,
    # The page asks for no full screen here, but a test's keys must not open dialogs.
    "full-screen-api.warning.timeout": 0,
}

# xdotool's names of the keys tests press.
KEYS = {"Escape": "Escape", "Enter": "Return", "Space": "space", "f": "f", "F": "shift+f"}


def missing():
    """Why Firefox cannot run here, or None."""
    for program, package in ((FIREFOX, "firefox-esr"), ("Xvfb", "xvfb"), ("xdotool", "xdotool")):
        if shutil.which(program) is None:
            return "no %s (Debian package %s)" % (program, package)
    return None


class Firefox(PageDriver):
    name = "firefox"

    def __init__(self, width=1280, height=720):
        if missing():
            raise DriverError("firefox cannot run: " + missing())
        self._proc = None
        self._sock = None
        self._next_id = 0
        self._profile = xdisplay.track_folder(tempfile.mkdtemp(prefix="vornikel-firefox-"))
        self._output = tempfile.TemporaryFile()
        self.display = None
        try:
            self.display = xdisplay.VirtualDisplay(width, height)
            self._env = self.display.environment()
            self._env.pop("MOZ_HEADLESS", None)
            with open(os.path.join(self._profile, "user.js"), "w") as f:
                for key, value in PREFS.items():
                    f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
            self._proc = subprocess.Popen(
                [FIREFOX, "--marionette", "--no-remote", "--kiosk", "--profile", self._profile,
                 "-width", str(width), "-height", str(height), "about:blank"],
                env=self._env, stdin=subprocess.DEVNULL, stdout=self._output, stderr=subprocess.STDOUT,
                start_new_session=True)
            xdisplay.track(self._proc)
            self._connect(timeout=60)
            self._command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"pageLoadStrategy": "normal"}}})
            self._command("WebDriver:SetTimeouts", {"script": 120000, "pageLoad": 60000})
        except Exception:
            self.close()
            raise

    # ---- plumbing ---------------------------------------------------------------------------

    def _connect(self, timeout):
        port_file = os.path.join(self._profile, "MarionetteActivePort")
        deadline = time.monotonic() + timeout
        while True:
            if self._proc.poll() is not None:
                raise DriverError(self.with_log("firefox exited at start (%s)" % self._proc.returncode))
            port = None
            try:
                with open(port_file) as f:
                    port = int(f.read().strip() or 0)
            except (OSError, ValueError):
                pass
            if port:
                try:
                    self._sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                    break
                except OSError:
                    pass
            if time.monotonic() > deadline:
                raise DriverError(self.with_log("firefox: no Marionette port within %.0f s" % timeout))
            time.sleep(0.2)
        self._buffer = b""
        hello = self._read_message(timeout)
        if not isinstance(hello, dict) or hello.get("marionetteProtocol") != 3:
            raise DriverError("firefox: unexpected Marionette greeting %r" % (hello,))

    def _read_message(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            colon = self._buffer.find(b":")
            if colon > 0:
                length = int(self._buffer[:colon])
                if len(self._buffer) >= colon + 1 + length:
                    text = self._buffer[colon + 1:colon + 1 + length]
                    self._buffer = self._buffer[colon + 1 + length:]
                    return json.loads(text.decode("utf-8"))
            left = deadline - time.monotonic()
            if left <= 0:
                raise DriverError(self.with_log("firefox: no reply within %.0f s" % timeout))
            self._sock.settimeout(min(left, 1.0))
            try:
                chunk = self._sock.recv(1 << 16)
            except socket.timeout:
                if self._proc.poll() is not None:
                    raise DriverError(self.with_log("firefox exited (%s)" % self._proc.returncode))
                continue
            if not chunk:
                raise DriverError(self.with_log("firefox closed the Marionette connection"))
            self._buffer += chunk

    def _command(self, name, parameters=None, timeout=60.0):
        self._next_id += 1
        msg_id = self._next_id
        text = json.dumps([0, msg_id, name, parameters or {}]).encode("utf-8")
        self._sock.sendall(str(len(text)).encode() + b":" + text)
        while True:
            reply = self._read_message(timeout)
            if isinstance(reply, list) and len(reply) == 4 and reply[0] == 1 and reply[1] == msg_id:
                break
        if reply[2]:
            error = reply[2]
            raise DriverError(self.with_log("firefox: %s failed: %s: %s" % (
                name, error.get("error"), error.get("message"))))
        return reply[3]

    def log(self):
        if self._output is None:
            return ""
        self._output.seek(0)
        lines = self._output.read().decode("utf-8", "replace").splitlines()
        return "\n".join(lines[-60:])

    # ---- page ---------------------------------------------------------------------------------

    def navigate(self, url, timeout=60.0):
        self._command("WebDriver:Navigate", {"url": url}, timeout=timeout)

    def run_script(self, script, asynchronous, timeout):
        name = "WebDriver:ExecuteAsyncScript" if asynchronous else "WebDriver:ExecuteScript"
        result = self._command(name, {"script": script, "args": []}, timeout=timeout + 10)
        return result.get("value")

    # ---- input --------------------------------------------------------------------------------

    def _xdotool(self, *args):
        result = subprocess.run(["xdotool"] + list(args), env=self._env, capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            raise DriverError("xdotool %s failed: %s" % (" ".join(args), result.stderr.strip()))

    def screen_position(self, x, y):
        """Viewport CSS pixels -> the X screen's pixels: the content's place on the screen
        (mozInnerScreenX/Y, in CSS pixels) plus the point, times the device pixel ratio."""
        left, top, ratio = self.evaluate("[mozInnerScreenX, mozInnerScreenY, devicePixelRatio]")
        return int(round((left + x) * ratio)), int(round((top + y) * ratio))

    def click(self, x, y):
        sx, sy = self.screen_position(x, y)
        self._xdotool("mousemove", "--sync", str(sx), str(sy))
        self._xdotool("click", "1")

    def press_key(self, name):
        if name not in KEYS:
            raise DriverError("press_key: unknown key %r (known: %s)" % (name, ", ".join(sorted(KEYS))))
        self._xdotool("key", KEYS[name])

    # ---- output -------------------------------------------------------------------------------

    def screenshot(self):
        """The viewport as PNG bytes."""
        result = self._command("WebDriver:TakeScreenshot", {"full": False, "hash": False})
        return base64.b64decode(result["value"])

    def close(self):
        if self._sock is not None:
            # Quit needs the session; Firefox answers and then exits.
            try:
                self._command("Marionette:Quit", {"flags": ["eForceQuit"]}, timeout=5)
            except (DriverError, OSError):
                pass
            self._sock.close()
            self._sock = None
        if self._proc is not None:
            try:
                self._proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            xdisplay.end_process_group(self._proc)
            self._proc = None
        if self.display is not None:
            self.display.close()
            self.display = None
        xdisplay.remove_folder(self._profile)


if __name__ == "__main__":
    import driver_self_test
    sys.exit(driver_self_test.run(Firefox, sys.argv[1:]))
