#!/usr/bin/env bash
# Installs what playing needs (scripts/deps.sh play), builds only the program, the data
# files and the music (Release, into build/), and plays the demo from its run directory.
# Extra arguments go to the demo (for example --windowed).
#
# The tests and benchmarks are left out unless asked for: VORNIKEL_TESTS=ON and/or
# VORNIKEL_BENCH=ON build them too, and then the packages of the test profile are installed.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=${VORNIKEL_TESTS:-OFF}
bench=${VORNIKEL_BENCH:-OFF}
for value in "$tests" "$bench"; do
  case "$value" in
    ON|OFF) ;;
    *) echo "play.sh: VORNIKEL_TESTS and VORNIKEL_BENCH take ON or OFF, not '$value'" >&2; exit 2 ;;
  esac
done
profile=play
if [ "$tests" = ON ] || [ "$bench" = ON ]; then
  profile=test
fi
scripts/deps.sh "$profile"
scripts/build.sh -DVORNIKEL_TESTS="$tests" -DVORNIKEL_BENCH="$bench"
cd "${BUILD_DIR:-build}/run"
exec ./vornikel "$@"
