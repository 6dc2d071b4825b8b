#!/usr/bin/env bash
# Installs what is missing, builds, and plays the demo from its run directory.
# Extra arguments go to the demo (for example --windowed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
cd build/run
exec ./vornikel "$@"
