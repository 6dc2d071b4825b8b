"""The show's parts as the Linux program lists them (vornikel --list-scenes), so that the
web tests and measurements walk the show by the program's scene table."""

import json
import subprocess


def show_parts(native):
    """The parts in the order of the show: dicts with name, first, last, still (beats) and
    draws (the scenes drawn, in drawing order)."""
    result = subprocess.run([native, "--list-scenes"], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise SystemExit("%s --list-scenes failed (%d): %s" % (native, result.returncode, result.stderr))
    return json.loads(result.stdout)["scenes"]
