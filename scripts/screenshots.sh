#!/usr/bin/env bash
# Runs the wizard programs for real under a virtual X server with a window manager, drives them
# with the keyboard as a user would, and saves every page and message box it passes into
# build/screenshots/ (PNG files, not to be committed). The device is the built-in emulated one
# (UPDATE_DEVICE=emulator) or none at all; each run's trace is kept beside the pictures and
# summed up at the end. It also makes the README's pictures of the Linux wizard and of update_cli
# in a terminal of 80 columns (inspect, and the live table of flash --all) afresh in docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
cmake -S . -B build/ui -G Ninja -DUPDATER_WERROR=ON >/dev/null
ninja -C build/ui -j2 update update_direct update_cli
out=build/screenshots
rm -rf "$out"
mkdir -p "$out"
# The wizards' record of these runs stays beside the pictures, out of the user's own.
export XDG_STATE_HOME=$PWD/$out/state
title="Updata tools V1.2"

display=:97
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
trap 'kill "$wm" "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

# A picture of the whole screen: the window with its title bar and any box in front of it.
shot() {
  sleep 0.5
  import -window root "$out/$1.png"
  echo "  $1.png"
}
# Waits for a visible window whose title is $1, gives it the focus and prints its id.
window() {
  local id
  id=$(timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | tail -1)
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  echo "$id"
}
# Waits until the trace $1 holds the text $2 (at most $3 seconds).
wait_trace() {
  for _ in $(seq $(($3 * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for $2 in $1" >&2
  return 1
}
key() {
  xdotool key --clearmodifiers "$@"
  sleep 0.3
}
# The window $1 alone, with its title bar, as the README's picture docs/$2.png.
doc_shot() {
  sleep 0.5
  import -window "$1" -frame "$out/doc-$2.png"
  bash scripts/doc-picture.sh "$out/doc-$2.png" "docs/$2.png"
}
# Starts $1 with the device $2 (empty: none) and the trace $out/$3.trace.
start() {
  rm -f "$out/$3.trace"
  UPDATE_DEVICE=$2 UPDATE_TRACE="$out/$3.trace" "build/ui/ui/qt/$1" >"$out/$3.log" 2>&1 &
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
page=$(window "$title")
shot update-1-welcome
doc_shot "$page" linux-welcome
key Return
page=$(window "$title")
shot update-2-start
doc_shot "$page" linux-start
key Return
window Alarm >/dev/null
shot update-3-start-no-device-box
key Return
window "$title" >/dev/null
key Escape
finish update 0

echo "== update_direct, no device: its own no-device box"
start update_direct "" direct-nodevice
window "$title" >/dev/null
key Return
window "$title" >/dev/null
key Return
window update_direct >/dev/null
shot update_direct-1-start-no-device-box
key Return
window "$title" >/dev/null
key Escape
finish update_direct 0

echo "== update, continuous mode over two emulated devices"
start update emulator continuous
window "$title" >/dev/null
key Return
window "$title" >/dev/null
key Tab Tab space # Start, Cancel, then the check box
shot update-4-start-continuous
key Return
window "$title" >/dev/null
wait_trace "$out/continuous.trace" "Check Device, please wait !" 30
shot update-5-progress-handshake
wait_trace "$out/continuous.trace" '"Update:' 60
shot update-6-progress-writing
doc_shot "$(xdotool getactivewindow)" linux-progress
wait_trace "$out/continuous.trace" "Updata success" 120
sleep 1
shot update-7-progress-success-polling
# The emulated device leaves, the next one arrives, and a new page updates it.
for _ in $(seq 600); do
  [ "$(grep -c 'Updata success' "$out/continuous.trace")" -ge 2 ] && break
  sleep 0.1
done
sleep 1
shot update-8-second-device-success
window "$title" >/dev/null
key Escape
finish update 0

echo "== update_direct, a device with the package's version: the question, answered No"
start update_direct emulator-same-version same-version
window "$title" >/dev/null
key Return
window "$title" >/dev/null
key Return
window update_direct >/dev/null
shot update_direct-2-same-version-question
key Escape # No
finish update_direct 1

echo "== update_direct, missing package: the file chooser, cancelled, then the two load messages"
mkdir -p "$out/nopackage"
cp build/ui/ui/qt/update_direct "$out/nopackage/"
(cd "$out/nopackage" && UPDATE_DEVICE=emulator ./update_direct >/dev/null 2>&1) &
pid=$!
window "Choose the update package" >/dev/null
shot update_direct-3-choose-package
key Escape
window update_direct >/dev/null
shot update_direct-4-open-package-failed
key Return
sleep 0.5
window update_direct >/dev/null
shot update_direct-5-no-package
key Return
finish update_direct 1

echo "== update_cli in a terminal: inspect in 132 columns, and flash --all mid-run in 80"
(
  cd build/ui/ui/qt
  cli=../../cli/update_cli
  COLUMNS=132 bash "$root/scripts/terminal-picture.sh" "$root/docs/cli-inspect.png" 0 \
    "$cli" inspect ORVOUpdate.Bin
  bash "$root/scripts/terminal-picture.sh" "$root/docs/cli-flash-all.png" failed "$cli" flash \
    --package ORVOUpdate.Bin --all --emulate --emulate-devices 4 --direct \
    --emulate-fault 3:vanish-after=600
)

echo "== what the traces say"
for trace in "$out"/*.trace; do
  echo "-- $(basename "$trace"): $(grep -c '"report"' "$trace") reports; what the user saw:"
  grep '"event":"\(status\|message\|sound\)"' "$trace" |
    sed 's/.*"event":"\([a-z]*\)".*/\1 &/; s/ {.*"text":"\([^"]*\)".*/ \1/; s/^sound .*/sound/' |
    uniq -c | sed 's/^/   /'
done
echo "screenshots in $out"
