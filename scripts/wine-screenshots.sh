#!/usr/bin/env bash
# Runs the Windows wizard programs under wine on a virtual X server, drives them with the
# keyboard as a user would, and saves every page and message box it passes into
# build/wine-screenshots/ (PNG files, not to be committed). The device is the built-in emulated
# one (UPDATE_DEVICE=emulator) or none at all; each run's trace is kept beside the pictures. It
# also makes the README's pictures of the Windows wizard afresh in docs/.
#
#   scripts/wine-screenshots.sh [WINDOWS_BUILD [LINUX_BUILD]]   (default build/windows, build/default)
#
# The Linux build gives the example package and readme.
set -euo pipefail
cd "$(dirname "$0")/.."
windows_build=${1:-build/windows}
linux_build=${2:-build/default}
source scripts/wine-gui-lib.sh

out=$PWD/build/wine-screenshots
rm -rf "$out"
mkdir -p "$out/programs" "$out/nopackage"
cp "$windows_build"/ui/win32/update.exe "$windows_build"/ui/win32/update_direct.exe \
  "$linux_build"/ui/qt/ORVOUpdate.Bin "$linux_build"/ui/qt/readme.txt "$out/programs/"
cp "$windows_build"/ui/win32/update_direct.exe "$out/nopackage/"

gui_start
trap gui_stop EXIT

# A picture of the whole screen: the page with its title bar and any box in front of it.
shot() {
  sleep 0.5
  import -window root "$out/$1.png"
  echo "  $1.png"
}
# The window $1 alone, as the README's picture docs/$2.png.
doc_shot() {
  sleep 0.5
  import -window "$1" "$out/doc-$2.png"
  bash scripts/doc-picture.sh "$out/doc-$2.png" "docs/$2.png"
}
# Starts $out/$4/$1.exe with the device $2 (empty: none) and the trace $out/$3.trace.
start() {
  local dir=${4:-programs}
  rm -f "$out/$3.trace"
  (cd "$out/$dir" && UPDATE_DEVICE=$2 UPDATE_TRACE=$(winepath -w "$out/$3.trace") \
    wine "$1.exe" >"$out/$3.log" 2>&1) &
  pid=$!
}
finish() {
  local status=0
  wait "$pid" || status=$?
  echo "  $1 ended with status $status (expected $2)"
  [ "$status" -eq "$2" ]
}

echo "== update, no device: welcome, start, the no-device box"
start update "" nodevice
welcome=$(gui_window "$gui_title")
shot update-1-welcome
doc_shot "$welcome" windows-welcome
gui_key Return
page=$(gui_window "$gui_title" "$welcome")
shot update-2-start
doc_shot "$page" windows-start
gui_key Return
gui_window Alarm >/dev/null
shot update-3-start-no-device-box
gui_key Return
gui_window "$gui_title" >/dev/null
gui_key Escape
finish update 0

echo "== update_direct, no device: its own no-device box"
start update_direct "" direct-nodevice
welcome=$(gui_window "$gui_title")
gui_key Return
page=$(gui_window "$gui_title" "$welcome")
gui_key Return
gui_window update_direct >/dev/null
shot update_direct-1-start-no-device-box
gui_key Return
gui_window "$gui_title" >/dev/null
gui_key Escape
finish update_direct 0

echo "== update, continuous mode over two emulated devices"
start update emulator continuous
welcome=$(gui_window "$gui_title")
gui_key Return
page=$(gui_window "$gui_title" "$welcome")
gui_key Tab Tab space # Start, Cancel, then the check box
shot update-4-start-continuous
gui_key Return
progress=$(gui_window "$gui_title" "$page")
gui_wait_text "$out/continuous.trace" "Check Device, please wait !" 30
shot update-5-progress-handshake
gui_wait_text "$out/continuous.trace" '"Update:' 60
shot update-6-progress-writing
doc_shot "$progress" windows-progress
gui_wait_text "$out/continuous.trace" "Updata success" 120
sleep 1
shot update-7-progress-success-polling
# The emulated device leaves, the next one arrives, and a new page updates it.
for _ in $(seq 600); do
  [ "$(grep -c 'Updata success' "$out/continuous.trace")" -ge 2 ] && break
  sleep 0.1
done
sleep 1
shot update-8-second-device-success
gui_window "$gui_title" >/dev/null
gui_key Escape
finish update 0

echo "== update_direct, a device with the package's version: the question, answered No"
start update_direct emulator-same-version same-version
welcome=$(gui_window "$gui_title")
gui_key Return
gui_window "$gui_title" "$welcome" >/dev/null
gui_key Return
gui_window update_direct >/dev/null
shot update_direct-2-same-version-question
gui_key alt+n
finish update_direct 1

echo "== update_direct, missing package: the two load messages"
start update_direct emulator nopackage nopackage
gui_window update_direct >/dev/null
shot update_direct-3-open-package-failed
gui_key Return
sleep 0.5
gui_window update_direct >/dev/null
shot update_direct-4-no-package
gui_key Return
finish update_direct 1

echo "== what the traces say"
for trace in "$out"/*.trace; do
  echo "-- $(basename "$trace"): $(grep -c '"report"' "$trace" || true) reports; what the user saw:"
  grep '"event":"\(status\|message\|sound\)"' "$trace" |
    sed 's/.*"event":"\([a-z]*\)".*/\1 &/; s/ {.*"text":"\([^"]*\)".*/ \1/; s/^sound .*/sound/' |
    uniq -c | sed 's/^/   /'
done
echo "screenshots in $out"
