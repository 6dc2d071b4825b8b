#!/usr/bin/env python3
"""A small driver for headless Chromium over the DevTools protocol (standard library only).

Chromium is started with --remote-debugging-pipe: it reads commands on its fd 3 and writes
replies and events on its fd 4, each a JSON text ended by a NUL byte. One page target is
opened and attached in flat mode, so every page command carries its session id.

    with Browser() as b:
        b.navigate("http://127.0.0.1:8000/")
        b.wait_for("document.body.dataset.state == 'ready'", timeout=10)
        b.click(100, 100)
        value = b.evaluate("someFunctionReturningAPromise()", await_promise=True)
        b.screenshot("page.png")

Browser is a page_driver.PageDriver: waiting, finding and clicking elements are the
drivers' common code; this file gives what only Chromium does (the DevTools pipe, its input
events, evaluation by Runtime.evaluate, screenshots).

Every failure (a command error, a timeout, a JS exception) raises CdpError (a DriverError)
whose text ends with the page's console messages and uncaught exceptions, so a test's log
shows what the page said. `python3 cdp.py --self-test` checks the driver itself against a
local page.
"""

import base64
import fcntl
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_driver import DriverError, PageDriver, QuietHandler, _short  # noqa: E402

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")

# WebGL in headless mode needs ANGLE's SwiftShader; --disable-gpu would switch WebGL off.
CHROMIUM_FLAGS = [
    "--headless=new",
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-quic",
    "--no-sandbox",
    "--remote-debugging-pipe",
]

# Key names understood by press_key: DOM key, DOM code, Windows virtual key code, text typed.
KEYS = {
    "Escape": ("Escape", "Escape", 27, ""),
    "Enter": ("Enter", "Enter", 13, "\r"),
    "Space": (" ", "Space", 32, " "),
    "f": ("f", "KeyF", 70, "f"),
    "F": ("F", "KeyF", 70, "F"),
    "k": ("k", "KeyK", 75, "k"),
    "ArrowLeft": ("ArrowLeft", "ArrowLeft", 37, ""),
    "ArrowRight": ("ArrowRight", "ArrowRight", 39, ""),
    "PageUp": ("PageUp", "PageUp", 33, ""),
    "PageDown": ("PageDown", "PageDown", 34, ""),
    "Home": ("Home", "Home", 36, ""),
    "[": ("[", "BracketLeft", 219, "["),
    "]": ("]", "BracketRight", 221, "]"),
    "Tab": ("Tab", "Tab", 9, ""),
}

# Modifier keys for press_key: DevTools' modifier bit, DOM code, Windows virtual key code.
MODIFIERS = {
    "Alt": (1, "AltLeft", 18),
    "Ctrl": (2, "ControlLeft", 17),
    "Meta": (4, "MetaLeft", 91),
    "Shift": (8, "ShiftLeft", 16),
}


class CdpError(DriverError):
    pass


class Browser(PageDriver):
    """One headless Chromium with one page. Use as a context manager; close() always ends
    the process and removes its fresh profile folder."""

    name = "chromium"
    Error = CdpError

    def __init__(self, width=800, height=600, extra_flags=(), chromium=CHROMIUM):
        self.console = []      # "level: text" of every console message, in order
        self.exceptions = []   # text of every uncaught exception / unhandled rejection
        self._next_id = 0
        self._replies = {}
        self._reply_ready = threading.Condition()
        self._events = queue.Queue()
        self.on_event = None   # called with every event as it comes (on the reading thread)
        self._write_lock = threading.Lock()  # one command at a time on the pipe
        self._closed = False
        self._profile = tempfile.mkdtemp(prefix="vornikel-chromium-")

        to_chrome_r, to_chrome_w = os.pipe()
        from_chrome_r, from_chrome_w = os.pipe()

        # The child's ends are first moved above 10 so that placing them on the protocol's
        # fixed descriptors 3 (commands) and 4 (replies) cannot overwrite one with the other.
        child_r = fcntl.fcntl(to_chrome_r, fcntl.F_DUPFD_CLOEXEC, 10)
        child_w = fcntl.fcntl(from_chrome_w, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(to_chrome_r)
        os.close(from_chrome_w)

        def wire_pipes():
            os.dup2(child_r, 3)
            os.dup2(child_w, 4)

        args = [chromium] + CHROMIUM_FLAGS + [
            "--user-data-dir=" + self._profile,
            "--window-size=%d,%d" % (width, height),
        ] + list(extra_flags) + ["about:blank"]
        self._stderr = tempfile.TemporaryFile()
        try:
            self._proc = subprocess.Popen(
                args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=self._stderr, pass_fds=(3, 4), preexec_fn=wire_pipes)
        except OSError as e:
            shutil.rmtree(self._profile, ignore_errors=True)
            raise CdpError("cannot start %s: %s" % (chromium, e))
        finally:
            os.close(child_r)
            os.close(child_w)
        self._out = to_chrome_w
        self._in = from_chrome_r
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()

        try:
            target = self._send("Target.createTarget", {"url": "about:blank"}, session=False)
            attached = self._send("Target.attachToTarget",
                                  {"targetId": target["targetId"], "flatten": True},
                                  session=False)
            self._session = attached["sessionId"]
            self.send("Runtime.enable")
            self.send("Page.enable")
            self.send("Log.enable")
            self.send("Emulation.setDeviceMetricsOverride",
                      {"width": width, "height": height, "deviceScaleFactor": 1,
                       "mobile": False})
        except Exception:
            self.close()
            raise

    # ---- plumbing ---------------------------------------------------------------------------

    def _read_loop(self):
        buf = b""
        while True:
            try:
                chunk = os.read(self._in, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                break
            buf += chunk
            while b"\0" in buf:
                text, buf = buf.split(b"\0", 1)
                self._dispatch(json.loads(text.decode("utf-8")))
        with self._reply_ready:
            self._closed = True
            self._reply_ready.notify_all()

    def _dispatch(self, msg):
        if "id" in msg:
            with self._reply_ready:
                self._replies[msg["id"]] = msg
                self._reply_ready.notify_all()
            return
        method = msg.get("method", "")
        params = msg.get("params", {})
        if method == "Runtime.consoleAPICalled":
            parts = [_remote_text(a) for a in params.get("args", [])]
            self.console.append("%s: %s" % (params.get("type", "log"), " ".join(parts)))
        elif method == "Runtime.exceptionThrown":
            self.exceptions.append(_exception_text(params.get("exceptionDetails", {})))
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            self.console.append("%s (%s): %s" % (entry.get("level", "log"),
                                                 entry.get("source", "browser"),
                                                 entry.get("text", "")))
        if self.on_event:
            self.on_event(msg)
        self._events.put(msg)

    def _write(self, method, params, session):
        """Sends a command; returns its id."""
        with self._write_lock:
            self._next_id += 1
            msg_id = self._next_id
            msg = {"id": msg_id, "method": method, "params": params or {}}
            if session:
                msg["sessionId"] = self._session
            data = json.dumps(msg).encode("utf-8") + b"\0"
            try:
                while data:
                    data = data[os.write(self._out, data):]
            except OSError as e:
                raise CdpError(self.with_log("%s: browser pipe closed (%s)" % (method, e)))
        return msg_id

    def post(self, method, params=None):
        """Sends a page command without waiting for its reply (from on_event, say)."""
        self._write(method, params, True)

    def _send(self, method, params=None, session=True, timeout=30.0):
        msg_id = self._write(method, params, session)
        deadline = time.monotonic() + timeout
        with self._reply_ready:
            while msg_id not in self._replies:
                left = deadline - time.monotonic()
                if self._closed:
                    raise CdpError(self.with_log("%s: browser exited" % method))
                if left <= 0:
                    raise CdpError(self.with_log("%s: no reply within %.0f s" % (method, timeout)))
                self._reply_ready.wait(left)
            reply = self._replies.pop(msg_id)
        if "error" in reply:
            raise CdpError(self.with_log("%s failed: %s" % (method, reply["error"].get("message"))))
        return reply.get("result", {})

    def send(self, method, params=None, timeout=30.0):
        """Sends one DevTools command to the page and returns its result."""
        return self._send(method, params, session=True, timeout=timeout)

    def log(self):
        """The console messages and uncaught exceptions so far, one per line."""
        lines = ["console " + c for c in self.console]
        lines += ["exception " + e for e in self.exceptions]
        return "\n".join(lines)

    def with_log(self, message):
        message = super().with_log(message)
        proc = getattr(self, "_proc", None)
        if proc is not None and proc.poll() is not None and getattr(self, "_stderr", None) is not None:
            self._stderr.seek(0)
            tail = self._stderr.read()[-3000:].decode("utf-8", "replace")
            message += "\n--- chromium exited with %s; stderr tail ---\n%s" % (proc.returncode, tail)
        return message

    # ---- page ---------------------------------------------------------------------------------

    def navigate(self, url, timeout=30.0):
        """Opens url and waits until its load event (scripts have run; async work may not have)."""
        self._drain_events()
        result = self.send("Page.navigate", {"url": url}, timeout=timeout)
        if result.get("errorText"):
            raise CdpError(self.with_log("navigate %s: %s" % (url, result["errorText"])))
        self._wait_event("Page.loadEventFired", timeout, "load of " + url)

    def _drain_events(self):
        while True:
            try:
                self._events.get_nowait()
            except queue.Empty:
                return

    def _wait_event(self, method, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise CdpError(self.with_log("timed out after %.0f s waiting for %s" % (timeout, what)))
            try:
                msg = self._events.get(timeout=min(left, 0.5))
            except queue.Empty:
                if self._proc.poll() is not None:
                    raise CdpError(self.with_log("browser exited waiting for " + what))
                continue
            if msg.get("method") == method:
                return msg.get("params", {})

    def evaluate(self, expression, await_promise=False, timeout=30.0):
        """Evaluates a JS expression in the page and returns its value (JSON-convertible
        values only). With await_promise the expression's promise is awaited. A thrown
        exception or rejected promise raises CdpError."""
        result = self.send("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True,
                            "awaitPromise": await_promise, "userGesture": False},
                           timeout=timeout)
        if "exceptionDetails" in result:
            raise CdpError(self.with_log("JS error in `%s`: %s" % (
                _short(expression), _exception_text(result["exceptionDetails"]))))
        return result.get("result", {}).get("value")

    # ---- input --------------------------------------------------------------------------------

    def click(self, x, y, count=1):
        """A left click at page coordinates (x, y); count=2 sends a double-click. Clicks sent
        this way count as user gestures (they unlock audio contexts)."""
        self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        for n in range(1, count + 1):
            for kind in ("mousePressed", "mouseReleased"):
                self.send("Input.dispatchMouseEvent",
                          {"type": kind, "x": x, "y": y, "button": "left", "buttons": 1 if kind == "mousePressed" else 0,
                           "clickCount": n})

    def press_key(self, name, modifiers=()):
        """Presses and releases one key from KEYS (e.g. "Escape", "f"), with the modifier
        keys named in `modifiers` ("Alt", "Ctrl", "Meta", "Shift") held down meanwhile."""
        if name not in KEYS:
            raise CdpError("press_key: unknown key %r (known: %s)" % (name, ", ".join(sorted(KEYS))))
        unknown = [m for m in modifiers if m not in MODIFIERS]
        if unknown:
            raise CdpError("press_key: unknown modifiers %r (known: %s)" % (unknown, ", ".join(MODIFIERS)))
        key, code, vk, text = KEYS[name]
        mask = 0
        for m in modifiers:
            mask |= MODIFIERS[m][0]
            self.send("Input.dispatchKeyEvent", {"type": "rawKeyDown", "key": m if m != "Ctrl" else "Control",
                                                 "code": MODIFIERS[m][1], "windowsVirtualKeyCode": MODIFIERS[m][2],
                                                 "modifiers": mask})
        # A key typed with Ctrl, Alt or Meta types no text.
        typing = text and not (mask & (MODIFIERS["Alt"][0] | MODIFIERS["Ctrl"][0] | MODIFIERS["Meta"][0]))
        down = {"type": "keyDown" if typing else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk, "modifiers": mask}
        if typing:
            down["text"] = text
            down["unmodifiedText"] = text
        self.send("Input.dispatchKeyEvent", down)
        self.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                             "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk,
                                             "modifiers": mask})
        for m in reversed(modifiers):
            mask &= ~MODIFIERS[m][0]
            self.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": m if m != "Ctrl" else "Control",
                                                 "code": MODIFIERS[m][1], "windowsVirtualKeyCode": MODIFIERS[m][2],
                                                 "modifiers": mask})

    # ---- output -------------------------------------------------------------------------------

    def screenshot(self, path=None):
        """Captures the page's viewport as PNG; writes it to path if given, returns the bytes."""
        data = base64.b64decode(self.send("Page.captureScreenshot", {"format": "png"})["data"])
        if path:
            with open(path, "wb") as f:
                f.write(data)
        return data

    def close(self):
        if getattr(self, "_proc", None) is not None and self._proc.poll() is None:
            try:
                self._send("Browser.close", session=False, timeout=5)
            except CdpError:
                pass
            try:
                self._proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        for fd in ("_out", "_in"):
            if hasattr(self, fd):
                try:
                    os.close(getattr(self, fd))
                except OSError:
                    pass
                delattr(self, fd)
        if getattr(self, "_stderr", None) is not None:
            self._stderr.close()
            self._stderr = None
        shutil.rmtree(self._profile, ignore_errors=True)

def _remote_text(obj):
    if "value" in obj:
        return str(obj["value"])
    return obj.get("description", obj.get("type", "?"))


def _exception_text(details):
    exc = details.get("exception", {})
    text = exc.get("description") or details.get("text", "exception")
    where = details.get("url", "")
    if where:
        text += " (%s:%s)" % (where, details.get("lineNumber", 0) + 1)
    return text


def decode_png_rgba(data):
    """Decodes an 8-bit RGB or RGBA, non-interlaced PNG (what Chromium's screenshots are)
    into (width, height, bytes of RGBA rows top-down)."""
    import struct
    import zlib
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise CdpError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise CdpError("unsupported PNG (depth %d, colour type %d, interlace %d)" % (depth, colour, interlace))
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    if channels == 3:
        rows = [b"".join(r[i:i + 3] + b"\xff" for i in range(0, len(r), 3)) for r in rows]
    return width, height, b"".join(rows)


# ---- self-test ------------------------------------------------------------------------------

_SELF_TEST_PAGE = b"""<!doctype html><html><head><style>
html,body{margin:0;background:#000}#b{position:absolute;left:20px;top:20px;width:100px;height:40px}
#c{position:absolute;left:200px;top:100px}</style></head><body data-state="ready">
<button id="b">Play</button><canvas id="c" width="64" height="32"></canvas><script>
var keys = [], clicks = 0;
document.getElementById('b').addEventListener('click', function () {
  clicks++; document.body.dataset.state = 'clicked';
  window.audioState = new AudioContext().state;
});
addEventListener('keydown', function (e) {
  keys.push((e.ctrlKey ? 'Ctrl+' : '') + (e.shiftKey ? 'Shift+' : '') + e.key); });
console.log('page up', 42);
var gl = document.getElementById('c').getContext('webgl', {preserveDrawingBuffer: true});
gl.clearColor(0, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
setTimeout(function () { window.late = 7; }, 300);
function later(v) { return new Promise(function (ok) { setTimeout(function () { ok(v * 2); }, 50); }); }
</script></body></html>"""


def serve_page(page):
    """A local server that answers every GET with `page` (HTML bytes), for the drivers'
    self-tests. Returns (server, url); server.shutdown() ends it."""
    import socketserver

    class Handler(QuietHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(page)

    server = socketserver.TCPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


def _self_test():
    server, url = serve_page(_SELF_TEST_PAGE)
    failures = []

    def check(name, ok, detail=""):
        print("%-40s %s %s" % (name, "ok" if ok else "FAILED", detail))
        if not ok:
            failures.append(name)

    try:
        with Browser(width=400, height=300) as b:
            b.navigate(url)
            check("evaluate", b.evaluate("1 + 2") == 3)
            check("await promise", b.evaluate("later(21)", await_promise=True) == 42)
            check("wait_for a late condition", b.wait_for("window.late", timeout=5) == 7)
            try:
                b.wait_for("window.never", timeout=0.3)
                check("wait_for times out", False)
            except CdpError as e:
                check("wait_for times out", "window.never" in str(e) and "page up 42" in str(e))
            try:
                b.evaluate("nosuchname.x")
                check("JS error raises", False)
            except CdpError as e:
                check("JS error raises", "nosuchname" in str(e))
            check("console collected", any("page up 42" in c for c in b.console), repr(b.console))
            check("WebGL available", b.evaluate("!!gl && !gl.isContextLost()") is True)
            b.click_element("#b")
            b.wait_for("document.body.dataset.state == 'clicked'", timeout=5)
            check("click counts as a user gesture", b.evaluate("window.audioState") == "running",
                  repr(b.evaluate("window.audioState")))
            b.press_key("Escape")
            b.press_key("f")
            b.press_key("f", modifiers=("Ctrl",))
            b.wait_for("keys.indexOf('Ctrl+f') >= 0", timeout=5)
            check("key presses", b.evaluate("keys") == ["Escape", "f", "Ctrl+Control", "Ctrl+f"], repr(b.evaluate("keys")))
            check("button on top", b.element_on_top("#b") is True)
            b.evaluate("setTimeout(function(){ throw new Error('boom'); }, 0)")
            b.wait_for("true")
            time.sleep(0.2)
            check("uncaught exception collected", any("boom" in e for e in b.exceptions), repr(b.exceptions))
            w, h, px = decode_png_rgba(b.screenshot())
            at = lambda x, y: tuple(px[(y * w + x) * 4:(y * w + x) * 4 + 4])
            check("screenshot size", (w, h) == (400, 300), "%dx%d" % (w, h))
            check("screenshot shows the WebGL canvas", at(230, 115) == (0, 255, 0, 255), repr(at(230, 115)))
            check("screenshot shows the page", at(390, 290) == (0, 0, 0, 255), repr(at(390, 290)))
    finally:
        server.shutdown()
    if failures:
        print("cdp self-test: %d failed" % len(failures))
        return 1
    print("cdp self-test: all passed")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(_self_test())
    print(__doc__)
    print("usage: cdp.py --self-test")
    sys.exit(2)
