#!/usr/bin/env bash
# Makes the README's pictures of the show: one still per part of the show, each the first
# frame of a capture at the part's still beat (from the program: --list-scenes), 480x270,
# written as a small JPEG into docs/stills/.
#
#   scripts/make_stills.sh [--binary PATH] [--out FOLDER]
#
# Default binary build/run/vornikel (scripts/build.sh or scripts/play.sh makes it).
# Needs ffmpeg for the JPEG step; gets a display from scripts/with_display.sh. Scenes that
# build up state over time start from scratch at the capture's first beat, so a still can
# differ a little from the same beat of a whole run.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=build/run/vornikel
out=docs/stills
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary=${2:?--binary needs a path}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    *) echo "make_stills: unknown option '$1' (--binary PATH, --out FOLDER)" >&2; exit 2 ;;
  esac
done
[ -x "$binary" ] || { echo "make_stills: '$binary' is not an executable (build first: scripts/build.sh)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "make_stills: ffmpeg is missing (Debian: ffmpeg; scripts/deps.sh test installs it)" >&2; exit 1; }
binary=$(realpath "$binary")
run_dir=$(dirname "$binary")
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One still per part of the show, at the beat the program's scene table gives it, named
# by that beat's whole part and the part ("164-saucer.jpg"; 238.5 gives "238-glow.jpg").
# Then the parts that --reduce-flashes changes, as the show has them and with the option
# (beat | file name | extra options).
stills=()
while read -r _ _ beat part; do
  stills+=("$beat|$(printf '%03d' "${beat%%.*}")-$part.jpg")
done < <(scripts/show_parts.sh "$binary")
[ ${#stills[@]} -gt 0 ] || { echo "make_stills: the program lists no part of the show" >&2; exit 1; }
stills+=(
  "206|206-striped-tubes.jpg"
  "206|206-striped-tubes-reduced.jpg|--reduce-flashes"
  "369|369-finale.jpg"
  "369|369-finale-reduced.jpg|--reduce-flashes"
)
xvfb=("$(pwd)/scripts/with_display.sh")
for row in "${stills[@]}"; do
  IFS='|' read -r beat name extra <<<"$row"
  # A capture from a beat to the same beat is the one frame at that beat.
  rm -rf "${work:?}/$beat"
  # shellcheck disable=SC2086  # the extra options are words
  (cd "$run_dir" && "${xvfb[@]}" "$binary" --no-dialogs $extra --capture "$work/$beat" --fps 10 \
     --size 480x270 --from "$beat" --to "$beat" >"$work/$beat.log" 2>&1) ||
    { cat "$work/$beat.log" >&2; echo "make_stills: the capture at beat $beat failed" >&2; exit 1; }
  [ -f "$work/$beat/00000.png" ] ||
    { echo "make_stills: the capture at beat $beat wrote no frame" >&2; exit 1; }
  ffmpeg -loglevel error -y -i "$work/$beat/00000.png" -q:v 5 "$out/$name"
  echo "make_stills: $out/$name ($(($(stat -c %s "$out/$name") / 1024)) KB)"
done
