# Sourced by the scripts that run the Windows program under Wine.
#   start_wine DIR   points Wine at its own prefix DIR/wineprefix (never the user's ~/.wine),
#                    creates it on first use (about half a minute), gives it a sound
#                    device where the machine has none, and starts one
#                    wineserver that stays until stop_wine, so that each start of a Windows
#                    program takes about a second instead of five
#   stop_wine        ends that wineserver and the Wine processes of the prefix
# Both need a display (the callers run under Xvfb).
start_wine() {
  export WINEPREFIX
  WINEPREFIX=$(realpath -m "$1/wineprefix")
  export WINEDEBUG=-all
  # No Mono or Gecko: the program needs neither, and their installers would ask to download.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    if ! wineboot --init >"$WINEPREFIX.log" 2>&1; then
      cat "$WINEPREFIX.log" >&2
      echo "wine: could not create the prefix $WINEPREFIX" >&2
      return 1
    fi
    wineserver --wait
  fi
  # A machine without a sound card (CI, a server) gets ALSA's null device as the default
  # output: Wine then offers a waveOut device that plays in real time into nothing, so
  # the sound output's tests run instead of skipping. A real card is left alone.
  if [ ! -e /proc/asound/cards ] || grep -q "no soundcards" /proc/asound/cards; then
    printf '</usr/share/alsa/alsa.conf>\npcm.!default {\n  type null\n}\n' >"$1/alsa-null.conf"
    export ALSA_CONFIG_PATH
    ALSA_CONFIG_PATH=$(realpath "$1/alsa-null.conf")
  fi
  wineserver --persistent
}

stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && wineserver --kill 2>/dev/null || true
}
