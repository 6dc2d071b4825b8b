#!/usr/bin/env bash
# Installs the Debian packages of one profile (only the missing ones), or lists them.
#
#   scripts/deps.sh [PROFILE] [--list]
#
#   play   build and play the demo: compiler, CMake, the program's libraries, Mesa, and what
#          the generators of the data files and the music need (scripts/play.sh)
#   web    build the browser version and run its tests (scripts/build_web.sh,
#          scripts/web_test.sh): emscripten, the host's generators of the data files and
#          the music, the three browser engines and a virtual display
#   test   everything (the default): play, plus the tests, benchmarks, fuzzing, the Windows
#          build and its Wine tests, the browser version and its tests in Chromium, Firefox
#          and WebKitGTK, and the release checks (scripts/test.sh)
#
# --list prints the profile's packages, one a line, and installs nothing.
# A profile is a list of groups; a package the tests need joins a test group below.
set -euo pipefail

usage() { echo "usage: scripts/deps.sh [play|web|test] [--list]" >&2; exit 2; }

# Building and playing: what CMake finds for the program and the tools, and Mesa's driver.
play_build=(cmake g++ make pkg-config ccache)   # ccache: a rebuild after a clean takes seconds
play_libraries=(libsdl2-dev libx11-dev libgl-dev libpng-dev zlib1g-dev libogg-dev libvorbis-dev)
play_driver=(libgl1-mesa-dri libglx-mesa0)
play_generators=(libfreetype-dev fonts-dejavu-core)   # the data generator draws text

# Only the tests, benchmarks and maintainer scripts use these.
test_frameworks=(libgtest-dev libgmock-dev libbenchmark-dev)
test_decoders=(libstb-dev)                            # the second decoder of each format
test_headless=(xvfb xauth xdotool)                    # end-to-end runs without a display
test_media=(sox libsox-fmt-base ffmpeg)               # sound checks, video capture
test_fuzzing=(clang libclang-rt-14-dev llvm-14)
test_release=(debootstrap zip unzip)
test_windows=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64)
# The browser build: emscripten (it decodes with the stb decoders of test_decoders), and
# node for the page's pure modules' tests (node --test).
web_build=(emscripten nodejs python3)
# The browser tests: the three engines (Firefox only has WebGL in a real window, so Xvfb).
test_browsers=(chromium firefox-esr webkit2gtk-driver)

profile_play=(play_build play_libraries play_driver play_generators)
profile_web=(play_build play_libraries play_driver play_generators test_decoders test_headless web_build test_browsers)
profile_test=("${profile_play[@]}" test_frameworks test_decoders test_headless test_media
              test_fuzzing test_release test_windows web_build test_browsers)

profile=test
list=0
for arg in "$@"; do
  case "$arg" in
    --list) list=1 ;;
    play|web|test) profile=$arg ;;
    -h|--help) usage ;;
    *) echo "deps.sh: unknown profile or option '$arg'" >&2; usage ;;
  esac
done

packages=()
groups_var="profile_${profile}[@]"
for group in "${!groups_var}"; do
  group_var="${group}[@]"
  packages+=("${!group_var}")
done

if [ "$list" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing ($profile): ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Waits for another install (a parallel build script) instead of failing on its lock.
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
