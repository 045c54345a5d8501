#!/usr/bin/env bash
# The wine prefix and the wine session of the Windows build's tests.
#
#   scripts/wine-env.sh prefix        makes the prefix when it is missing (32-bit, ~10 s)
#   scripts/wine-env.sh start         makes the prefix and starts one wineserver that stays
#   scripts/wine-env.sh stop          ends that wineserver and every wine process of the prefix
#   scripts/wine-env.sh run CMD...    start, CMD, stop: one wineserver for the whole of CMD
#
# Without a wineserver kept alive each `wine x.exe` takes about a second to start a session,
# and ctest waits a few more for the wineserver that inherited a test's output pipe. The
# prefix is build/wine-prefix (the CMake presets `windows*` set WINEPREFIX to it) unless
# WINEPREFIX says otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

export WINEPREFIX=${WINEPREFIX:-$root/build/wine-prefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or Gecko installers; no HID bus unless a test asks for one.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winebus.sys=d"}

stamp=$WINEPREFIX/.updater-prefix

make_prefix() {
  [ -f "$stamp" ] && return 0
  echo "wine-env: making the wine prefix $WINEPREFIX" >&2
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
  # A crash prints its report instead of opening a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$stamp"
}

start_session() {
  make_prefix
  # A second `wineserver -p` for the same prefix finds the first and leaves it be. No output
  # goes to the caller's pipes, so nothing waits for the server to end.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # The session's services start with its first program.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

stop_session() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

case "${1:-}" in
  prefix) make_prefix ;;
  start) start_session ;;
  stop) stop_session ;;
  run)
    shift
    start_session
    trap stop_session EXIT
    "$@"
    ;;
  *)
    echo "usage: $0 prefix | start | stop | run COMMAND..." >&2
    exit 2
    ;;
esac
