#!/usr/bin/env bash
# The play-only build and the install profiles:
# - CMake configures the program, the data files and the music with the tests and
#   benchmarks off even where GoogleTest and Google Benchmark cannot be found, and names
#   the option to turn off when one of them is asked for but missing;
# - scripts/deps.sh lists its profiles: play is part of test, the default is test, no
#   package that only the tests or the maintainer scripts use is in play, and an unknown
#   profile is refused by name.
#
#   install_profiles_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=$1
work_dir=$2
deps="$source_dir/scripts/deps.sh"
passed=0
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
pass() { passed=$((passed + 1)); }

# --- Configuring -------------------------------------------------------------------------
# GoogleTest, GoogleMock and Google Benchmark made unfindable, as on a machine that has
# only the play profile; a find_package(... REQUIRED) of them then stops the configure.
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
# name | tests | bench | exit code | text expected in the output
mkdir -p "$work_dir"
configure_cases=(
  "play_only|OFF|OFF|0|"
  "tests_without_gtest|ON|OFF|1|-DVORNIKEL_TESTS=OFF builds without them"
  "bench_without_benchmark|OFF|ON|1|-DVORNIKEL_BENCH=OFF builds without them"
)
for row in "${configure_cases[@]}"; do
  IFS='|' read -r name tests bench want_rc want_text <<<"$row"
  dir="$work_dir/$name"
  rm -rf "$dir"
  cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVORNIKEL_TESTS="$tests" \
    -DVORNIKEL_BENCH="$bench" "${hidden[@]}" >"$dir.log" 2>&1
  rc=$?
  [ "$rc" -eq 0 ] || rc=1
  if [ "$rc" != "$want_rc" ]; then
    fail "configure $name: exit code $rc, expected $want_rc"; tail -n 20 "$dir.log"; continue
  fi
  if [ -n "$want_text" ] && ! tr '\n' ' ' <"$dir.log" | tr -s ' ' | grep -qF -- "$want_text"; then
    fail "configure $name: the message does not say '$want_text'"; tail -n 20 "$dir.log"; continue
  fi
  pass
done

# The play-only build has the program, the data files and the music, and no test or
# benchmark program.
if [ -f "$work_dir/play_only/Makefile" ]; then
  targets=$(cmake --build "$work_dir/play_only" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
  for t in vornikel data_files music; do
    grep -qx "$t" <<<"$targets" && pass || fail "play-only build has no target $t"
  done
  extra=$(grep -E '_(tests|bench)$' <<<"$targets" | tr '\n' ' ')
  [ -z "$extra" ] && pass || fail "play-only build has test or benchmark targets: $extra"
fi
rm -rf "$work_dir"

# --- Profiles ----------------------------------------------------------------------------
play=$("$deps" play --list) || fail "deps.sh play --list failed"
test_list=$("$deps" test --list) || fail "deps.sh test --list failed"
same() { [ "$2" = "$3" ] && pass || fail "deps.sh: $1: got [$2], expected [$3]"; }
same "the option after or before the profile" "$("$deps" --list play)" "$play"
same "no profile is the test profile" "$("$deps" --list)" "$test_list"

[ -n "$play" ] && pass || fail "deps.sh play --list names no package"
dups=$(sort <<<"$test_list" | uniq -d | tr '\n' ' ')
[ -z "$dups" ] && pass || fail "deps.sh test --list names packages twice: $dups"
not_in_test=$(comm -23 <(sort <<<"$play") <(sort <<<"$test_list") | tr '\n' ' ')
[ -z "$not_in_test" ] && pass || fail "play packages missing from the test profile: $not_in_test"

# Files that only the tests, benchmarks and maintainer scripts use: the packages that own
# them on this machine must not be in the play profile.
test_only_files=(
  /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake
  /usr/lib/x86_64-linux-gnu/cmake/benchmark/benchmarkConfig.cmake
  /usr/bin/xvfb-run /usr/bin/xdotool /usr/bin/sox /usr/bin/ffmpeg /usr/bin/clang-14
  /usr/sbin/debootstrap /usr/bin/zip /usr/bin/x86_64-w64-mingw32-g++-posix /usr/bin/wine
  /usr/include/stb/stb_image.h
)
for file in "${test_only_files[@]}"; do
  owners=$(dpkg -S "$(realpath -m "$file")" 2>/dev/null | sed 's/: .*//' | tr ',' '\n' | tr -d ' ' | sed 's/:.*//')
  if [ -z "$owners" ]; then
    fail "no package owns $file on this machine (is the test profile installed?)"; continue
  fi
  inside=$(grep -Fxf <(echo "$owners") <<<"$play" | paste -sd " ")
  [ -z "$inside" ] && pass || fail "the play profile installs $inside, which only tests use ($file)"
done

# name | arguments | text expected on stderr
refusal_cases=(
  "unknown profile|webb --list|unknown profile or option 'webb'"
  "unknown option|play --lits|unknown profile or option '--lits'"
)
for row in "${refusal_cases[@]}"; do
  IFS='|' read -r name args want_text <<<"$row"
  # shellcheck disable=SC2086
  err=$("$deps" $args 2>&1 >/dev/null)
  rc=$?
  if [ "$rc" -ne 2 ]; then
    fail "deps.sh $name: exit code $rc, expected 2"
  elif ! grep -qF -- "$want_text" <<<"$err"; then
    fail "deps.sh $name: stderr does not say \"$want_text\": $err"
  else
    pass
  fi
done

echo "profiles: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
