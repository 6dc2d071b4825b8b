#!/usr/bin/env bash
# The browser version's tests (the "web" stage of the test command):
#   1. the fixed-function layer's pattern table: each GL drawing pattern in Chromium
#      against Mesa (tests/web/run_gl_patterns.sh);
#   2. the site (tests/web/web_show_test.py), one server and one set of Linux captures for
#      all engines: in headless Chromium, stills of every scene against the Linux captures
#      of the same beats, Play and the beat clock with and without sound, the canvas
#      following the window, Escape, the replay by mouse and by keyboard, the keys of full
#      screen, high-DPI drawing buffers, and the messages of bad parameters; in Firefox and
#      WebKitGTK (each in a window on an Xvfb display of its own), a still against Linux,
#      Play by a real click with the beat clock, and Escape;
#   3. a broken site (tests/web/broken_site_test.py): each of the site's files missing,
#      forbidden, failing, cut short, altered or mislabelled, and the page opened as a
#      file, each ending in the page's panel without fetching anything twice.
#   4. the sound (tests/web/web_audio_test.py): the heard clock under load, a hidden page,
#      clocks that lie or stand still, the sound against the Linux capture's, and Escape's
#      fade.
#   5. the flashing warning and the reduced-flash toggle (tests/web/flash_toggle_test.py):
#      the warning above Play, the toggle by a real click, prefers-reduced-motion, and
#      ?reduceflashes reaching the program, whose reduced still is the Linux program's.
#   6. the page's life (tests/web/page_life_test.py): ten replays with the browser's memory
#      bounded, the sound back after Back and Forward and after a frozen page, frames
#      presented against frames on screen, phones in portrait and landscape (layout, a tap,
#      the screen's wake lock), and full screen where the page may not have it.
#   7. the GPU (tests/web/gpu_test.py): a lost WebGL context while the show plays, given
#      back (the picture returns, the beat and the sound go on) in every engine, and not
#      given back (the panel's restart at the beat heard) in Chromium; the adaptive
#      resolution at 1280x720 and at 390x844 with devicePixelRatio 3 in Chromium (its
#      decision alone runs under node in ctest: Page.NodeTests);
#   8. the viewer's controls (tests/web/controls_test.py): the keys' seeks with the beat
#      following the frames heard, a pause held for 3 s and resumed in step, seeks at the
#      edges and keys before Play, the timeline by a real click and by keyboard, and the
#      address that follows the show and opens there.
#   9. the benchmarks for node (scripts/build_web_bench.sh) build, and one of them runs
#      under node (a smoke run: it checks that they load and work, times nothing).
# Builds what it needs (scripts/deps.sh web installs emscripten and the browsers, and the
# Linux program for the captures is built in build/). Exits non-zero when any part fails;
# a failing part does not stop the others.
#
#   scripts/web_test.sh [test names...]    names go to web_show_test.py (-k patterns)
# ENGINES=chromium,firefox,webkit picks the browser engines (default: all three).
# KEEP=DIR keeps the stills, the captures and difference pictures of failing stills.
set -uo pipefail
cd "$(dirname "$0")/.."
host_dir=${BUILD_DIR:-build}
web_dir=${BUILD_DIR_WEB:-build-web}
status=0
step() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== web: $name"
  if "$@"; then
    echo "== web: $name passed ($((SECONDS - start)) s)"
  else
    echo "== web: $name FAILED ($((SECONDS - start)) s)"
    status=1
  fi
}

scripts/build_web.sh -DVORNIKEL_WERROR=ON || { echo "== web: the site could not be built"; exit 1; }
cmake --build "$host_dir" -j"$(nproc)" --target vornikel || { echo "== web: the Linux program could not be built"; exit 1; }

# The wasm benchmarks: built (Google Benchmark for wasm once, then cached), and the particle
# slab run once under node, which loads the program, reads the real file system and runs
# the show's code; scripts/bench_compare.sh is what times them.
wasm_benchmarks() {
  local log=$web_dir/bench_build.log output
  if ! scripts/build_web_bench.sh >"$log" 2>&1; then
    tail -30 "$log"
    return 1
  fi
  output=$(node "$web_dir/bench/blob_bench.js" --benchmark_filter=BM_ParticleSlab --benchmark_min_time=0 --benchmark_color=false 2>&1) &&
    grep -q "^BM_ParticleSlab .*triangles=[1-9]" <<<"$output" || { echo "$output" | tail -20; return 1; }
}

step "pattern table" tests/web/run_gl_patterns.sh "$web_dir/gl_patterns"
keep=()
[ -n "${KEEP:-}" ] && keep=(--keep "$KEEP")
engines=${ENGINES:-chromium,firefox,webkit}
step "site in ${engines//,/, }" python3 tests/web/web_show_test.py --site "$web_dir/site" \
  --native "$host_dir/run/vornikel" --engines "$engines" "${keep[@]}" "$@"
step "broken site in Chromium" python3 tests/web/broken_site_test.py --site "$web_dir/site"
step "flashing warning and toggle in Chromium" python3 tests/web/flash_toggle_test.py --site "$web_dir/site" \
  --native "$host_dir/run/vornikel"
step "sound in Chromium" python3 tests/web/web_audio_test.py --site "$web_dir/site" \
  --native "$host_dir/run/vornikel" "$@"
life=()
[ -n "${KEEP:-}" ] && life=(--keep "$KEEP/life")
step "the page's life in Chromium" python3 tests/web/page_life_test.py --site "$web_dir/site" "${life[@]}" "$@"
step "GPU in ${engines//,/, }" python3 tests/web/gpu_test.py --site "$web_dir/site" --engines "$engines"
step "the viewer's controls in Chromium" python3 tests/web/controls_test.py --site "$web_dir/site" \
  --native "$host_dir/run/vornikel"
step "wasm benchmarks" wasm_benchmarks
exit $status
