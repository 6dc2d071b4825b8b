"""The self-test of a page driver (firefox.py, webkit.py): against a small local page, that
scripts run and their errors surface, that a click lands where it was aimed as a trusted
event that counts as the viewer's gesture, that keys arrive, and that a screenshot shows a
WebGL 2 canvas where the page put it.

    python3 tests/web/firefox.py --self-test
    python3 tests/web/webkit.py --self-test
"""

import time

import cdp
from page_driver import DriverError

PAGE = b"""<!doctype html><html><head><style>
html,body{margin:0;background:#000}#b{position:absolute;left:300px;top:200px;width:120px;height:40px}
#c{position:absolute;left:40px;top:60px}</style></head><body data-state="ready">
<button id="b">Play</button><canvas id="c" width="64" height="32"></canvas><script>
var keys = [], clicks = [];
document.getElementById('b').addEventListener('click', function (e) {
  clicks.push([e.isTrusted, e.clientX, e.clientY, navigator.userActivation ? navigator.userActivation.hasBeenActive : null]);
});
addEventListener('keydown', function (e) { keys.push([e.key, e.isTrusted]); });
var gl = document.getElementById('c').getContext('webgl2', {preserveDrawingBuffer: true});
if (gl) { gl.clearColor(0, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); }
setTimeout(function () { window.late = 7; }, 300);
function later(v) { return new Promise(function (ok) { setTimeout(function () { ok(v * 2); }, 50); }); }
</script></body></html>"""


def run(driver_class, argv):
    if argv != ["--self-test"]:
        print("usage: %s --self-test" % driver_class.__name__.lower())
        return 2

    server, url = cdp.serve_page(PAGE)
    failures = []

    def check(name, ok, detail=""):
        print("%-44s %s %s" % (name, "ok" if ok else "FAILED", detail), flush=True)
        if not ok:
            failures.append(name)

    started = time.monotonic()
    try:
        with driver_class() as b:
            print("%s started in %.1f s" % (b.name, time.monotonic() - started))
            b.navigate(url)
            check("evaluate", b.evaluate("1 + 2") == 3)
            check("await promise", b.evaluate("later(21)", await_promise=True) == 42)
            check("wait_for a late condition", b.wait_for("window.late", timeout=5) == 7)
            try:
                b.wait_for("window.never", timeout=0.3)
                check("wait_for times out", False)
            except DriverError as e:
                check("wait_for times out", "window.never" in str(e))
            try:
                b.evaluate("nosuchname.x")
                check("JS error raises", False)
            except DriverError as e:
                check("JS error raises", "nosuchname" in str(e))
            check("WebGL 2 available", b.evaluate("!!gl && !gl.isContextLost()") is True)
            b.click_element("#b")
            b.wait_for("clicks.length == 1", timeout=5)
            trusted, x, y, activated = b.evaluate("clicks[0]")
            check("click is trusted, at the button's middle", trusted is True and abs(x - 360) <= 1 and abs(y - 220) <= 1,
                  repr(b.evaluate("clicks")))
            check("click counts as the viewer's gesture", activated is not False, repr(activated))
            b.press_key("Escape")
            b.press_key("f")
            b.wait_for("keys.length == 2", timeout=5)
            check("key presses are trusted", b.evaluate("keys") == [["Escape", True], ["f", True]],
                  repr(b.evaluate("keys")))
            w, h, px = cdp.decode_png_rgba(b.screenshot())
            ratio = b.evaluate("devicePixelRatio")

            def at(x, y):
                i = (int(y * ratio) * w + int(x * ratio)) * 4
                return tuple(px[i:i + 3])
            check("screenshot has the viewport's size", (w, h) == tuple(int(v * ratio) for v in b.evaluate(
                "[innerWidth, innerHeight]")), "%dx%d" % (w, h))
            check("screenshot shows the WebGL canvas", at(70, 75) == (0, 255, 0), repr(at(70, 75)))
            check("screenshot shows the page", at(10, 10) == (0, 0, 0), repr(at(10, 10)))
    finally:
        server.shutdown()
    if failures:
        print("self-test: %d failed" % len(failures))
        return 1
    print("self-test: all passed")
    return 0
