"""What the page tests need from a browser, on top of a driver that can run a script in the
page: evaluate an expression (and await its promise), wait for a condition, find an
element's position for a real click, tell whether something covers it. Each engine's
driver is a PageDriver: firefox.py and webkit.py give run_script(), navigate(), click(),
press_key(), screenshot() and close(); Chromium's (cdp.py) evaluates over the DevTools
protocol instead of run_script(). A test written against this interface runs in all three
engines.

QuietHandler is the web tests' one static-file handler: it serves a folder and logs nothing.
"""

import http.server
import json
import time


class DriverError(Exception):
    pass


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves a folder (functools.partial(QuietHandler, directory=...)) without logging each
    request; .wasm as application/wasm, as hosts customarily serve it."""

    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{".wasm": "application/wasm"})

    def log_message(self, *args):
        pass


# Wraps an expression so that its value, or the promise's value, comes back through the
# driver's asynchronous script callback; a thrown error comes back as {"__error": text}.
_ASYNC_WRAPPER = """
var done = arguments[arguments.length - 1];
function fail(e) { done({"__error": String(e && e.stack ? e.message + "\\n" + e.stack : e)}); }
try { Promise.resolve(eval(%s)).then(function (v) { done(v === undefined ? null : v); }, fail); }
catch (e) { fail(e); }
"""

_SYNC_WRAPPER = """
try { var v = eval(%s); return v === undefined ? null : v; }
catch (e) { return {"__error": String(e && e.stack ? e.message + "\\n" + e.stack : e)}; }
"""


class PageDriver:
    """The common part. Subclasses set self.name (the engine, for messages) and may set
    Error (a subclass of DriverError) for the errors they raise."""

    name = "browser"
    Error = DriverError

    # ---- to be given by each engine -----------------------------------------------------------

    def run_script(self, script, asynchronous, timeout):
        raise NotImplementedError

    def navigate(self, url, timeout=30.0):
        raise NotImplementedError

    def click(self, x, y):
        """A real left click at viewport coordinates (CSS pixels)."""
        raise NotImplementedError

    def press_key(self, name):
        raise NotImplementedError

    def log(self):
        """What the browser said (console, errors), for failure messages."""
        return ""

    # ---- common -------------------------------------------------------------------------------

    def evaluate(self, expression, await_promise=False, timeout=30.0):
        """The value of a JS expression in the page (JSON values only); with await_promise
        its promise is awaited. A thrown exception or rejected promise raises DriverError."""
        wrapper = _ASYNC_WRAPPER if await_promise else _SYNC_WRAPPER
        value = self.run_script(wrapper % json.dumps(expression), await_promise, timeout)
        if isinstance(value, dict) and "__error" in value:
            raise self.Error(self.with_log("%s: JS error in `%s`: %s"
                                            % (self.name, _short(expression), value["__error"])))
        return value

    def wait_for(self, condition, timeout=10.0, interval=0.05):
        """Polls a JS expression until it is truthy and returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(condition)
            if value:
                return value
            if time.monotonic() >= deadline:
                raise self.Error(self.with_log("%s: timed out after %.1f s waiting for `%s` (last value %r)"
                                                % (self.name, timeout, _short(condition), value)))
            time.sleep(interval)

    def element_center(self, selector):
        """The middle of the first element matching a CSS selector, in viewport CSS pixels."""
        box = self.evaluate(
            "(function(){var e=document.querySelector(%s); if(!e) return null;"
            "var r=e.getBoundingClientRect(); return [r.left+r.width/2, r.top+r.height/2];})()"
            % json.dumps(selector))
        if box is None:
            raise self.Error(self.with_log("%s: no element matches %s" % (self.name, selector)))
        return box

    def click_element(self, selector, **how):
        """A real click at the middle of an element, where a viewer would click (`how`: what
        the engine's click() takes besides the place, such as Chromium's count)."""
        x, y = self.element_center(selector)
        self.click(x, y, **how)

    def element_on_top(self, selector):
        """Whether the first element matching `selector` is what a click at its centre hits
        (nothing covers it there)."""
        return self.evaluate(
            "(function(){var e=document.querySelector(%s); if(!e) return false;"
            "var r=e.getBoundingClientRect(); if(!r.width||!r.height) return false;"
            "var hit=document.elementFromPoint(r.left+r.width/2, r.top+r.height/2);"
            "return !!hit && (hit===e || e.contains(hit));})()" % json.dumps(selector))

    def with_log(self, message):
        log = self.log()
        return message + ("\n--- %s log ---\n%s" % (self.name, log) if log else "\n(%s log empty)" % self.name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def _short(expression, limit=120):
    one_line = " ".join(expression.split())
    return one_line if len(one_line) <= limit else one_line[:limit] + "..."
