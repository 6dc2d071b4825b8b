# Sourced by the scripts that run the Windows program under Wine.
#   start_wine DIR   points Wine at its own prefix DIR/wineprefix (never the user's ~/.wine),
#                    creates it on first use (about half a minute) and starts one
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
  wineserver --persistent
}

stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && wineserver --kill 2>/dev/null || true
}
