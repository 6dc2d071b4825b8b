#!/usr/bin/env bash
# Tests the Windows program under Wine, headless under Xvfb when there is no display:
# cross-builds it (scripts/build_windows.sh) and this machine's program, runs the Windows
# unit tests (paths, pipes, decoders, the audio layer offline) as a Windows program, then
# tests/wine: --help, the fatal errors and exit codes for missing files, and captures of
# every scene, all against the Linux program. The Wine prefix lives in
# build-windows/wineprefix (BUILD_DIR_WINDOWS changes the folder).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec scripts/with_display.sh "$0" "$@"
fi
host_dir=${BUILD_DIR:-build}
windows_dir=${BUILD_DIR_WINDOWS:-build-windows}
started=$SECONDS
# Each step's time, for keeping the test command's running time in view.
step() {
  echo "windows_test: $1 ($((SECONDS - started)) s so far)"
}

# The cross build is held to no warnings in src/ as the Linux build is.
scripts/build_windows.sh -DVORNIKEL_WERROR=ON
cmake --build "$host_dir" -j"$(nproc)" --target wine_tests
step "built"

# shellcheck source=scripts/wine_prefix.sh
source scripts/wine_prefix.sh
trap stop_wine EXIT
start_wine "$windows_dir"
step "Wine prefix ready"

wine "$windows_dir/windows_tests.exe"
step "Windows unit tests passed"

VORNIKEL_WINDOWS_RUN_DIR=$(realpath "$windows_dir/run") "$host_dir/tests/wine_tests"
step "Windows program tests passed"
