#!/usr/bin/env bash
# Prints the show's parts as the program lists them (vornikel --list-scenes), one a line:
#   FIRST LAST STILL NAME      (beats; NAME with hyphens for spaces, e.g. "picture-tiles")
# so that the scripts walking the show take its parts from the program's scene table.
#
#   scripts/show_parts.sh BINARY
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/show_parts.sh BINARY" >&2; exit 2; }
[ -x "$1" ] || { echo "show_parts: '$1' is not an executable (build first: scripts/build.sh)" >&2; exit 1; }
command -v python3 >/dev/null ||
  { echo "show_parts: python3 is missing (Debian: python3; scripts/deps.sh test installs it)" >&2; exit 1; }
listing=$("$1" --list-scenes) || { echo "show_parts: '$1 --list-scenes' failed" >&2; exit 1; }
python3 -c '
import json, sys
for part in json.loads(sys.argv[1])["scenes"]:
    print("%g %g %g %s" % (part["first"], part["last"], part["still"], part["name"].replace(" ", "-")))
' "$listing"
