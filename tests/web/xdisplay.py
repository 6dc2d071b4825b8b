"""A virtual X display of a test's own (Xvfb with GLX), for the browsers that need a real
window: Firefox draws WebGL only in one, and WebKitGTK's MiniBrowser is a GTK program.

    with VirtualDisplay() as display:
        env = display.environment()   # DISPLAY set, for the browser's process

Xvfb picks a free display number itself (-displayfd), so parallel runs do not collide. The
server runs in a process group of its own, ended on close() (also after a failure).

Every process group started for a test (the display, the browsers) is tracked: those still
alive when Python exits, or when the test is ended by SIGTERM or SIGHUP, are ended too, so
no browser or display outlives its test.
"""

import atexit
import os
import shutil
import signal
import subprocess
import time

_live = {}         # pid -> Popen of the process groups started and not yet ended
_folders = set()   # folders of those processes (browser profiles), removed after them


def track(proc):
    """Marks a process started with start_new_session=True as one to end on exit."""
    _live[proc.pid] = proc
    return proc


def track_folder(path):
    """Marks a folder (a browser's profile) to be removed on exit."""
    _folders.add(path)
    return path


def remove_folder(path):
    _folders.discard(path)
    shutil.rmtree(path, ignore_errors=True)


def end_all_process_groups():
    for proc in list(_live.values()):
        end_process_group(proc, grace=2.0)
    for path in list(_folders):
        remove_folder(path)


def _on_signal(number, frame):
    # The browsers go at once; KeyboardInterrupt then unwinds the test run through its
    # own clean-up (the server, the work folder).
    end_all_process_groups()
    raise KeyboardInterrupt("signal %d" % number)


atexit.register(end_all_process_groups)
for _number in (signal.SIGTERM, signal.SIGHUP):
    if signal.getsignal(_number) in (signal.SIG_DFL, None):
        signal.signal(_number, _on_signal)


class DisplayError(Exception):
    pass


def end_process_group(proc, grace=5.0):
    """Ends a process started with start_new_session=True and everything it started:
    SIGTERM to its group, then SIGKILL after `grace` seconds, and waits for the leader."""
    if proc is None:
        return
    _live.pop(proc.pid, None)
    # SIGKILL goes to the group even once the leader is gone: its children (a browser's
    # content processes) may outlive it.
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass


class VirtualDisplay:
    def __init__(self, width=1280, height=720):
        self.width, self.height = width, height
        read_end, write_end = os.pipe()
        try:
            self._proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
                 "+extension", "GLX", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
            track(self._proc)
        except OSError as e:
            os.close(read_end)
            os.close(write_end)
            raise DisplayError("cannot start Xvfb: %s (Debian package xvfb)" % e)
        os.close(write_end)
        # Xvfb writes the display number once it accepts clients.
        number, deadline = b"", time.monotonic() + 20
        try:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
        if not number.strip().isdigit():
            self.close()
            raise DisplayError("Xvfb did not start (exit code %s)" % self._proc.poll())
        self.name = ":" + number.decode().strip()

    def environment(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.name
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def close(self):
        end_process_group(getattr(self, "_proc", None))
        self._proc = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
