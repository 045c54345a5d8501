#!/usr/bin/env bash
# Sets everything up, builds the programs and runs the main job: makes an example update
# package with update_cli pack, checks it with update_cli inspect, then updates the emulated
# device with it through update_cli flash on the real clock, as the wizard would. What the
# package installation and the build print goes to build/demo.log.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build
log=$PWD/build/demo.log
: >"$log"
# Runs a step with its output in the log, and shows one line for it.
step() {
  local what=$1
  shift
  printf '%s ... ' "$what"
  if "$@" >>"$log" 2>&1; then
    echo "done"
  else
    echo "failed; what it printed is in $log"
    exit 1
  fi
}
step "Installing the Debian packages the project needs" bash scripts/setup.sh
step "Configuring the release build" cmake --preset release
step "Building update_cli (minutes the first time)" cmake --build --preset release -j "$(nproc)" --target update_cli
echo

cli=build/release/cli/update_cli
work=build/release/example
mkdir -p "$work"
head -c 65536 /dev/urandom >"$work/program.bin"
head -c 16384 /dev/urandom >"$work/sound.bin"
head -c 8192 /dev/urandom >"$work/map.bin"

echo "== update_cli pack"
"$cli" pack --program "$work/program.bin" --program-address 0x40010000 --program-version V1.2 \
  --sound "$work/sound.bin" --sound-version S001 --map "$work/map.bin" --map-version M001 \
  -o "$work/ORVOUpdate.Bin"
echo
echo "== update_cli inspect"
"$cli" inspect "$work/ORVOUpdate.Bin"
echo
echo "== update_cli flash (the emulated device, in real time: about 20 s)"
status=0
"$cli" flash --package "$work/ORVOUpdate.Bin" --emulate || status=$?
echo
if [ "$status" -eq 0 ]; then
  echo "update_cli flash exited with 0: the device was updated"
else
  echo "update_cli flash exited with $status: the update failed"
fi
exit "$status"
