#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; headless under Xvfb
# when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
cd build
run=(ctest --output-on-failure --timeout 1800 -j2)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "${run[@]}"
fi
exec "${run[@]}"
