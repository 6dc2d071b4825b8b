#!/usr/bin/env bash
# Measures what scripts/play.sh costs a new user on a clean Debian 12: installs a minimal
# Debian 12 (debootstrap, variant minbase) into a folder, reports for each install profile
# of scripts/deps.sh how many packages apt would install and how many megabytes it would
# download and unpack, then clones this repository afresh into the chroot and runs
# scripts/play.sh there (its install step and its build timed apart) up to the first frame
# of the loading picture's fade, on an Xvfb display of this machine shared into the chroot.
#
#   scripts/measure_play_install.sh [FOLDER]   the chroot, default build/play-debian12-root
#
# The package counts are those of this checkout's profiles (the test profile is what
# play.sh installed before it had profiles). REF=<commit> times the scripts/play.sh of that
# commit instead of HEAD's, for a before/after comparison. BASE_ROOT=<folder> copies a minimal Debian 12 made earlier
# instead of running debootstrap. Needs root (it re-runs itself through sudo), debootstrap,
# Xvfb and the Debian archive (DEBIAN_MIRROR). The folder is removed at the end unless
# KEEP_ROOT=1.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=BUILD_DIR,DEBIAN_MIRROR,DEBIAN_SECURITY_MIRROR,KEEP_ROOT,BASE_ROOT,REF "$0" "$@"
fi
build_dir=${BUILD_DIR:-build}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
root=$(realpath -m "${1:-$build_dir/play-debian12-root}")
ref=$(git rev-parse --verify "${REF:-HEAD}^{commit}")
source_dir=$PWD

# The chroot's mounts live in a mount namespace of this script's own, so they end with it
# and removing the folder can never reach into the host's /proc.
if [ -z "${MEASURE_PLAY_NAMESPACE:-}" ]; then
  export MEASURE_PLAY_NAMESPACE=1
  exec unshare --mount --propagation private "$0" "$@"
fi
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  for m in tmp/.X11-unix dev/shm proc; do umount "$root/$m" 2>/dev/null || true; done
  if [ "${KEEP_ROOT:-0}" != 1 ] && ! findmnt -rno TARGET | grep -q "^$root"; then
    rm -rf "$root"
  fi
}
trap cleanup EXIT
if findmnt -rno TARGET | grep -q "^$root"; then
  echo "measure_play_install: something is mounted under $root; not touching it" >&2
  exit 1
fi
rm -rf "$root"
if [ -n "${BASE_ROOT:-}" ]; then
  echo "measure_play_install: copying the minimal Debian 12 in $BASE_ROOT"
  cp -a "$BASE_ROOT" "$root"
else
  echo "measure_play_install: debootstrap --variant=minbase bookworm into $root"
  mkdir -p "$root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 30 "$root.debootstrap.log" >&2; exit 1; }
fi
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security} bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mkdir -p "$root/dev/shm" && mount -t tmpfs shm "$root/dev/shm"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
in_root apt-get update -qq

echo "measure_play_install: $(in_root dpkg-query -W -f='.\n' | wc -l) packages in the minimal system"
for profile in play test; do
  mapfile -t named < <(scripts/deps.sh "$profile" --list)
  count=$(in_root apt-get install -s --no-install-recommends "${named[@]}" |
          sed -n 's/^\([0-9]*\) upgraded, \([0-9]*\) newly installed.*/\2 new and \1 upgraded/p')
  # --assume-no stops after apt's summary, with an exit code that says so.
  sizes=$( (in_root apt-get install --no-install-recommends --assume-no "${named[@]}" 2>&1 || true) |
          sed -n 's/^Need to get \(.*\) of archives.*/download \1/p; s/^After this operation, \(.*\) of additional.*/unpacked \1/p' |
          paste -sd ',' | sed 's/,/, /')
  echo "measure_play_install: profile $profile: ${#named[@]} packages named, $count, $sizes"
done

# A fresh clone of the measured commit, as a new user gets it.
demo=/home/demo/vornikel
mkdir -p "$(dirname "$root$demo")"
git clone -q --no-local "$source_dir" "$root$demo"
git -C "$root$demo" checkout -q "$ref"

# The demo draws on an Xvfb display of this machine, whose socket is shared into the
# chroot, so that the chroot holds only what scripts/play.sh installs.
mkdir -p /tmp/.X11-unix "$root/tmp/.X11-unix"
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
display=:$(head -n1 "$display_file")
rm -f "$display_file"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

now() { date +%s.%N; }
in_demo() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DISPLAY="$display" \
    SDL_AUDIODRIVER=dummy sh -c "cd $demo && $*"
}
# The install step alone first (what play.sh runs first), then play.sh itself, whose
# install step then finds nothing missing. A play.sh from before the profiles installed
# everything.
if grep -q -- '--list' "$root$demo/scripts/deps.sh"; then
  install_command="scripts/deps.sh play"
else
  install_command="scripts/deps.sh"
fi
started=$(now)
in_demo "$install_command" >"$root.install.log" 2>&1 || { tail -n 30 "$root.install.log" >&2; exit 1; }
installed=$(now)
in_demo scripts/play.sh --windowed=640x360 --no-dialogs --to 1 --timings >"$root.play.log" 2>&1 ||
  { tail -n 30 "$root.play.log" >&2; exit 1; }
main_ns=$(sed -n 's/^timings: main entered at \([0-9]*\) ns.*/\1/p' "$root.play.log")
first_ms=$(sed -n 's/^timings: first fade frame *ends *\([0-9.]*\) ms after main.*/\1/p' "$root.play.log")
[ -n "$main_ns" ] && [ -n "$first_ms" ] ||
  { tail -n 30 "$root.play.log" >&2; echo "measure_play_install: no start-up timings in the demo's output" >&2; exit 1; }
first_frame=$(awk -v ns="$main_ns" -v ms="$first_ms" 'BEGIN { printf "%.3f", ns / 1e9 + ms / 1000 }')
awk -v s="$started" -v i="$installed" -v m="$main_ns" -v f="$first_frame" 'BEGIN {
  printf "measure_play_install: install %.0f s, build %.0f s, start-up %.1f s: first frame %.0f s after the clone\n",
         i - s, m / 1e9 - i, f - m / 1e9, f - s }'
echo "measure_play_install: $(in_root dpkg-query -W -f='.\n' | wc -l) packages and $(du -smx "$root" | cut -f1) MB in the chroot after play.sh"
