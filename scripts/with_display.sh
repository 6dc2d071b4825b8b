#!/usr/bin/env bash
# Runs a command with an X display: the current one when DISPLAY is set, or else a
# virtual display of its own (Xvfb, one 1280x720 screen at 24 bits, Mesa's software
# OpenGL) that ends with the command. Every script and test that needs a display starts
# it through here.
#
#   scripts/with_display.sh [--virtual] COMMAND [ARG...]
#
# --virtual always makes the virtual display, DISPLAY or not (for measurements that must
# not depend on the desktop they are started from). The exit code is the command's.
# xvfb-run -a takes the first free display number, and the next one when another Xvfb
# takes it first, so parallel runs do not collide.
set -euo pipefail
virtual=0
if [ "${1:-}" = --virtual ]; then
  virtual=1
  shift
fi
if [ $# -eq 0 ]; then
  echo "with_display.sh: no command given (usage: with_display.sh [--virtual] COMMAND [ARG...])" >&2
  exit 2
fi
if [ -n "${DISPLAY:-}" ] && [ $virtual = 0 ]; then
  exec "$@"
fi
if ! command -v xvfb-run >/dev/null; then
  echo "with_display.sh: no DISPLAY and no xvfb-run to make one (Debian packages xvfb and xauth)" >&2
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1280x720x24" "$@"
