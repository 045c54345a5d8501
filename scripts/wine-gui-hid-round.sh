#!/usr/bin/env bash
# update.exe and update_direct.exe under wine update the emulated device through wine's own HID
# stack: the page's Start, the handshake's and the worker's opens go through SetupAPI and HID.DLL
# to a umockdev /dev/hidraw0 that the emulator answers (tests/wine_hid), across the device's
# resets, in real time. Each program is driven with the keyboard on a virtual X server; its run
# must end in "Updata success !" with the program area in the device's flash.
#
#   scripts/wine-gui-hid-round.sh [TESTBED]   (default build/default/tests/wine_hid/wine_hid_testbed)
#
# Needs the default and the windows builds.
set -euo pipefail
cd "$(dirname "$0")/.."

testbed=${1:-build/default/tests/wine_hid/wine_hid_testbed}
work=$PWD/build/wine-gui-hid
export WINE_GUI_PREFIX=$work/prefix
source scripts/wine-gui-lib.sh
# Wine's HID bus on, with its udev backend in place of SDL.
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv,wineoss.drv="

# Inside the testbed: Next, Start (again after the no-device box while wine's HID bus has not
# found the device yet), then Quit once the update has succeeded.
if [ "${1:-}" = --drive ]; then
  name=$2
  trace=$work/$name.trace
  (cd "$work/programs" && UPDATE_TRACE=$(winepath -w "$trace") wine "$name.exe") &
  pid=$!
  welcome=$(gui_window "$gui_title")
  gui_key Return # Next
  start=$(gui_window "$gui_title" "$welcome")
  progress=""
  for _ in $(seq 20); do
    gui_key Return # Start
    sleep 2
    if xdotool search --onlyvisible --name "^($name|Alarm)\$" >/dev/null 2>&1; then
      gui_window "($name|Alarm)" >/dev/null
      gui_key Return # the no-device box
      gui_window "$gui_title" >/dev/null
      sleep 1
      continue
    fi
    progress=$(gui_window "$gui_title" "$start")
    break
  done
  [ -n "$progress" ] || {
    echo "the device never came" >&2
    exit 1
  }
  gui_wait_text "$trace" '"Updata success !"' 150
  sleep 1
  xdotool windowfocus --sync "$progress" >/dev/null 2>&1 || true
  gui_key Escape # Quit
  wait "$pid"
  exit
fi

rm -rf "$work/programs"
mkdir -p "$work/programs"
cp build/windows/ui/win32/update.exe build/windows/ui/win32/update_direct.exe \
  build/default/ui/qt/ORVOUpdate.Bin \
  build/default/ui/qt/readme.txt "$work/programs/"
program=build/default/ui/qt/example/program.bin

source scripts/wine-hid-preload.sh
prepare_wine_hid_preload "$work"

gui_start
trap gui_stop EXIT
wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 \
  /f </dev/null >/dev/null 2>&1
# One run of program $1 in a fresh testbed and wine session.
run_once() {
  local name=$1 status=0
  # The session starts inside the testbed: wine's device host takes the preload libraries there.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -f "$work/$name.trace" "$work/flash.bin"
  WINE_HID_PRELOAD="$wine_hid_preload" \
    LD_PRELOAD=libumockdev-preload.so.0 \
    "$testbed" "$work/flash.bin" bash "$0" --drive "$name" >"$work/$name.log" 2>"$work/$name.err" ||
    status=$?
  wineserver -k >/dev/null 2>&1 || true
  return "$status"
}

failed=0
for name in update update_direct; do
  echo "-- $name"
  status=0
  run_once "$name" || status=$?
  # Wine's device host itself crashes now and then while the device comes and goes; only then is
  # the run tried again.
  if [ "$status" -ne 0 ] && grep -q 'Unhandled page fault' "$work/$name.err"; then
    echo "$name: wine crashed; once more" >&2
    status=0
    run_once "$name" || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    grep -v 'wrong ELF class' "$work/$name.err" >&2 || true
    echo "$name: status $status" >&2
    failed=1
    continue
  fi
  grep '"event":"\(status\|message\)"' "$work/$name.trace" | sed 's/.*"text":"\([^"]*\)".*/  \1/' | uniq
  # The program area as packed, at 0x40010000 in the device's flash.
  if cmp -n "$(stat -c %s "$program")" -i 65536:0 "$work/flash.bin" "$program"; then
    echo "$name: updated the device through wine's HID stack"
  else
    failed=1
  fi
done
exit "$failed"
