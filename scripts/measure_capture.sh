#!/usr/bin/env bash
# Capture speed of two builds of the program, measured on the same beats in one run:
#   scripts/measure_capture.sh OLD_BINARY NEW_BINARY [RUN_DIR]
# For 640x360 and 1280x720, PNG folder and mp4 (when ffmpeg is installed), beats 100-108
# at 60 frames/s (CAPTURE_FROM, CAPTURE_TO, CAPTURE_FPS, CAPTURE_SIZES, CAPTURE_ROUNDS
# change that). The runs of the two binaries alternate, so load on the machine falls on
# both; each figure is the median of the rounds, taken from the program's own closing
# progress line (frames over the capture loop's time, start-up not counted). The outputs
# of the two binaries are compared byte for byte. Run it under scripts/with_display.sh where there is no display.
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
run_dir=$(realpath "${3:-$(dirname "$new")}")
from=${CAPTURE_FROM:-100}
to=${CAPTURE_TO:-108}
fps=${CAPTURE_FPS:-60}
sizes=${CAPTURE_SIZES:-"640x360 1280x720"}
rounds=${CAPTURE_ROUNDS:-3}
formats="png"
command -v ffmpeg >/dev/null && formats="png mp4"
work=$(mktemp -d /tmp/vornikel-measure-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Prints the frames/s of one capture into $work/<tag>.
capture_rate() {
    local binary=$1 size=$2 out=$3
    rm -rf "$out"
    (cd "$run_dir" && "$binary" --no-dialogs --fps "$fps" --size "$size" --from "$from" --to "$to" \
        --capture "$out" 2>&1) | tr '\r' '\n' | grep -o '[0-9.]* frames/s' | tail -1 | cut -d' ' -f1
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "beats $from-$to at $fps frames/s, $rounds rounds, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-4s %10s %10s %8s %s\n' size kind "old fps" "new fps" speedup "outputs"
for size in $sizes; do
    for kind in $formats; do
        : > "$work/old.rates"
        : > "$work/new.rates"
        for ((r = 0; r < rounds; r++)); do
            suffix=""
            [ "$kind" = mp4 ] && suffix=".mp4"
            capture_rate "$old" "$size" "$work/old$suffix" >> "$work/old.rates"
            capture_rate "$new" "$size" "$work/new$suffix" >> "$work/new.rates"
        done
        if [ "$kind" = mp4 ]; then
            same=$(cmp -s "$work/old.mp4" "$work/new.mp4" && echo identical || echo DIFFERENT)
        else
            same=$(diff -rq "$work/old" "$work/new" >/dev/null && echo "identical ($(ls "$work/new" | wc -l) files)" || echo DIFFERENT)
        fi
        o=$(median < "$work/old.rates")
        n=$(median < "$work/new.rates")
        printf '%-10s %-4s %10s %10s %7.2fx %s\n' "$size" "$kind" "$o" "$n" "$(awk -v a="$n" -v b="$o" 'BEGIN { print a / b }')" "$same"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
