"""What the page tests need from a browser, on top of a driver that can run a script in the
page: evaluate an expression (and await its promise), wait for a condition, find an
element's position for a real click. Each engine's driver (firefox.py, webkit.py) gives
run_script(), click(), press_key(), screenshot_rgba() and close().

Chromium's driver (cdp.py) offers the same methods under the same names, so a test written
against this interface runs in all three engines.
"""

import json
import time


class DriverError(Exception):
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
    """The common part. Subclasses set self.name (the engine, for messages)."""

    name = "browser"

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
            raise DriverError(self.with_log("%s: JS error in `%s`: %s"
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
                raise DriverError(self.with_log("%s: timed out after %.1f s waiting for `%s` (last value %r)"
                                                % (self.name, timeout, _short(condition), value)))
            time.sleep(interval)

    def element_center(self, selector):
        """The middle of the first element matching a CSS selector, in viewport CSS pixels."""
        box = self.evaluate(
            "(function(){var e=document.querySelector(%s); if(!e) return null;"
            "var r=e.getBoundingClientRect(); return [r.left+r.width/2, r.top+r.height/2];})()"
            % json.dumps(selector))
        if box is None:
            raise DriverError(self.with_log("%s: no element matches %s" % (self.name, selector)))
        return box

    def click_element(self, selector):
        """A real click at the middle of an element, where a viewer would click."""
        x, y = self.element_center(selector)
        self.click(x, y)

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
