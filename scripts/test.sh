#!/usr/bin/env bash
# The test command. Installs what is missing, builds, and runs the test suite as named
# stages, the fast and decisive ones first:
#
#   deps      the Debian packages the build and the tests need (scripts/deps.sh)
#   build     the Release build into build/ (scripts/build.sh)
#   ctest     every CTest test: unit, tool and end-to-end, under a virtual display
#             (CTEST_ARGS adds ctest options, e.g. "-L unit" or "-R Capture")
#   sanitize  the whole show under AddressSanitizer and UBSan (scripts/sanitize_show.sh)
#   fuzz      FUZZ_SECONDS (default 15) of fuzzing for each file reader (scripts/fuzz.sh)
#   release   the Linux, Windows and web archives made, unpacked and played as a user gets them
#   debian    the Linux archive on a clean Debian 12 (scripts/release_debian_test.sh)
#   windows   the Windows program's tests under Wine (scripts/windows_test.sh)
#   web       the browser version's build and tests (scripts/web_test.sh)
#
#   scripts/test.sh             every stage
#   scripts/test.sh STAGE...    the chosen stages, in the order above; a stage that needs
#                               the build gets the build stage run before it
#   scripts/test.sh --list      the stages' names, one a line
#
# A failing stage does not stop the later ones; the stages that need the build are
# skipped when the build failed. A stage can also be skipped for a reason of its own (the
# Debian archive out of reach); a skip is shown as a skip, never as a
# pass. The last lines are a table of each stage's result and time. Exit code: 0 when no
# stage failed, 1 when one did, 2 for a usage error. Each stage's output is also kept in
# build/test-logs/STAGE.log (BUILD_DIR changes build/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

stages=(deps build ctest sanitize fuzz release debian windows web)
declare -A about=(
  [deps]="the Debian packages the build and the tests need"
  [build]="the Release build into build/"
  [ctest]="unit, tool and end-to-end tests (CTest)"
  [sanitize]="the whole show under AddressSanitizer and UBSan"
  [fuzz]="each file reader fuzzed for ${FUZZ_SECONDS:-15} s"
  [release]="the release archives, unpacked and played"
  [debian]="the Linux archive on a clean Debian 12"
  [windows]="the Windows program's tests under Wine"
  [web]="the browser version's build and its tests in Chromium, Firefox and WebKitGTK"
)
# The stages that test what the build made: skipped when the build failed.
declare -A needs_build=([ctest]=1 [sanitize]=1 [fuzz]=1 [release]=1 [debian]=1 [windows]=1 [web]=1)

usage() {
  echo "usage: scripts/test.sh [STAGE...] | --list    (stages: ${stages[*]})"
}

# ---- The stages ------------------------------------------------------------------------
# Each runs in a subshell with errexit: its first failing command fails it. Exit code 77
# means skipped; the reason is the last line of its output that holds "skipped: ".

stage_deps() { scripts/deps.sh test; }

# The tests and benchmarks explicitly on: a build folder that scripts/play.sh configured
# may have them off. A compiler warning in src/ fails the build here (VORNIKEL_WERROR).
stage_build() { scripts/build.sh -DVORNIKEL_TESTS=ON -DVORNIKEL_BENCH=ON -DVORNIKEL_WERROR=ON; }

stage_ctest() {
  cd "${BUILD_DIR:-build}"
  # shellcheck disable=SC2086
  "$root/scripts/with_display.sh" ctest --output-on-failure --timeout 1800 -j2 ${CTEST_ARGS:-}
}

stage_sanitize() { scripts/sanitize_show.sh; }

stage_fuzz() { scripts/fuzz.sh "${FUZZ_SECONDS:-15}"; }

stage_release() {
  scripts/release.sh
  scripts/release_test.sh
}

stage_debian() {
  # The Linux archive of this build (the same bytes the release stage made, if it ran).
  scripts/release.sh linux
  scripts/release_debian_test.sh
}

stage_windows() { scripts/windows_test.sh; }

stage_web() { scripts/web_test.sh; }

# ---- Which stages ----------------------------------------------------------------------

if [ "${1:-}" = --list ]; then
  [ $# -eq 1 ] || { usage >&2; exit 2; }
  for s in "${stages[@]}"; do
    printf '%-9s %s\n' "$s" "${about[$s]}"
  done
  exit 0
fi
declare -A chosen=()
if [ $# -eq 0 ]; then
  for s in "${stages[@]}"; do chosen[$s]=1; done
else
  for arg in "$@"; do
    if [ -z "${about[$arg]+set}" ]; then
      echo "test.sh: unknown stage '$arg'" >&2
      usage >&2
      exit 2
    fi
    chosen[$arg]=1
    if [ -n "${needs_build[$arg]+set}" ] && [ -z "${chosen[build]+set}" ]; then
      echo "test.sh: the build stage runs first: $arg tests what it builds"
      chosen[build]=1
    fi
  done
fi

# ---- Running them ----------------------------------------------------------------------

log_dir=${BUILD_DIR:-build}/test-logs
mkdir -p "$log_dir"
declare -A result=() seconds=() note=()
started_all=$SECONDS

# "1:05" for 65 seconds.
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# A short account of a finished stage, from its log.
summary_of() {
  local stage=$1 log=$2
  case $stage in
    ctest)
      # "97% tests passed, 2 tests failed out of 347"
      sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 of \2 failed/p' "$log" |
        tail -n1 | sed 's/^0 of \(.*\) failed$/\1 tests passed/'
      ;;
  esac
}

for stage in "${stages[@]}"; do
  [ -n "${chosen[$stage]+set}" ] || continue
  log=$log_dir/$stage.log
  if [ -n "${needs_build[$stage]+set}" ] && [ "${result[build]:-}" = FAIL ]; then
    result[$stage]=skip
    seconds[$stage]=0
    note[$stage]="the build failed"
    continue
  fi
  echo
  echo "==== test.sh: $stage: ${about[$stage]} ($(date -u +%H:%M:%S) UTC)"
  begin=$SECONDS
  set +e
  (
    set -e
    "stage_$stage"
  ) 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  seconds[$stage]=$((SECONDS - begin))
  case $status in
    0)
      result[$stage]=pass
      note[$stage]=$(summary_of "$stage" "$log")
      ;;
    77)
      result[$stage]=skip
      note[$stage]=$(grep -a 'skipped: ' "$log" | tail -n1 | sed 's/.*skipped: //')
      [ -n "${note[$stage]}" ] || note[$stage]="(no reason given)"
      ;;
    *)
      result[$stage]=FAIL
      note[$stage]=$(summary_of "$stage" "$log")
      note[$stage]="exit code $status${note[$stage]:+; ${note[$stage]}}; log $log"
      ;;
  esac
  echo "==== test.sh: $stage: ${result[$stage]} after $(clock "${seconds[$stage]}")"
done

echo
echo "==== test.sh: results"
printf '%-9s %-6s %7s  %s\n' stage result time note
declare -A count=([pass]=0 [skip]=0 [FAIL]=0)
for stage in "${stages[@]}"; do
  [ -n "${result[$stage]+set}" ] || continue
  printf '%-9s %-6s %7s  %s\n' "$stage" "${result[$stage]}" "$(clock "${seconds[$stage]}")" "${note[$stage]}"
  count[${result[$stage]}]=$((count[${result[$stage]}] + 1))
done
printf '%-9s %-6s %7s  %s\n' all "$([ "${count[FAIL]}" -eq 0 ] && echo pass || echo FAIL)" \
  "$(clock $((SECONDS - started_all)))" "${count[pass]} passed, ${count[skip]} skipped, ${count[FAIL]} failed"
[ "${count[FAIL]}" -eq 0 ] || exit 1
