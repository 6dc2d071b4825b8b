#!/usr/bin/env bash
# The reduced-flash look over the whole show: a capture with --reduce-flashes at 60
# frames/s in small frames, measured by flash_check, has no failing second (exit 0). The
# capture's frames are kept only when the check fails (the folder is named then).
#
#   reduced_flash_show_test.sh VORNIKEL FLASH_CHECK WITH_DISPLAY [SIZE]
set -uo pipefail
vornikel=$1
flash_check=$2
with_display=$3
size=${4:-160x90}
work=$(mktemp -d "${TMPDIR:-/tmp}/reduced_flash_show.XXXXXX")

if ! (cd "$(dirname "$vornikel")" && "$with_display" "$vornikel" --no-dialogs --reduce-flashes \
        --capture "$work/frames" --fps 60 --size "$size" >"$work/capture.log" 2>&1); then
  tr '\r' '\n' <"$work/capture.log" | tail -5
  echo "FAIL: the reduced-flash capture failed (log: $work/capture.log)"
  exit 1
fi
"$flash_check" --fps 60 --csv "$work/flashes.csv" "$work/frames"
status=$?
if [ $status -ne 0 ]; then
  echo "FAIL: flash_check exited with $status on the reduced-flash show (frames kept in $work/frames)"
  exit 1
fi
rm -rf "$work"
echo "PASS: the reduced-flash show at 60 frames/s, $size, has no failing second"
