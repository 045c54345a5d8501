# Shared by scripts/wine-gui-round.sh and scripts/wine-screenshots.sh (sourced, not run): a
# virtual X server, a wine prefix of its own for the wizard's dialogs, and the keyboard driving.
#
# The prefix (build/wine-gui-prefix) is made on first use: 32-bit, crashes printed instead of
# shown, windows not managed by a window manager (the X11 driver's Managed=N), and the page
# font "宋体" (and SimSun) put on the Song-style CJK font that the Qt pages use too. Its
# session starts only once DISPLAY is set: a session started without it cannot show dialogs.

gui_title="Updata tools V1.2"
export WINEPREFIX=${WINE_GUI_PREFIX:-$PWD/build/wine-gui-prefix}
export WINEARCH=win32
export WINEDEBUG=-all
# No .NET or Gecko installers, no HID bus, no sound output.
export WINEDLLOVERRIDES="mscoree,mshtml=;winebus.sys=d;winealsa.drv,winepulse.drv,wineoss.drv="

# Starts Xvfb on a free display and sets DISPLAY; gui_stop ends it and the wine session.
gui_start() {
  local number
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset 3>"$number" >/dev/null 2>&1 &
  gui_xvfb=$!
  for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -n 1 "$number")
  rm -f "$number"
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  gui_prefix
  wineserver -p </dev/null >/dev/null 2>&1 || true
}

gui_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${gui_xvfb:-}" ] && kill "$gui_xvfb" 2>/dev/null || true
}

gui_prefix() {
  local stamp=$WINEPREFIX/.updater-gui-prefix
  [ -f "$stamp" ] && return 0
  echo "making the wine prefix $WINEPREFIX" >&2
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
  # wine reg cannot be given the font's Chinese name from a script; regedit reads it from a
  # UTF-16 file.
  local reg=$WINEPREFIX/updater-gui.reg
  {
    printf '\xff\xfe'
    printf '%s\r\n' \
      'Windows Registry Editor Version 5.00' '' \
      '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]' \
      '"宋体"="AR PL UMing CN"' '"SimSun"="AR PL UMing CN"' '' \
      '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' '"Managed"="N"' '' \
      '[HKEY_CURRENT_USER\Software\Wine\WineDbg]' '"ShowCrashDialog"=dword:00000000' '' |
      iconv -f UTF-8 -t UTF-16LE
  } >"$reg"
  wine regedit /S "$reg" </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$stamp"
}

# Prints the id of a visible window titled $1 other than $2 (a window that was there before),
# waiting up to 60 s for it, and gives it the keyboard focus.
gui_window() {
  local id=""
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${2:-none}" | tail -1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    echo "no window \"$1\" came" >&2
    return 1
  fi
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || xdotool windowfocus --sync "$id" >/dev/null 2>&1 || true
  sleep 0.3
  echo "$id"
}

gui_key() {
  xdotool key --clearmodifiers "$@"
  sleep 0.3
}

# Waits until the file $1 holds the text $2 (at most $3 seconds).
gui_wait_text() {
  for _ in $(seq $(($3 * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for $2 in $1" >&2
  return 1
}

# What a trace says in the same way for every front end: the events but the bar's moves (which
# follow the window system's timing), without their tick counts.
gui_trace_summary() {
  grep -v '"event":"bar"' "$1" | sed -E 's/,"t":[0-9]+//; s/"t":[0-9]+,?//'
}
