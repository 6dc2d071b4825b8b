#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the whole show under
# AddressSanitizer and UndefinedBehaviorSanitizer, 15 seconds of fuzzing for each file
# reader (FUZZ_SECONDS changes it), both release archives unpacked and run as a user gets
# them (the Windows one under Wine), the Linux one also on a clean Debian 12 (about 6
# minutes, most of it debootstrap), the Windows program's tests under Wine, then every
# unit, tool and end-to-end test. Headless under Xvfb when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# Explicitly on: a build folder that scripts/play.sh configured has them off.
scripts/build.sh -DVORNIKEL_TESTS=ON -DVORNIKEL_BENCH=ON
scripts/sanitize_show.sh
scripts/fuzz.sh "${FUZZ_SECONDS:-15}"
scripts/release.sh
scripts/release_test.sh
scripts/release_debian_test.sh
scripts/windows_test.sh
cd build
run=(ctest --output-on-failure --timeout 1800 -j2)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "${run[@]}"
fi
exec "${run[@]}"
