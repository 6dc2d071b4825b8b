#!/usr/bin/env bash
# Measured runs of the real binary under a virtual display (Xvfb, Mesa llvmpipe) with
# SDL's dummy sound card. Prints medians over several runs of:
#   - start-up: launch to main, then each start-up step (context, audio, loading
#     picture, textures, scenes, warm-up, first fade frame), the work behind the loading
#     picture (loading picture shown -> first fade frame) and launch -> first fade frame;
#   - peak resident size of a whole real-time show at 640x360;
#   - real-time frames/s with --no-vsync for four beats of each part of the show (as the
#     program lists them: --list-scenes) at 640x360 and 1280x720.
#
# Usage: scripts/measure_startup.sh [--binary PATH] [--runs N] [--no-show] [--no-fps]
#   --binary  the vornikel to measure (default build/run/vornikel); it runs in its own
#             directory, which must hold zene.ogg and data/
#   --runs    runs per figure (default 5)
#   --no-show skip the whole-show run (three minutes) for the peak resident size
#   --no-fps  skip the frames/s table
# The load average is printed with each section: other work on the machine skews
# every figure, so compare runs made under similar load.
set -euo pipefail
cd "$(dirname "$0")/.."

binary=build/run/vornikel
runs=5
show=1
fps=1
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-show) show=0; shift ;;
    --no-fps) fps=0; shift ;;
    *) echo "measure_startup.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
if [ ! -x "$binary" ]; then
  echo "measure_startup.sh: '$binary' is not an executable (build first: scripts/build.sh)" >&2
  exit 2
fi
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "measure_startup.sh: --runs wants a positive count, not '$runs'" >&2
  exit 2
fi
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
rundir=$(dirname "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy

# Runs the given shell script inside one virtual display of its own.
in_display() {
  scripts/with_display.sh --virtual bash -c "$1"
}

# The median of the numbers on stdin.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# ---- Start-up ---------------------------------------------------------------------------
# Each run plays the last half beat only. The launch time is taken right before exec.
echo "start-up: $runs runs, load average $(load)"
for i in $(seq "$runs"); do
  in_display "cd '$rundir' && date +%s%N > '$work/launch$i' && exec '$binary' --no-dialogs --windowed=640x360 --start 399.5 --timings" \
    > "$work/startup$i.txt" 2>&1 || { echo "measure_startup.sh: run $i failed:" >&2; cat "$work/startup$i.txt" >&2; exit 1; }
  launch=$(cat "$work/launch$i")
  awk -v launch="$launch" '
    /main entered at/ { main = ($5 - launch) / 1e6; printf "launch-to-main %.3f - -\n", main }
    /timings: .* ends / {
      line = $0; sub(/^timings: /, "", line); split(line, parts, / +ends +/)
      name = parts[1]; gsub(/ +$/, "", name); gsub(/ /, "-", name)
      split(parts[2], rest, " "); ends[name] = rest[1]; order[++n] = name
      # Processor times of the step, when the binary prints them.
      mainCpu[name] = "-"; allCpu[name] = "-"
      if (match(line, /main thread +[0-9.]+/)) { t = substr(line, RSTART, RLENGTH); sub(/main thread +/, "", t); mainCpu[name] = t }
      if (match(line, /all threads +[0-9.]+/)) { t = substr(line, RSTART, RLENGTH); sub(/all threads +/, "", t); allCpu[name] = t }
    }
    END {
      previous = 0
      for (k = 1; k <= n; ++k) {
        s = order[k]
        printf "%s %.3f %s %s\n", s, ends[s] - previous, mainCpu[s], allCpu[s]; previous = ends[s]
      }
      if ("loading-picture" in ends && "first-fade-frame" in ends) {
        wm = "-"; wa = "-"
        if (mainCpu["textures"] != "-") {
          wm = mainCpu["textures"] + mainCpu["scenes"] + mainCpu["warm-up"] + mainCpu["first-fade-frame"]
          wa = allCpu["textures"] + allCpu["scenes"] + allCpu["warm-up"] + allCpu["first-fade-frame"]
        }
        printf "work-behind-loading-picture %.3f %s %s\n", ends["first-fade-frame"] - ends["loading-picture"], wm, wa
      }
      if ("first-fade-frame" in ends) printf "launch-to-first-fade-frame %.3f - -\n", main + ends["first-fade-frame"]
    }' "$work/startup$i.txt" > "$work/steps$i.txt"
done
# Wall-clock time of each step, and the processor time of the main thread and of all
# threads in it (the work, whatever else the machine is doing); medians over the runs.
printf "%-30s %10s %12s %12s   %s\n" "step (ms, medians)" "wall" "main thread" "all threads" "wall of each run"
for step in launch-to-main window-and-context audio loading-picture textures scenes warm-up first-fade-frame \
            work-behind-loading-picture launch-to-first-fade-frame; do
  values=$(cat "$work"/steps*.txt | awk -v s="$step" '$1 == s { print $2 }')
  [ -z "$values" ] && continue
  column() { cat "$work"/steps*.txt | awk -v s="$step" -v c="$1" '$1 == s && $c != "-" { print $c }' | median; }
  printf "%-30s %10s %12s %12s   %s\n" "$step" "$(echo "$values" | median)" "$(column 3)" "$(column 4)" \
    "$(echo "$values" | tr '\n' ' ')"
done

# ---- Peak resident size -----------------------------------------------------------------
if [ "$show" = 1 ]; then
  echo
  echo "whole show, real time at 640x360: load average $(load)"
  in_display "cd '$rundir' && exec '$binary' --no-dialogs --windowed=640x360 --timings" > "$work/show.txt" 2>&1 ||
    { echo "measure_startup.sh: the whole-show run failed:" >&2; cat "$work/show.txt" >&2; exit 1; }
  grep -E "peak resident|frames from beat" "$work/show.txt" | sed 's/^timings: /  /'
fi

# ---- Real-time frames/s per scene -------------------------------------------------------
if [ "$fps" = 1 ]; then
  echo
  echo "real-time frames/s with --no-vsync, beats B to B+4 (median of $runs): load average $(load)"
  printf "%-22s %10s %10s\n" "part (beat)" 640x360 1280x720
  # Each part of the show as the program lists it, from its still, or four beats before
  # its end when the still lies closer to it.
  mapfile -t parts < <(scripts/show_parts.sh "$binary")
  [ ${#parts[@]} -gt 0 ] || { echo "measure_startup.sh: the program lists no part of the show" >&2; exit 1; }
  for line in "${parts[@]}"; do
    read -r _ last still part <<<"$line"
    beat=$(awk -v s="$still" -v l="$last" 'BEGIN { print (s + 4 > l) ? l - 4 : s }')
    to=$(awk -v b="$beat" 'BEGIN { print b + 4 }')
    row=$(printf "%-22s" "$part ($beat)")
    for size in 640x360 1280x720; do
      for i in $(seq "$runs"); do
        in_display "cd '$rundir' && exec '$binary' --no-dialogs --no-vsync --windowed=$size --start $beat --to $to --timings" 2>&1 |
          awk '/frames from beat/ { print $(NF - 1) }'
      done > "$work/fps.txt"
      row="$row $(printf "%10s" "$(median < "$work/fps.txt")")"
    done
    echo "$row"
  done
  echo "load average at the end: $(load)"
fi
