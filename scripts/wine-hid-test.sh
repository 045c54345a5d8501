#!/usr/bin/env bash
# update_cli.exe under wine updates the emulated device through wine's own HID stack: wine's
# HID bus (its udev backend) finds a umockdev /dev/hidraw0 whose other end the emulator answers
# (tests/wine_hid), so SetupAPI enumeration, HID attributes, overlapped reads and writes and the
# device's disappearance and return across its resets all run for real.
# Needs the default and the windows builds.
set -euo pipefail
cd "$(dirname "$0")/.."

testbed=build/default/tests/wine_hid/wine_hid_testbed
cli=build/windows/cli/update_cli.exe
backend_tests=build/windows/device/win32/tests/win32_hid_tests.exe
package=build/windows/packaging/windows/example/ORVOUpdate.Bin
program=build/windows/packaging/windows/example/program.bin
work=$PWD/build/wine-hid
mkdir -p "$work"

source scripts/wine-hid-preload.sh
prepare_wine_hid_preload "$work"

# A prefix of its own, with wine's HID bus on and its udev backend in place of SDL. Its session
# starts inside the testbed: wine's device host takes the preload libraries from there.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bash scripts/wine-env.sh prefix
wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 \
  /f </dev/null >/dev/null 2>&1

# Runs a Windows program under wine in a fresh wine session inside the testbed.
in_testbed() {
  local out=$1
  shift
  wineserver -k 2>/dev/null || true
  wineserver -w
  local status=0
  WINE_HID_PRELOAD="$wine_hid_preload" \
    LD_PRELOAD=libumockdev-preload.so.0 \
    "$testbed" "$work/flash.bin" wine "$@" >"$out" 2>"$work/run.err" || status=$?
  wineserver -k 2>/dev/null || true
  grep -v 'wrong ELF class' "$work/run.err" >&2 || true
  return "$status"
}

run_once() {
  local status=0
  in_testbed "$work/run.jsonl" "$cli" flash --package "$package" --wait --json || status=$?
  tail -n 3 "$work/run.jsonl"
  return "$status"
}

# The backend lists the device with the port it is plugged into (wine gives the HID node's
# instance ID, as it has neither a parent node nor a location).
in_testbed "$work/backend.txt" "$backend_tests" --gtest_filter='Win32HidBackend.*' || {
  cat "$work/backend.txt"
  echo "wine HID test: the backend's enumeration failed" >&2
  exit 1
}
grep -A1 '^interface' "$work/backend.txt"

# Wine's device host itself crashes now and then (about one run in seven here, a page fault in
# wine's own code while the device comes and goes); only then is the run tried again.
status=0
run_once || status=$?
if [ "$status" -ne 0 ] && grep -q 'Unhandled page fault' "$work/run.err"; then
  echo "wine HID test: wine crashed; once more" >&2
  status=0
  run_once || status=$?
fi
if [ "$status" -ne 0 ]; then
  echo "wine HID test: update_cli.exe ended with $status" >&2
  exit 1
fi
# The program area as packed, at 0x40010000 in the device's flash.
cmp -n "$(stat -c %s "$program")" -i 65536:0 "$work/flash.bin" "$program"
echo "wine HID test: passed"
